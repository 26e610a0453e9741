#include "CHalvornEffectVST.h"

#include <cstring>

CHalvornEffectVST::CHalvornEffectVST(vst2::HostCallback host, bool withServices, CHalvornEngine* engine,
                                     PluginFormatSettings* settings, int extraParameters)
    : CHalvornEffect(host, withServices, engine, settings, extraParameters)
{
    setUniqueID(GetHalvornProduct().uniqueId);
    const float rate = updateSampleRate();
    if (m_pOwnedEngine) {
        m_pOwnedEngine->SetSampleRate(static_cast<int>(rate));
        m_pOwnedEngine->UpdateLatency();
    }
    FinishConstruction();
}

void CHalvornEffectVST::Process(float** inputs, float** outputs, int32_t frames, float** sideChain,
                                int32_t sideChainCount, void* events)
{
    if (!m_pOwnedEngine) {
        // Without an engine the host still gets defined output: silence.
        if (outputs && frames > 0)
            for (int32_t c = 0; c < m_effect.numOutputs; ++c)
                if (outputs[c])
                    std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frames));
        return;
    }
    m_pOwnedEngine->Process(inputs, outputs, frames, sideChain, sideChainCount, m_iKeptHostValue.load(), events,
                            static_cast<HalvornHostSync*>(m_pKeptHostPointerB.Take()));
}

void CHalvornEffectVST::ProcessDouble(double** inputs, double** outputs, int32_t frames, double** sideChain,
                                      int32_t sideChainCount, void* events)
{
    if (m_pOwnedEngine)
        m_pOwnedEngine->ProcessAlternate(inputs, outputs, frames, sideChain, sideChainCount, m_iKeptHostValue.load(), events,
                                         static_cast<HalvornHostSync*>(m_pKeptHostPointerB.Take()));
}

bool CHalvornEffectVST::sizeWindow(int32_t width, int32_t height)
{
    return getHostCallback() ? callHost(vst2::audioMasterSizeWindow, width, height) != 0 : false;
}
