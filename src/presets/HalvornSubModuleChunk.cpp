/*
 * Turns an old binary chunk into a host chunk by nesting: values and stored state fill a process
 * state, which goes into a snapshot, which joins the plug-in metadata in an internal chunk
 * serialized as the host chunk's payload. Both early exits hand back the input bytes and come
 * before the product hooks, so the hooks hear only of chunks that are really converted.
 */
#include "HalvornSubModuleChunk.h"

#include <climits>

#include "CHalvornOS.h"
#include "HalvornLegacyIdentities.h"
#include "HalvornProductHooks.h"
#include "HostChunkFormat.h"
#include "LegacyChunkReader.h"
#include "OtherProductChunks.h"
#include "StateRecords.h"

namespace Halvorn {

namespace {

constexpr const char* kLegacyVersion = "2.6.10";
constexpr const char* kNoRevision = "N/A";
constexpr int32_t kSubModuleFormat = 1;

}  // namespace

std::string ConvertSubModuleChunk(const std::string& bytes, const SubModuleIdentity& identity)
{
    if (ParseHostChunkBytes(bytes) || IsKnownLegacySubModuleIdentity(identity.pluginId))
        return bytes;
    CHalvornLegacyChunkReader reader(identity.name, kLegacyVersion);
    // The size test must come first: the reader takes a 32-bit length, and a larger size would be
    // narrowed by the cast.
    if (bytes.size() > static_cast<size_t>(INT32_MAX) ||
        !reader.Parse(bytes.data(), static_cast<int32_t>(bytes.size()), LegacyChunkFormat {}))
        return bytes;
    const LegacyChunkRecord& record = reader.Record();
    Product::OnChunkSubpluginPreset(identity.presetName.empty() ? std::string("<standard>") : identity.presetName);
    Product::OnChunkSubpluginParameters(record.vfValues);

    const bool impulseLoader = identity.pluginId == kImpulseLoaderPluginId;
    std::vector<float> values = record.vfValues;
    // Forces the loader's list to its fixed count: missing values become 0, surplus ones are
    // dropped. The hook above has already seen the list as read.
    if (impulseLoader)
        values.resize(kImpulseLoaderParameterCount, 0.0f);
    ProcessDetails details;
    details.num_params = static_cast<int32_t>(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        details.parameters.push_back({static_cast<int32_t>(i), values[i], {}});
    details.stored_state = record.vStoredState;
    details.translated_from_old_format = true;
    Snapshot snapshot;
    snapshot.preset_uuid = record.strCurrentPresetUuid;
    snapshot.process_state = std::make_unique<ProcessState>();
    snapshot.process_state->details = std::move(details);
    if (impulseLoader) {
        // The loader's impulse responses travel as its own state.
        std::vector<Halvorn::Data::OrvaneChunk::OlderImpulseResponseEntry> entries;
        // Each entry keeps the count it was stored with (-1 stays -1, with no samples).
        for (size_t i = 0; i < record.vvfImpulseResponses.size(); ++i) {
            const std::vector<float>& response = record.vvfImpulseResponses[i];
            // The size list may be shorter than the responses: with three responses and two sizes,
            // the third takes its own length.
            const int32_t count = i < record.viImpulseResponseSizes.size() ? record.viImpulseResponseSizes[i]
                                                                          : static_cast<int32_t>(response.size());
            entries.push_back({count, response});
        }
        google::protobuf::Any payload;
        // If packing fails, the chunk is still built, just without the impulse responses.
        if (Halvorn::Data::OrvaneChunk::PackOrvaneChunk(record.vstrImpulseResponseNames, entries, &payload))
            snapshot.process_state->project_specific = std::move(payload);
    }

    InternalChunk chunk;
    chunk.snapshots.push_back(std::move(snapshot));
    chunk.visited = {true};
    PluginMetadata metadata;
    // Only the id is replaced for the renamed module; its name and version stay as given.
    metadata.id = identity.pluginId == kRenamedModulePluginId ? std::string(kRenamedModuleNewPluginId) : identity.pluginId;
    metadata.name = identity.name;
    metadata.version = identity.version;
    metadata.revision = kNoRevision;
    metadata.format = kSubModuleFormat;
    chunk.plugin_metadata = metadata;

    CHalvornOS os;
    Halvorn::Data::Chunk::HostChunk host = MakeHostChunkHeader(os->CreateUUIDString());
    SetHostChunkPayload(&host, SerializeInternalChunk(chunk), false);
    return host.SerializeAsString();
}

}  // namespace Halvorn
