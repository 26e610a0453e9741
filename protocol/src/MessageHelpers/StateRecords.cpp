/*
 * Converts stored plug-in state between plain records and protobuf messages, and compares parts of
 * it. Writing runs from SerializeInternalChunk down through InternalChunkToMessage to snapshots,
 * process states and their details, then normalises the finished message before encoding it.
 * Reading starts in InternalChunkFromBytes and takes the same path in reverse. Optional record
 * members mirror the presence of submessages, so an absent section stays absent in both directions
 * unless a function fills it deliberately. The comparison helpers work on parameters and macro
 * lists without changing them.
 */
#include "StateRecords.h"

#include <cmath>

#include "MessageRules.h"
#include "MessageText.h"

namespace Halvorn {

namespace PS = Halvorn::Data::ProcessState;

namespace {

// Maps a value to one of steps levels spaced 1/(steps-1) apart. Up to 1000 steps the range is cut
// into equal bins: with 5 steps, 0.5 gives trunc(2.5) = 2 and so 0.5, while 1.0 gives 5 * 0.25 =
// 1.25, which the caller has to clamp. Above 1000 it rounds to the nearest level: with 1001 steps,
// 0.2507 gives trunc(251.2) = 251, about 0.251.
float Quantise(float v, int32_t steps)
{
    // Without at least two levels there is no spacing, and steps 1 would divide by zero below.
    if (steps <= 1)
        return v;
    const float scale = 1.0f / static_cast<float>(steps - 1);
    // Out-of-range products saturate instead of overflowing the integer conversion.
    const auto trunc = [](float x) -> float {
        // Written as a negated comparison so that NaN enters this branch as well; it becomes 0,
        // since converting NaN to an integer is undefined.
        if (!(x > -2147483648.0f))
            return x != x ? 0.0f : -2147483648.0f;
        // As a float this constant rounds to 2147483648, so whatever passes the test is below 2^31
        // and fits int32_t.
        if (!(x < 2147483647.0f))
            return 2147483647.0f;
        return static_cast<float>(static_cast<int32_t>(x));
    };
    if (steps <= 1000)
        return trunc(v * static_cast<float>(steps)) * scale;
    return trunc(v * static_cast<float>(steps - 1) + 0.5f) * scale;
}

// NaN fails both comparisons and is returned unchanged.
float Clamp01(float v)
{
    if (v < 0.0f)
        return 0.0f;
    if (v > 1.0f)
        return 1.0f;
    return v;
}

// A product collection, 1 to 14; anything else is none (0).
int32_t BoundCollection(int32_t id)
{
    return id >= 1 && id <= 14 ? id : 0;
}

// The name of each record stays empty, because the message has no place for it.
std::vector<Parameter> ParametersFromMessages(const google::protobuf::RepeatedPtrField<PS::Parameter>& list)
{
    std::vector<Parameter> result;
    result.reserve(static_cast<size_t>(list.size()));
    for (const PS::Parameter& p : list)
        result.push_back(Parameter {p.index(), p.value(), {}});
    return result;
}

void ParametersToMessages(const std::vector<Parameter>& list, google::protobuf::RepeatedPtrField<PS::Parameter>* out)
{
    // Adds to whatever out already holds; the callers here pass lists of newly built messages.
    for (const Parameter& p : list) {
        PS::Parameter* m = out->Add();
        m->set_index(p.index);
        m->set_value(p.value);
    }
}

bool SameFloat(float a, float b)
{
    // Neither less nor greater is also true when a NaN is involved, so the two self-comparisons
    // are needed to reject it. +0.0 and -0.0 count as the same.
    return !(a < b) && !(a > b) && a == a && b == b;
}

namespace PM = Halvorn::Data::ParameterMapping;

bool EqualFollowerMappings(const PM::MacroProcessingInfo& a, const PM::MacroProcessingInfo& b)
{
    // Equal sizes are established first because the loop indexes both lists with the same i. The
    // mapping point counts are compared for the same reason before the inner loop.
    if (a.follower_mappings_size() != b.follower_mappings_size())
        return false;
    for (int i = 0; i < a.follower_mappings_size(); ++i) {
        const PM::MacroFollowerMapping& x = a.follower_mappings(i);
        const PM::MacroFollowerMapping& y = b.follower_mappings(i);
        if (x.module_id() != y.module_id() || x.follower_param() != y.follower_param() ||
            x.mapping_mode() != y.mapping_mode() || x.is_unlinked() != y.is_unlinked() ||
            x.mapping_points_size() != y.mapping_points_size())
            return false;
        for (int p = 0; p < x.mapping_points_size(); ++p)
            if (!SameFloat(x.mapping_points(p).macro_parameter_value(), y.mapping_points(p).macro_parameter_value()) ||
                !SameFloat(x.mapping_points(p).mapped_value(), y.mapping_points(p).mapped_value()))
                return false;
    }
    return true;
}

bool EqualMacroMetadata(const PM::MacroMetadata& a, const PM::MacroMetadata& b)
{
    // Reading an absent colour yields the default instance, so a macro without a colour equals one
    // whose colour is present but holds only defaults. Completing a macro for writing therefore
    // doesn't make it compare as different.
    const auto& ca = a.control_color();
    const auto& cb = b.control_color();
    return a.name() == b.name() && a.description() == b.description() &&
           a.control_is_bipolar() == b.control_is_bipolar() && a.control_type() == b.control_type() &&
           SameFloat(ca.r(), cb.r()) && SameFloat(ca.g(), cb.g()) && SameFloat(ca.b(), cb.b()) &&
           SameFloat(ca.a(), cb.a()) && a.visualization() == b.visualization();
}

// Every macro written carries its processing info, metadata and colour, also when empty.
void CompleteMacros(PM::ParameterMappingInfo* info)
{
    // The mutable accessors are called for their side effect: each creates its submessage if
    // missing and leaves existing content alone.
    for (PM::Macro& macro : *info->mutable_macro_parameters()) {
        macro.mutable_processing_info();
        macro.mutable_metadata()->mutable_control_color();
    }
}

} // namespace

bool EqualMacros(const PM::ParameterMappingInfo& a, const PM::ParameterMappingInfo& b)
{
    // A reordered list counts as different even if it holds the same macros, since elements are
    // paired by position.
    if (a.macro_parameters_size() != b.macro_parameters_size())
        return false;
    for (int i = 0; i < a.macro_parameters_size(); ++i) {
        const PM::Macro& x = a.macro_parameters(i);
        const PM::Macro& y = b.macro_parameters(i);
        if (x.macro_id() != y.macro_id() || x.macro_order() != y.macro_order() ||
            !EqualFollowerMappings(x.processing_info(), y.processing_info()) ||
            !EqualMacroMetadata(x.metadata(), y.metadata()))
            return false;
    }
    return true;
}

// With 5 steps, 0.41 and 0.55 both fall in bin 2 and give 0, while 0.41 and 0.61 fall in bins 2
// and 3 and give 6.
int32_t CompareParameters(const Parameter& a, const Parameter& b, int32_t steps)
{
    if (a.index != b.index)
        return 6;
    // Clamping brings the overshoot of Quantise at the top back to 1. It also turns the no-value
    // marker -1 into 0, so that marker compares equal to a value of 0.
    const float qa = Clamp01(Quantise(a.value, steps));
    const float qb = Clamp01(Quantise(b.value, steps));
    // The tolerance absorbs rounding from the scaling. With steps of 1 or less a NaN survives to
    // this point, and the failed comparison then gives 6.
    return std::fabs(qa - qb) < 0.0001f ? 0 : 6;
}

// ---- Sub-plug-ins --------------------------------------------------------------------------------

SubPlugin::SubPlugin(int32_t index_, std::string pluginId, std::string pagetable_, std::string chunk_)
    : index(index_), plugin_id(std::move(pluginId)), pagetable(std::move(pagetable_)), chunk(std::move(chunk_))
{
}

// Takes the fields over as they are; neither the slot index nor the identifier is checked here.
SubPlugin::SubPlugin(const PS::SubPlugin& message)
    : index(message.subplugin_index()), plugin_id(message.plugin_id()), pagetable(message.pagetable()),
      chunk(message.subplugin_chunk())
{
}

PS::SubPlugin SubPluginToMessage(const SubPlugin& record)
{
    PS::SubPlugin message;
    message.set_subplugin_index(record.index);
    message.set_pagetable(record.pagetable);
    message.set_plugin_id(record.plugin_id);
    message.set_subplugin_chunk(record.chunk);
    return message;
}

bool IsSamePageTable(const std::string& a, const std::string& b)
{
    static const std::string kStandard = "<standard>";
    static const std::string kDefault = "Default";
    // The two names are aliases only for each other, and matching is case-sensitive: "default"
    // doesn't equal "<standard>".
    return a == b || (a == kStandard && b == kDefault) || (a == kDefault && b == kStandard);
}

// An out-of-range collection is dropped on reading, so 15 becomes 0. Sub-plug-ins and external
// parameters keep their message order.
QlxHostDetails::QlxHostDetails(const PS::QlxHostDetails& message) : collection_id(BoundCollection(message.collection_id()))
{
    sub_plugins.reserve(static_cast<size_t>(message.sub_plugins_size()));
    for (const PS::SubPlugin& sub : message.sub_plugins())
        sub_plugins.emplace_back(sub);
    external_parameters.reserve(static_cast<size_t>(message.external_parameters_size()));
    for (const PS::ExternalParameter& p : message.external_parameters())
        external_parameters.push_back({p.external_index(), p.internal_index()});
}

PS::QlxHostDetails QlxHostDetailsToMessage(const QlxHostDetails& record)
{
    PS::QlxHostDetails message;
    for (const SubPlugin& sub : record.sub_plugins)
        *message.add_sub_plugins() = SubPluginToMessage(sub);
    for (const ExternalParameter& p : record.external_parameters) {
        PS::ExternalParameter* m = message.add_external_parameters();
        m->set_external_index(p.external_index);
        m->set_internal_index(p.internal_index);
    }
    // Bounded again on writing, because collection_id is a public member that may have been
    // changed since it was read. This also keeps the cast to the enum within 0 to 14.
    message.set_collection_id(static_cast<Halvorn::Data::Qlx::Collection>(BoundCollection(record.collection_id)));
    return message;
}

// ---- Process state ------------------------------------------------------------------------------

ProcessState ProcessStateFromMessage(const PS::ProcessState& message, bool modelHasExtendedFeatures)
{
    ProcessState state;
    if (message.has_project_specific())
        state.project_specific = message.project_specific();
    if (message.has_process_details()) {
        const PS::ProcessDetails& m = message.process_details();
        ProcessDetails details;
        details.parameters = ParametersFromMessages(m.parameters());
        if (m.has_qlx_host_details())
            details.host_details.emplace(m.qlx_host_details());
        // The presence of the outer details decides: if they lack mapping_info, mapping is still
        // set, to an empty value.
        if (m.has_parameter_mapping_details())
            details.mapping = m.parameter_mapping_details().mapping_info();
        details.stored_state = m.stored_state();
        details.num_params = m.num_params();
        details.bypass = m.bypass();
        details.smooth_bypass = m.smooth_bypass();
        details.active_program = m.active_program();
        details.translated_from_old_format = m.translated_from_old_format();
        state.details = std::move(details);
    }
    // There are three outcomes: the stored list, an empty list when the message has none but the
    // model has the features, and otherwise no list at all.
    if (message.has_extended_features())
        state.extended_features = ParametersFromMessages(message.extended_features().extended_features_parameters());
    else if (modelHasExtendedFeatures)
        state.extended_features.emplace();
    return state;
}

// Sections that are not set are skipped without touching their mutable accessor, since that call
// alone would make them present in the message.
PS::ProcessState ProcessStateToMessage(const ProcessState& state)
{
    PS::ProcessState message;
    if (state.project_specific)
        *message.mutable_project_specific() = *state.project_specific;
    if (state.details) {
        const ProcessDetails& d = *state.details;
        PS::ProcessDetails* m = message.mutable_process_details();
        ParametersToMessages(d.parameters, m->mutable_parameters());
        if (d.host_details)
            *m->mutable_qlx_host_details() = QlxHostDetailsToMessage(*d.host_details);
        if (d.mapping) {
            *m->mutable_parameter_mapping_details()->mutable_mapping_info() = *d.mapping;
            // Has to follow the assignment above, which replaces the whole mapping and would
            // discard submessages created earlier. The record's own mapping is not changed.
            CompleteMacros(m->mutable_parameter_mapping_details()->mutable_mapping_info());
        }
        m->set_stored_state(d.stored_state);
        m->set_num_params(d.num_params);
        m->set_bypass(d.bypass);
        m->set_active_program(d.active_program);
        m->set_translated_from_old_format(d.translated_from_old_format);
        m->set_smooth_bypass(d.smooth_bypass);
    }
    // An empty list still creates the extended-features message, because the accessor runs even
    // when there is nothing to copy. An empty list and no list thus stay distinguishable after a
    // round trip.
    if (state.extended_features)
        ParametersToMessages(*state.extended_features,
                             message.mutable_extended_features()->mutable_extended_features_parameters());
    return message;
}

// ---- Snapshot -----------------------------------------------------------------------------------

Snapshot::Snapshot(const Snapshot& other)
    : preset_uuid(other.preset_uuid),
      process_state(other.process_state ? std::make_unique<ProcessState>(*other.process_state) : nullptr)
{
}

// Makes a deep copy, as the copy constructor does, because a unique_ptr cannot be shared: later
// changes to one snapshot don't reach the other. An empty source empties the target.
Snapshot& Snapshot::operator=(const Snapshot& other)
{
    if (this != &other) {
        preset_uuid = other.preset_uuid;
        process_state = other.process_state ? std::make_unique<ProcessState>(*other.process_state) : nullptr;
    }
    return *this;
}

void Snapshot::AssignFromMessage(const Halvorn::Data::Snapshot::Snapshot& message, bool modelHasExtendedFeatures)
{
    preset_uuid = message.preset_uuid();
    // Without a process state in the message the current one stays, although the UUID has been
    // replaced. Call this on a new Snapshot, as AssignInternalChunkFromMessage does, if absence
    // must mean empty.
    if (message.has_process_state())
        process_state = std::make_unique<ProcessState>(
            ProcessStateFromMessage(message.process_state(), modelHasExtendedFeatures));
}

Halvorn::Data::Snapshot::Snapshot SnapshotToMessage(const Snapshot& snapshot)
{
    Halvorn::Data::Snapshot::Snapshot message;
    message.set_preset_uuid(snapshot.preset_uuid);
    // An empty snapshot is written with its UUID alone and reads back as empty, so it keeps its
    // place in the list of states.
    if (snapshot.process_state)
        *message.mutable_process_state() = ProcessStateToMessage(*snapshot.process_state);
    return message;
}

// ---- Plug-in settings, locked state, metadata ---------------------------------------------------

PluginSettings PluginSettingsFromMessage(const Halvorn::Data::PluginSettings::PluginSettings& message)
{
    PluginSettings settings;
    if (message.has_project_specific())
        settings.project_specific = message.project_specific();
    settings.window_size_x = message.window_size_x();
    settings.window_size_y = message.window_size_y();
    settings.show_south_panel = message.show_south_panel();
    settings.show_west_panel = message.show_west_panel();
    settings.show_east_panel = message.show_east_panel();
    for (const auto& entry : message.extended_features_meter_layout())
        settings.meter_layout.push_back({entry.name(), entry.value()});
    // The names differ on the two sides, but the flag is copied without inversion, here and in
    // PluginSettingsToMessage.
    settings.calibration_flag = message.sweetspot_meter_calibrate_input_unclicked();
    return settings;
}

Halvorn::Data::PluginSettings::PluginSettings PluginSettingsToMessage(const PluginSettings& settings)
{
    Halvorn::Data::PluginSettings::PluginSettings message;
    if (settings.project_specific)
        *message.mutable_project_specific() = *settings.project_specific;
    message.set_window_size_x(settings.window_size_x);
    message.set_window_size_y(settings.window_size_y);
    message.set_show_south_panel(settings.show_south_panel);
    message.set_show_west_panel(settings.show_west_panel);
    message.set_show_east_panel(settings.show_east_panel);
    for (const auto& entry : settings.meter_layout) {
        auto* m = message.add_extended_features_meter_layout();
        m->set_name(entry.name);
        m->set_value(entry.value);
    }
    message.set_sweetspot_meter_calibrate_input_unclicked(settings.calibration_flag);
    return message;
}

LockedState LockedStateFromMessage(const Halvorn::Data::LockedState::LockedState& message)
{
    LockedState state;
    // The set drops duplicates and sorts, so stored indices 5, 2, 5 become 2, 5.
    state.plugin_parameters.insert(message.locked_plugin_parameters().begin(), message.locked_plugin_parameters().end());
    state.extended_features_parameters.insert(message.locked_extended_features_parameters().begin(),
                                              message.locked_extended_features_parameters().end());
    return state;
}

Halvorn::Data::LockedState::LockedState LockedStateToMessage(const LockedState& state)
{
    Halvorn::Data::LockedState::LockedState message;
    // Iterating a set gives ascending order, so equal sets produce the same index sequence however
    // they were filled.
    for (int32_t i : state.plugin_parameters)
        message.add_locked_plugin_parameters(i);
    for (int32_t i : state.extended_features_parameters)
        message.add_locked_extended_features_parameters(i);
    return message;
}

PluginMetadata PluginMetadataFromMessage(const Halvorn::Data::PluginInfo::PluginMetadata& m)
{
    // Positional initialisation: the order must match the members of PluginMetadata. Most of them
    // are strings, so a swapped pair would compile unnoticed.
    return PluginMetadata {m.id(),           m.name(),         m.version(),      m.revision(),
                           m.format(),       m.project_name(), m.build_number(), m.hash()};
}

Halvorn::Data::PluginInfo::PluginMetadata PluginMetadataToMessage(const PluginMetadata& r)
{
    Halvorn::Data::PluginInfo::PluginMetadata m;
    m.set_id(r.id);
    m.set_name(r.name);
    m.set_version(r.version);
    m.set_revision(r.revision);
    m.set_format(r.format);
    m.set_project_name(r.project_name);
    m.set_build_number(r.build_number);
    m.set_hash(r.hash);
    return m;
}

// ---- Internal chunk -----------------------------------------------------------------------------

Halvorn::Data::Chunk::InternalChunk InternalChunkToMessage(const InternalChunk& chunk)
{
    // The parsed flag describes how a record was obtained and is not written. The active index and
    // the visited list are passed on without being checked against the number of snapshots.
    Halvorn::Data::Chunk::InternalChunk message;
    message.set_active_plugin_state(chunk.active_state);
    for (const Snapshot& s : chunk.snapshots)
        *message.add_states() = SnapshotToMessage(s);
    for (bool v : chunk.visited)
        message.add_visited(v);
    if (chunk.plugin_settings)
        *message.mutable_plugin_settings() = PluginSettingsToMessage(*chunk.plugin_settings);
    if (chunk.midi)
        *message.mutable_midi() = *chunk.midi;
    if (chunk.hybrid_platform)
        *message.mutable_hybrid_platform_extensions() = *chunk.hybrid_platform;
    if (chunk.plugin_metadata)
        *message.mutable_plugin_metadata() = PluginMetadataToMessage(*chunk.plugin_metadata);
    if (chunk.locked_state)
        *message.mutable_locked_state() = LockedStateToMessage(*chunk.locked_state);
    return message;
}

// Meant for a fresh chunk: snapshots are appended to those already there, whereas visited is
// replaced. Optional sections missing from the message leave the chunk's earlier values in place;
// only the metadata is set in every case.
void AssignInternalChunkFromMessage(InternalChunk* chunk, const Halvorn::Data::Chunk::InternalChunk& message,
                                    bool modelHasExtendedFeatures, const PluginMetadata& thisBuild)
{
    chunk->active_state = message.active_plugin_state();
    for (const auto& state : message.states()) {
        Snapshot snapshot;
        snapshot.AssignFromMessage(state, modelHasExtendedFeatures);
        // Moving hands over the process state; a copy would duplicate it in full.
        chunk->snapshots.push_back(std::move(snapshot));
    }
    chunk->visited.assign(message.visited().begin(), message.visited().end());
    if (message.has_plugin_settings())
        chunk->plugin_settings = PluginSettingsFromMessage(message.plugin_settings());
    if (message.has_midi())
        chunk->midi = message.midi();
    if (message.has_hybrid_platform_extensions())
        chunk->hybrid_platform = message.hybrid_platform_extensions();
    chunk->plugin_metadata =
        message.has_plugin_metadata() ? PluginMetadataFromMessage(message.plugin_metadata()) : thisBuild;
    if (message.has_locked_state())
        chunk->locked_state = LockedStateFromMessage(message.locked_state());
}

std::string SerializeInternalChunk(const InternalChunk& chunk)
{
    Halvorn::Data::Chunk::InternalChunk message = InternalChunkToMessage(chunk);
    // Both passes work on the temporary message, so the caller's chunk keeps its original text and
    // values. They must run before SerializeAsString to have an effect on the bytes.
    Halvorn::Protocol::ClearNegativeZeros(&message);
    Halvorn::Protocol::CleanUtf8Strings(&message);
    return message.SerializeAsString();
}

InternalChunk InternalChunkFromBytes(const std::string& bytes, bool modelHasExtendedFeatures,
                                     const PluginMetadata& thisBuild)
{
    InternalChunk chunk;
    Halvorn::Data::Chunk::InternalChunk message;
    // On a parse failure the message, which may be partly filled, is ignored. The caller gets a
    // default chunk with parsed false and no metadata, not even thisBuild, so parsed should be
    // tested before the contents are used.
    if (message.ParseFromString(bytes)) {
        chunk.parsed = true;
        AssignInternalChunkFromMessage(&chunk, message, modelHasExtendedFeatures, thisBuild);
    }
    return chunk;
}

} // namespace Halvorn
