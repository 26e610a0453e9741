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
#include <unordered_map>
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
constexpr int32_t kModuleNames = 0x4000;
constexpr int32_t kMidiMap = 0x8000;
constexpr int32_t kProgramLoaded = 0x10000;
constexpr int32_t kExtendedValues = 0x20000;
constexpr int32_t kMultistate = 0x40000;
constexpr int32_t kModeValue = 0x80000;
constexpr int32_t kSecondValue = 0x200000;
constexpr int32_t kHostTempo = 0x800000;
constexpr int32_t kSmoothBypass = 0x1000000;  // the smooth-bypass (enable) switch
constexpr int32_t kModulesChanged = 0x2000000;
constexpr int32_t kSampleRate = 0x4000000;
constexpr int32_t kTransport = 0x8000000;
// Areas whose change advances the hidden change counter, so the host marks the project modified.
constexpr int32_t kChangeCounterMask = 0x2000430;
}  // namespace ModelFlags

// The controllable face: what controllers (preset manager, surface client, state appliers, the
// vendor channel) call to drive the model. Each of its operations is the model's own operation of
// the same name; controllers reach them through this base.
class CHalvornModelControllable : public CHalvornControllable
{
};

// Where a track attribute came from: typed by the user, reported by the host, assigned by the
// surface's companion program, or the fourth source.
namespace TrackSource {
constexpr int32_t kUser = 0;
constexpr int32_t kHost = 1;
constexpr int32_t kApp = 2;
constexpr int32_t kFourth = 3;
constexpr int32_t kCount = 4;
}  // namespace TrackSource

// A module's name record as a controller hands it over; the model keeps the second and third text.
struct CHalvornModuleNameRecord {
    std::string first;
    std::string second;
    std::string third;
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
    // A hosted instance (format code 5) tells its hosting plug-in of the new current preset.
    void CurrentPresetUUIDSet() override;
    void SetNotificationsEnabled(bool enabled) { m_bNotificationsEnabled.store(enabled, std::memory_order_relaxed); }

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
    // The model-with-engine also sizes each program's extended-features values.
    virtual void SetProgramCount(int32_t count);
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
    // The channel counts declared to the host: the side-chain inputs follow the main ones.
    int32_t GetChannelInputs() const { return GetMainInputCount() + GetSideChainInputCount(); }
    int32_t GetChannelOutputs() const { return GetOutputCount(); }
    void SetMainInputCount(int32_t v) { SetChannelCount(0, v); }
    void SetOutputCount(int32_t v) { SetChannelCount(1, v); }
    void SetSideChainInputCount(int32_t v) { SetChannelCount(2, v); }

    int32_t GetHostIdentifier() const { return m_iHostIdentifier; }
    void SetHostIdentifier(int32_t id) { m_iHostIdentifier = id; }

    // The two enable bytes: the second gates the change counter.
    bool GetEnableA() const { return m_bEnableA.load(std::memory_order_relaxed); }
    bool GetEnableB() const { return m_bEnableB.load(std::memory_order_relaxed); }
    void SetEnableA(bool on) { m_bEnableA.store(on, std::memory_order_relaxed); }
    void SetEnableB(bool on) { m_bEnableB.store(on, std::memory_order_relaxed); }

    const PluginFormatSettings& GetFormatSettings() const { return m_xFormatSettings; }
    // The model's own copy, which the engine reads from the effect's construction on.
    PluginFormatSettings* GetFormatSettingsRecord() { return &m_xFormatSettings; }
    bool GetExtendedFeaturesSupport() const { return m_xFormatSettings.bExtendedFeaturesSupport != 0; }
    int32_t GetMultistateCount() const { return m_xFormatSettings.iMultistateCount; }

