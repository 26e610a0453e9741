// One preset in memory (the identity of the plug-in that saved it, its descriptive metadata and
// the process state that loading it restores), its conversion to and from the preset messages,
// the preset kinds and the metadata text maps that hub commands and surfaces hand around.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Halvorn.Data.Preset.pb.h"
#include "HalvornPresetMetadata.h"
#include "StateRecords.h"

class CHalvornModelWithEngine;

namespace Halvorn {

// Key to list of texts; the first text of a key is its value.
using PresetTextMap = std::map<std::string, std::vector<std::string>>;

extern const char* const kTestPresetTag;  // "HALVORN: TEST PRESET"

enum class PresetKind : int32_t { Test = 0, Weft = 1, WeftCollection = 2, Factory = 3, User = 4 };

PresetKind GetPresetKind(const PresetMetadata& metadata);
const char* GetPresetKindText(PresetKind kind);
bool IsTestPreset(const PresetMetadata& metadata);
bool IsFactoryUserOrTestPreset(const PresetMetadata& metadata);

// Category outside 1..9 and colour outside 1..4 become 0; the flags are not touched.
void AssignPresetMetadataFromMessage(PresetMetadata* metadata, const Halvorn::Data::Preset::PresetMetadata& message);
Halvorn::Data::Preset::PresetMetadata PresetMetadataToMessage(const PresetMetadata& metadata);
// Keys "UUID", "Rank", "PresetName", "Description", "Category", "Color", "Collection", "Tags",
// "ImageKey", "ShortDescription", "Creator". A key without a text, or a number that does not read,
// leaves its field as it was; "Tags" replaces the tag set (absent: empty).
void AssignPresetMetadataFromTextMap(PresetMetadata* metadata, const PresetTextMap& map);

struct Preset {
    Preset() = default;
    // From a message, for a model (null: a state read without extended features).
    Preset(const Halvorn::Data::Preset::Preset& message, const CHalvornModelWithEngine* model);
    // A copy for a (possibly different) model, made through the message form; keeps the
    // user-preset and match flags.
    Preset(const Preset& other, const CHalvornModelWithEngine* model);
    Preset(Preset&&) = default;
    Preset& operator=(Preset&&) = default;

    void AssignFromMessage(const Halvorn::Data::Preset::Preset& message, const CHalvornModelWithEngine* model);

    PluginMetadata plugin_metadata;
    PresetMetadata metadata;
    std::unique_ptr<ProcessState> process_state;
    bool add_automatically = false;
};
using PresetList = std::vector<Preset>;

Halvorn::Data::Preset::Preset PresetToMessage(const Preset& preset);

// Makes the preset the model's defaults: its parameter values become the default values, its
// extended features the extended defaults, and the multistates never visited take its state.
void ApplyPresetAsDefaults(const Preset& preset, CHalvornModelWithEngine& model);
// Applies only the process state (nothing without one).
void ApplyPresetProcessState(const Preset& preset, CHalvornModelWithEngine& model);

}  // namespace Halvorn
