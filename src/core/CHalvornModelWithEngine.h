// The model of one instance bound to its engine. The constructor only adds members; the effect
// runs ModelWithEngineSetup once the engine has the host's sample rate: it copies the engine's
// parameter and meter layout, names and values into the model, installs the programs and takes
// the first undo state. The engine reports back through the IPluginResponder face.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CHalvornEngine.h"
#include "CHalvornModel.h"
#include "runtime/CHalvornOSMacAsyncService.h"

// One default program: its name and one value per visible parameter, in parameter order.
struct CHalvornEffectProgram {
    std::string name;
    std::vector<float> values;
};

class CHalvornModelWithEngine : public CHalvornModel, public CHalvornEngine::IPluginResponder
{
public:
    static constexpr int kProgramNameLength = 24;

    explicit CHalvornModelWithEngine(const PluginFormatSettings& settings);
    ~CHalvornModelWithEngine() override;

    void ModelWithEngineSetup(CHalvornEngine* engine, int32_t programNameLength);
    CHalvornEngine* GetEngine() const { return m_pEngine; }

    // ---- Engine responder --------------------------------------------------------------------
    void ParameterChanged(int index, float value) override { OnEngineParameterChanged(index, value); }
    void StoreParameterDefaultValue(int index, float value) override;
    void ParameterMidiAssignmentRemoved(int index) override { RemoveMidiAssignmentOfParameter(index); }
    int ModuleHubMessage(int muxSlotId, const void* data, int length) override;
    int GetModuleIndex(int muxSlotId) override { return m_pEngine ? m_pEngine->FindModuleIndex(muxSlotId) : -1; }
    void ModuleParameterChanged(int muxSlotId, int parameterIndex, float value) override {}

    void OnEngineParameterChanged(int32_t index, float value);

    // ---- Engine-backed answers ----------------------------------------------------------------
    bool IsParameterAutomatable(int32_t index) const override;
    bool IsParameterStepped(int32_t index) const;
    std::string GetParameterLabel(int32_t index, int32_t maxLength) const;
    std::string GetParameterShortName(int32_t index, int32_t maxLength) const;
    std::string GetParameterDisplay(int32_t index, int32_t maxLength) const;
    std::string GetParameterDisplayForValue(int32_t index, int32_t maxLength, float value) const;
    bool ParseParameterText(int32_t index, const std::string& text, float& result) const;
    float GetParameterDefault(int32_t index) const;
    std::string GetStatusText() const override;
    const std::vector<float>& GetMeterValues() const override;
    bool GetVisibleMeterValue(int32_t index, float& value) const;
    int32_t GetHostParameterCount() const { return GetParameterCount(); }
    int32_t RemapParameterIndex(int32_t index) const { return index; }
    std::vector<uint8_t> GetModelState() const;
    void SetDawFeatureFlags(int32_t value) override;

    // Reports the engine's latency; the effect also tells the host.
    virtual void UpdateLatency();

    void SetEnabled(bool enabled);
    void ResetProcessing();

    float GetOutputLufsTarget() const { return m_fOutputLufsTarget; }
    float GetLastHostTempo() const { return m_fLastHostTempo; }
    void SetLastHostTempo(float tempo) { m_fLastHostTempo = tempo; }
    int32_t GetLastTransportState() const { return m_iLastTransportState; }
    void SetLastTransportState(int32_t state) { m_iLastTransportState = state; }
    bool GetMirrorToRow1() const { return m_bMirrorToRow1; }

    Halvorn::OS::IAsyncService* GetAsyncService() const { return m_xAsyncService.Get(); }

protected:
    // The product's default programs (name and values); the effect supplies them.
    virtual std::vector<CHalvornEffectProgram> MakeDefaultPrograms(int32_t count, int32_t nameLength) const;

    CHalvornEngine* m_pEngine = nullptr;

private:
    Halvorn::OS::AsyncServiceHandle m_xAsyncService;
    float m_fOutputLufsTarget = 0.76666f;
    float m_fLastHostTempo = -1.0f;
    int32_t m_iLastTransportState = -1;
    bool m_bMirrorToRow1 = false;
};
