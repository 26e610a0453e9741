/*
 * Finds the preset to load into a model and makes it current. A requested UUID is looked for among
 * the user files and then in the factory packs; if neither has a usable preset, the priorities in
 * the program file pick one from the product's own factory pack. Each hit goes through
 * ApplyPresetAsCurrent. Folder strings are joined directly to file names, so they must end with a
 * separator.
 */
#include "HalvornProgramFile.h"

#include <map>

#include "CHalvornModelWithEngine.h"
#include "CHalvornOS.h"
#include "CHalvornPresetPackRegistry.h"
#include "Halvorn.File.ProgramFile.pb.h"
#include "HalvornPresetPack.h"
#include "google/protobuf/io/coded_stream.h"
#include "google/protobuf/wire_format_lite.h"

namespace Halvorn {

namespace {

constexpr size_t kMaxProgramFileSize = size_t(16) * 1024 * 1024;

bool ReadPresetPackFile(const CHalvornModelWithEngine& model, const std::string& path, const std::string& uuid,
                        PresetList& candidates)
{
    PresetPackReadOptions options;
    options.images = false;
    options.uuid = uuid;
    // With a UUID, Ok means exactly one preset was appended, which is why callers may then use
    // candidates.back().
    return LoadPresetPackFile(&model, path, candidates, options) == PresetPackResult::Ok;
}

// The programs (priority, UUID) of the program file; an unreadable file has none.
std::vector<std::pair<int32_t, std::string>> ReadProgramFile(const PresetFolders& folders)
{
    std::string bytes;
    if (!ReadWholeFile(folders.program + ProgramFileName(folders.product), kMaxProgramFileSize, &bytes))
        return {};
    return ReadProgramsFromBytes(bytes);
}

}  // namespace

// Walks the wire format field by field, so a broken entry ends the reading but keeps the programs
// before it: with the third of five damaged, two are answered.
std::vector<std::pair<int32_t, std::string>> ReadProgramsFromBytes(const std::string& bytes)
{
    using google::protobuf::internal::WireFormatLite;
    std::vector<std::pair<int32_t, std::string>> programs;
    if (bytes.size() > kMaxProgramFileSize)
        return programs;
    google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()),
                                             static_cast<int>(bytes.size()));
    constexpr uint32_t kProgramTag =
        WireFormatLite::MakeTag(Halvorn::File::Default::ProgramFile::kProgramsFieldNumber,
                                WireFormatLite::WIRETYPE_LENGTH_DELIMITED);
    for (uint32_t tag = in.ReadTag(); tag != 0; tag = in.ReadTag()) {
        if (tag != kProgramTag) {
            if (!WireFormatLite::SkipField(&in, tag))
                break;
            continue;
        }
        uint32_t length = 0;
        std::string bytesOfProgram;
        Halvorn::File::Default::Program program;
        // Testing the length before the cast keeps it from turning negative: 4294967295 would
        // become -1 as an int.
        if (!in.ReadVarint32(&length) || length > bytes.size() ||
            !in.ReadString(&bytesOfProgram, static_cast<int>(length)) || !program.ParseFromString(bytesOfProgram))
            break;
        programs.emplace_back(program.priority(), program.uuid());
    }
    return programs;
}

std::string ProgramFileName(const std::string& product)
{
    return product + ".halvornprogram";
}

void ApplyPresetAsCurrent(CHalvornModelWithEngine& model, const Preset& preset)
{
    ApplyPresetProcessState(preset, model);
    model.SetCurrentPresetUUIDQuietly(preset.metadata.uuid);
    ApplyPresetAsDefaults(preset, model);
}

bool LoadProgramFile(CHalvornModelWithEngine& model, const std::string& uuid, const PresetFolders& folders)
{
    CHalvornOS os;
    const std::string& product = folders.product;
    const std::string factoryPack = folders.factory + product + "." + kPresetPackExtension;
    const bool packExists = os->PathExists(factoryPack);
    PresetList candidates;

    if (!uuid.empty()) {
        for (const CHalvornFileInfo& entry : os->ListFolderEntries(folders.user)) {
            if (entry.IsFolder() || entry.GetBaseName() != uuid || entry.GetExtension() != kPresetPackExtension)
                continue;
            // A file named after the UUID that cannot be read ends the whole search; the factory
            // packs are not tried in its place.
            if (!ReadPresetPackFile(model, entry.GetPath(), uuid, candidates))
                return false;
            if (candidates.back().process_state) {
                ApplyPresetAsCurrent(model, candidates.back());
                return true;
            }
            break;  // a metadata-only copy: the preset itself is a factory one
        }
        const std::set<std::string> added = CHalvornPresetPackRegistry::Get().GetAdded();
        // Only the product's own pack and those registered as added are searched; other packs in
        // the folder are passed over.
        for (const CHalvornFileInfo& entry : os->ListFolderEntries(folders.factory)) {
            if (entry.IsFolder() || entry.GetExtension() != kPresetPackExtension ||
                (entry.GetBaseName() != product && added.count(entry.GetBaseName()) == 0))
                continue;
            if (ReadPresetPackFile(model, folders.factory + entry.GetName(), uuid, candidates)) {
                ApplyPresetAsCurrent(model, candidates.back());
                return true;
            }
        }
    }
    // Also reached when a requested UUID was not found, so a true answer can mean that a default
    // preset was applied instead.
    if (!packExists)
        return false;
    if (!os->PathExists(folders.program + ProgramFileName(product)))
        return false;
    // The result is not tested: presets appended before a refusal still count as candidates.
    ReadPresetPackFile(model, factoryPack, std::string(), candidates);

    // The map orders by priority, lowest first, and a repeated priority keeps its last entry: (1,
    // A), (0, B), (1, C) becomes 0: B, 1: C, so B is tried before C. A UUID that matches no
    // candidate is passed over.
    std::map<int32_t, std::string> byPriority;
    for (const auto& program : ReadProgramFile(folders))
        byPriority[program.first] = program.second;
    for (const auto& entry : byPriority)
        for (const Preset& candidate : candidates)
            if (candidate.metadata.uuid == entry.second) {
                ApplyPresetAsCurrent(model, candidate);
                return true;
            }
    return false;
}

std::string GetDefaultProgramUuid(int32_t program, const PresetFolders& folders)
{
    // The first match in file order wins; an unreadable file or an unknown number gives an empty
    // text.
    for (const auto& entry : ReadProgramFile(folders))
        if (entry.first == program)
            return entry.second;
    return std::string();
}

}  // namespace Halvorn
