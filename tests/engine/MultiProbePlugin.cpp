// A VST 2 plug-in for the multi-module engine's tests: 16 parameters, and a process-wide log of
// every value the host sends it (plain parameter sets, values sent through the private extension
// code, bypass switches), read by the tests through the exported functions below. Built twice
// (PROBE_VARIANT 0 and 1, so two modules keep separate logs); variant 1 reports a latency of 441
// samples. Setting parameter 15 to v changes the latency to 1000 v samples and announces it to the
// host (audioMasterIOChanged), as plug-ins whose latency follows a setting do. Parameter texts: name "Param<n>", label "unit<n>", display "disp<n>"; through the
// private extension codes parameter n has n + 2 steps, odd parameters are stepped and the display
// number of a value is ten times the value. A test can hold the next value sent to one hosted
// parameter (by either way) until it lets it go, to pause the sending thread at that exact step.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "MultiProbeLog.h"
#include "TestEffectRecord.h"
#include "vst2/Vst2Interface.h"

#ifndef PROBE_VARIANT
#define PROBE_VARIANT 0
#endif

using namespace vst2;

namespace {

constexpr int32_t kParameters = 16;
constexpr int32_t kPrivateSetExtendedValue = -5971;
constexpr int32_t kPrivateStepCount = -5989;
constexpr int32_t kPrivateIsStepped = -5988;
constexpr int32_t kPrivateValueToNumber = -5984;
constexpr int32_t kPrivateNumberToValue = -5985;

std::mutex g_mutex;
// Never freed (plug-in threads may log late); room for every event a test makes, so that logging
// allocates nothing while a test counts allocations.
std::vector<MultiProbeEvent>* g_events = [] {
    auto* events = new std::vector<MultiProbeEvent>;
    events->reserve(1 << 16);
    return events;
}();
std::atomic<int32_t> g_instances{0};

constexpr int32_t kLatencyParameter = 15;

struct ProbeInstance {
    AEffect effect{};
    HostCallback host = nullptr;
    int32_t id = 0;
    std::atomic<float> parameters[kParameters];
};

ProbeInstance* InstanceOf(AEffect* effect)
{
    return static_cast<ProbeInstance*>(effect->object);
}

// The pause gate: the parameter whose next value is held (-1: none), and whether a sender waits.
std::mutex g_pauseMutex;
std::condition_variable g_pauseChanged;
int32_t g_pauseIndex = -1;
bool g_paused = false;

void Log(AEffect* effect, int32_t kind, int32_t index, float value)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_events->size() < g_events->capacity())
            g_events->push_back({InstanceOf(effect)->id, kind, index, value});
    }
    if (kind == kMultiProbeBypass)
        return;
    std::unique_lock<std::mutex> lock(g_pauseMutex);
    if (g_pauseIndex != index)
        return;
    g_pauseIndex = -1;
    g_paused = true;
    g_pauseChanged.notify_all();
    g_pauseChanged.wait(lock, [] { return !g_paused; });
}

void Text(void* ptr, const char* prefix, int32_t index)
{
    if (ptr)
        std::snprintf(static_cast<char*>(ptr), 9, "%s%d", prefix, index);
}

intptr_t Dispatcher(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    switch (opcode) {
    case effClose:
        delete InstanceOf(effect);
        return 1;
    case effGetParamName:
        Text(ptr, "Param", index);
        return 1;
    case effGetParamLabel:
        Text(ptr, "unit", index);
        return 1;
    case effGetParamDisplay:
        Text(ptr, "disp", index);
        return 1;
    case effSetBypass:
        Log(effect, kMultiProbeBypass, 0, value != 0 ? 1.0f : 0.0f);
        return 1;
    case effVendorSpecific:
        switch (index) {
        case kPrivateSetExtendedValue:
            Log(effect, kMultiProbeExtendedValue, static_cast<int32_t>(value), opt);
            return 0;
        case kPrivateStepCount:   // parameter n has n + 2 steps
            return value + 2;
        case kPrivateIsStepped:   // odd parameters are stepped
            return value % 2;
        case kPrivateValueToNumber:   // the number is ten times the value
            if (ptr)
                *static_cast<float*>(ptr) = opt * 10.0f;
            return 1;
        case kPrivateNumberToValue:
            if (ptr)
                *static_cast<float*>(ptr) = opt / 10.0f;
            return 1;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

void SetParameter(AEffect* effect, int32_t index, float value)
{
    if (index < 0 || index >= kParameters)
        return;
    InstanceOf(effect)->parameters[index].store(value);
    Log(effect, kMultiProbeSetParameter, index, value);
    if (index == kLatencyParameter && InstanceOf(effect)->host) {
        effect->initialDelay = static_cast<int32_t>(value * 1000.0f);
        InstanceOf(effect)->host(effect, audioMasterIOChanged, 0, 0, nullptr, 0.0f);
    }
}

float GetParameter(AEffect* effect, int32_t index)
{
    return index >= 0 && index < kParameters ? InstanceOf(effect)->parameters[index].load() : 0.0f;
}

void ProcessReplacing(AEffect* effect, float** inputs, float** outputs, int32_t frames)
{
    for (int32_t c = 0; c < effect->numOutputs; ++c)
        if (inputs && outputs && inputs[c] && outputs[c] && inputs[c] != outputs[c])
            std::memcpy(outputs[c], inputs[c], sizeof(float) * static_cast<size_t>(frames));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host)
{
    auto* instance = new ProbeInstance;
    instance->host = host;
    instance->id = g_instances.fetch_add(1);
    for (auto& p : instance->parameters)
        p.store(0.0f);
    AEffect& e = instance->effect;
    FillTestEffectRecord(e, instance, Dispatcher, SetParameter, GetParameter, ProcessReplacing);
    e.numParams = kParameters;
    e.initialDelay = PROBE_VARIANT == 1 ? 441 : 0;
    e.uniqueID = FourCC('H', 'p', 'r', 'b');
    return &e;
}

extern "C" __attribute__((visibility("default"))) int32_t MultiProbeCopyEvents(MultiProbeEvent* out, int32_t capacity)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const int32_t count = static_cast<int32_t>(g_events->size());
    for (int32_t i = 0; i < count && i < capacity; ++i)
        out[i] = (*g_events)[static_cast<size_t>(i)];
    return count;
}

extern "C" __attribute__((visibility("default"))) void MultiProbeClearEvents()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_events->clear();
}

// Holds the next value sent to hosted parameter index (once logged) until MultiProbeResume.
extern "C" __attribute__((visibility("default"))) void MultiProbePauseAt(int32_t index)
{
    std::lock_guard<std::mutex> lock(g_pauseMutex);
    g_pauseIndex = index;
}

// Waits until a sender is held at the gate (true), or up to two seconds (false).
extern "C" __attribute__((visibility("default"))) bool MultiProbeWaitPaused()
{
    std::unique_lock<std::mutex> lock(g_pauseMutex);
    return g_pauseChanged.wait_for(lock, std::chrono::seconds(2), [] { return g_paused; });
}

extern "C" __attribute__((visibility("default"))) void MultiProbeResume()
{
    std::lock_guard<std::mutex> lock(g_pauseMutex);
    g_pauseIndex = -1;
    g_paused = false;
    g_pauseChanged.notify_all();
}
