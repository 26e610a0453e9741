// The host chunk's frame: the bytes a writer produces, and what the frame reader refuses.
#include <gtest/gtest.h>

#include <zstd.h>

#include <string>

#include "HostChunkFormat.h"

using Halvorn::Data::Chunk::HostChunk;

namespace {

const std::string kIdentifier = "50534252204368756E6B7320344C49464521";
const std::string kUuid = "0123abcd-4567-4def-8123-456789abcdef";

// 4000 bytes that repeat every 13: 0, 7, 1, 8, 2 and so on, never above 12. They are the same on
// every run, include zero bytes, and compress well enough to tell a frame from its content.
std::string Payload()
{
    std::string bytes;
    for (int i = 0; i < 4000; ++i)
        bytes += static_cast<char>((i * 7) % 13);
    return bytes;
}

// Starts from the writer's own header, so that only the three given fields can be the cause of a
// refusal. The data goes in as it is, even when the compression field says otherwise.
std::string ChunkBytes(const std::string& identifier, int compression, const std::string& data)
{
    HostChunk chunk = Halvorn::MakeHostChunkHeader(kUuid);
    chunk.set_identifier(identifier);
    chunk.set_data_compression(static_cast<HostChunk::Compression>(compression));
    chunk.set_data(data);
    return chunk.SerializeAsString();
}

// A zstd frame header that announces size bytes of content, followed by one empty last block.
std::string FrameAnnouncing(uint64_t size)
{
    std::string frame = "\x28\xB5\x2F\xFD";
    frame += static_cast<char>(0xE0);  // eight-byte content size, single segment
    // Little-endian: for a terabyte, 1 << 40, the sixth byte is 1 and the other seven are 0.
    for (int i = 0; i < 8; ++i)
        frame += static_cast<char>((size >> (8 * i)) & 0xFF);
    // The length is given because a plain literal would end at its first zero byte.
    frame += std::string("\x01\x00\x00", 3);
    return frame;
}

std::string FrameWithoutContentSize(const std::string& input)
{
    ZSTD_CCtx* context = ZSTD_createCCtx();
    // Without the size in its header a reader learns the length only by decompressing, and the
    // frame is refused for that alone; it is otherwise a good one.
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
    std::string out(ZSTD_compressBound(input.size()), '\0');
    ZSTD_outBuffer output {out.data(), out.size(), 0};
    ZSTD_inBuffer in {input.data(), input.size(), 0};
    // One call is enough to finish the frame, since the output has the full ZSTD_compressBound
    // size.
    ZSTD_compressStream2(context, &output, &in, ZSTD_e_end);
    ZSTD_freeCCtx(context);
    out.resize(output.pos);
    return out;
}

}  // namespace

TEST(HostChunkFrame, WritesIdentifierVersionCompressionPayloadAndUuidInTheirFieldOrder)
{
    HostChunk chunk = Halvorn::MakeHostChunkHeader(kUuid);
    const std::string payload = Payload();
    Halvorn::SetHostChunkPayload(&chunk, payload, true);

    std::string expectedData(ZSTD_compressBound(payload.size()), '\0');
    // The buffer is cut to the length ZSTD_compress returns, so no unused tail enters the
    // comparison.
    expectedData.resize(ZSTD_compress(expectedData.data(), expectedData.size(), payload.data(), payload.size(), 16));
    ASSERT_EQ(chunk.data(), expectedData);  // one level-16 frame of the whole payload
    EXPECT_EQ(ZSTD_getFrameContentSize(chunk.data().data(), chunk.data().size()), payload.size());

    std::string expected;
    // Each tag byte is the field number times eight plus the wire type: 0x0A is field 1 with a
    // length, 0x18 is field 3 as a number, 0x32 is field 6 with a length.
    expected += '\x0A';
    expected += static_cast<char>(36);
    expected += kIdentifier;
    expected += std::string("\x12\x02\x08\x01", 4);  // version 1.0.0
    expected += std::string("\x18\x01", 2);          // zstd; the protobuf format 0 is not written
    expected += '\x2A';
    std::string length;
    // Protobuf's variable-length number: seven bits per byte, lowest first, the top bit set while
    // more follow. A length of 300 becomes 0xAC 0x02.
    for (size_t n = expectedData.size(); ; n >>= 7) {
        length += static_cast<char>((n & 0x7F) | (n >= 0x80 ? 0x80 : 0));
        if (n < 0x80)
            break;
    }
    expected += length + expectedData;
    expected += '\x32';
    expected += static_cast<char>(36);
    expected += kUuid;
    EXPECT_EQ(chunk.SerializeAsString(), expected);
}

TEST(HostChunkFrame, UncompressedPayloadIsStoredAsItIs)
{
    HostChunk chunk = Halvorn::MakeHostChunkHeader(kUuid);
    Halvorn::SetHostChunkPayload(&chunk, "plain", false);
    EXPECT_EQ(chunk.data_compression(), HostChunk::HOST_CHUNK_INTERNAL_COMPRESSION_NONE);
    EXPECT_EQ(chunk.data(), "plain");
    const Halvorn::HostChunkPayload payload = Halvorn::DecompressHostChunkPayload(chunk);
    EXPECT_EQ(payload.code, 0);
    EXPECT_EQ(payload.bytes, "plain");
}

