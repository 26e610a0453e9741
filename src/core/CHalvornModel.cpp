/*
 * Holds the value tables, status fields and MIDI bindings of one plug-in instance and tells
 * observers when they change. The usual setter checks its index, compares with the stored value,
 * stores, and calls Notify with the flag of its area; for some areas Notify also moves a hidden
 * counter parameter through SetParameterValue. Parameter writes additionally schedule one of two
 * debounced actions, the undo snapshot or the preset comparison, depending on the row. MIDI
 * controller messages are turned into parameter moves by the shared controller map and end in the
 * same SetParameterValue. Counts have to be set before contents, because writes outside the
 * current table sizes are dropped.
 */
#include "CHalvornModel.h"

#include <algorithm>
#include <cmath>

#include "CHalvornParameterPrinter.h"
#include "HalvornAtomicValue.h"
#include "Halvorn.Command.Plugin.pb.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "Project.h"
#include "runtime/CHalvornOSMacAsyncService.h"

namespace {

// Parameter and program values that move by less than this are still stored, but raise no
// notification.
constexpr float kChangeThreshold = 1e-6f;
constexpr int kDebounceIntervalMs = 500;
constexpr int32_t kHubCapacity = 512;

// A negative index such as -1 fails before the cast to the unsigned size type, and an empty table
// (size 0) rejects every index.
bool Inside(int32_t index, size_t size)
{
    return index >= 0 && static_cast<size_t>(index) < size;
}

// Accepts rows 0 to 3. Row 0 is the one the MIDI input and the change counter write;
// SetParameterValue treats the other rows differently.
bool ValidRow(int32_t row)
{
    return row >= 0 && row < CHalvornModel::kValueRows;
}

}  // namespace

CHalvornModel::CHalvornModel(const PluginFormatSettings& settings)
    : CHalvornModelHub(this, kHubCapacity), m_xFormatSettings(settings)
{
    SetWakeRoutine(&CHalvornModel::WakeModelHub);
    // Both lambdas hold a bare pointer to this model, which is why the destructor resets the
    // actions itself. They call virtual methods, so a derived model's ComparePresetState and
    // CaptureUndoSnapshot run instead of the empty ones declared in this class.
    m_pPresetCompareAction =
        std::make_unique<CHalvornDebouncedAction>(kDebounceIntervalMs, [this] { ComparePresetState(); });
    m_pUndoSnapshotAction =
        std::make_unique<CHalvornDebouncedAction>(kDebounceIntervalMs, [this] { CaptureUndoSnapshot(); });
    // Nothing is compared against a preset until the model-with-engine setup has finished.
    m_pPresetCompareAction->SetSuppressed(true);
    m_pProject = Project::Create();
    m_pParameterPrinter = std::make_unique<CHalvornParameterPrinter>(this);
    // Last: from here on other instances reach the hub through HubMux.
    m_pProject->RegisterHub(&GetHub());
}

CHalvornModel::~CHalvornModel()
{
    // The hub leaves the process-wide broadcasts and the project its filter first, so nothing reaches
    // a model that is going down.
    m_pProject->UnregisterHub();
    // The actions stop their timers first, so neither can run into a half-destroyed model. The
    // service is shut down before the compare action goes: hub pumps it still holds are dropped.
    m_pUndoSnapshotAction.reset();
    SetAsyncService(nullptr);
    m_pPresetCompareAction.reset();
}

// ---- Hub and main-thread service ----------------------------------------------------------------

void CHalvornModel::SetAsyncService(Halvorn::OS::IAsyncService* service)
{
    // The exchange swaps the pointer in one atomic step, so each earlier service is handed to the
    // release exactly once. The pointer starts as null, so the first call hands null over.
    Halvorn::OS::ReleaseAsyncService(m_pAsyncService.exchange(service));
}

