#include "CHalvornEffectVST.h"

#include <cstring>

CHalvornEffectVST::CHalvornEffectVST(vst2::HostCallback host, bool withServices, int extraParameters)
    : CHalvornEffect(host, withServices, extraParameters)
{
    setUniqueID(GetHalvornProduct().uniqueId);
    updateSampleRate();
    m_bConstructed = true;
}

void CHalvornEffectVST::Process(float** inputs, float** outputs, int32_t frames, float** sideChain,
                                int32_t sideChainCount, void* events)
{
    if (!outputs || frames <= 0)
        return;
    // Until a circuit model runs here the main inputs pass straight through.
    for (int32_t c = 0; c < m_iOutputCount; ++c) {
        if (!outputs[c])
            continue;
        const float* in = (inputs && c < m_iMainInputCount) ? inputs[c] : nullptr;
        if (in)
            std::memmove(outputs[c], in, sizeof(float) * static_cast<size_t>(frames));
        else
            std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frames));
    }
}

void CHalvornEffectVST::ProcessDouble(double**, double**, int32_t, double**, int32_t, void*) {}

bool CHalvornEffectVST::sizeWindow(int32_t width, int32_t height)
{
    return getHostCallback() ? callHost(vst2::audioMasterSizeWindow, width, height) != 0 : false;
}
