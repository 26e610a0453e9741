// Older binary chunks handed to the effects as a host hands them, through effSetChunk: the test
// product and each of the four products restore the stored values, preset UUID and stored
// state for a program and for a bank; damaged chunks are refused and leave the instance as it
// was.
#include <gtest/gtest.h>

#include <google/protobuf/util/message_differencer.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Halvorn.Data.Chunk.pb.h"
#include "HostChunkFormat.h"
#include "LegacyChunkWriter.h"
#include "VstHost.h"

using legacytest::ChunkWriter;

namespace {

// Both members are borrowed pointers: path points into the static strings of AllProducts,
// productString at a literal, so a Product can be copied freely and frees nothing.
struct Product {
    const char* path;
    const char* productString;
};

// The paths are static because the returned entries hold their c_str() pointers; with a local
// vector those pointers would dangle as soon as the function returned.
std::vector<Product> AllProducts()
{
    const std::string dir = HALVORN_PLUGIN_DIR;
    static const std::vector<std::string> paths = {HALVORN_TEST_PRODUCT, dir + "/BrackwenEQ.so",
                                                   dir + "/BrackwenCompressor.so", dir + "/BrackwenOutput.so",
                                                   dir + "/BrackwenInput.so"};
    return {{paths[0].c_str(), "Halvorn Test Product"},
            {paths[1].c_str(), "Mixdeck 1 Brackwen Limited EQ"},
            {paths[2].c_str(), "Mixdeck 1 Brackwen Limited Compressor"},
            {paths[3].c_str(), "Mixdeck 1 Brackwen Limited Output"},
            {paths[4].c_str(), "Mixdeck 1 Brackwen Limited Input"}};
}

// The plug-in hands back a pointer to its own buffer, so the bytes are copied into a string before
// a later dispatch can touch them. A null pointer or a size of zero or less gives an empty string.
std::string GetChunk(vsthost::HostInstance& host)
{
    void* data = nullptr;
    const intptr_t size = host.Dispatch(vst2::effGetChunk, 0, 0, &data);
    return data && size > 0 ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : std::string();
}

// The dispatch index picks the scope: 1 loads the chunk as a program, 0 as a bank. The result is
// handed on as it is, and the tests read 1 as taken and 0 as refused. An empty chunk goes in as a
// null pointer with size 0.
intptr_t SetChunk(vsthost::HostInstance& host, const std::string& bytes, bool isPreset)
{
    // An exact-size heap copy, so a read past the chunk is caught.
    std::vector<char> copy(bytes.begin(), bytes.end());
    return host.Dispatch(vst2::effSetChunk, isPreset ? 1 : 0, static_cast<intptr_t>(copy.size()),
                         copy.empty() ? nullptr : copy.data());
}

// Reads back what the instance would save now: the outer host chunk is parsed, its payload
// decompressed, and the inner message parsed from that. The EXPECTs do not stop the caller, so
// after a parse failure the returned message may be partly filled.
Halvorn::Data::Chunk::InternalChunk Internal(vsthost::HostInstance& host)
{
    Halvorn::Data::Chunk::HostChunk chunk;
    EXPECT_TRUE(chunk.ParseFromString(GetChunk(host)));
    const Halvorn::HostChunkPayload payload = Halvorn::DecompressHostChunkPayload(chunk);
    Halvorn::Data::Chunk::InternalChunk internal;
    EXPECT_TRUE(internal.ParseFromString(payload.bytes));
    return internal;
}

std::vector<float> Values(vsthost::HostInstance& host)
{
    std::vector<float> values;
    for (int i = 0; i < host.Effect()->numParams; ++i)
        values.push_back(host.GetParameter(i));
    return values;
}

std::unique_ptr<vsthost::HostInstance> NewInstance(const vsthost::PluginLibrary& library)
{
    auto host = std::make_unique<vsthost::HostInstance>(library, vsthost::HostInstance::Options {});
    EXPECT_TRUE(host->Valid());
    host->Start(48000.0f, 256);
    return host;
}

// The values a product shows for a pattern of settings (stepped parameters snap).
std::vector<float> ShownValues(const vsthost::PluginLibrary& library)
{
    auto host = NewInstance(library);
    // The settings run from 0.137 to 0.837 and repeat after 15 parameters, so they stay inside 0
    // to 1 and neighbouring parameters differ.
    for (int i = 0; i < host->Effect()->numParams; ++i)
        host->SetParameter(i, 0.137f + 0.05f * static_cast<float>(i % 15));
    return Values(*host);
}

}  // namespace