void CHalvornModel::WakeModelHub(CHalvornModelHub* hub, CHalvornModel* model)
{
    if (hub == nullptr || model == nullptr)
        return;
    // A hosted instance takes this branch and returns even when it has a main-thread service: the
    // pump is then started by the hosting plug-in's answer, not by a job posted here.
    if (model->GetFormatSettings().iFormatCode == kSubPluginFormatCode) {
        Halvorn::Interface::Hub::Message envelope;
        envelope.mutable_payload()->PackFrom(Halvorn::Command::Plugin::HubNotify());
        model->SendToHost(envelope);
        return;
    }
    // The service pointer is read once into a local, so the null check and the post use the same
    // value even if another thread swaps the member in between.
    if (Halvorn::OS::IAsyncService* service = model->GetAsyncService())
        Halvorn::OS::PostToMainThread(service, &CHalvornModelHubBase::PumpMessagesJob, 0,
                                      static_cast<CHalvornModelHubBase*>(hub));
}

// ---- Current preset -----------------------------------------------------------------------------

void CHalvornModel::CurrentPresetUUIDSet()
{
    if (m_xFormatSettings.iFormatCode == kSubPluginFormatCode)
        Project::SendSubPluginLoadedPreset(this);
}

void CHalvornModel::SetPresetModified(bool modified)
{
    // Without a current preset UUID the flag keeps its earlier value, so a call with false does
    // not clear it either. No notification is raised here.
    if (!GetCurrentPresetUUID().empty())
        m_bPresetModified = modified;
}

// ---- Notification -------------------------------------------------------------------------------

bool CHalvornModel::Notify(int32_t flags)
{
    // With notifications off the change counter stands still as well. Setters have stored their
    // value by the time they get here, and the skipped notice is not made up for later.
    if (!m_bNotificationsEnabled.load(std::memory_order_relaxed))
        return false;
    const bool result = CHalvornObservable::Notify(flags);
    // The nested SetParameterValue below raises kParameters (0x1), which is not in
    // kChangeCounterMask (0x2000430). That is what ends the recursion; adding this bit to the mask
    // would make the counter trigger itself without end.
    if (m_iChangeCounterIndex != -1 && GetEnableB() && (flags & ModelFlags::kChangeCounterMask)) {
        // Advance the hidden counter parameter so the host records the project as modified.
        const int32_t index = m_iChangeCounterIndex;
        // A counter at 0.5 goes to 0.51; one at 0.995 would reach 1.005 and wraps to 0. The
        // negated test below also sends NaN to 0. The step of 0.01 is far above kChangeThreshold,
        // so each advance counts as a real change. An index beyond the table gives -0.99, which
        // this class's SetParameterValue does not store.
        float value = (index < m_iParameterCount ? GetParameterValue(index, 0) : -1.0f) + 0.01f;
        if (!(value < 1.0f))
            value = 0.0f;
        BeginParameterEdit(index);
        SetParameterValue(index, 0, value);
        EndParameterEdit(index);
    }
    // The answer is that of the caller's own flags; the nested notification for the counter does
    // not affect it.
    return result;
}

void CHalvornModel::TriggerUndoCapture()
{
    // The suppress flag starts as true, so no snapshot is scheduled until
    // SetSuppressUndoCapture(false) has been called.
    if (m_xFormatSettings.bUndoEnabled && !GetSuppressUndoCapture())
        m_pUndoSnapshotAction->Trigger();
}

void CHalvornModel::TriggerPresetCompare()
{
    // This flag starts as false, the opposite of the undo one. What holds comparisons back at
    // first is the suppression the constructor sets on the action itself.
    if (!m_bSuppressPresetCompare.load(std::memory_order_relaxed))
        m_pPresetCompareAction->Trigger();
}

void CHalvornModel::TriggerStateChangeActions()
{
    TriggerUndoCapture();
    TriggerPresetCompare();
}

// ---- Parameter table ----------------------------------------------------------------------------

