// The older formats meet the live model here: an older binary chunk applied to the model
// (CHalvornLegacyChunkReader::ApplyToModel), legacy preset records captured from and applied to
// it, older preset files read for this product, and legacy preset records converted into the
// current records (process states, snapshots, presets). The readers themselves are in
// protocol/src/MessageHelpers (LegacyChunkReader.h, LegacyPresetFile.h). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HalvornPresetMetadata.h"
#include "LegacyChunkReader.h"
#include "LegacyPresetFile.h"
#include "StateRecords.h"

class CHalvornModelWithEngine;

namespace Halvorn {

// The framework version older chunks and records are read and written under.
extern const char* const kLegacyVersionText;

// What the older readers need of the instance (a null model: no extended features).
LegacyChunkFormat LegacyChunkFormatOf(const CHalvornModelWithEngine& model);
LegacyPresetContext LegacyPresetContextOf(CHalvornModelWithEngine* model);

// The value of parameter index in the product's default program; the engine's default for a
// parameter the program does not cover, 0 without a model.
float DefaultProgramValue(const CHalvornModelWithEngine* model, int32_t index);

// Parses bytes as an older binary chunk of this product and, when they are one, applies them to
// the model: the whole bank (applyToPrograms) or the current program. Both enable bytes are
// clear while it runs. False, with nothing changed, for bytes that are not such a chunk.
bool LoadLegacyChunk(const std::string& bytes, CHalvornModelWithEngine& model, bool applyToPrograms);

// Reads an older preset file or bundle into out for this product. A file that cannot be opened
// or does not parse gives no presets and true; at the first preset of another plug-in the
// reading stops with false (the presets before it stay) and, when it names a UUID and a plug-in,
// the invalid-preset warning is shown.
bool ReadLegacyPresetFile(std::vector<CHalvornLegacyPreset>& out, const std::string& path,
                          CHalvornModelWithEngine* model);

// One process state per legacy record: one parameter per parameter of the product in index
// order (the record's value, else the default program's), its stored state and, for a model with
// extended features, its extended-feature values; marked as translated from the older format.
std::unique_ptr<ProcessState> ConvertLegacyPresetToProcessState(const CHalvornLegacyPreset& record,
                                                                const CHalvornModelWithEngine* model);
std::unique_ptr<Snapshot> MakeSnapshotFromLegacyPreset(const CHalvornLegacyPreset& record,
                                                       const CHalvornModelWithEngine* model);
std::unique_ptr<Snapshot> MakeModelSnapshot(const CHalvornModelWithEngine& model);

// A legacy preset as the current preset records hold it: its descriptive metadata, the identity
// of the plug-in that wrote it and its process state. The preset manager wraps these three into
// its preset record.
struct ConvertedLegacyPreset {
    PresetMetadata metadata;
    PluginMetadata plugin;
    ProcessState process_state;
};
std::unique_ptr<ConvertedLegacyPreset> ConvertLegacyPresetToPreset(const CHalvornLegacyPreset& record,
                                                                   const CHalvornModelWithEngine* model);

} // namespace Halvorn
