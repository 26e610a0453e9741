/*
 * Builds and reads the outer message that wraps a serialised internal chunk. A writer takes the
 * header from MakeHostChunkHeader and then adds the payload with SetHostChunkPayload, which
 * records in the message whether the bytes were compressed. A reader goes the other way:
 * ParseHostChunkBytes checks the identifier, and DecompressHostChunkPayload follows the recorded
 * compression to get the bytes back. Both directions share one size limit.
 */
#include "HostChunkFormat.h"

#include <zstd.h>

#include "MessageRules.h"
#include "VersionRule.h"

namespace Halvorn {

const char* const kHostChunkIdentifier = "50534252204368756E6B7320344C49464521";

Halvorn::Data::Chunk::HostChunk MakeHostChunkHeader(const std::string& uuid)
{
    Halvorn::Data::Chunk::HostChunk chunk;
    chunk.set_identifier(kHostChunkIdentifier);
    Halvorn::Data::General::SetCurrentContainerVersion(chunk.mutable_chunk_version_number());
    chunk.set_uuid(uuid);
    return chunk;
}

void SetHostChunkPayload(Halvorn::Data::Chunk::HostChunk* chunk, const std::string& bytes, bool compress)
{
    bool compressed = false;
    // A compressed payload larger than a reader accepts would come back as corrupt data; stored
    // as it is, it reads back whole (its size is already in the reader's hands).
    if (compress && bytes.size() <= kMaxHostChunkPayloadSize) {
        // compressBound is the worst-case output size, so the compression cannot fail for lack of
        // room; the surplus is cut off below.
        std::string buffer(ZSTD_compressBound(bytes.size()), '\0');
        const size_t written =
            ZSTD_compress(buffer.data(), buffer.size(), bytes.data(), bytes.size(), kHostChunkCompressionLevel);
        if (!ZSTD_isError(written)) {
            buffer.resize(written);
            buffer.shrink_to_fit();
            chunk->set_data(std::move(buffer));
            compressed = true;
        }
    }
    if (!compressed)
        chunk->set_data(bytes);
    chunk->set_data_compression(compressed ? Halvorn::Data::Chunk::HostChunk::HOST_CHUNK_INTERNAL_COMPRESSION_ZSTANDARD
                                           : Halvorn::Data::Chunk::HostChunk::HOST_CHUNK_INTERNAL_COMPRESSION_NONE);
    chunk->set_data_format(Halvorn::Data::Chunk::HostChunk::HOST_CHUNK_INTERNAL_FORMAT_PROTOBUF);
}

std::optional<Halvorn::Data::Chunk::HostChunk> ParseHostChunkBytes(const std::string& bytes)
{
    Halvorn::Data::Chunk::HostChunk chunk;
    if (!chunk.ParseFromString(bytes))
        return std::nullopt;
    if (chunk.identifier() != kHostChunkIdentifier)
        return std::nullopt;
    return chunk;
}

HostChunkPayload DecompressHostChunkPayload(const Halvorn::Data::Chunk::HostChunk& chunk)
{
    HostChunkPayload result;
    // Any compression value other than zstandard takes this path, and the bytes go back untouched
    // with the default code, ok.
    if (chunk.data_compression() != Halvorn::Data::Chunk::HostChunk::HOST_CHUNK_INTERNAL_COMPRESSION_ZSTANDARD) {
        result.bytes = chunk.data();
        return result;
    }
    // Set ahead of the checks so that each early return below carries the failure code with empty
    // bytes.
    result.code = kHostChunkPayloadNotDecompressible;
    const std::string& data = chunk.data();
    const unsigned long long size = ZSTD_getFrameContentSize(data.data(), data.size());
    // The size comes from the data itself, so it is checked before it decides the allocation
    // below.
    if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR || size > kMaxHostChunkPayloadSize)
        return result;
    std::string buffer(static_cast<size_t>(size), '\0');
    const size_t read = ZSTD_decompress(buffer.data(), buffer.size(), data.data(), data.size());
    // A frame that decodes to fewer bytes than its header announced is refused too, not returned
    // with zero padding.
    if (ZSTD_isError(read) || read != buffer.size())
        return result;
    result.code = kHostChunkPayloadOk;
    result.bytes = std::move(buffer);
    return result;
}

} // namespace Halvorn