void CHalvornModel::SetParameterCount(int32_t count)
{
    // A negative count is treated as 0. Resizing can move the storage of the value rows, so
    // nothing may read or write them on another thread meanwhile.
    count = std::max(count, 0);
    const size_t n = static_cast<size_t>(count);
    // Parameters below both the old and the new count keep their values; added ones start at 0.
    // All tables indexed by parameter are sized together here, since SetParameterValue checks only
    // m_iParameterCount before it indexes a row.
    for (auto& row : m_avValues)
        row.resize(n, 0.0f);
    m_vStoredDefaults.resize(n, 0.0f);
    m_vParameterTriples.resize(n, {{0, 0, 0}});
    m_vParameterNames.resize(n);
    for (auto& program : m_vProgramValues)
        program.resize(n, 0.0f);
    // Uses assign where the other tables use resize: the last MIDI values of all parameters return
    // to 0, including those that stay.
    m_vMidiLastValues.assign(n, 0.0f);
    m_xMidiMap.Edit([count](CHalvornMidiControllerMap& map) { map.Resize(count); });
    const int32_t old = m_iParameterCount;
    m_iParameterCount = count;
    // Counted after m_iParameterCount holds the new count, because IsParameterAutomatable is
    // virtual and an override may ask for it. With this class's own version, which answers true
    // for every index, 12 parameters give 12.
    int32_t lockable = 0;
    for (int32_t i = 0; i < count; ++i)
        lockable += IsParameterAutomatable(i) ? 1 : 0;
    m_iLockablePluginParameterCount = lockable;
    if (count != old)
        Notify(ModelFlags::kParameters);
}

// Answers -1 for a row or index outside the table. Stored values are not range-checked on the way
// in, so -1 alone does not prove that the parameter is absent.
float CHalvornModel::GetParameterValue(int32_t index, int32_t row) const
{
    if (!ValidRow(row) || !Inside(index, m_avValues[size_t(row)].size()) || index >= m_iParameterCount)
        return -1.0f;
    return HalvornLoadValue(m_avValues[size_t(row)][size_t(index)]);
}

// Stores the value as given, without clamping, and returns it even when the row or index is
// invalid and nothing was stored.
float CHalvornModel::SetParameterValue(int32_t index, int32_t row, float value)
{
    if (!ValidRow(row) || index < 0 || index >= m_iParameterCount)
        return value;
    float& stored = m_avValues[size_t(row)][size_t(index)];
    const float old = HalvornLoadValue(stored);
    HalvornStoreValue(stored, value);
    // The store has already happened, so 0.5 changed to 0.5000005 is kept without a notice. A NaN
    // on either side makes this test false and is therefore reported as a change.
    if (std::fabs(value - old) < kChangeThreshold)
        return value;
    // The change counter schedules neither action: it moves as a consequence of other changes and
    // is not an edit to undo or to compare. For the rest, row 0 leads to an undo snapshot and rows
    // 1 to 3 to a preset comparison.
    if (index != m_iChangeCounterIndex) {
        if (row != 0)
            TriggerPresetCompare();
        else
            TriggerUndoCapture();
    }
    Notify(ModelFlags::kParameters);
    return value;
}

// Limits only from above: 1.7 becomes 1, while -0.2 is passed on unchanged. The return value is
// the limited one.
float CHalvornModel::SetParameterValueClamped(int32_t index, int32_t row, float value)
{
    return SetParameterValue(index, row, std::min(value, 1.0f));
}

std::string CHalvornModel::GetParameterName(int32_t index) const
{
    return Inside(index, m_vParameterNames.size()) ? m_vParameterNames[size_t(index)] : std::string();
}

void CHalvornModel::SetParameterName(int32_t index, const std::string& name)
{
    if (!Inside(index, m_vParameterNames.size()) || m_vParameterNames[size_t(index)] == name)
        return;
    m_vParameterNames[size_t(index)] = name;
    // The change counter is found by its name. If several parameters are given this name, the last
    // one named is used by Notify.
    if (name == kChangeCounterName)
        m_iChangeCounterIndex = index;
    Notify(ModelFlags::kParameters);
}

float CHalvornModel::GetStoredDefaultValue(int32_t index) const
{
    return Inside(index, m_vStoredDefaults.size()) ? m_vStoredDefaults[size_t(index)] : -1.0f;
}

// Stores silently: unlike the other parameter setters it raises no notification and schedules no
// action.
void CHalvornModel::SetStoredDefaultValue(int32_t index, float value)
{
    if (Inside(index, m_vStoredDefaults.size()))
        m_vStoredDefaults[size_t(index)] = value;
}

std::array<uint8_t, 3> CHalvornModel::GetParameterTriple(int32_t index) const
{
    return Inside(index, m_vParameterTriples.size()) ? m_vParameterTriples[size_t(index)] : std::array<uint8_t, 3> {};
}