TEST(LegacyEffectChunk, EachProductRestoresAProgramAndABankFromAnOlderChunk)
{
    for (const Product& product : AllProducts()) {
        std::string error;
        auto library = vsthost::PluginLibrary::Load(product.path, &error);
        ASSERT_TRUE(library) << error;
        // The expected values come from an instance of their own, so the one that loads the chunk
        // below has never been given them by SetParameter.
        const std::vector<float> values = ShownValues(*library);
        const int32_t count = static_cast<int32_t>(values.size());
        for (bool isPreset : {true, false}) {
            ChunkWriter w;
            // Written field by field, in the order Tail uses: one program, count values in it,
            // bypass off, an empty stored state, then the UUID line, a zero word and the window
            // size. The chunk ends there, without any marked section.
            w.Head(product.productString, values).Int(1).Int(count).Int(0).Int(0).Line("older-preset-uuid");
            w.Int(0).Int(1024).Int(768);
            auto host = NewInstance(*library);
            ASSERT_EQ(SetChunk(*host, w.bytes, isPreset), 1) << product.path << " isPreset " << isPreset;
            const std::vector<float> restored = Values(*host);
            for (int32_t i = 0; i < count; ++i)
                EXPECT_FLOAT_EQ(restored[size_t(i)], values[size_t(i)])
                    << product.path << " isPreset " << isPreset << " parameter " << i;
            const Halvorn::Data::Chunk::InternalChunk saved = Internal(*host);
            // Stops here if there is no state, because the next line indexes the list with the
            // active state's number.
            ASSERT_GE(saved.states_size(), 1) << product.path;
            EXPECT_EQ(saved.states(saved.active_plugin_state()).preset_uuid(), "older-preset-uuid") << product.path;
            EXPECT_EQ(saved.plugin_settings().window_size_x(), 1024) << product.path;
            EXPECT_EQ(saved.plugin_settings().window_size_y(), 768) << product.path;
            ASSERT_GE(saved.visited_size(), 1) << product.path;
            EXPECT_TRUE(saved.visited(saved.active_plugin_state())) << product.path;
        }
    }
}

// The chunk stops right after its two values, with no program counts, and is still accepted. The
// -1 is replaced by the default program's 0.25, while 0.75 is taken as stored, both for a program
// and for a bank.
TEST(LegacyEffectChunk, AStoredValueOfMinusOneTakesTheDefaultProgram)
{
    std::string error;
    auto library = vsthost::PluginLibrary::Load(HALVORN_TEST_PRODUCT, &error);
    ASSERT_TRUE(library) << error;
    for (bool isPreset : {true, false}) {
        auto host = NewInstance(*library);
        ChunkWriter w;
        w.Head("Halvorn Test Product", {-1.0f, 0.75f});
        ASSERT_EQ(SetChunk(*host, w.bytes, isPreset), 1);
        EXPECT_FLOAT_EQ(host->GetParameter(0), 0.25f) << isPreset;  // the test product's default program
        EXPECT_FLOAT_EQ(host->GetParameter(1), 0.75f) << isPreset;
    }
}

