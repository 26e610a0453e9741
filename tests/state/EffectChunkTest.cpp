// The effect's chunk calls as a host makes them, on the test product: the bytes getChunk hands
// out, their restore in a fresh instance, and chunks setChunk refuses.
#include <gtest/gtest.h>

#include <string>

#include "Halvorn.Data.Chunk.pb.h"
#include "HostChunkFormat.h"
#include "VstHost.h"

namespace {

// Loads the product library afresh for each test. Host instances are locals of the test bodies and
// refer to the library, so they are destroyed before the fixture releases it.
class EffectChunkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        library = vsthost::PluginLibrary::Load(HALVORN_TEST_PRODUCT, &error);
        ASSERT_TRUE(library) << error;
    }
    // Uses EXPECT because the ASSERT macros return without a value and so do not compile in a
    // function that returns one.
    std::unique_ptr<vsthost::HostInstance> NewInstance()
    {
        auto host = std::make_unique<vsthost::HostInstance>(*library, vsthost::HostInstance::Options {});
        EXPECT_TRUE(host->Valid());
        host->Start(48000.0f, 256);
        return host;
    }
    // Asks for the single program with index 1 or the whole bank with index 0. The pointer
    // received belongs to the plug-in and its content is replaced by the next request, so the
    // bytes are copied at once. A null pointer or a size of zero or less gives an empty string.
    static std::string GetChunk(vsthost::HostInstance& host, bool program = false)
    {
        void* data = nullptr;
        const intptr_t size = host.Dispatch(vst2::effGetChunk, program ? 1 : 0, 0, &data);
        return data && size > 0 ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : std::string();
    }
    // Takes the bytes by value because the dispatcher wants a writable pointer. The return value
    // is the plug-in's own answer, 1 or 0.
    static intptr_t SetChunk(vsthost::HostInstance& host, std::string bytes, bool program = false)
    {
        return host.Dispatch(vst2::effSetChunk, program ? 1 : 0, static_cast<intptr_t>(bytes.size()), bytes.data());
    }
    std::unique_ptr<vsthost::PluginLibrary> library;
};

}  // namespace

TEST_F(EffectChunkTest, AFreshInstanceRestoresTheStateFromTheChunk)
{
    auto first = NewInstance();
    first->SetParameter(0, 0.1f);
    first->SetParameter(2, 0.3f);
    // Expected values are read back from the plug-in instead of repeating 0.1 and 0.3. Parameter 1
    // is left alone to cover an untouched value.
    const float values[] = {first->GetParameter(0), first->GetParameter(1), first->GetParameter(2)};
    for (bool program : {false, true}) {
        const std::string chunk = GetChunk(*first, program);
        ASSERT_FALSE(chunk.empty());
        // A new instance per pass keeps the bank restore from supplying the values that the
        // program restore has to bring.
        auto second = NewInstance();
        EXPECT_EQ(SetChunk(*second, chunk, program), 1);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(second->GetParameter(i), values[i]) << i;
        EXPECT_NE(GetChunk(*second), chunk);  // a new UUID for every save
    }
}

