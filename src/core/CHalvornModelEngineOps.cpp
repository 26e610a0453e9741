// Model-with-engine operations that forward to the engine: macros, analysis probes, hosted
// modules and hub messages, model events and state. Without an engine each answers its default.
#include <algorithm>
#include <memory>
#include <thread>

#include "CHalvornModelWithEngine.h"
#include "CHalvornProbeHandle.h"
#include "HalvornProduct.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "Project.h"
#include "runtime/CHalvornMainThread.h"

// ---- Macros -------------------------------------------------------------------------------------

std::vector<PatchForwardNodeRecord> CHalvornModelWithEngine::GetPatchNodes() const
{
    return m_pEngine ? m_pEngine->GetPatchForwardNodes() : std::vector<PatchForwardNodeRecord> {};
}

// The project is told about every macro id that existed before or after the change, so it also
// hears of macros the new set drops. With ids 1 and 3 before and 3 and 4 after, it gets 1, 3 and
// 4.
void CHalvornModelWithEngine::SetMacros(const std::vector<Halvorn::Macro>& macros)
{
    if (!m_pEngine)
        return;
    // Read before the engine takes the new set; afterwards the ids of removed macros could no
    // longer be found.
    std::vector<int32_t> ids = GetMacroIds();
    m_pEngine->SetMacros(macros);
    const std::vector<int32_t> after = GetMacroIds();
    ids.insert(ids.end(), after.begin(), after.end());
    // std::unique drops only neighbouring duplicates, so the joined list has to be sorted first:
    // 1, 3, 3, 4 becomes 1, 3, 4.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    GetProject()->MacrosChanged(ids);
    Notify(ModelFlags::kSubPluginSlots);
}

