/*
 * Connects the effect's audio blocks to the engine and supplies the host's timing. Construction
 * gives the engine its sample rate, refreshes the latency and then completes the shared setup. For
 * each block, PassHostTime updates the engine's tempo, position and transport first, then the
 * engine processes the audio together with the values kept from the vendor channel.
 */
#include "CHalvornEffectVST.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// Tempos that differ by less than a few float steps of the larger one count as the same.
bool TempoChanged(float now, float before)
{
    // At 120 the threshold is about 0.00003, so 120.00001 counts as the same tempo and 120.01 as a
    // new one.
    const float d = std::fabs(now - before);
    return d >= FLT_MIN && d > 2.0f * std::max(std::fabs(now), std::fabs(before)) * FLT_EPSILON;
}

}  // namespace

CHalvornEffectVST::CHalvornEffectVST(vst2::HostCallback host, bool withServices, CHalvornEngine* engine,
                                     PluginFormatSettings* settings, int extraParameters)
    : CHalvornEffect(host, withServices, engine, settings, extraParameters)
{
    setUniqueID(GetHalvornProduct().uniqueId);
    const float rate = updateSampleRate();
    if (m_pOwnedEngine) {
        int32_t engineRate = 0;
        // A rate that EngineRateFromHost refuses leaves the engine's own rate in place; the
        // latency is refreshed either way.
        if (EngineRateFromHost(rate, engineRate))
            m_pOwnedEngine->SetSampleRate(engineRate);
        m_pOwnedEngine->UpdateLatency();
    }
    // Called here and not in the base constructor, so that virtual calls made during the setup
    // reach this class's overrides.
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
    PassHostTime();
    m_pOwnedEngine->Process(inputs, outputs, frames, sideChain, sideChainCount, m_iKeptHostValue.load(), events,
                            static_cast<HalvornHostSync*>(m_pKeptHostPointerB.Take()));
}

// Uses the engine without a check, so callers must have ruled out a null engine.
void CHalvornEffectVST::PassHostTime()
{
    const HalvornProductInfo& product = GetHalvornProduct();
    if (!product.usesHostTempo && !product.usesHostTransport && !product.usesHostPosition)
        return;
    int32_t request = 0;
    if (product.usesHostTempo)
        request |= vst2::kVstTempoValid;
    if (product.usesHostTransport)
        request |= vst2::kVstTransportPlaying;
    if (product.usesHostPosition)
        request |= vst2::kVstPpqPosValid;
    // The result may be null; each use below then falls back to -1, meaning no information.
    const vst2::VstTimeInfo* time = getTimeInfo(request);
    // Checked after narrowing to float, so a double too large for a float is rejected too.
    if (product.usesHostTempo) {
        // A tempo that is not a number counts as no information.
        const float tempo = time && std::isfinite(static_cast<float>(time->tempo)) ? static_cast<float>(time->tempo) : -1.0f;
        m_fHostTempo = tempo;
        m_pOwnedEngine->SetTempo(tempo);
        // The engine gets the tempo on every block, the model's observers only on a change. The
        // new value is stored before Notify so that an observer reading it back sees the current
        // tempo.
        if (TempoChanged(tempo, GetLastHostTempo())) {
            SetLastHostTempo(tempo);
            Notify(ModelFlags::kHostTempo);
        }
    }
    if (product.usesHostPosition)
        m_pOwnedEngine->SetSongPosition(time && std::isfinite(time->ppqPos) ? time->ppqPos : -1.0);
    if (product.usesHostTransport) {
        // Three states: 1 playing, 0 stopped, -1 unknown. Going from stopped to playing notifies
        // once, not on each block that follows.
        const int32_t transport = time ? ((time->flags & vst2::kVstTransportPlaying) != 0 ? 1 : 0) : -1;
        m_pOwnedEngine->SetPositionMode(transport);
        if (transport != GetLastTransportState()) {
            SetLastTransportState(transport);
            Notify(ModelFlags::kTransport);
        }
    }
}

// Follows the same order as Process, but hands the double buffers to the engine's
// ProcessAlternate.
void CHalvornEffectVST::ProcessDouble(double** inputs, double** outputs, int32_t frames, double** sideChain,
                                      int32_t sideChainCount, void* events)
{
    if (!m_pOwnedEngine)
        return;
    PassHostTime();
    m_pOwnedEngine->ProcessAlternate(inputs, outputs, frames, sideChain, sideChainCount, m_iKeptHostValue.load(), events,
                                     static_cast<HalvornHostSync*>(m_pKeptHostPointerB.Take()));
}

bool CHalvornEffectVST::sizeWindow(int32_t width, int32_t height)
{
    // Without a host callback the request counts as refused; otherwise any nonzero answer means
    // success.
    return getHostCallback() ? callHost(vst2::audioMasterSizeWindow, width, height) != 0 : false;
}
