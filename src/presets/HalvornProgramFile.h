// The start-up preset of an instance and the product's program file: a list of candidate
// presets of the factory pack ordered by program number, installed with the product and only
// ever read here.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "CHalvornPresetDatabase.h"
#include "HalvornPreset.h"

class CHalvornModelWithEngine;

namespace Halvorn {

// The product display name followed by ".halvornprogram".
std::string ProgramFileName(const std::string& product);

// Applies the preset with the UUID from the user folder or the factory packs, else (with the
// factory pack present) the first program of the program file that the factory pack holds.
// True when a preset was applied. Shows no message of its own.
bool LoadProgramFile(CHalvornModelWithEngine& model, const std::string& uuid, const PresetFolders& folders);

// The UUID of the first program whose priority is the number; empty when the file cannot be read
// or no program has it.
std::string GetDefaultProgramUuid(int32_t program, const PresetFolders& folders);

// The programs of a program file's bytes, in file order: a damaged file keeps every program read
// whole before the damage.
std::vector<std::pair<int32_t, std::string>> ReadProgramsFromBytes(const std::string& bytes);

// The preset's state, then the current preset UUID, then the preset as the model's defaults.
void ApplyPresetAsCurrent(CHalvornModelWithEngine& model, const Preset& preset);

}  // namespace Halvorn
