// Reading the older preset formats: the JSON text of preset files ("halvornpreset") and bundles
// ("halvornbundle"), the JSON multistates older chunks keep (inside "zlib"-tagged blobs), and
// single Preset messages. Each preset becomes a legacy preset record for the reading product;
// a preset of another plug-in is refused. Nothing here writes the older formats, opens files or
// shows messages: the plug-in core reads the file and shows the warning (HalvornLegacyImport.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Halvorn.Data.LegacyPreset.pb.h"
#include "Halvorn.Data.Multistate.pb.h"
#include "Halvorn.File.LegacyPreset.pb.h"
#include "LegacyPresetRecords.h"

namespace Halvorn {

// What the conversion needs to know of the reading instance.
struct LegacyPresetContext {
    std::string pluginCode;            // the product's four-character plug-in code
    bool hasExtendedFeatures = false;  // the instance's extended features
    CHalvornModelWithEngine* model = nullptr;  // bound to every record made; may be null
    // Called with each record read from a preset list, before its copy is kept; may be empty.
    std::function<void(const std::shared_ptr<CHalvornLegacyPreset>&)> onPresetRead = {};
    // Decodes a sub-module's Base64 "Chunk" text (empty bytes for text that is not Base64);
    // without one every such chunk reads as empty.
    std::function<std::vector<uint8_t>(const std::string&)> decodeBase64 = {};
};

// The largest JSON text and the largest inflated blob taken in; larger ones read as empty.
constexpr size_t kMaxLegacyPresetTextSize = size_t(32) * 1024 * 1024;
constexpr int32_t kMaxLegacyInflatedSize = 32 * 1024 * 1024;
// Parameter and extended-feature lists longer than this are cut there: no product has more.
// Of a list, no more elements than kMaxLegacyListElements are looked at.
constexpr int kMaxLegacyParameterEntries = 4096;
constexpr int kMaxLegacyListElements = 4 * kMaxLegacyParameterEntries;

// Parses JSON text into message (unknown keys ignored, enum names matched exactly); text that
// does not parse, is larger than kMaxLegacyPresetTextSize or nests deeper than
// kMaxJsonNestingDepth (JsonText.h) leaves the message empty.
void ParseLegacyJson(const std::string& text, google::protobuf::Message* message);

// The outcome of reading a file's preset list.
struct LegacyPresetListResult {
    bool ok = true;
    // The warning for the first refused preset when it names a UUID and a plug-in; else empty.
    std::string warning;
};

// Converts the file's presets in order into out, stopping with ok = false at the first that
// does not convert; records appended before stay.
LegacyPresetListResult ReadLegacyPresetList(std::vector<CHalvornLegacyPreset>& out,
                                            const Halvorn::File::LegacyPreset::PresetFile& file,
                                            const LegacyPresetContext& context);
// ParseLegacyJson, then ReadLegacyPresetList.
LegacyPresetListResult ReadLegacyPresetText(std::vector<CHalvornLegacyPreset>& out, const std::string& text,
                                            const LegacyPresetContext& context);

// A new record for the message, or an empty pointer when the preset is another plug-in's.
std::shared_ptr<CHalvornLegacyPreset> MakeLegacyPreset(const Halvorn::Data::LegacyPreset::Preset& message,
                                                       const LegacyPresetContext& context);
// Fills record from the message; false (and nothing written) for another plug-in's preset.
bool ConvertLegacyPreset(CHalvornLegacyPreset& record, const Halvorn::Data::LegacyPreset::Preset& message,
                         const LegacyPresetContext& context);

std::string JoinCustomNames(const Halvorn::Data::LegacyPreset::CustomNames& names);

// A blob that does not start with "zlib" (or is shorter than 12 bytes) comes back unchanged. A
// tagged one is inflated to its declared size (zero-filled after the stream's end); an empty
// pointer when the declared size is negative, beyond kMaxLegacyInflatedSize or beyond what the
// stream's bytes can inflate to, or the stream does not inflate within it.
std::shared_ptr<std::string> InflateTaggedBlob(const std::string& blob);

// Fills record from stored multistate bytes: the first preset of the multistate (when it is
// this plug-in's), an empty image and the default flag. A tagged blob that does not inflate, or
// text that does not parse, leaves the preset part as it was.
void ConvertLegacyMultistate(CHalvornLegacyMultistate& record, const std::string& bytes,
                             const LegacyPresetContext& context);

} // namespace Halvorn