void CHalvornModel::SetParameterTriple(int32_t index, const std::array<uint8_t, 3>& triple)
{
    if (!Inside(index, m_vParameterTriples.size()) || m_vParameterTriples[size_t(index)] == triple)
        return;
    m_vParameterTriples[size_t(index)] = triple;
    Notify(ModelFlags::kParameters);
}

void CHalvornModel::SetSecondTableCount(int32_t count)
{
    count = std::max(count, 0);
    for (auto& row : m_avSecondValues)
        row.resize(static_cast<size_t>(count), 0.0f);
    const int32_t old = m_iSecondTableCount;
    m_iSecondTableCount = count;
    if (count != old)
        Notify(ModelFlags::kParameters);
}

float CHalvornModel::GetSecondValue(int32_t index, int32_t row) const
{
    if (!ValidRow(row) || !Inside(index, m_avSecondValues[size_t(row)].size()))
        return -1.0f;
    return m_avSecondValues[size_t(row)][size_t(index)];
}

// Differs from SetParameterValue: there is no threshold, so the smallest change is reported, and
// neither the undo snapshot nor the preset comparison is scheduled.
void CHalvornModel::SetSecondValue(int32_t index, int32_t row, float value)
{
    if (!ValidRow(row) || !Inside(index, m_avSecondValues[size_t(row)].size()))
        return;
    float& stored = m_avSecondValues[size_t(row)][size_t(index)];
    const bool differs = !(stored == value);  // NaN on either side counts as a difference
    stored = value;
    if (differs)
        Notify(ModelFlags::kSecondValue);
}

void CHalvornModel::SetMeterCount(int32_t count)
{
    count = std::max(count, 0);
    const int32_t old = m_iMeterCount;
    m_iMeterCount = count;
    m_vMeterValues.resize(static_cast<size_t>(count), 0.0f);
    if (count != old)
        Notify(ModelFlags::kMeterCount);
}

// ---- Programs -----------------------------------------------------------------------------------

void CHalvornModel::SetProgramCount(int32_t count)
{
    count = std::max(count, 0);
    const int32_t old = m_iProgramCount;
    m_iProgramCount = count;
    m_vProgramNames.resize(static_cast<size_t>(count));
    // Only added programs are filled with m_iParameterCount zeros. Programs that stay keep their
    // values, and SetParameterCount adjusts their length when the parameter count changes.
    m_vProgramValues.resize(static_cast<size_t>(count), std::vector<float>(static_cast<size_t>(m_iParameterCount), 0.0f));
    // Only added entries need their slot tables sized: going from 3 to 5 programs handles 3 and 4,
    // while going from 5 to 3 starts at 5 and does nothing.
    const size_t slotsBefore = m_vProgramSlots.size();
    m_vProgramSlots.resize(static_cast<size_t>(count));
    for (size_t p = slotsBefore; p < m_vProgramSlots.size(); ++p)
        ResizeProgramSlots(m_vProgramSlots[p]);
    if (count != old)
        Notify(ModelFlags::kPrograms);
}

std::string CHalvornModel::GetProgramName(int32_t program) const
{
    return Inside(program, m_vProgramNames.size()) ? m_vProgramNames[size_t(program)] : std::string();
}

void CHalvornModel::SetProgramName(int32_t program, const std::string& name)
{
    if (!Inside(program, m_vProgramNames.size()) || m_vProgramNames[size_t(program)] == name)
        return;
    m_vProgramNames[size_t(program)] = name;
    Notify(ModelFlags::kPrograms);
}

float CHalvornModel::GetProgramValue(int32_t program, int32_t index) const
{
    if (!Inside(program, m_vProgramValues.size()) || !Inside(index, m_vProgramValues[size_t(program)].size()))
        return -1.0f;
    return HalvornLoadValue(m_vProgramValues[size_t(program)][size_t(index)]);
}

void CHalvornModel::SetProgramValue(int32_t program, int32_t index, float value)
{
    if (!Inside(program, m_vProgramValues.size()) || !Inside(index, m_vProgramValues[size_t(program)].size()))
        return;
    // The host's setParameter stores here on its own thread while the main thread saves.
    // The value is always kept; observers hear of it only when it moves by the change threshold.
    float& stored = m_vProgramValues[size_t(program)][size_t(index)];
    const float old = HalvornLoadValue(stored);
    HalvornStoreValue(stored, value);
    // Written as a negated comparison so that a NaN, for which every comparison is false, still
    // leads to a notice.
    if (!(std::fabs(value - old) < kChangeThreshold))
        Notify(ModelFlags::kPrograms);
}

