// The plug-in information file ("PluginInfo.qrd" in a bundle's Contents/Resources): the build
// identity of the bundle and the installers it depends on, in a container with a format tag, a
// version and an optional zstd-compressed payload. Read only; a bad file of any kind gives a
// result with ok false and nothing else (no message, no exception).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "StateRecords.h"

namespace Halvorn::File::PluginInfo {
class PluginInfoFile;
}

namespace Halvorn {

struct PluginDependant {
    std::string plugin_id, deploy_name, installer_name, minimum_version;
    bool operator==(const PluginDependant& o) const
    {
        return plugin_id == o.plugin_id && deploy_name == o.deploy_name && installer_name == o.installer_name &&
               minimum_version == o.minimum_version;
    }
};

struct PluginInformationResult {
    bool ok = false;
    PluginMetadata metadata;  // the unset record (format -1) unless ok
    std::vector<PluginDependant> dependants;
};

// The format tag every readable file carries.
inline constexpr const char* kPluginInfoIdentifier = "7492836501748293650478126394058271639422";
// Larger files, and payloads that would inflate beyond this, are refused before anything is
// allocated for them.
inline constexpr size_t kMaxPluginInfoBytes = 4u << 20;

PluginInformationResult LoadPluginInformationFile(std::string path);
// The same checks on the file's bytes.
PluginInformationResult ReadPluginInformation(const std::string& bytes);
// Result code 0 with the payload bytes, 3 when a compressed payload does not decompress (or
// would exceed kMaxPluginInfoBytes), 4 for an unknown compression.
std::pair<int, std::string> DecodePluginInfoData(const Halvorn::File::PluginInfo::PluginInfoFile& file);

} // namespace Halvorn