    // ---- Hub, project and main-thread service -------------------------------------------------
    CHalvornModelHub& GetHub() { return *this; }
    Project* GetProject() const { return m_pProject.get(); }
    // The project's request, and its operation bracket (begin, then end with the begin's token),
    // each with the caller's four values; the project's answers.
    int32_t HandleProjectRequest(int64_t a, int64_t b, int64_t c, int64_t d);
    int64_t RunProjectOperation(int64_t a, int64_t b, int64_t c, int64_t d);
    // The product's sub-system collection: the collection the project names for the model (the
    // value it starts the model's mode with), 0 without a project.
    int32_t GetProductCollection();
    CHalvornParameterPrinter* GetParameterPrinter() const { return m_pParameterPrinter.get(); }
    // The main-thread service, none until the model-with-engine setup gives it one.
    Halvorn::OS::IAsyncService* GetAsyncService() const { return m_pAsyncService.load(); }
    // The hub's wake routine, on a thread that is not the hub's owner: a hosted instance (format
    // code 5) asks its hosting plug-in for a HubNotify back; otherwise, with a main-thread
    // service, a job on the main thread pumps the hub; without one the messages wait.
    static void WakeModelHub(CHalvornModelHub* hub, CHalvornModel* model);

    // The hub message to the host (an envelope, serialised); the host's answer. A model without
    // an effect sends nothing and answers -1.
    virtual int32_t SendToHost(const google::protobuf::Message& message) { return -1; }
    // Whether a streamed GUI is open (set and cleared by the host's commands).
    bool GetStreamingGuiOpen() const { return m_bStreamingGuiOpen; }
    void SetStreamingGuiOpen(bool open) { m_bStreamingGuiOpen = open; }

    // ---- Current preset (its UUID is kept with the preset actions) -----------------------------
    bool GetPresetModified() const { return m_bPresetModified; }
    // Stores the flag only while a current preset UUID is set.
    virtual void SetPresetModified(bool modified);

    // ---- Edit gestures of the controllable face (the effect tells the host) -------------------
    virtual void BeginParameterEdit(int32_t index) {}
    virtual void EndParameterEdit(int32_t index) {}

    // ---- MIDI controller map -----------------------------------------------------------------
    int32_t GetMidiLearnMode() const { return m_iMidiLearnMode.load(std::memory_order_relaxed); }
    int32_t GetMidiLearnTarget() const { return m_iMidiLearnTarget.load(std::memory_order_relaxed); }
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
    // A copy of the bindings as they stand.
    CHalvornMidiControllerMap GetMidiControllerMap() const;

    // ---- Undo capture and preset comparison ---------------------------------------------------
    virtual void CaptureUndoSnapshot() {}
    virtual void ComparePresetState() {}
    void SetSuppressUndoCapture(bool suppress) { m_bSuppressUndoCapture.store(suppress, std::memory_order_relaxed); }
    bool GetSuppressUndoCapture() const { return m_bSuppressUndoCapture.load(std::memory_order_relaxed); }
    void SetSuppressPresetCompare(bool suppress)
    {
        m_bSuppressPresetCompare.store(suppress, std::memory_order_relaxed);
    }
    CHalvornDebouncedAction& GetUndoSnapshotAction() { return *m_pUndoSnapshotAction; }
    CHalvornDebouncedAction& GetPresetCompareAction() { return *m_pPresetCompareAction; }
    // Schedules the checks that follow a change of the instance's state.
    void TriggerStateChangeActions();

    // ---- Further table operations -------------------------------------------------------------
    static std::string GetNotImplementedText() { return "Not implemented!"; }
    std::vector<std::string> GetNamedStringList() const { return m_vNamedStrings; }
    // The list itself: its texts stay in place until the list is replaced.
    const std::vector<std::string>& NamedStrings() const { return m_vNamedStrings; }
    void SetNamedStringList(const std::vector<std::string>& list) { m_vNamedStrings = list; }
    int32_t GetStatusInt() const { return m_iStatusInt; }
    void SetStatusInt(int32_t value) { m_iStatusInt = value; }
    // A meter of a hosted module; false when there is no such meter (always, without modules).
    virtual bool GetModuleMeterValue(int32_t module, int32_t index, float& value) const { return false; }
    // The display curve drawn from value row 1; the model-with-engine asks its engine.
    virtual bool CalculateDisplayCurve(float* curve, const float* frequencies, int count, int slot, int curveIndex,
                                       bool* flag)
    {
        return false;
    }
    // A hosted plug-in's saved data for slot: schedules the undo capture and the preset check.
    virtual void SetSubPluginChunk(int32_t slot, const std::vector<uint8_t>& data);

