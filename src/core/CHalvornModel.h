// The state of one plug-in instance: the parameter value rows, names and defaults, the programs,
// the channel counts and status values, the MIDI controller bindings and the change
// notifications. Every setter compares the new value with the stored one and, when it differs,
// raises Notify with the flag of its area (ModelFlags below). Engine-backed answers come from
// CHalvornModelWithEngine; the effect overrides the parameter entry and the edit gestures.
// Operations run on the host's main thread, except the MIDI controller input and the host's
// setParameter, which may arrive on the audio thread: those paths allocate nothing.
// The model is the instance's hub (CHalvornModelHub base): its constructor creates the Project
// and ends by registering the hub, its destructor starts by unregistering it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CHalvornDebouncedAction.h"
#include "CHalvornMidiControllerMap.h"
#include "CHalvornModelHub.h"
#include "CHalvornObservable.h"
#include "CHalvornPresetActions.h"
#include "PluginFormatSettings.h"

class CHalvornParameterPrinter;
class Project;
namespace Halvorn {
namespace OS {
class IAsyncService;
}  // namespace OS
}  // namespace Halvorn

// Notification flags: one bit per area of the model.
namespace ModelFlags {
constexpr int32_t kObserverList = -1;
constexpr int32_t kParameters = 0x1;
constexpr int32_t kMeterCount = 0x2;
constexpr int32_t kPrograms = 0x4;
constexpr int32_t kBypass = 0x8;
constexpr int32_t kTrackInfo = 0x10;
constexpr int32_t kSubPluginSlots = 0x20;
constexpr int32_t kChannelCounts = 0x40;
constexpr int32_t kStatus = 0x80;
constexpr int32_t kStatusInts = 0x100;
constexpr int32_t kPresetAction = 0x1000;
constexpr int32_t kHostIdentifier = 0x2000;
constexpr int32_t kMidiMap = 0x8000;
constexpr int32_t kProgramLoaded = 0x10000;
constexpr int32_t kExtendedValues = 0x20000;
constexpr int32_t kMultistate = 0x40000;
constexpr int32_t kModeValue = 0x80000;
constexpr int32_t kSecondValue = 0x200000;
constexpr int32_t kHostTempo = 0x800000;
constexpr int32_t kSampleRate = 0x4000000;
constexpr int32_t kTransport = 0x8000000;
// Areas whose change advances the hidden change counter, so the host marks the project modified.
constexpr int32_t kChangeCounterMask = 0x2000430;
}  // namespace ModelFlags

// The controllable face: what controllers (preset manager, surface client) call to drive the model.
class CHalvornModelControllable : public CHalvornControllable
{
};