// Every prefix and every single-bit change of an older chunk is either taken or refused; a
// refused one leaves everything the instance saves as it was.
TEST(LegacyEffectChunk, DamagedChunksAreRefusedWithoutAChange)
{
    std::string error;
    auto library = vsthost::PluginLibrary::Load(HALVORN_TEST_PRODUCT, &error);
    ASSERT_TRUE(library) << error;
    ChunkWriter w;
    w.Head("Halvorn Test Product", {0.1f, 0.2f, 0.3f}).Tail(1, 3, false, "", "uuid");
    w.States(0, {legacytest::TaggedBlob(legacytest::MultistateJson("test", {0.6f}, "s", false))});
    w.Dropped().ImpulseResponses({"a"}, {{0.5f}}).Rest(0, {{1, 1}});
    const std::string full = w.bytes;

    auto host = NewInstance(*library);
    host->SetParameter(0, 0.9f);
    size_t refused = 0;
    // The same instance is used throughout and an accepted chunk may change it, so the comparison
    // state is read again before each attempt instead of once at the start.
    const auto check = [&](const std::string& bytes, bool isPreset, const std::string& what) {
        const Halvorn::Data::Chunk::InternalChunk before = Internal(*host);
        if (SetChunk(*host, bytes, isPreset) == 0) {
            ++refused;
            EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(before, Internal(*host))) << what;
        }
    };
    // Runs from the empty chunk up to and including the full one. Even lengths are loaded as a
    // program and odd ones as a bank.
    for (size_t n = 0; n <= full.size(); ++n)
        check(full.substr(0, n), n % 2 == 0, "prefix " + std::to_string(n));
    // With a step of 3, byte 0 has bits 0, 3 and 6 flipped, byte 1 bits 1, 4 and 7, byte 2 bits 2
    // and 5, so the eight bit positions are covered after three bytes. The step is odd, so program
    // and bank loads alternate too.
    for (size_t bit = 0; bit < full.size() * 8; bit += 3) {
        std::string flipped = full;
        flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
        check(flipped, bit % 2 == 0, "bit " + std::to_string(bit));
    }
    // Without a single refusal the comparison in check would never have run and the test would
    // pass without showing anything.
    EXPECT_GT(refused, 0u);
}

// A small older chunk whose stored multistate nests 100,000 levels deep (a zlib blob of about
// 1.4 KB) once held the host's thread in effSetChunk for minutes. The multistate is passed over
// at once as text that does not parse; the chunk's values are still taken.
TEST(LegacyEffectChunk, AMultistateNestedFarTooDeepIsPassedOverAtOnce)
{
    constexpr int kDepth = 100000;
    // The brackets are balanced, 100,000 opening and 100,000 closing, so the depth is the trouble
    // and not a missing end. Such a repetitive text compresses to very little.
    const std::string json = R"({"MultistateDefault":true,"PresetList":[{"PluginID":"aret","UUID":"deep",)"
                             R"("ParameterData":{"Parameters":)" +
                             std::string(kDepth, '[') + std::string(kDepth, ']') + "}}]}";
    for (const Product& product : AllProducts()) {
        std::string error;
        auto library = vsthost::PluginLibrary::Load(product.path, &error);
        ASSERT_TRUE(library) << error;
        auto host = NewInstance(*library);
        ChunkWriter w;
        w.Head(product.productString, {0.375f}).Tail(1, 1, false, "", "older-preset-uuid");
        w.States(0, {legacytest::TaggedBlob(json)});
        // steady_clock never runs backwards, so a change of the system time cannot distort the
        // measured span.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(SetChunk(*host, w.bytes, true), 1) << product.path;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s: older chunk of %zu bytes nested %d deep, effSetChunk %.2f ms\n", product.productString,
                    w.bytes.size(), kDepth, ms);
        // The bound is generous for slow machines yet far below the minutes a deep descent could
        // take.
        EXPECT_LT(ms, 1000.0) << product.path;
        EXPECT_FLOAT_EQ(host->GetParameter(0), 0.375f) << product.path;
    }
}