// 8-4-4-4-12 lower-case hexadecimal digits.
static bool IsLowerCaseUuidText(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The four dash positions accept just '-', and the other 32 accept digits and a to f, so
        // upper-case text fails.
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

TEST_F(EffectChunkTest, TheChunkIsAHostChunkNamingThisProduct)
{
    auto host = NewInstance();
    const std::string bytes = GetChunk(*host);
    Halvorn::Data::Chunk::HostChunk chunk;
    ASSERT_TRUE(chunk.ParseFromString(bytes));
    EXPECT_EQ(chunk.identifier(), "50534252204368756E6B7320344C49464521");
    EXPECT_EQ(chunk.chunk_version_number().major(), 1);
    EXPECT_EQ(chunk.chunk_version_number().minor(), 0);
    EXPECT_EQ(chunk.data_compression(), Halvorn::Data::Chunk::HostChunk::HOST_CHUNK_INTERNAL_COMPRESSION_ZSTANDARD);
    EXPECT_TRUE(IsLowerCaseUuidText(chunk.uuid())) << chunk.uuid();
    // The chunk has two layers: the outer message carries a compressed payload, which has to be
    // unpacked with code 0 before its bytes can be parsed as an InternalChunk.
    const Halvorn::HostChunkPayload payload = Halvorn::DecompressHostChunkPayload(chunk);
    ASSERT_EQ(payload.code, 0);
    Halvorn::Data::Chunk::InternalChunk internal;
    ASSERT_TRUE(internal.ParseFromString(payload.bytes));
    EXPECT_EQ(internal.plugin_metadata().id(), "test");
    EXPECT_EQ(internal.plugin_metadata().name(), "Halvorn Test Product");
    EXPECT_EQ(internal.plugin_metadata().version(), "2.6.10");
    EXPECT_EQ(internal.plugin_metadata().format(), 0);
    EXPECT_EQ(internal.states_size(), 1);
    EXPECT_EQ(internal.visited_size(), 1);
    EXPECT_EQ(internal.states(0).process_state().process_details().num_params(), 3);
    EXPECT_TRUE(internal.has_plugin_settings());
    EXPECT_TRUE(internal.has_locked_state());
    EXPECT_TRUE(internal.has_midi());
    EXPECT_TRUE(internal.has_hybrid_platform_extensions());
}

TEST_F(EffectChunkTest, TwoRequestsShareOneBufferThatTheSecondReplaces)
{
    auto host = NewInstance();
    void* a = nullptr;
    void* b = nullptr;
    const intptr_t first = host->Dispatch(vst2::effGetChunk, 0, 0, &a);
    // The UUID is the last field of a HostChunk and 36 characters long, so it is the tail of the
    // buffer. It is copied before the second request, after which the first pointer must not be
    // read.
    const std::string firstUuid(static_cast<const char*>(a) + first - 36, 36);
    const intptr_t second = host->Dispatch(vst2::effGetChunk, 0, 0, &b);
    ASSERT_NE(b, nullptr);
    // The state did not change between the requests and a UUID has a fixed length, so the sizes
    // agree although the bytes differ.
    EXPECT_EQ(first, second);
    // The second chunk's bytes (with their own UUID) are what the host now reads.
    EXPECT_NE(std::string(static_cast<const char*>(b) + second - 36, 36), firstUuid);
    EXPECT_EQ(host->Dispatch(vst2::effGetChunk, 0, 0, nullptr), 0);
}

TEST_F(EffectChunkTest, MalformedChunksAreRefusedOrIgnoredWithoutAChange)
{
    auto source = NewInstance();
    source->SetParameter(0, 0.9f);
    const std::string good = GetChunk(*source);
    Halvorn::Data::Chunk::HostChunk corrupt;
    corrupt.ParseFromString(good);
    std::string data = corrupt.data();
    // A zstd frame starts with the byte 28, and 28 xor 41 gives 69. The outer message still
    // parses, so the failure comes at decompression.
    data[0] ^= 0x41;  // no longer a zstd frame
    corrupt.set_data(data);
    Halvorn::Data::Chunk::HostChunk tooNew;
    tooNew.ParseFromString(good);
    tooNew.mutable_chunk_version_number()->set_major(2);

    // The answer is 0 when the bytes are not a usable HostChunk message and 1 when the message
    // parses but its content is ignored. The parameter must keep its value in both cases.
    struct Case {
        const char* what;
        std::string bytes;
        intptr_t answer;
    };
    const Case cases[] = {
        {"random bytes", "\x01\x02\x03\x04garbage", 0},
        {"empty", "", 0},
        {"first half of a chunk", good.substr(0, good.size() / 2), 0},
        {"corrupted payload", corrupt.SerializeAsString(), 1},
        {"a newer major version", tooNew.SerializeAsString(), 1},
    };
    for (const Case& c : cases) {
        // Each row gets its own target, so a change caused by one malformed chunk cannot affect
        // the next row.
        auto target = NewInstance();
        target->SetParameter(0, 0.2f);
        const float before = target->GetParameter(0);
        EXPECT_EQ(SetChunk(*target, c.bytes), c.answer) << c.what;
        EXPECT_FLOAT_EQ(target->GetParameter(0), before) << c.what;
    }
    auto target = NewInstance();
    // The pointer and the size are tested separately: first a null pointer with a plausible size,
    // then a valid pointer with a negative size.
    EXPECT_EQ(target->Dispatch(vst2::effSetChunk, 0, 10, nullptr), 0);
    std::string bytes = good;
    EXPECT_EQ(target->Dispatch(vst2::effSetChunk, 0, -1, bytes.data()), 0);
}