    // ---- Track information and surface state (CHalvornModelTrack.cpp) -------------------------
    std::string GetTrackName(int32_t source) const;
    std::string GetCurrentTrackName() const { return GetTrackName(m_xTrack.nameSource); }
    std::string GetTrackUUID(int32_t source) const;
    std::string GetCurrentTrackUUID() const { return GetTrackUUID(m_xTrack.uuidSource); }
    int32_t GetTrackNumber(int32_t source) const;
    int32_t GetCurrentTrackNumber() const { return GetTrackNumber(m_xTrack.numberSource); }
    int32_t GetTrackColour(int32_t source) const;
    int32_t GetCurrentTrackColour() const { return GetTrackColour(m_xTrack.colourSource); }
    int32_t GetNameSource() const { return m_xTrack.nameSource; }
    int32_t GetUUIDSource() const { return m_xTrack.uuidSource; }
    int32_t GetNumberSource() const { return m_xTrack.numberSource; }
    int32_t GetColourSource() const { return m_xTrack.colourSource; }
    bool GetHostNameReceived() const { return m_xTrack.hostNameReceived; }
    bool GetHostColourReceived() const { return m_xTrack.hostColourReceived; }
    bool GetHostNumberReceived() const { return m_xTrack.hostNumberReceived; }
    // A host value is ignored while the DAW feature bit of its attribute is clear; the host's
    // value takes over from the user's and the companion program's once it arrives.
    void SetTrackName(const std::string& name, int32_t source);
    void SetTrackNumber(int32_t number, int32_t source);
    void SetTrackColour(int32_t colour, int32_t source);
    void SetNameSource(int32_t source);
    void SetNumberSource(int32_t source);
    void SetColourSource(int32_t source);
    void SetUUIDSource(int32_t source);
    void SetHostNameReceived(bool received);
    void SetHostUUIDReceived(bool received);
    void SetHostNumberReceived(bool received);
    void SetHostColourReceived(bool received);
    int32_t GetAuxTrackValue(int32_t source) const;
    void SetAuxTrackValue(int32_t value, int32_t source);
    int32_t GetAuxTrackSource() const { return m_xTrack.auxSource; }
    void SetAuxTrackSource(int32_t source) { m_xTrack.auxSource = source; }
    bool GetFavouriteTrack() const { return m_xTrack.favourite; }
    void SetFavouriteTrack(bool favourite);
    std::vector<std::string> GetFavouriteLimitedTracks() const { return m_xTrack.favouriteLimited; }
    void SetFavouriteLimitedTracks(const std::vector<std::string>& tracks);
    bool GetMainOutVolumeSelected() const { return m_xTrack.mainOutVolumeSelected; }
    void SetMainOutVolumeSelected(bool selected);
    std::string GetMainOutVolumeUUID() const { return m_xTrack.mainOutVolumeUUID; }
    void SetMainOutVolumeUUID(const std::string& uuid);
    std::map<int32_t, int32_t> GetSwitchMapA() const { return m_xTrack.switchA; }
    void SetSwitchA(int32_t code);
    std::map<int32_t, int32_t>& GetSwitchMapB() { return m_xTrack.switchB; }
    void SetSwitchB(int32_t key, int32_t value) { m_xTrack.switchB[key] = value; }
    int32_t GetModeValue() const { return m_xTrack.modeValue; }
    void SetModeValue(int32_t value);
    // Asks the project; a refused request (the base project refuses every one) returns the mode
    // to 0 and answers false.
    bool RequestModeValue(int32_t requested);

