// A small VST 2 effect for the multi-module engine's tests, built in several kinds
// (MODULE_KIND): 0 a processing block whose parameter 0 picks its role (below 0.5: input block,
// out = in + 1; otherwise output block, out = in x 3), 1 a scaler (out = in x 4 x parameter 0),
// 2 an offset (out = in + parameter 0), 3 a processing block with four inputs whose input role adds
// input c + 2 (a side-chain channel) to input c. Each kind reports its own latency (MODULE_LATENCY). Every
// instance keeps its own parameters; its chunk is "MTP1" followed by them as floats. Processing
// works in place.
#include <atomic>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "TestEffectRecord.h"
#include "vst2/Vst2Interface.h"

#ifndef MODULE_KIND
#define MODULE_KIND 0
#endif
#ifndef MODULE_LATENCY
#define MODULE_LATENCY 0
#endif

using namespace vst2;

namespace {

constexpr int32_t kParameterCount = MODULE_KIND == 0 || MODULE_KIND == 3 ? 20 : 4;

struct Instance {
    AEffect effect{};
    std::atomic<float> parameters[kParameterCount];
    std::mutex chunkMutex;
    std::vector<uint8_t> chunk;
};

// Live instances stay reachable: a host may let go of its side without closing the effect.
std::mutex g_instancesMutex;
std::vector<Instance*>& Instances()
{
    static auto* instances = new std::vector<Instance*>;
    return *instances;
}

Instance* Of(AEffect* effect)
{
    return effect ? static_cast<Instance*>(effect->object) : nullptr;
}

intptr_t Dispatcher(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float)
{
    Instance* instance = Of(effect);
    if (!instance)
        return 0;
    switch (opcode) {
    case effClose: {
        std::lock_guard<std::mutex> lock(g_instancesMutex);
        auto& list = Instances();
        list.erase(std::remove(list.begin(), list.end(), instance), list.end());
        delete instance;
        return 1;
    }
    case effGetParamName:
        if (ptr)
            std::snprintf(static_cast<char*>(ptr), 8, "P%d", static_cast<int>(index));
        return 0;
    case effGetChunk: {
        std::lock_guard<std::mutex> lock(instance->chunkMutex);
        instance->chunk.assign({'M', 'T', 'P', '1'});
        for (const std::atomic<float>& p : instance->parameters) {
            const float v = p.load();
            const auto* bytes = reinterpret_cast<const uint8_t*>(&v);
            instance->chunk.insert(instance->chunk.end(), bytes, bytes + sizeof(float));
        }
        *static_cast<void**>(ptr) = instance->chunk.data();
        return static_cast<intptr_t>(instance->chunk.size());
    }
    case effSetChunk: {
        const auto* bytes = static_cast<const uint8_t*>(ptr);
        const size_t size = static_cast<size_t>(value);
        if (!bytes || size != 4 + sizeof(float) * kParameterCount || std::memcmp(bytes, "MTP1", 4) != 0)
            return 0;
        for (int32_t i = 0; i < kParameterCount; ++i) {
            float v = 0.0f;
            std::memcpy(&v, bytes + 4 + sizeof(float) * static_cast<size_t>(i), sizeof(float));
            instance->parameters[i].store(v);
        }
        return 1;
    }
    case effGetVendorVersion:
        return 1000 + MODULE_KIND;
    default:
        return 0;
    }
}

void SetParameter(AEffect* effect, int32_t index, float value)
{
    if (Instance* instance = Of(effect); instance && index >= 0 && index < kParameterCount)
        instance->parameters[index].store(value);
}

float GetParameter(AEffect* effect, int32_t index)
{
    Instance* instance = Of(effect);
    return instance && index >= 0 && index < kParameterCount ? instance->parameters[index].load() : 0.0f;
}

void ProcessReplacing(AEffect* effect, float** inputs, float** outputs, int32_t frames)
{
    Instance* instance = Of(effect);
    if (!instance || !inputs || !outputs)
        return;
    const float p0 = instance->parameters[0].load();
    for (int32_t c = 0; c < effect->numOutputs; ++c) {
        const float* in = inputs[c % effect->numInputs];
        float* out = outputs[c];
        if (!in || !out)
            continue;
        for (int32_t f = 0; f < frames; ++f) {
#if MODULE_KIND == 0
            out[f] = p0 < 0.5f ? in[f] + 1.0f : in[f] * 3.0f;
#elif MODULE_KIND == 3
            const float* side = inputs[c + 2];
            out[f] = p0 < 0.5f ? in[f] + (side ? side[f] : 0.0f) : in[f] * 3.0f;
#elif MODULE_KIND == 1
            out[f] = in[f] * 4.0f * p0;
#else
            out[f] = in[f] + p0;
#endif
        }
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host)
{
    if (!host)
        return nullptr;
    auto* instance = new Instance;
    {
        std::lock_guard<std::mutex> lock(g_instancesMutex);
        Instances().push_back(instance);
    }
    for (std::atomic<float>& p : instance->parameters)
        p.store(MODULE_KIND == 2 ? 0.25f : 0.5f);
    AEffect& e = instance->effect;
    FillTestEffectRecord(e, instance, Dispatcher, SetParameter, GetParameter, ProcessReplacing);
    e.numParams = kParameterCount;
    e.numInputs = MODULE_KIND == 3 ? 4 : 2;
    e.flags |= effFlagsProgramChunks;
    e.initialDelay = MODULE_LATENCY;
    e.uniqueID = FourCC('H', 'm', 't', static_cast<char>('0' + MODULE_KIND));
    return &e;
}
