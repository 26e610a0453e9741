/*
 * Turns the model's state into the bytes a host stores, and turns such bytes back into state.
 * Saving captures the internal chunk, puts it as payload into a header with a new UUID and
 * serializes the message. Loading runs the reverse path as a row of checks, each of which can end
 * it, and only the last step applies the record. ParseHostChunk shares the unpacking but leaves
 * the model as it is.
 */
#include "HalvornHostChunk.h"

#include "CHalvornModelWithEngine.h"
#include "CHalvornOS.h"
#include "HalvornProductHooks.h"
#include "HalvornStateCapture.h"
#include "HostChunkFormat.h"
#include "MessageRules.h"
#include "MessageText.h"
#include "VersionRule.h"

namespace Halvorn {

namespace {

void ShowCorruptData(int error)
{
    ShowCorruptStateData(error);
}

} // namespace

Halvorn::Data::Chunk::HostChunk MakeHostChunkHeader()
{
    CHalvornOS os;
    // The qualified call passes a UUID and so picks the overload with one parameter, not this
    // function again.
    return Halvorn::MakeHostChunkHeader(os->CreateUUIDString());
}

std::string SaveHostChunk(const CHalvornModelWithEngine& model)
{
    Halvorn::Data::Chunk::HostChunk chunk = MakeHostChunkHeader();
    const bool compress = Halvorn::Product::CompressHostChunk(model.GetFormatSettings().iFormatCode);
    std::string data;
    if (!Halvorn::Product::OmitInternalChunk())
        data = SerializeInternalChunk(PopulateInternalChunk(model));
    SetHostChunkPayload(&chunk, data, compress);
    // Must come before serializing, since protobuf string fields have to hold valid UTF-8.
    Halvorn::Protocol::CleanUtf8Strings(&chunk);
    return chunk.SerializeAsString();
}

bool LoadHostChunk(const std::string& bytes, CHalvornModelWithEngine& model)
{
    // Runs before the bytes are examined, so the histories are gone even when the load is then
    // refused.
    model.ResetStateUndoHistories();
    const std::optional<Halvorn::Data::Chunk::HostChunk> chunk = ParseHostChunkBytes(bytes);
    if (!chunk)
        return false;
    using Halvorn::Data::General::VersionVerdict;
    // Judged before the payload is unpacked, so a refused version is not decompressed or parsed.
    switch (Halvorn::Data::General::JudgeContainerVersion(chunk->chunk_version_number())) {
    case VersionVerdict::WarnAndRefuse:
        ShowIncompatibleVersionWarning("project");
        // The answer says only that the bytes were a host chunk, so a refusal also returns true.
        return true;
    case VersionVerdict::WarnAndRead:
        ShowIncompatibleVersionWarning("project");
        break;
    case VersionVerdict::Read:
        break;
    }
    const HostChunkPayload payload = DecompressHostChunkPayload(*chunk);
    if (payload.code != kHostChunkPayloadOk) {
        ShowCorruptData(payload.code);
        return true;
    }
    const PluginMetadata thisBuild = ThisPluginMetadata();
    const InternalChunk record = InternalChunkFromBytes(payload.bytes, model.GetExtendedFeaturesSupport(), thisBuild);
    // Indices that do not fit the model are corrupt data, refused before anything is applied.
    if (!record.parsed || !InternalChunkFitsModel(record, model)) {
        ShowCorruptData(kHostChunkInternalUnreadable);
        return true;
    }
    // The product can be compared only now, because its id is inside the unpacked record.
    if (record.plugin_metadata->id != thisBuild.id) {
        ShowStateMessage("WARNING: Cannot parse this data since it was saved using " + record.plugin_metadata->name +
                         ". Please verify that everything is installed correctly. If the problem persists, please "
                         "contact " +
                         kSupportContact + ".");
        return true;
    }
    // Apart from the emptied undo histories, this is the first step that changes the model.
    ApplyInternalChunk(record, model);
    return true;
}

std::optional<InternalChunk> ParseHostChunk(const std::string& bytes, const CHalvornModelWithEngine& model)
{
    const std::optional<Halvorn::Data::Chunk::HostChunk> chunk = ParseHostChunkBytes(bytes);
    if (!chunk)
        return std::nullopt;
    const HostChunkPayload payload = DecompressHostChunkPayload(*chunk);
    if (payload.code != kHostChunkPayloadOk) {
        ShowCorruptData(payload.code);
        return std::nullopt;
    }
    // The record is handed back without a look at its parsed flag or its fit to the model;
    // LoadHostChunk tests both before it applies one, and a caller of this function has to do so
    // itself.
    return InternalChunkFromBytes(payload.bytes, model.GetExtendedFeaturesSupport(), ThisPluginMetadata());
}

} // namespace Halvorn
