// The in-memory records an instance's stored state is assembled from, and their conversions to
// and from the messages of Halvorn.Data.*: parameter values, process states, snapshots, plug-in
// settings, locked state, plug-in metadata and the internal chunk. The records know nothing of a
// live model: the plug-in core captures them from its model and applies them back
// (HalvornStateCapture in src/core); readers of stored bytes use InternalChunkFromBytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Halvorn.Data.Chunk.pb.h"

class CHalvornModel;

namespace Halvorn {

// One parameter (or extended-feature) value: index, normalised value (-1: no value) and the
// name, which lives in memory only and is never written.
struct Parameter {
    int32_t index = -1;
    float value = -1.0f;
    std::string name;
};
using ExtendedFeaturesParameter = Parameter;

// 0 when the two values are equal after quantising to steps and clamping to 0..1 (within
// 0.0001), 6 otherwise; records with different indices always differ.
int32_t CompareParameters(const Parameter& a, const Parameter& b, int32_t steps);

// Macro lists compared position by position: ids, order, follower mappings with their points, and
// metadata. Floats compare exactly; a NaN equals nothing, not even itself.
bool EqualMacros(const Halvorn::Data::ParameterMapping::ParameterMappingInfo& a,
                 const Halvorn::Data::ParameterMapping::ParameterMappingInfo& b);

// One hosted sub-plug-in: the model's slot, the plug-in's identifier, the control-surface page
// table used with it and its state (opaque bytes).
struct SubPlugin {
    SubPlugin() = default;
    SubPlugin(int32_t index, std::string pluginId, std::string pagetable, std::string chunk);
    explicit SubPlugin(const Halvorn::Data::ProcessState::SubPlugin& message);

    // Loads the plug-in into its slot and hands it its state; a failed load keeps the state as
    // the slot's pending data. Bound to the live model in src/core (HalvornStateCapture.cpp).
    void ApplyToModel(CHalvornModel& model) const;
    // 0 equal, 8 another slot, plug-in or page table, 9 the plug-in loaded in the slot reports
    // another state than this record's chunk (the other record's chunk is not looked at).
    int32_t Compare(const SubPlugin& other, const CHalvornModel& model, bool translated) const;

    int32_t index = 0;
    std::string plugin_id;
    std::string pagetable;
    std::string chunk;
};
Halvorn::Data::ProcessState::SubPlugin SubPluginToMessage(const SubPlugin& record);

// Equal names, or "<standard>" against "Default" in either order.
bool IsSamePageTable(const std::string& a, const std::string& b);

struct ExternalParameter {
    int32_t external_index = 0;
    int32_t internal_index = 0;
};

// The sub-plug-ins a state holds, the external parameter mappings carried with them, and the
// product collection (1..14, 0 none).
struct QlxHostDetails {
    QlxHostDetails() = default;
    explicit QlxHostDetails(const Halvorn::Data::ProcessState::QlxHostDetails& message);

    // Bound to the live model in src/core (HalvornStateCapture.cpp).
    void ApplyToModel(CHalvornModel& model) const;
    // 1 when the sub-plug-in counts differ, else the first difference of SubPlugin::Compare.
    int32_t Compare(const QlxHostDetails& other, const CHalvornModel& model, bool translated) const;