// ---- Status values ------------------------------------------------------------------------------

void CHalvornModel::SetBypass(bool bypass)
{
    if (bypass == m_bBypass)
        return;
    m_bBypass = bypass;
    // Sent after the field has changed, so code that asks GetBypass during the call sees the new
    // state. The observers hear of it afterwards.
    m_pProject->SendSubPluginUpdate(this, 1);
    Notify(ModelFlags::kBypass);
}

void CHalvornModel::SetVersionWarning(bool warning)
{
    if (warning == m_bVersionWarning)
        return;
    m_bVersionWarning = warning;
    Notify(ModelFlags::kStatus);
}

std::string CHalvornModel::GetStatusText() const
{
    return m_bVersionWarning ? kNewerVersionWarning : std::string();
}

// The index is not checked; the callers in the header pass the constants 0, 1 and 2. The overload
// with one argument writes m_iStatusInt, a separate field, and raises nothing.
void CHalvornModel::SetStatusInt(int which, int32_t value)
{
    if (m_aiStatusInts[size_t(which)] == value)
        return;
    m_aiStatusInts[size_t(which)] = value;
    Notify(ModelFlags::kStatusInts);
}

void CHalvornModel::SetStatusByte(uint8_t value)
{
    if (m_uStatusByte == value)
        return;
    m_uStatusByte = value;
    Notify(ModelFlags::kStatus);
}

// Bits can only be added here: 5 with 2 gives 7, while 5 with 4 stays 5 and raises nothing.
void CHalvornModel::AddFeatureBits(int32_t bits)
{
    const int32_t merged = m_iFeatureBits | bits;
    if (merged == m_iFeatureBits)
        return;
    m_iFeatureBits = merged;
    Notify(ModelFlags::kStatus);
}

// Goes through the virtual SetDawFeatureFlags, so an override of that method sees these changes
// too. From the initial 255, switching 4 off gives 251 and switching 256 on gives 511.
void CHalvornModel::ChangeDawFeatureFlags(int32_t bits, bool on)
{
    SetDawFeatureFlags(on ? (m_iDawFeatureFlags | bits) : (m_iDawFeatureFlags & ~bits));
}

void CHalvornModel::SetDawFeatureFlags(int32_t value)
{
    if (value == m_iDawFeatureFlags)
        return;
    m_iDawFeatureFlags = value;
    Notify(ModelFlags::kStatus);
}

void CHalvornModel::SetChannelCount(int which, int32_t value)
{
    if (m_aiChannelCounts[size_t(which)] == value)
        return;
    m_aiChannelCounts[size_t(which)] = value;
    Notify(ModelFlags::kChannelCounts);
}

// ---- MIDI controller map ------------------------------------------------------------------------

void CHalvornModel::ToggleMidiLearn()
{
    // Mode 0 becomes 1, and both 1 and 2 become 0. Mode 2 is the only one in which
    // MidiControllerInput binds a controller, so toggling never starts that by itself.
    m_iMidiLearnMode.store(m_iMidiLearnMode.load(std::memory_order_relaxed) == 0 ? 1 : 0, std::memory_order_relaxed);
    Notify(ModelFlags::kMidiMap);
}

void CHalvornModel::StopMidiLearn()
{
    m_iMidiLearnMode.store(0, std::memory_order_relaxed);
    Notify(ModelFlags::kMidiMap);
}

void CHalvornModel::StartMidiLearnMode1()
{
    m_iMidiLearnMode.store(1, std::memory_order_relaxed);
    Notify(ModelFlags::kMidiMap);
}

void CHalvornModel::StartMidiLearnMode2()
{
    m_iMidiLearnMode.store(2, std::memory_order_relaxed);
    Notify(ModelFlags::kMidiMap);
}

void CHalvornModel::SetMidiLearnTarget(int32_t index)
{
    // The index is stored unchecked. -1 means no target, and for an index without a record
    // MidiControllerInput binds nothing.
    m_iMidiLearnTarget.store(index, std::memory_order_relaxed);
    Notify(ModelFlags::kMidiMap);
}

