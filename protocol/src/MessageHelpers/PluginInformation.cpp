/*
 * Turns a plug-in information file into a result record through a chain of checks.
 * LoadPluginInformationFile reads the bytes and passes them to ReadPluginInformation, which parses
 * the container, checks version and identifier, has DecodePluginInfoData unpack the payload, and
 * parses that in turn. The first failed step ends the chain with ok false, before metadata or
 * dependants have been filled.
 */
#include "PluginInformation.h"

#include <zstd.h>

#include <fstream>
#include <iterator>

#include "Halvorn.File.PluginInfo.pb.h"

namespace Halvorn {

namespace {

PluginInformationResult MakePluginInformationResult(bool ok, const PluginMetadata& metadata,
                                                    const std::vector<PluginDependant>& dependants)
{
    PluginInformationResult result;
    result.ok = ok;
    result.metadata = metadata;
    result.dependants = dependants;
    return result;
}

} // namespace

std::pair<int, std::string> DecodePluginInfoData(const Halvorn::File::PluginInfo::PluginInfoFile& file)
{
    // A copy, because the compressed case overwrites its first bytes and the caller's message is
    // const.
    std::string data = file.data();
    switch (file.data_compression()) {
    case Halvorn::File::PluginInfo::PluginInfoFile::QRD_INTERNAL_COMPRESSION_NONE:
        return {0, std::move(data)};
    case Halvorn::File::PluginInfo::PluginInfoFile::QRD_INTERNAL_COMPRESSION_ZSTANDARD: {
        // The four writes below need at least four bytes.
        if (data.size() < 4)
            return {3, {}};
        // The first four bytes are not significant: they become the frame's magic number.
        data[0] = '\x28';
        data[1] = '\xB5';
        data[2] = '\x2F';
        data[3] = '\xFD';
        const unsigned long long size = ZSTD_getFrameContentSize(data.data(), data.size());
        // The size comes from the frame header, so it is checked before it decides how much memory
        // is allocated. A frame that doesn't state its size is refused too.
        if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR || size > kMaxPluginInfoBytes)
            return {3, {}};
        std::string payload(static_cast<size_t>(size), '\0');
        const size_t done = ZSTD_decompress(payload.data(), payload.size(), data.data(), data.size());
        // A frame that yields fewer bytes than its header announced counts as a failure, so no
        // zero padding reaches the parser.
        if (ZSTD_isError(done) || done != payload.size())
            return {3, {}};
        return {0, std::move(payload)};
    }
    default:
        return {4, std::move(data)};
    }
}

PluginInformationResult ReadPluginInformation(const std::string& bytes)
{
    PluginMetadata metadata;
    std::vector<PluginDependant> dependants;
    Halvorn::File::PluginInfo::PluginInfoFile file;
    Halvorn::File::PluginInfo::PluginInfoPayload payload;
    if (bytes.size() > kMaxPluginInfoBytes || !file.ParseFromString(bytes))
        return MakePluginInformationResult(false, metadata, dependants);
    if (file.version_number().major() != 1)
        return MakePluginInformationResult(false, metadata, dependants);
    if (file.identifier() != kPluginInfoIdentifier)
        return MakePluginInformationResult(false, metadata, dependants);
    auto [code, data] = DecodePluginInfoData(file);
    // Any non-zero code stops here, so the raw data returned with code 4 is never parsed.
    if (code != 0 || !payload.ParseFromString(data))
        return MakePluginInformationResult(false, metadata, dependants);
    metadata = PluginMetadataFromMessage(payload.meta_data());
    dependants.reserve(static_cast<size_t>(payload.dependants_size()));
    for (const auto& d : payload.dependants())
        dependants.push_back({d.plugin_id(), d.deploy_name(), d.installer_name(), d.minimum_version()});
    return MakePluginInformationResult(true, metadata, dependants);
}

PluginInformationResult LoadPluginInformationFile(std::string path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return MakePluginInformationResult(false, PluginMetadata(), {});
    // Read at most one byte past the limit, so an oversized file is seen without reading it all.
    std::string bytes;
    char buffer[65536];
    // The limit is tested between blocks: 4 MiB is 64 full blocks, after which one more is read.
    // If that adds even one byte, ReadPluginInformation refuses the size.
    while (in && bytes.size() <= kMaxPluginInfoBytes) {
        in.read(buffer, sizeof buffer);
        bytes.append(buffer, static_cast<size_t>(in.gcount()));
    }
    // Reaching the end of the file sets eof and fail, which is normal here; only bad signals a
    // real read error. gcount has already accounted for the short last block.
    if (in.bad())
        return MakePluginInformationResult(false, PluginMetadata(), {});
    return ReadPluginInformation(bytes);
}

} // namespace Halvorn