TEST(HostChunkFrame, RecognisesOnlyTheExactIdentifier)
{
    std::string lower = kIdentifier;
    // The last of the 36 characters, so a comparison that stops early would miss it.
    lower[35] = 'f';
    struct Case {
        const char* what;
        std::string bytes;
        bool isHostChunk;
    };
    // The 0x7F row announces 127 bytes where 36 follow. In the last row field 1 comes as a number,
    // which protobuf keeps as an unknown field, so the identifier stays empty.
    const Case cases[] = {
        {"exact identifier", ChunkBytes(kIdentifier, 0, ""), true},
        {"one lower-case character", ChunkBytes(lower, 0, ""), false},
        {"a 37th character", ChunkBytes(kIdentifier + "0", 0, ""), false},
        {"identifier cut short", ChunkBytes(kIdentifier.substr(0, 35), 0, ""), false},
        {"no identifier", ChunkBytes("", 0, ""), false},
        {"empty bytes", "", false},
        {"text", "not a chunk at all", false},
        {"chunk cut in the middle", ChunkBytes(kIdentifier, 0, "payload").substr(0, 20), false},
        {"length running past the end", std::string("\x0A\x7F", 2) + kIdentifier, false},
        {"wrong wire type for the identifier", std::string("\x08\x01", 2), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Halvorn::ParseHostChunkBytes(c.bytes).has_value(), c.isHostChunk) << c.what;
}

TEST(HostChunkFrame, RefusesPayloadsThatAreNotOneBoundedZstdFrame)
{
    const std::string payload = Payload();
    std::string frame(ZSTD_compressBound(payload.size()), '\0');
    frame.resize(ZSTD_compress(frame.data(), frame.size(), payload.data(), payload.size(), 16));
    std::string corrupted = frame;
    corrupted[0] ^= 0x5A;  // the frame's magic number
    struct Case {
        const char* what;
        std::string data;
        int code;
    };
    // The announced size is checked against the cap and also against what comes out: 100 is well
    // within the cap, but the frame's one block is empty. All nine refusals give the same code 3.
    const Case cases[] = {
        {"a good frame", frame, 0},
        {"not a frame", "plain bytes", 3},
        {"empty data", "", 3},
        {"frame cut in half", frame.substr(0, frame.size() / 2), 3},
        {"frame with a broken magic number", corrupted, 3},
        {"frame without its content size", FrameWithoutContentSize(payload), 3},
        {"frame announcing a terabyte", FrameAnnouncing(uint64_t(1) << 40), 3},
        {"frame announcing just over the cap", FrameAnnouncing(Halvorn::kMaxHostChunkPayloadSize + 1), 3},
        {"frame announcing more than it holds", FrameAnnouncing(100), 3},
        {"good frame with trailing bytes", frame + "xx", 3},
    };
    for (const Case& c : cases) {
        HostChunk chunk = Halvorn::MakeHostChunkHeader(kUuid);
        chunk.set_data_compression(HostChunk::HOST_CHUNK_INTERNAL_COMPRESSION_ZSTANDARD);
        chunk.set_data(c.data);
        const Halvorn::HostChunkPayload result = Halvorn::DecompressHostChunkPayload(chunk);
        EXPECT_EQ(result.code, c.code) << c.what;
        if (c.code == 0) {
            EXPECT_EQ(result.bytes, payload) << c.what;
        }
    }
}

// What is written reads back: a payload above the size a reader decompresses is stored as it is
// rather than compressed into a frame that its own reader would call corrupt.
TEST(HostChunkFrame, APayloadAboveTheReadersLimitIsStoredUncompressedAndReadsBack)
{
    // Zeros would compress to very little, so it is the size before compression that decides here,
    // even though compression is asked for.
    const std::string large(Halvorn::kMaxHostChunkPayloadSize + 1, '\0');
    auto chunk = Halvorn::MakeHostChunkHeader("0123abcd-4567-4def-8123-456789abcdef");
    Halvorn::SetHostChunkPayload(&chunk, large, true);
    EXPECT_EQ(chunk.data_compression(), Halvorn::Data::Chunk::HostChunk::HOST_CHUNK_INTERNAL_COMPRESSION_NONE);
    const Halvorn::HostChunkPayload payload = Halvorn::DecompressHostChunkPayload(chunk);
    EXPECT_EQ(payload.code, Halvorn::kHostChunkPayloadOk);
    EXPECT_EQ(payload.bytes.size(), large.size());

    // Up to the limit it is still compressed.
    Halvorn::SetHostChunkPayload(&chunk, std::string(4096, '\0'), true);
    // The same chunk is filled again, so the setter has to write the flag back from none to zstd.
    EXPECT_EQ(chunk.data_compression(),
              Halvorn::Data::Chunk::HostChunk::HOST_CHUNK_INTERNAL_COMPRESSION_ZSTANDARD);
}