bool CHalvornModelWithEngine::HasMacro(int32_t id) const
{
    const std::vector<int32_t> ids = GetMacroIds();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void CHalvornModelWithEngine::SetMacro(const Halvorn::Macro& macro)
{
    if (!m_pEngine)
        return;
    m_pEngine->SetMacro(macro);
    // Sent after the engine has been given the macro, so listeners that read the macros back do
    // not run ahead of the change.
    Notify(ModelFlags::kSubPluginSlots);
}

void CHalvornModelWithEngine::UpdateMacro(int32_t id, const Halvorn::MacroMetadata& metadata)
{
    if (!m_pEngine)
        return;
    m_pEngine->UpdateMacro(id, metadata);
    Notify(ModelFlags::kSubPluginSlots);
}

// Without an engine the caller gets a default-constructed macro, which the return value alone does
// not mark as a failure; HasMacro answers whether an id exists.
Halvorn::Macro CHalvornModelWithEngine::GetMacro(int32_t id) const
{
    return m_pEngine ? m_pEngine->GetMacro(id) : Halvorn::Macro {};
}

void CHalvornModelWithEngine::RemoveMacro(int32_t id)
{
    if (!m_pEngine)
        return;
    m_pEngine->RemoveMacro(id);
    Notify(ModelFlags::kSubPluginSlots);
}

std::vector<Halvorn::Macro> CHalvornModelWithEngine::GetMacros() const
{
    return m_pEngine ? m_pEngine->GetMacros() : std::vector<Halvorn::Macro> {};
}

std::vector<int32_t> CHalvornModelWithEngine::GetMacroIdsOfModule(int32_t moduleId) const
{
    // Both the engine and its macro set may be absent, and either case gives an empty list.
    const CHalvornMacroSet* set = m_pEngine ? m_pEngine->GetMacroSet() : nullptr;
    return set ? set->GetMacrosOfModule(moduleId) : std::vector<int32_t> {};
}

// The ids come back in ascending order, whatever order the engine lists its macros in. The list is
// built anew on each call, so HasMacro costs a full fetch of the macros.
std::vector<int32_t> CHalvornModelWithEngine::GetMacroIds() const
{
    std::vector<int32_t> ids;
    for (const Halvorn::Macro& macro : GetMacros())
        ids.push_back(macro.iId);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The reverse lookup of GetMacroIdsOfModule: from one macro to the modules it is mapped to.
std::vector<int32_t> CHalvornModelWithEngine::GetMacroFollowerMappings(int32_t macroId) const
{
    const CHalvornMacroSet* set = m_pEngine ? m_pEngine->GetMacroSet() : nullptr;
    return set ? set->GetModulesOfMacro(macroId) : std::vector<int32_t> {};
}

std::vector<Halvorn::MacroFollowerValue> CHalvornModelWithEngine::GetMacroValueRange(int32_t macroId,
                                                                                     bool includeUnlinked,
                                                                                     float macroValue) const
{
    const CHalvornMacroSet* set = m_pEngine ? m_pEngine->GetMacroSet() : nullptr;
    return set ? set->EvaluateMacro(macroId, includeUnlinked, macroValue) : std::vector<Halvorn::MacroFollowerValue> {};
}

// ---- Analysis probes ----------------------------------------------------------------------------

bool CHalvornModelWithEngine::UpdateProbe(int32_t id, const HalvornProbeSetting& setting)
{
    const auto metering = m_pEngine ? m_pEngine->GetMetering() : nullptr;
    if (!metering)
        return false;
    metering->UpdateProbe(id, setting);
    // True means that there was a metering to hand the setting to; it does not confirm that the id
    // was known.
    return true;
}

// Returns the id given by the metering, or -1 when there is none. GetProbeData treats -1 as no
// probe, so a failed result can be passed on to it.
int32_t CHalvornModelWithEngine::AddProbe(const HalvornProbeSetting& setting)
{
    const auto metering = m_pEngine ? m_pEngine->GetMetering() : nullptr;
    return metering ? metering->AddProbe(setting) : -1;
}

int32_t CHalvornModelWithEngine::AddModuleProbe(bool input, const HalvornProbeSetting& setting)
{
    if (!m_pEngine)
        return -1;
    // Without extended features the probe goes into this model's own metering, and the choice
    // between input and output has no effect.
    if (!GetExtendedFeaturesSupport())
        return AddProbe(setting);
    // The index is not checked here: a negative one makes AddProbeForModule answer -1.
    return AddProbeForModule(input ? m_pEngine->GetInputModuleIndex() : m_pEngine->GetOutputModuleIndex(), setting);
}

// Two meterings take part: the hosted one does the measuring, while this model's own one issues
// the id. The id returned therefore belongs to the same metering that RemoveProbe, ResetProbe and
// GetProbeData ask.
int32_t CHalvornModelWithEngine::AddProbeForModule(int32_t module, const HalvornProbeSetting& setting)
{
    const auto metering = m_pEngine ? m_pEngine->GetMetering() : nullptr;
    if (!metering || module < 0)
        return -1;
    // Held as a shared pointer and then moved into the handle, so the handle is given its own
    // reference to the hosted metering.
    std::shared_ptr<CHalvornSignalMetering> hosted = m_pEngine->GetModuleMetering(module);
    if (!hosted)
        return -1;
    // The probe runs in the hosted plug-in's metering; this metering keeps its handle, which the
    // engine ends before that plug-in is unloaded.
    return metering->AddExtraProbe(std::make_unique<CHalvornProbeHandle>(std::move(hosted), setting), module);
}

bool CHalvornModelWithEngine::RemoveProbe(int32_t id)
{
    const auto metering = m_pEngine ? m_pEngine->GetMetering() : nullptr;
    return metering && metering->RemoveProbe(id);
}

std::optional<HalvornProbeSetting> CHalvornModelWithEngine::GetProbeData(int32_t id) const
{
    // The condition groups as (engine and id not -1), so for -1 the metering is not even fetched
    // and the answer is nullopt.
    const auto metering = m_pEngine && id != -1 ? m_pEngine->GetMetering() : nullptr;
    if (!metering)
        return std::nullopt;
    return metering->GetProbe(id);
}

void CHalvornModelWithEngine::ResetProbe(int32_t id)
{
    if (const auto metering = m_pEngine ? m_pEngine->GetMetering() : nullptr)
        metering->ResetProbe(id);
}

// ---- Hosted modules and hub messages ------------------------------------------------------------

int32_t CHalvornModelWithEngine::FindModuleIndex(int32_t muxSlotId) const
{
    return m_pEngine ? m_pEngine->FindModuleIndex(muxSlotId) : -1;
}

void CHalvornModelWithEngine::SendModuleCommand(int32_t module, const google::protobuf::Message& message)
{
    // A command goes to the plug-in hosted by the module (the engine checks the index); the
    // single-model engine hosts none.
    if (!m_pEngine)
        return;
    // The pointer form of dynamic_cast yields null for other message types instead of throwing. A
    // message that already is a hub envelope goes out as it is, so it is not wrapped a second
    // time.
    if (const auto* envelope = dynamic_cast<const Halvorn::Interface::Hub::Message*>(&message)) {
        m_pEngine->SendModuleHubMessage(module, *envelope);
        return;
    }
    Halvorn::Interface::Hub::Message wrapped;
    // PackFrom stores the serialised message together with its type name, which lets the receiver
    // find out what to unpack.
    wrapped.mutable_payload()->PackFrom(message);
    m_pEngine->SendModuleHubMessage(module, wrapped);
}

void CHalvornModelWithEngine::ForwardModuleParameterChange(int32_t muxSlotId, int32_t parameter, float value)
{
    // Whatever thread the hosted plug-in reports from.
    const ModuleReportScope scope(*this);
    // The scope is asked before the engine pointer is read, and as a named local it lives until
    // the engine call has returned. CloseModuleReports counts on both: it waits for reports that
    // are still inside.
    if (scope.Open() && m_pEngine)
        m_pEngine->ForwardModuleParameterChange(muxSlotId, parameter, value);
}

// Has to run before the engine is destroyed. On return the reports that had entered have left.
void CHalvornModelWithEngine::CloseModuleReports()
{
    // The flag is cleared before the count is read. The other way round, a report could enter just
    // after the count was seen as zero.
    m_bModuleReportsOpen.store(false, std::memory_order_seq_cst);
    // The reports inside end without waiting for this thread (the plug-in slots they run in are
    // emptied only later, when the engine goes).
    while (m_iModuleReportsInside.load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
}

int32_t CHalvornModelWithEngine::PostModuleEvent(int32_t module, int32_t eventId, const std::vector<uint8_t>& data)
{
    if (!m_pEngine)
        return -1;
    // The hosted plug-in reads the data during the call; it keeps no pointer to it.
    std::vector<uint8_t> copy(data);
    // data() of an empty vector may or may not be null, so the test makes sure that no data always
    // arrives as a null pointer.
    return m_pEngine->PostModuleEvent(module, eventId, copy.empty() ? nullptr : copy.data());
}

void CHalvornModelWithEngine::PostInputModuleEvent(int32_t eventId)
{
    if (m_pEngine)
        m_pEngine->PostModuleEvent(m_pEngine->GetInputModuleIndex(), eventId, nullptr);
}

void CHalvornModelWithEngine::PostOutputModuleEvent(int32_t eventId)
{
    if (m_pEngine)
        m_pEngine->PostModuleEvent(m_pEngine->GetOutputModuleIndex(), eventId, nullptr);
}

std::vector<CHalvornModelWithEngine::ModuleEntry> CHalvornModelWithEngine::GetModuleList() const
{
    std::vector<ModuleEntry> list;
    if (m_pEngine)
        for (const HalvornModuleListEntry& entry : m_pEngine->GetModuleList())
            list.push_back({entry.sKey, entry.sLayer, entry.sText});
    return list;
}

void CHalvornModelWithEngine::SetModuleStrings(int32_t module, const std::vector<std::string>& strings)
{
    if (m_pEngine)
        m_pEngine->SetModuleStringList(module, strings);
}

// Parses the bytes, stamps the sender's module index on the message and gives it to the hub, at
// once or through the queue. Returns 0 once the message has been parsed and handed on, also when
// it is only queued, and -1 when reports are closed, there is no engine or the bytes are unusable.
int32_t CHalvornModelWithEngine::DeliverModuleHubMessage(int32_t muxSlotId, const void* data, int32_t length)
{
    // Whatever thread the hosted plug-in sends from.
    const ModuleReportScope scope(*this);
    if (!scope.Open() || !m_pEngine)
        return -1;
    const int32_t module = FindModuleIndex(muxSlotId);
    if (data == nullptr || length <= 0)
        return -1;
    auto message = std::make_unique<Halvorn::Interface::Hub::Message>();
    if (!message->ParseFromArray(data, length))
        return -1;
    // Set after parsing, so it replaces whatever index the sender wrote into the field.
    message->set_sub_plugin_index(static_cast<uint32_t>(module));
    // Ownership moves into the hub message here and the local pointer is null afterwards, so all
    // changes to the message must come before this line.
    HubMessage posted {std::unique_ptr<google::protobuf::Message>(std::move(message))};
    if (!HubDeliveryMustWait()) {
        PostHubMessage(&posted, true);
        return 0;
    }
    // While the engine reconfigures its modules the message is not dispatched on the spot, which
    // could reach the engine in the middle of a module load: it is queued, and a main-thread job
    // pumps the hub. The job never runs on the spot, also when this is the main thread, so the
    // consumers see the message once the current main-thread call (the load, the switch) is over.
    if (PostHubMessage(&posted, false)) {
        CHalvornModelHubBase* hub = &GetHub();
        // The job can run after this model is gone. It therefore captures no this, only the hub
        // pointer and a weak token, and leaves the hub alone once the token has expired.
        Halvorn::OS::CHalvornMainThread::Get().Post([hub, alive = std::weak_ptr<char>(m_pHubPumpToken)] {
            if (alive.lock())
                hub->PumpMessages();
        });
    }
    return 0;
}

bool CHalvornModelWithEngine::PostHubMessage(HubMessage* message, bool dispatchNow)
{
    return GetHub().PostMessage(message, dispatchNow);
}

bool CHalvornModelWithEngine::GetModuleParameterFlag(int32_t index) const
{
    return m_pEngine && m_pEngine->GetHardwareParameterFlag(index);
}

void CHalvornModelWithEngine::ForwardToModules()
{
    if (m_pEngine)
        m_pEngine->ForwardToModules();
}

void CHalvornModelWithEngine::EnableModuleParameterMapping(bool on)
{
    if (m_pEngine)
        m_pEngine->EnableModuleParameterMapping(on);
}

// ---- Engine events and state --------------------------------------------------------------------

int32_t CHalvornModelWithEngine::PostModelEvent(int32_t eventId, int64_t data, float value)
{
    return m_pEngine ? m_pEngine->PostModelEvent(eventId, data, value) : -1;
}

void CHalvornModelWithEngine::SetModelState(const std::vector<uint8_t>& bytes)
{
    if (m_pEngine)
        m_pEngine->SetModelState(bytes);
}

void CHalvornModelWithEngine::HandOverBufferCopies(const std::vector<std::vector<float>>& buffers,
                                                   const std::function<void(float**, const int*, int)>& to)
{
    // The receiver gets copies it may keep pointers into for the call; they go when it returns.
    std::vector<std::vector<float>> copies(buffers);
    // Pointers and lengths run in parallel, one entry per buffer: buffers of 512 and 256 samples
    // give the lengths 512 and 256 and a count of 2. The copies must not be resized from here on,
    // as the pointers lead into them.
    std::vector<float*> arrays;
    std::vector<int> lengths;
    for (std::vector<float>& copy : copies) {
        arrays.push_back(copy.data());
        lengths.push_back(static_cast<int>(copy.size()));
    }
    to(arrays.data(), lengths.data(), static_cast<int>(copies.size()));
}

void CHalvornModelWithEngine::SetImpulseResponses(const std::vector<std::vector<float>>& responses)
{
    if (!m_pEngine)
        return;
    // The lambda runs before HandOverBufferCopies returns, so the engine checked above is still
    // the one it uses.
    HandOverBufferCopies(responses, [this](float** arrays, const int* lengths, int count) {
        m_pEngine->ReloadImpulseResponses(arrays, lengths, count);
    });
}

// ---- Host-parameter remapping -------------------------------------------------------------------

int32_t CHalvornModelWithEngine::GetHostParameterCount() const
{
    const HalvornProductInfo& product = GetHalvornProduct();
    // With remapping the host sees a fixed number of parameters set by the product, however many
    // the model has; a negative setting counts as 0.
    return product.hostParameterRemapping ? std::max(product.hostParameterCount, 0) : GetParameterCount();
}

// Turns remapping on and sizes its tables; until then the other remapping methods return without
// effect. The forward table leads from host index to model index, the reverse table from model
// index to host index, with -1 for none. A negative count means that the model's own count is
// used.
void CHalvornModelWithEngine::InitialiseParameterRemapping(const std::vector<int32_t>& initialForward,
                                                           int32_t parameterCount, int32_t programCount)
{
    m_bRemappingOn = true;
    m_viRemapInitial = initialForward;
    m_viRemapForward = initialForward;
    const int32_t parameters = parameterCount >= 0 ? parameterCount : GetParameterCount();
    const int32_t programs = programCount >= 0 ? programCount : GetProgramCount();
    // This size also sets the limit for the model indices that SetParameterRemapping accepts.
    m_viRemapReverse.assign(static_cast<size_t>(std::max(parameters, 0)), -1);
    m_vviRemapPrograms.assign(static_cast<size_t>(std::max(programs, 0)), initialForward);
    // Fills the reverse table from the initial one. It works only because the flag was set above.
    ResetParameterRemapping();
}

void CHalvornModelWithEngine::StoreParameterRemappingInProgram(int32_t program)
{
    // Only the forward table is stored; the reverse one is rebuilt when the program's table is
    // taken back.
    if (m_bRemappingOn && program >= 0 && static_cast<size_t>(program) < m_vviRemapPrograms.size())
        m_vviRemapPrograms[size_t(program)] = m_viRemapForward;
}

void CHalvornModelWithEngine::TakeParameterRemappingFromProgram(int32_t program)
{
    if (!m_bRemappingOn || program < 0 || static_cast<size_t>(program) >= m_vviRemapPrograms.size())
        return;
    // A copy: the program's table stays as it is.
    TakeForwardRemapping(std::vector<int32_t>(m_vviRemapPrograms[size_t(program)]));
}

void CHalvornModelWithEngine::ResetParameterRemapping()
{
    if (!m_bRemappingOn)
        return;
    TakeForwardRemapping(m_viRemapInitial);
}

// Makes a forward table the current one and derives the reverse table from it. With three model
// parameters, the forward table 2, 0 gives the reverse table 1, -1, 0: model 0 belongs to host 1,
// model 1 to none and model 2 to host 0.
void CHalvornModelWithEngine::TakeForwardRemapping(const std::vector<int32_t>& forward)
{
    // Cleared first, or model parameters that the new table no longer uses would keep their old
    // host index.
    std::fill(m_viRemapReverse.begin(), m_viRemapReverse.end(), -1);
    m_viRemapForward = forward;
    for (size_t i = 0; i < m_viRemapForward.size(); ++i) {
        const int32_t model = m_viRemapForward[i];
        // Entries outside the model's range stay in the forward table but get no reverse entry. If
        // two host indices name the same model parameter, the higher host index wins.
        if (model >= 0 && static_cast<size_t>(model) < m_viRemapReverse.size())
            m_viRemapReverse[size_t(model)] = static_cast<int32_t>(i);
    }
}

// Each program gets the initial table, not the current one. The current forward and reverse tables
// stay as they are.
void CHalvornModelWithEngine::CopyRemappingToPrograms()
{
    if (!m_bRemappingOn)
        return;
    for (std::vector<int32_t>& program : m_vviRemapPrograms)
        program = m_viRemapInitial;
}

void CHalvornModelWithEngine::SetParameterRemapping(int32_t hostIndex, int32_t modelIndex)
{
    if (!m_bRemappingOn || hostIndex < 0 || static_cast<size_t>(hostIndex) >= m_viRemapForward.size() ||
        modelIndex < 0 || static_cast<size_t>(modelIndex) >= m_viRemapReverse.size())
        return;
    // The model parameter this host index used so far is released first. From forward 2, 0 and
    // reverse 1, -1, 0, mapping host 0 to model 1 gives forward 1, 0 and reverse 1, 0, -1.
    const int32_t previous = m_viRemapForward[size_t(hostIndex)];
    if (previous >= 0 && static_cast<size_t>(previous) < m_viRemapReverse.size())
        m_viRemapReverse[size_t(previous)] = -1;
    m_viRemapForward[size_t(hostIndex)] = modelIndex;
    // Must follow the release above: when the same mapping is set again, previous equals
    // modelIndex, and the release would otherwise wipe the entry just written.
    m_viRemapReverse[size_t(modelIndex)] = hostIndex;
}

// Changes only the table stored for the program, even if that program is the current one. The
// change reaches the current mapping when TakeParameterRemappingFromProgram is called.
void CHalvornModelWithEngine::SetProgramParameterRemapping(int32_t program, int32_t hostIndex, int32_t modelIndex)
{
    if (!m_bRemappingOn || program < 0 || static_cast<size_t>(program) >= m_vviRemapPrograms.size())
        return;
    std::vector<int32_t>& table = m_vviRemapPrograms[size_t(program)];
    if (hostIndex < 0 || static_cast<size_t>(hostIndex) >= table.size() || modelIndex < 0 ||
        modelIndex >= GetParameterCount())
        return;
    table[size_t(hostIndex)] = modelIndex;
}