// MidiControllerInput compares each new value with this one. After the reset, a message that maps
// to 0.4 moves the parameter, while one that maps to exactly 0 counts as no move.
void CHalvornModel::ResetMidiLastValue(int32_t index)
{
    if (Inside(index, m_vMidiLastValues.size()))
        HalvornStoreValue(m_vMidiLastValues[size_t(index)], 0.0f);
}

void CHalvornModel::AssignMidiController(int32_t controller, int32_t index)
{
    m_xMidiMap.Edit([&](CHalvornMidiControllerMap& map) { map.Assign(controller, index); });
    // The last value is reset only for a valid controller number, but the notice below is raised
    // in either case.
    if (CHalvornMidiControllerMap::IsController(controller))
        ResetMidiLastValue(index);
    Notify(ModelFlags::kMidiMap);
}

void CHalvornModel::AssignMidiControllerRange(int32_t controller, int32_t index, bool invert, float low, float high)
{
    m_xMidiMap.Edit([&](CHalvornMidiControllerMap& map) { map.AssignRange(controller, index, invert, low, high); });
    if (CHalvornMidiControllerMap::IsController(controller))
        ResetMidiLastValue(index);
    Notify(ModelFlags::kMidiMap);
}

void CHalvornModel::RemoveMidiControllerAssignment(int32_t controller, int32_t index)
{
    m_xMidiMap.Edit([&](CHalvornMidiControllerMap& map) { map.Remove(controller, index); });
    Notify(ModelFlags::kMidiMap);
}

void CHalvornModel::RemoveMidiAssignmentOfParameter(int32_t index)
{
    // The controller is taken from the version the removal edits: a learn the audio thread
    // publishes meanwhile is either removed with it or kept whole, never half undone.
    if (GetMidiController(index) >= 0) {
        // The check above only avoids a needless edit and may be outdated by now. What counts is
        // the result of RemoveParameter inside the edit, passed out through this variable.
        bool removed = false;
        m_xMidiMap.Edit([&](CHalvornMidiControllerMap& map) { removed = map.RemoveParameter(index); });
        if (removed)
            Notify(ModelFlags::kMidiMap);
    }
    // Raised even when nothing was bound, so removing an existing binding gives two notices and an
    // unbound parameter gives one.
    Notify(ModelFlags::kMidiMap);
}

void CHalvornModel::ClearMidiControllerMap()
{
    m_xMidiMap.Edit([](CHalvornMidiControllerMap& map) { map.Clear(); });
    Notify(ModelFlags::kMidiMap);
}

// Copies the whole map within a single read. The getters below each read on their own, so several
// calls in a row may see different versions; take this copy when the fields have to belong
// together.
CHalvornMidiControllerMap CHalvornModel::GetMidiControllerMap() const
{
    return m_xMidiMap.Read([](const CHalvornMidiControllerMap& map) { return map; });
}

int32_t CHalvornModel::GetMidiController(int32_t index) const
{
    return m_xMidiMap.Read([index](const CHalvornMidiControllerMap& map) {
        const auto* record = map.Record(index);
        return record ? record->controller : -1;
    });
}

bool CHalvornModel::GetMidiAssignmentFlag(int32_t index) const
{
    return m_xMidiMap.Read([index](const CHalvornMidiControllerMap& map) {
        const auto* record = map.Record(index);
        return record && record->invert;
    });
}

// A parameter without a record answers 0 here and 1 for the high end, which together leave a
// controller value unscaled.
float CHalvornModel::GetMidiRangeLow(int32_t index) const
{
    return m_xMidiMap.Read([index](const CHalvornMidiControllerMap& map) {
        const auto* record = map.Record(index);
        return record ? record->low : 0.0f;
    });
}

float CHalvornModel::GetMidiRangeHigh(int32_t index) const
{
    return m_xMidiMap.Read([index](const CHalvornMidiControllerMap& map) {
        const auto* record = map.Record(index);
        return record ? record->high : 1.0f;
    });
}