    std::vector<SubPlugin> sub_plugins;
    std::vector<ExternalParameter> external_parameters;
    int32_t collection_id = 0;
};
Halvorn::Data::ProcessState::QlxHostDetails QlxHostDetailsToMessage(const QlxHostDetails& record);

struct ProcessDetails {
    std::vector<Parameter> parameters;
    std::optional<QlxHostDetails> host_details;
    std::optional<Halvorn::Data::ParameterMapping::ParameterMappingInfo> mapping;
    std::string stored_state;
    int32_t num_params = 0;
    bool bypass = false;
    bool smooth_bypass = false;
    int32_t active_program = -1;
    bool translated_from_old_format = false;
};

struct ProcessState {
    std::optional<google::protobuf::Any> project_specific;
    std::optional<ProcessDetails> details;
    std::optional<std::vector<ExtendedFeaturesParameter>> extended_features;
};

// modelHasExtendedFeatures: a state read for such a model always carries a (possibly empty)
// extended-features list.
ProcessState ProcessStateFromMessage(const Halvorn::Data::ProcessState::ProcessState& message,
                                     bool modelHasExtendedFeatures);
Halvorn::Data::ProcessState::ProcessState ProcessStateToMessage(const ProcessState& state);

// One stored state: the preset UUID that was current and the process state (none: empty).
struct Snapshot {
    Snapshot() = default;
    Snapshot(const Snapshot& other);
    Snapshot& operator=(const Snapshot& other);
    Snapshot(Snapshot&&) = default;
    Snapshot& operator=(Snapshot&&) = default;

    void AssignFromMessage(const Halvorn::Data::Snapshot::Snapshot& message, bool modelHasExtendedFeatures);
    bool IsEmpty() const { return !process_state; }

    std::string preset_uuid;
    std::unique_ptr<ProcessState> process_state;
};
Halvorn::Data::Snapshot::Snapshot SnapshotToMessage(const Snapshot& snapshot);

struct ExtendedFeaturesMeterLayout {
    std::string name;
    int32_t value = 0;
};

struct PluginSettings {
    std::optional<google::protobuf::Any> project_specific;
    int32_t window_size_x = 0;
    int32_t window_size_y = 0;
    bool show_south_panel = false;
    bool show_west_panel = false;
    bool show_east_panel = false;
    std::vector<ExtendedFeaturesMeterLayout> meter_layout;
    bool calibration_flag = false;
};
PluginSettings PluginSettingsFromMessage(const Halvorn::Data::PluginSettings::PluginSettings& message);
Halvorn::Data::PluginSettings::PluginSettings PluginSettingsToMessage(const PluginSettings& settings);

struct LockedState {
    std::set<int32_t> plugin_parameters;
    std::set<int32_t> extended_features_parameters;
};
LockedState LockedStateFromMessage(const Halvorn::Data::LockedState::LockedState& message);
Halvorn::Data::LockedState::LockedState LockedStateToMessage(const LockedState& state);

struct PluginMetadata {
    std::string id, name, version, revision;
    int32_t format = -1;
    std::string project_name, build_number, hash;
};
PluginMetadata PluginMetadataFromMessage(const Halvorn::Data::PluginInfo::PluginMetadata& message);
Halvorn::Data::PluginInfo::PluginMetadata PluginMetadataToMessage(const PluginMetadata& metadata);

// Everything the host chunk carries. parsed is set only by InternalChunkFromBytes when the
// bytes parsed.
struct InternalChunk {
    int32_t active_state = 0;
    std::vector<Snapshot> snapshots;
    std::vector<bool> visited;
    std::optional<PluginSettings> plugin_settings;
    std::optional<Halvorn::Data::Midi::Midi> midi;
    std::optional<Halvorn::Data::HybridPlatformExtensions::HybridPlatformExtensions> hybrid_platform;
    std::optional<PluginMetadata> plugin_metadata;
    std::optional<LockedState> locked_state;
    bool parsed = false;
};

Halvorn::Data::Chunk::InternalChunk InternalChunkToMessage(const InternalChunk& chunk);
// Fills chunk from message; absent metadata becomes thisBuild, so a record read from a message
// always carries metadata.
void AssignInternalChunkFromMessage(InternalChunk* chunk, const Halvorn::Data::Chunk::InternalChunk& message,
                                    bool modelHasExtendedFeatures, const PluginMetadata& thisBuild);
// The message in the standard wire encoding, with -0.0 written as +0.0 and every text cleaned to
// valid UTF-8.
std::string SerializeInternalChunk(const InternalChunk& chunk);
InternalChunk InternalChunkFromBytes(const std::string& bytes, bool modelHasExtendedFeatures,
                                     const PluginMetadata& thisBuild);

} // namespace Halvorn