    // The control surface's view of the instance. These name what the surface client reads and
    // writes; each keeps its state in one of the members above, so nothing is held twice:
    // - surface connected: the status byte (raises 128 when it changes);
    // - wants a track number, name, colour (1 = wanted): status ints A, B, C (raise 256);
    // - select state per index (-1 = none; the surface writes index 0, the host side index 1):
    //   the auxiliary track values (raise 16);
    // - sub-plug-in views shown: switch map A (no notification);
    // - sub-system collection: the mode value (raises 0x80000; -1 until the engine is bound);
    // - DAW meter readings: the value array (empty; nothing in these products fills it).
    bool IsSurfaceConnected() const { return m_uStatusByte != 0; }
    void SetSurfaceConnected(bool connected) { SetStatusByte(connected ? 1 : 0); }
    int32_t GetWantsTrackNumber() const { return GetStatusIntA(); }
    int32_t GetWantsTrackName() const { return GetStatusIntB(); }
    int32_t GetWantsTrackColour() const { return GetStatusIntC(); }
    void SetWantsTrackNumber(int32_t wants) { SetStatusIntA(wants); }
    void SetWantsTrackName(int32_t wants) { SetStatusIntB(wants); }
    void SetWantsTrackColour(int32_t wants) { SetStatusIntC(wants); }
    int32_t GetSelected(int32_t index) const { return GetAuxTrackValue(index); }
    void SetSelected(int32_t value, int32_t index) { SetAuxTrackValue(value, index); }
    // Index 1, 2 or 3 shows its view and hides index + 4; 5, 6 or 7 the other way round.
    void ShowSubPlugin(int32_t index) { SetSwitchA(index); }
    bool IsSubPluginShown(int32_t index) const;
    int32_t GetSubSystemCollection() const { return GetModeValue(); }
    void SelectSubSystemCollection(int32_t collection) { SetModeValue(collection); }
    const std::vector<float>& GetDawMeterValues() const { return m_vValueArray; }

