// The outer frame of the host chunk: a HostChunk message with a fixed identifier, a version, a
// per-save UUID and the serialised internal chunk as payload, zstd-compressed at level 16. The
// plug-in core's SaveHostChunk / LoadHostChunk build on these; readers of stored data call
// ParseHostChunkBytes first and treat anything it refuses as "not a host chunk".
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "Halvorn.Data.Chunk.pb.h"

namespace Halvorn {

// The upper-case hexadecimal text of the chunk's 18-character tag, compared as text.
extern const char* const kHostChunkIdentifier;
constexpr int kHostChunkCompressionLevel = 16;
// The largest payload a chunk may announce in its zstd frame header; larger ones are refused
// before anything is allocated.
constexpr size_t kMaxHostChunkPayloadSize = size_t(64) * 1024 * 1024;

// Result codes of DecompressHostChunkPayload; the number reaches the user in the corrupt-data
// message.
constexpr int kHostChunkPayloadOk = 0;
constexpr int kHostChunkPayloadNotDecompressible = 3;
constexpr int kHostChunkInternalUnreadable = 4;

struct HostChunkPayload {
    int code = kHostChunkPayloadOk;
    std::string bytes;
};

// identifier, version 1.0.0 and uuid set; no payload.
Halvorn::Data::Chunk::HostChunk MakeHostChunkHeader(const std::string& uuid);

// Puts bytes into chunk: compressed at level 16 when compress is set, the bytes are no more than
// kMaxHostChunkPayloadSize and zstd succeeds (data_compression 1), else as they are
// (data_compression 0), so that every chunk written reads back.
void SetHostChunkPayload(Halvorn::Data::Chunk::HostChunk* chunk, const std::string& bytes, bool compress);

// The parsed chunk, or nothing when the bytes do not parse or the identifier is not exactly the
// host-chunk identifier.
std::optional<Halvorn::Data::Chunk::HostChunk> ParseHostChunkBytes(const std::string& bytes);

// The payload as the serialised internal chunk (code 0), or code 3 when it is marked compressed
// and is not one zstd frame with a known size of at most kMaxHostChunkPayloadSize that
// decompresses to exactly that size.
HostChunkPayload DecompressHostChunkPayload(const Halvorn::Data::Chunk::HostChunk& chunk);

} // namespace Halvorn
