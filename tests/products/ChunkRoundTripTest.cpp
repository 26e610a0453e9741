// Every product, all four loaded into one process: a chunk from one instance restores every
// parameter in a fresh instance of the same product, and another product refuses to apply it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "Halvorn.Data.Chunk.pb.h"
#include "HostChunkFormat.h"
#include "ProductFixture.h"
#include "TempHome.h"

using namespace halvorn::test;

namespace {

std::string GetChunk(vsthost::HostInstance& host)
{
    void* data = nullptr;
    const intptr_t size = host.Dispatch(vst2::effGetChunk, 0, 0, &data);
    return data && size > 0 ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : std::string();
}

intptr_t SetChunk(vsthost::HostInstance& host, std::string bytes)
{
    return host.Dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(bytes.size()), bytes.data());
}

// The internal chunk a host chunk carries, in its serialised form.
Halvorn::Data::Chunk::InternalChunk Internal(const std::string& bytes)
{
    Halvorn::Data::Chunk::HostChunk chunk;
    EXPECT_TRUE(chunk.ParseFromString(bytes));
    const Halvorn::HostChunkPayload payload = Halvorn::DecompressHostChunkPayload(chunk);
    EXPECT_EQ(payload.code, 0);
    Halvorn::Data::Chunk::InternalChunk internal;
    EXPECT_TRUE(internal.ParseFromString(payload.bytes));
    return internal;
}

std::filesystem::path PreferencesFile(const std::string& displayName)
{
    return std::filesystem::path(halvorn::test::UserPreferencesFolder()) / (displayName + ".txt");
}

// Locks the product remembers from an earlier session.
void WriteRememberedLocks(const std::string& displayName)
{
    std::filesystem::create_directories(PreferencesFile(displayName).parent_path());
    std::ofstream file(PreferencesFile(displayName));
    file << "{\n    \"AssetType\": \"HalvornPreferencesFile\",\n    \"FileFormatVersion\": 1,\n"
         << "    \"Preferences\": \n    {\n        \"LOCKED_PLUGIN_PARAMETERS\": [2, 1]\n    }\n}";
}

std::vector<float> Values(vsthost::HostInstance& host)
{
    std::vector<float> values;
    for (int i = 0; i < host.Effect()->numParams; ++i)
        values.push_back(host.GetParameter(i));
    return values;
}

}  // namespace

TEST(ProductChunks, EachProductRestoresEveryParameterFromItsChunk)
{
    std::map<std::string, std::unique_ptr<vsthost::PluginLibrary>> libraries;
    for (const ProductCase& product : AllProducts())
        libraries[product.name] = LoadProduct(product.name);
    std::map<std::string, std::string> chunks;
    for (const ProductCase& product : AllProducts()) {
        WriteRememberedLocks(product.productString);
        vsthost::HostInstance first(*libraries[product.name], {});
        ASSERT_TRUE(first.Valid()) << product.name;
        first.Start(48000.0f, 256);
        for (int i = 0; i < first.Effect()->numParams; ++i)
            first.SetParameter(i, 0.137f + 0.05f * static_cast<float>(i % 15));
        const std::vector<float> expected = Values(first);
        const std::string chunk = GetChunk(first);
        ASSERT_FALSE(chunk.empty()) << product.name;
        chunks[product.name] = chunk;
        const Halvorn::Data::Chunk::InternalChunk saved = Internal(chunk);
        ASSERT_EQ(saved.locked_state().locked_plugin_parameters_size(), 2) << product.name;

        // The next instance remembers no locks: they come from the chunk alone.
        std::filesystem::remove(PreferencesFile(product.productString));
        vsthost::HostInstance second(*libraries[product.name], {});
        second.Start(48000.0f, 256);
        EXPECT_EQ(SetChunk(second, chunk), 1) << product.name;
        const std::vector<float> restored = Values(second);
        ASSERT_EQ(restored.size(), expected.size()) << product.name;
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_FLOAT_EQ(restored[i], expected[i]) << product.name << " parameter " << i;
        // Everything the chunk carries (states, visited flags, settings, MIDI map, locks) is restored.
        EXPECT_EQ(Internal(GetChunk(second)).SerializeAsString(), saved.SerializeAsString()) << product.name;
    }
    // A chunk of the equaliser is a host chunk to the compressor, which shows why and keeps its state.
    vsthost::HostInstance compressor(*libraries["BrackwenCompressor"], {});
    compressor.Start(48000.0f, 256);
    const std::vector<float> before = Values(compressor);
    EXPECT_EQ(SetChunk(compressor, chunks["BrackwenEQ"]), 1);
    EXPECT_EQ(Values(compressor), before);
}