// Works in three phases: bind the controller if learning, work out the moves from the map, then
// notify and apply them. Only the first two run inside the scope that keeps the map version alive.
void CHalvornModel::MidiControllerInput(int32_t controller, float value)
{
    // Controllers outside 0..130 (a control change whose first data byte is not valid MIDI)
    // name no list; learn targets and list entries outside the records name no parameter.
    if (!CHalvornMidiControllerMap::IsController(controller))
        return;

    struct Move {
        int32_t parameter;
        float value;
    };
    // A fixed array on the stack, so the audio thread allocates nothing. Each list position adds
    // at most one move, so kListLength entries always suffice; only the first moveCount of them
    // are filled in.
    std::array<Move, CHalvornMidiControllerMap::kListLength> moves;
    size_t moveCount = 0;
    bool learned = false;
    {
        // The versions read here stay valid until the scope ends; the edits and notifications,
        // which call out to the host and the observers, run after it.
        CHalvornSharedMidiControllerMap::AudioScope scope(m_xMidiMap);

        // Learn: bind the incoming controller to the learn target.
        const int32_t target = m_iMidiLearnTarget.load(std::memory_order_relaxed);
        // Neither the mode nor the target is reset after binding, so a different controller
        // arriving next takes over the same parameter.
        if (m_iMidiLearnMode.load(std::memory_order_relaxed) == 2 && target != -1) {
            learned = scope.Edit([&](CHalvornMidiControllerMap& map) {
                auto* record = map.Record(target);
                // A controller already bound to the target changes nothing, so the stream of
                // messages from one turning knob does not edit the map each time.
                if (!record || record->controller == controller)
                    return false;
                // Copied by value because the removal below works on the same record, while the
                // old controller number and the invert flag are still needed.
                const CHalvornMidiControllerMap::Assignment kept = *record;
                if (kept.controller >= 0)
                    map.Remove(kept.controller, target);
                *map.Record(target) = CHalvornMidiControllerMap::Assignment {
                    controller, kept.invert, kept.low != 0.0f ? 1.0f : 0.0f, kept.high != 0.0f ? 1.0f : 0.0f};
                map.EnterOnce(controller, target);
                return true;
            });
            if (learned)
                ResetMidiLastValue(target);
        }

        // Every parameter listed for the controller moves.
        const CHalvornMidiControllerMap& map = scope.Live();
        // The first -1 ends the list, so an entry behind a gap would never be reached. The map was
        // fetched after the learn step, so that a parameter just bound can follow this same
        // message.
        for (int position = 0; position < CHalvornMidiControllerMap::kListLength; ++position) {
            const int32_t parameter = map.ListEntry(controller, position);
            if (parameter == -1)
                break;
            const auto* record = map.Record(parameter);
            if (!record || record->controller != controller || !Inside(parameter, m_vMidiLastValues.size()))
                continue;  // a stale entry from before a resize or a removal
            // With a range of 0.2 to 0.8, a value of 0.25 gives 0.2 + 0.6 * 0.25 = 0.35. Inversion
            // mirrors the finished result, here to 0.65, and not the incoming value: a range of 0
            // to 0.3 therefore covers 1 down to 0.7 when inverted.
            float moved = record->low + (record->high - record->low) * value;
            if (record->invert)
                moved = 1.0f - moved;
            // A stored range may reach beyond 0..1; the parameter only ever gets a value inside.
            moved = std::clamp(moved, 0.0f, 1.0f);
            // Compares with what the binding last sent, not with the parameter's present value. A
            // parameter moved by hand is thus not pulled back by a controller that repeats its old
            // position.
            float& last = m_vMidiLastValues[size_t(parameter)];
            if (moved == HalvornLoadValue(last))
                continue;
            HalvornStoreValue(last, moved);
            moves[moveCount++] = Move {parameter, moved};
        }
    }

    if (learned) {
        // One notice for the removal of the old binding (also when there was none), one for the
        // new binding.
        Notify(ModelFlags::kMidiMap);
        Notify(ModelFlags::kMidiMap);
    }
    // Each move gets its own begin and end, so the host sees a complete edit gesture per
    // parameter. Row 0 is written, which also schedules the undo snapshot when the value really
    // changes.
    for (size_t i = 0; i < moveCount; ++i) {
        BeginParameterEdit(moves[i].parameter);
        SetParameterValue(moves[i].parameter, 0, moves[i].value);
        EndParameterEdit(moves[i].parameter);
    }
}