    // ---- Sub-plug-in slots and per-program slot data (CHalvornModelSlots.cpp) -----------------
    int32_t GetSubPluginSlotCount() const { return static_cast<int32_t>(m_vSlots.size()); }
    void SetSubPluginSlotCount(int32_t count);
    std::string GetSubPluginIdentifier(int32_t slot) const;
    std::string GetSubPluginTextB(int32_t slot) const;
    std::string GetSubPluginTextC(int32_t slot) const;
    bool GetSubPluginFlag(int32_t slot) const;
    int32_t GetSubPluginIntA(int32_t slot) const;
    int32_t GetSubPluginIntB(int32_t slot) const;
    virtual bool SetSubPluginIdentity(const std::string& identifier, const std::string& textB, int32_t slot);
    virtual void SetSubPluginTextB(int32_t slot, const std::string& text);
    virtual void SetSubPluginTextC(int32_t slot, const std::string& text);
    // What stored states and hub commands ask of the sub-plug-ins. The model alone hosts none:
    // it loads nothing, compares nothing as equal and forwards nothing; the model-with-engine
    // hands each to its engine.
    // Loads the plug-in into the slot and records its id and page-table name; true when the slot
    // then holds it.
    virtual bool LoadSubPlugin(const std::string& pluginId, const std::string& pagetable, int32_t slot,
                               bool resetDefaults, bool clearMidiCC, int64_t option)
    {
        return false;
    }
    // Hands a stored state to the sub-plug-in of a slot inside the table (as its saved data).
    virtual void SetSubPluginState(int32_t slot, const std::string& bytes);
    // Whether the sub-plug-in loaded in the slot reports its state equal to bytes.
    virtual bool CompareSubPluginState(int32_t slot, const std::string& bytes, bool translated) const
    {
        return false;
    }
    // Hands a hub envelope to the sub-plug-in in the slot.
    virtual void SendMessageToSubPlugin(int32_t slot, const google::protobuf::Message& envelope) {}
    // Tells the sub-plug-in in the slot that a preset was loaded into it.
    virtual void NotifySubPluginLoadedPreset(int32_t slot) {}
    void SubPluginLoadedPreset(int32_t slot) { NotifySubPluginLoadedPreset(slot); }
    // Off while a stored state is being loaded: the engine then lets hosted modules' own parameter
    // reports wait.
    virtual void SetEngineLoadFlag(bool on) {}
    // Saved data of a slot whose identity could not be set; empty when the slot has none.
    std::string GetPendingSubPluginData(int32_t slot) const;
    void SetPendingSubPluginData(int32_t slot, const std::string& bytes) { m_xPendingSubPluginData[slot] = bytes; }
    std::string GetProgramSlotText1(int32_t program, int32_t slot) const;
    std::string GetProgramSlotText2(int32_t program, int32_t slot) const;
    std::string GetProgramSlotText3(int32_t program, int32_t slot) const;
    std::vector<uint8_t> GetProgramSlotChunk(int32_t program, int32_t slot) const;
    bool SetProgramSlotTexts(int32_t program, const std::string& text1, const std::string& text2, int32_t slot);
    void SetProgramSlotText3(int32_t program, const std::string& text3, int32_t slot);
    void SetProgramSlotChunk(int32_t program, int32_t slot, const std::vector<uint8_t>& bytes);
    // A module parameter's text from a controller; the model itself only schedules the preset check.
    virtual void SetModuleParameterText(int32_t index, const std::string& text);
    // Float buffers for the hosted modules; the model raises the parameter area.
    virtual void SubmitModuleBuffers(int32_t slot, const std::vector<std::vector<float>>& buffers);

    // ---- Controllable-only operations (CHalvornModelControllable.cpp) --------------------------
    // Copies the record's second and third texts; raises 0x4000 whether or not they changed.
    void SetModuleNameTexts(const CHalvornModuleNameRecord& record);
    std::string GetModuleNameTextA() const { return m_sModuleNameA; }
    std::string GetModuleNameTextB() const { return m_sModuleNameB; }

protected:
    void TriggerUndoCapture();
    void TriggerPresetCompare();
    // The slot's two engine ints; raises the slot area for each that changed.
    void SetSubPluginEngineInts(int32_t slot, int32_t intA, int32_t intB);
    // The slot's loaded flag; raises the slot area when it changed. Nothing outside the table.
    void SetSubPluginFlag(int32_t slot, bool flag);
    // Takes over the main-thread service, releasing any earlier one.
    void SetAsyncService(Halvorn::OS::IAsyncService* service);

private:
    struct ProgramSlots {
        std::vector<std::string> text1;
        std::vector<std::string> text2;
        std::vector<std::string> text3;
        std::vector<std::vector<uint8_t>> chunks;
    };
    struct SubPluginSlot {
        std::string identifier;
        bool flag = false;
        std::string textB;
        std::string textC;
        int32_t intA = -1;
        int32_t intB = -1;
    };
    struct TrackInfo {
        std::array<std::string, TrackSource::kCount> names {};
        std::array<std::string, TrackSource::kCount> uuids {};
        std::array<int32_t, TrackSource::kCount> numbers {{-1, -1, -1, -1}};
        std::array<int32_t, TrackSource::kCount> colours {{0, 0, 0, 0}};
        int32_t nameSource = TrackSource::kUser;
        int32_t uuidSource = TrackSource::kUser;
        int32_t numberSource = TrackSource::kApp;
        int32_t colourSource = TrackSource::kUser;
        bool hostNameReceived = false;
        bool hostUUIDReceived = false;
        bool hostNumberReceived = false;
        bool hostColourReceived = false;
        std::array<int32_t, TrackSource::kCount> auxValues {{-1, -1, -1, -1}};
        int32_t auxSource = 0;
        bool favourite = false;
        std::vector<std::string> favouriteLimited;
        bool mainOutVolumeSelected = false;
        std::string mainOutVolumeUUID;
        std::map<int32_t, int32_t> switchA {{1, 0}, {2, 0}, {3, 0}, {5, 0}, {6, 0}, {7, 0}};
        std::map<int32_t, int32_t> switchB {{1, 0}, {2, 0}, {3, 0}, {5, 0}, {6, 0}, {7, 0}};
        int32_t modeValue = -1;
    };

