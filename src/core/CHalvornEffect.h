// The VST 2 effect of one plug-in instance: what the host drives through the dispatcher and the
// audio callback. It translates host calls into the instance's operations and answers the host's
// queries (channels, pins, capabilities, vendor and product texts, programs).
#pragma once

#include <cstdint>
#include <string>

#include "HalvornProduct.h"
#include "vst2/AudioEffectX.h"

class CHalvornEffect : public vst2::AudioEffectX
{
public:
    CHalvornEffect(vst2::HostCallback host, bool withServices, int extraParameters);
    ~CHalvornEffect() override;

    // ---- Host callbacks -----------------------------------------------------------------------
    void processReplacing(float** inputs, float** outputs, int32_t frames) override;
    int32_t processEvents(vst2::VstEvents* events) override;

    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
    void getProgramName(char* name) override { name[0] = 0; }
    void setProgramName(char*) override {}

    bool getInputProperties(int32_t index, vst2::VstPinProperties* properties) override;
    bool getOutputProperties(int32_t index, vst2::VstPinProperties* properties) override;
    bool setSpeakerArrangement(vst2::VstSpeakerArrangement* input, vst2::VstSpeakerArrangement* output) override;

    bool getEffectName(char*) override { return false; }
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    int32_t getVendorVersion() override;
    int32_t canDo(char* text) override;
    bool string2parameter(int32_t, char*) override { return false; }

    // ---- Block processing ---------------------------------------------------------------------
    virtual void Process(float** inputs, float** outputs, int32_t frames, float** sideChain, int32_t sideChainCount,
                         void* events) = 0;

    // ---- State the host configured ------------------------------------------------------------
    int32_t GetHostIdentifier() const { return m_iHostIdentifier; }
    int32_t GetMainInputCount() const { return m_iMainInputCount; }
    int32_t GetOutputCount() const { return m_iOutputCount; }
    int32_t GetSideChainInputCount() const { return m_iSideChainInputCount; }
    bool HostHasCockosExtensions() const { return m_bHostHasCockosExtensions; }
    bool HostHasHalvornExtensions() const { return m_bHostHasHalvornExtensions; }

    // Process-wide values shared by the effects of one process.
    static int32_t InstanceCount();
    static bool SideChainSupport();
    static void ResetProcessStateForTests();

protected:
    // The answer of the channel rule for a configuration of I inputs and O outputs.
    bool MatchesChannelRule(int64_t inputs, int64_t outputs) const;

    int32_t m_iMainInputCount = 0;
    int32_t m_iOutputCount = 0;
    int32_t m_iSideChainInputCount = 0;
    float m_fHostTempo = -1.0f;
    bool m_bHostHasCockosExtensions = false;
    bool m_bHostHasHalvornExtensions = false;
    bool m_bHostHasCockosViewAsConfig = false;
    int32_t m_iKeptHostValue = 0;
    vst2::VstEvents* m_pKeptHostPointer = nullptr;
    void* m_pKeptHostPointerB = nullptr;
    bool m_bConstructed = false;
    int32_t m_iHostIdentifier = 0;
};
