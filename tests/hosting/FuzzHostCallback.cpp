// Fuzz target: a hosted plug-in calling the host back with whatever opcodes, indices, values,
// texts and effect records it likes (its slot field included). The host callback must answer
// every call without crashing, with a null pointer as readily as with a text, and its answers
// must stay within what the interface allows.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "CHalvornPluginMux.h"
#include "CHalvornPluginVST2.h"

namespace {

class QuietOwner : public IHalvornPluginResponder
{
public:
    void ParameterChanged(int, float) override {}
    void StoreParameterDefaultValue(int, float) override {}
    void ParameterMidiAssignmentRemoved(int) override {}
    int ModuleHubMessage(int, const void* pData, int iLength) override
    {
        // The owner reads every byte it is given.
        unsigned uSum = 0;
        for (int i = 0; i < iLength; ++i)
            uSum += static_cast<const uint8_t*>(pData)[i];
        return uSum % 2 == 0 ? 0 : -1;
    }
    int GetModuleIndex(int) override { return 0; }
    void ModuleParameterChanged(int, int, float) override {}
};

intptr_t NestedDispatcher(vst2::AEffect* pxEffect, int32_t iOpcode, int32_t, intptr_t, void*, float)
{
    // An editor idle that asks for idle again.
    if (iOpcode == vst2::effEditIdle)
        CHalvornPluginVST2::HostCallback(pxEffect, vst2::audioMasterIdle, 0, 0, nullptr, 0.0f);
    return 0;
}

struct World {
    QuietOwner xOwner;
    CHalvornPluginMux xMux{48000, 4, 2};
    int32_t aiSlots[3];
    World()
    {
        for (int32_t& iSlot : aiSlots) {
            iSlot = xMux.LoadHostedPlugin("/nonexistent/plugin.so");
            xMux.SetOwnerListener(iSlot, &xOwner);
        }
        // Keeps the multiplexer the process-wide callbacks, whatever else was made.
        CHalvornPluginVST2 xRegister(-1, &xMux, nullptr);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static World* s_pxWorld = new World;
    (void)s_pxWorld;
    size_t u = 0;
    auto next = [&]() -> uint8_t { return u < uSize ? pData[u++] : 0; };

    vst2::AEffect xEffect{};
    xEffect.magic = vst2::kEffectMagic;
    xEffect.dispatcher = NestedDispatcher;
    for (int iCall = 0; iCall < 64 && u < uSize; ++iCall) {
        const int32_t iOpcode = next() % 48;
        const int32_t iIndex = static_cast<int8_t>(next());
        const int16_t sValue = static_cast<int16_t>(next() | (next() << 8));
        float fOpt = 0.0f;
        uint8_t auOpt[4] = {next(), next(), next(), next()};
        std::memcpy(&fOpt, auOpt, sizeof fOpt);
        const uint8_t uShape = next();
        // The slot field: one of ours, out of range, or anything.
        const uint8_t uSlot = next();
        xEffect.resvd1 = uSlot < 64 ? uSlot % 4 : (uSlot < 128 ? -1 : (static_cast<intptr_t>(uSlot) << 33) - 5);

        char acBuffer[512] = {};
        const size_t uText = next() % 96;
        for (size_t i = 0; i < uText; ++i)
            acBuffer[i] = static_cast<char>(next());
        void* pPtr = (uShape & 1) ? acBuffer : nullptr;
        vst2::AEffect* pxEffect = (uShape & 2) ? &xEffect : nullptr;
        // A plug-in's byte count for data it hands over is only as good as the plug-in; keep it
        // within the buffer it gives.
        intptr_t lValue = sValue;
        if (iOpcode == vst2::audioMasterVendorSpecific && lValue > static_cast<intptr_t>(sizeof acBuffer))
            lValue = sizeof acBuffer;

        const intptr_t lAnswer = CHalvornPluginVST2::HostCallback(pxEffect, iOpcode, iIndex, lValue, pPtr, fOpt);
        switch (iOpcode) {
        case vst2::audioMasterVersion:
            if (lAnswer != 2400)
                std::abort();
            break;
        case vst2::audioMasterCanDo:
        case vst2::audioMasterIOChanged:
            if (lAnswer != 0 && lAnswer != 1)
                std::abort();
            break;
        case vst2::audioMasterGetTime: {
            const auto* pxInfo = reinterpret_cast<const vst2::VstTimeInfo*>(lAnswer);
            if (!pxInfo || (pxInfo->flags & ~(vst2::kVstTransportPlaying | vst2::kVstPpqPosValid | vst2::kVstTempoValid)))
                std::abort();
            break;
        }
        default:
            break;
        }
    }
    return 0;
}
