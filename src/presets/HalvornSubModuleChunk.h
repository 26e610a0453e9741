// The stored chunk of an older preset's sub-module, made ready for the hosted plug-in it belongs
// to. The older preset conversion calls it for each sub-module when the product has sub-modules.
#pragma once

#include <string>

namespace Halvorn {

// Who the sub-module is: its plug-in code, name and version, and the name of its preset (empty
// when it has none).
struct SubModuleIdentity {
    std::string pluginId;
    std::string name;
    std::string version;
    std::string presetName = {};
};

// Host chunks and the chunks of the plug-ins in the legacy identity sets pass unchanged. An
// older binary chunk becomes an uncompressed host chunk holding one snapshot of its values and
// stored state, under the sub-module's identity (revision "N/A", format 1); the product's hooks
// are told the preset name ("<standard>" when none) and the values read. Anything else (bytes
// that are neither) passes unchanged: the hosted plug-in is the judge of its own data.
std::string ConvertSubModuleChunk(const std::string& bytes, const SubModuleIdentity& identity);

}  // namespace Halvorn
