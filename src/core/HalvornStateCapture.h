// Captures the records of an instance's stored state from its live model and applies them back:
// process states, snapshots, plug-in settings, locked state, the MIDI map and the internal chunk
// that the host chunk carries. The records and their messages are in StateRecords.h; this file
// is the only place that binds them to the model. Everything runs on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HalvornMacro.h"
#include "StateRecords.h"

class CHalvornModelWithEngine;

namespace Halvorn {

// The identity of this build: the product's four-character code, display name, version texts
// and the process's plug-in format code.
PluginMetadata ThisPluginMetadata();

// Where the messages about stored data send the user.
constexpr const char* kSupportContact = "support@halvorn.example";

// Shows the too-new warning for what ("project" or "preset").
void ShowIncompatibleVersionWarning(const std::string& what);
// Shows an alert titled with the product's display name.
void ShowStateMessage(const std::string& text);
// Shows the corrupt-project alert with its error number.
void ShowCorruptStateData(int32_t error);

// The macro records and their message, field for field; numbers are carried as they are.
std::vector<Halvorn::Macro> MacrosFromMessage(const Halvorn::Data::ParameterMapping::ParameterMappingInfo& info);
Halvorn::Data::ParameterMapping::ParameterMappingInfo MacrosToMessage(const std::vector<Halvorn::Macro>& macros);

// Captures the sub-plug-in slots as host details (and the engine's macros as the mapping) only
// when the model has sub-plug-in slots.
ProcessState CaptureProcessState(const CHalvornModelWithEngine& model);
// Whether the state's records can be applied to the model: every sub-plug-in record it would
// apply names one of the model's slots. A macro mapping is carried whatever numbers it holds.
bool ProcessStateFitsModel(const ProcessState& state, const CHalvornModelWithEngine& model);
// A state that does not fit is refused whole with the corrupt-project alert (false), before
// anything changes.
bool ApplyProcessState(const ProcessState& state, CHalvornModelWithEngine& model);
// Makes a process state the model's defaults, as applying a preset does: its parameter values
// become the default values, its extended features the extended defaults, and the states never
// visited take it, under presetUuid. The current values stay.
void ApplyProcessStateAsDefaults(const ProcessState& state, const std::string& presetUuid,
                                 CHalvornModelWithEngine& model);
// 0 when equal for this model, else the code of the first difference (3 details or status,
// 5 product payload, 6 a value, 1/8 sub-plug-ins, 10 macros).
int32_t CompareProcessStates(const ProcessState& a, const ProcessState& b, const CHalvornModelWithEngine& model,
                             bool translated);

Snapshot CaptureSnapshot(const CHalvornModelWithEngine& model);
Snapshot SnapshotFromMessage(const Halvorn::Data::Snapshot::Snapshot& message, const CHalvornModelWithEngine& model);
// Sets the model's current preset UUID, then applies the process state when there is one.
void ApplySnapshot(const Snapshot& snapshot, CHalvornModelWithEngine& model);

PluginSettings CapturePluginSettings(const CHalvornModelWithEngine& model);
void ApplyPluginSettings(const PluginSettings& settings, CHalvornModelWithEngine& model);
LockedState CaptureLockedState(const CHalvornModelWithEngine& model);
void ApplyLockedState(const LockedState& state, CHalvornModelWithEngine& model);
// Appends one record per assigned parameter, in parameter order.
void CollectMidiCCSettings(MidiCCSettings* settings, const CHalvornModelWithEngine& model);
// Replaces the model's MIDI map; records with an unknown controller, a parameter outside the
// model or a non-finite range are left out, ranges are kept as stored (a controller's value is
// held to 0..1 where it reaches the parameter). The model's observers hear
// of the cleared map and of every record, n + 1 notifications for n records.
void ApplyMidiCCMap(const MidiCCSettings& settings, CHalvornModelWithEngine& model);

// Everything the host chunk carries, the active state captured live.
InternalChunk PopulateInternalChunk(const CHalvornModelWithEngine& model);
// Whether the chunk can be applied safely: the active state index names one of its snapshots
// and each snapshot's state fits the model. A chunk that does not is corrupt. A chunk with more
// states than the model has fits: the model takes the states it has.
bool InternalChunkFitsModel(const InternalChunk& chunk, const CHalvornModelWithEngine& model);
// Applies a chunk that fits the model.
void ApplyInternalChunk(const InternalChunk& chunk, CHalvornModelWithEngine& model);

} // namespace Halvorn