    // Stores value into the track field and raises the track area when it changed.
    template <class T>
    void StoreTrackField(T& field, const T& value);
    bool SelectSource(int32_t& selected, int32_t source, int32_t dawBit);
    void ResizeProgramSlots(ProgramSlots& program) const;

    void SetStatusInt(int which, int32_t value);
    void SetChannelCount(int which, int32_t value);
    void ResetMidiLastValue(int32_t index);

    std::vector<float> m_vMeterValues;
    std::vector<float> m_vValueArray;
    int32_t m_iLockablePluginParameterCount = -1;
    int32_t m_iProgramCount = 0;
    int32_t m_iProgramMarker = -1;
    std::array<int32_t, 4> m_aiFourInts {{-1, -1, -1, -1}};
    std::unique_ptr<Project> m_pProject;
    std::unique_ptr<CHalvornParameterPrinter> m_pParameterPrinter;
    // The flags below are read by setParameter and the MIDI input on the audio thread while the
    // main thread loads state or a program.
    std::atomic<bool> m_bSuppressUndoCapture {true};
    std::atomic<bool> m_bSuppressPresetCompare {false};
    std::unique_ptr<CHalvornDebouncedAction> m_pPresetCompareAction;
    PluginFormatSettings m_xFormatSettings;
    // Read by the hub's wake routine on any thread.
    std::atomic<Halvorn::OS::IAsyncService*> m_pAsyncService {nullptr};
    int32_t m_iParameterCount = 0;
    int32_t m_iSecondTableCount = 0;
    int32_t m_iMeterCount = 0;
    std::array<int32_t, 3> m_aiChannelCounts {{0, 0, 0}};
    // Sized only by SetParameterCount (setup, before processing starts); the elements are read
    // and written by the host thread, the audio thread (MIDI input) and the main thread, each
    // float handed over whole (HalvornLoadValue, HalvornStoreValue).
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
    std::atomic<bool> m_bEnableA {true};
    std::atomic<bool> m_bEnableB {true};
    int32_t m_iHostIdentifier = 0;
    bool m_bPresetModified = false;
    // Read by the MIDI input on the audio thread.
    std::atomic<int32_t> m_iMidiLearnMode {0};
    std::atomic<int32_t> m_iMidiLearnTarget {-1};
    CHalvornSharedMidiControllerMap m_xMidiMap;
    // Per parameter: the value its MIDI binding last moved it to (audio thread; every assignment
    // resets it to 0). Sized with the parameter table.
    std::vector<float> m_vMidiLastValues;
    std::atomic<bool> m_bNotificationsEnabled {true};
    std::unique_ptr<CHalvornDebouncedAction> m_pUndoSnapshotAction;
    std::vector<std::string> m_vNamedStrings = {std::string(), std::string()};
    int32_t m_iStatusInt = 0;
    TrackInfo m_xTrack;
    std::vector<SubPluginSlot> m_vSlots;
    std::vector<ProgramSlots> m_vProgramSlots;
    std::unordered_map<int32_t, std::string> m_xPendingSubPluginData;
    std::string m_sModuleNameA;
    std::string m_sModuleNameB;
    bool m_bStreamingGuiOpen = false;
};