class CHalvornModel : public CHalvornObservable,
                      public CHalvornModelControllable,
                      public CHalvornModelHub,
                      public CHalvornPresetActions
{
public:
    static constexpr const char* kChangeCounterName = "Internal Change Counter";
    static constexpr const char* kNewerVersionWarning =
        "WARNING: This project or preset was saved with a newer version of the plug-in. Please update the "
        "plug-in or data might be lost.";
    static constexpr int kValueRows = 4;

    explicit CHalvornModel(const PluginFormatSettings& settings);
    ~CHalvornModel() override;

    // ---- Notification ------------------------------------------------------------------------
    bool Notify(int32_t flags) override;
    void SetNotificationsEnabled(bool enabled) { m_bNotificationsEnabled = enabled; }

    // ---- Parameter table ---------------------------------------------------------------------
    int32_t GetParameterCount() const { return m_iParameterCount; }
    virtual void SetParameterCount(int32_t count);
    float GetParameterValue(int32_t index, int32_t row) const;
    virtual float SetParameterValue(int32_t index, int32_t row, float value);
    float SetParameterValueClamped(int32_t index, int32_t row, float value);
    std::string GetParameterName(int32_t index) const;
    void SetParameterName(int32_t index, const std::string& name);
    float GetStoredDefaultValue(int32_t index) const;
    void SetStoredDefaultValue(int32_t index, float value);
    std::array<uint8_t, 3> GetParameterTriple(int32_t index) const;
    void SetParameterTriple(int32_t index, const std::array<uint8_t, 3>& triple);
    int32_t GetChangeCounterIndex() const { return m_iChangeCounterIndex; }
    virtual bool IsParameterAutomatable(int32_t index) const { return true; }
    int32_t GetLockableParameterCount() const { return m_iLockablePluginParameterCount; }

    int32_t GetSecondTableCount() const { return m_iSecondTableCount; }
    void SetSecondTableCount(int32_t count);
    float GetSecondValue(int32_t index, int32_t row) const;
    void SetSecondValue(int32_t index, int32_t row, float value);

    int32_t GetMeterCount() const { return m_iMeterCount; }
    void SetMeterCount(int32_t count);
    virtual const std::vector<float>& GetMeterValues() const { return m_vMeterValues; }
    std::vector<float>& GetValueArray() { return m_vValueArray; }

    // ---- Programs ----------------------------------------------------------------------------
    int32_t GetProgramCount() const { return m_iProgramCount; }
    void SetProgramCount(int32_t count);
    std::string GetProgramName(int32_t program) const;
    void SetProgramName(int32_t program, const std::string& name);
    float GetProgramValue(int32_t program, int32_t index) const;
    void SetProgramValue(int32_t program, int32_t index, float value);
    int32_t GetProgramMarker() const { return m_iProgramMarker; }
    void SetProgramMarker(int32_t value) { m_iProgramMarker = value; }
    int32_t GetCurrentProgramIndex() const { return m_aiFourInts[2]; }
    void SetCurrentProgramIndex(int32_t index) { m_aiFourInts[2] = index; }

    // ---- Status values -----------------------------------------------------------------------
    bool GetBypass() const { return m_bBypass; }
    void SetBypass(bool bypass);
    bool GetVersionWarning() const { return m_bVersionWarning; }
    void SetVersionWarning(bool warning);
    virtual std::string GetStatusText() const;
    int32_t GetStatusIntA() const { return m_aiStatusInts[0]; }
    int32_t GetStatusIntB() const { return m_aiStatusInts[1]; }
    int32_t GetStatusIntC() const { return m_aiStatusInts[2]; }
    void SetStatusIntA(int32_t v) { SetStatusInt(0, v); }
    void SetStatusIntB(int32_t v) { SetStatusInt(1, v); }
    void SetStatusIntC(int32_t v) { SetStatusInt(2, v); }
    uint8_t GetStatusByte() const { return m_uStatusByte; }
    void SetStatusByte(uint8_t value);
    int32_t GetFeatureBits() const { return m_iFeatureBits; }
    void AddFeatureBits(int32_t bits);
    int32_t GetDawFeatureFlags() const { return m_iDawFeatureFlags; }
    virtual void ChangeDawFeatureFlags(int32_t bits, bool on);
    virtual void SetDawFeatureFlags(int32_t value);

    int32_t GetMainInputCount() const { return m_aiChannelCounts[0]; }
    int32_t GetOutputCount() const { return m_aiChannelCounts[1]; }
    int32_t GetSideChainInputCount() const { return m_aiChannelCounts[2]; }
    void SetMainInputCount(int32_t v) { SetChannelCount(0, v); }
    void SetOutputCount(int32_t v) { SetChannelCount(1, v); }
    void SetSideChainInputCount(int32_t v) { SetChannelCount(2, v); }

    int32_t GetHostIdentifier() const { return m_iHostIdentifier; }
    void SetHostIdentifier(int32_t id) { m_iHostIdentifier = id; }

    // The two enable bytes: the second gates the change counter.
    bool GetEnableA() const { return m_abEnable[0]; }
    bool GetEnableB() const { return m_abEnable[1]; }
    void SetEnableA(bool on) { m_abEnable[0] = on; }
    void SetEnableB(bool on) { m_abEnable[1] = on; }

    const PluginFormatSettings& GetFormatSettings() const { return m_xFormatSettings; }
    // The model's own copy, which the engine reads from the effect's construction on.
    PluginFormatSettings* GetFormatSettingsRecord() { return &m_xFormatSettings; }
    bool GetExtendedFeaturesSupport() const { return m_xFormatSettings.bExtendedFeaturesSupport != 0; }
    int32_t GetMultistateCount() const { return m_xFormatSettings.iMultistateCount; }

    // ---- Hub, project and main-thread service -------------------------------------------------
    CHalvornModelHub& GetHub() { return *this; }
    Project* GetProject() const { return m_pProject.get(); }
    CHalvornParameterPrinter* GetParameterPrinter() const { return m_pParameterPrinter.get(); }
    // The main-thread service, none until the model-with-engine setup gives it one.
    Halvorn::OS::IAsyncService* GetAsyncService() const { return m_pAsyncService.load(); }
    // The hub's wake routine, on a thread that is not the hub's owner: with a main-thread
    // service, a job on the main thread pumps the hub; without one the messages wait.
    static void WakeModelHub(CHalvornModelHub* hub, CHalvornModel* model);

    // ---- Current preset (its UUID is kept with the preset actions) -----------------------------
    bool GetPresetModified() const { return m_bPresetModified; }
    // Stores the flag only while a current preset UUID is set.
    virtual void SetPresetModified(bool modified);

    // ---- Edit gestures of the controllable face (the effect tells the host) -------------------
    virtual void BeginParameterEdit(int32_t index) {}
    virtual void EndParameterEdit(int32_t index) {}

    // ---- MIDI controller map -----------------------------------------------------------------
    int32_t GetMidiLearnMode() const { return m_iMidiLearnMode; }
    int32_t GetMidiLearnTarget() const { return m_iMidiLearnTarget; }
    void ToggleMidiLearn();
    void StopMidiLearn();
    void StartMidiLearnMode1();
    void StartMidiLearnMode2();
    void SetMidiLearnTarget(int32_t index);
    void AssignMidiController(int32_t controller, int32_t index);
    void AssignMidiControllerRange(int32_t controller, int32_t index, bool invert, float low, float high);
    void RemoveMidiControllerAssignment(int32_t controller, int32_t index);
    void RemoveMidiAssignmentOfParameter(int32_t index);
    void ClearMidiControllerMap();
    int32_t GetMidiController(int32_t index) const;
    bool GetMidiAssignmentFlag(int32_t index) const;
    float GetMidiRangeLow(int32_t index) const;
    float GetMidiRangeHigh(int32_t index) const;
    // One controller message (0..127 control change, 128 pitch bend, 129 channel pressure,
    // 130 polyphonic pressure) with a value in 0..1. Runs on the audio thread.
    void MidiControllerInput(int32_t controller, float value);
    void MidiPitchBend(float value) { MidiControllerInput(CHalvornMidiControllerMap::kPitchBend, value); }
    void MidiChannelPressure(float value) { MidiControllerInput(CHalvornMidiControllerMap::kChannelPressure, value); }
    void MidiPolyPressure(float value) { MidiControllerInput(CHalvornMidiControllerMap::kPolyPressure, value); }
    const CHalvornMidiControllerMap& GetMidiControllerMap() const { return m_xMidiMap; }

    // ---- Undo capture and preset comparison ---------------------------------------------------
    virtual void CaptureUndoSnapshot() {}
    virtual void ComparePresetState() {}
    void SetSuppressUndoCapture(bool suppress) { m_bSuppressUndoCapture = suppress; }
    bool GetSuppressUndoCapture() const { return m_bSuppressUndoCapture; }
    void SetSuppressPresetCompare(bool suppress) { m_bSuppressPresetCompare = suppress; }
    CHalvornDebouncedAction& GetUndoSnapshotAction() { return *m_pUndoSnapshotAction; }
    CHalvornDebouncedAction& GetPresetCompareAction() { return *m_pPresetCompareAction; }
    // Schedules the checks that follow a change of the instance's state.
    void TriggerStateChangeActions();

protected:
    void TriggerUndoCapture();
    void TriggerPresetCompare();
    // Takes over the main-thread service, releasing any earlier one.
    void SetAsyncService(Halvorn::OS::IAsyncService* service);

private:
    void SetStatusInt(int which, int32_t value);
    void SetChannelCount(int which, int32_t value);

    std::vector<float> m_vMeterValues;
    std::vector<float> m_vValueArray;
    int32_t m_iLockablePluginParameterCount = -1;
    int32_t m_iProgramCount = 0;
    int32_t m_iProgramMarker = -1;
    std::array<int32_t, 4> m_aiFourInts {{-1, -1, -1, -1}};
    std::unique_ptr<Project> m_pProject;
    std::unique_ptr<CHalvornParameterPrinter> m_pParameterPrinter;
    bool m_bSuppressUndoCapture = true;
    bool m_bSuppressPresetCompare = false;
    std::unique_ptr<CHalvornDebouncedAction> m_pPresetCompareAction;
    PluginFormatSettings m_xFormatSettings;
    // Read by the hub's wake routine on any thread.
    std::atomic<Halvorn::OS::IAsyncService*> m_pAsyncService {nullptr};
    int32_t m_iParameterCount = 0;
    int32_t m_iSecondTableCount = 0;
    int32_t m_iMeterCount = 0;
    std::array<int32_t, 3> m_aiChannelCounts {{0, 0, 0}};
    std::array<std::vector<float>, kValueRows> m_avValues;
    std::array<std::vector<float>, kValueRows> m_avSecondValues;
    std::vector<float> m_vStoredDefaults;
    std::vector<std::string> m_vParameterNames;
    bool m_bBypass = false;
    std::array<int32_t, 3> m_aiStatusInts {{0, 0, 0}};
    std::vector<std::array<uint8_t, 3>> m_vParameterTriples;
    std::vector<std::string> m_vProgramNames;
    std::vector<std::vector<float>> m_vProgramValues;
    bool m_bVersionWarning = false;
    int32_t m_iChangeCounterIndex = -1;
    uint8_t m_uStatusByte = 0;
    int32_t m_iFeatureBits = 0;
    int32_t m_iDawFeatureFlags = 255;
    std::array<bool, 2> m_abEnable {{true, true}};
    int32_t m_iHostIdentifier = 0;
    bool m_bPresetModified = false;
    int32_t m_iMidiLearnMode = 0;
    int32_t m_iMidiLearnTarget = -1;
    CHalvornMidiControllerMap m_xMidiMap;
    bool m_bNotificationsEnabled = true;
    std::unique_ptr<CHalvornDebouncedAction> m_pUndoSnapshotAction;
};
