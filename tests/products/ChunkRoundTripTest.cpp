// Every product, all four loaded into one process: a chunk from one instance restores every
// parameter in a fresh instance of the same product, and another product refuses to apply it.
#include <gtest/gtest.h>

#include <map>

#include "ProductFixture.h"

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
        vsthost::HostInstance first(*libraries[product.name], {});
        ASSERT_TRUE(first.Valid()) << product.name;
        first.Start(48000.0f, 256);
        for (int i = 0; i < first.Effect()->numParams; ++i)
            first.SetParameter(i, 0.137f + 0.05f * static_cast<float>(i % 15));
        const std::vector<float> expected = Values(first);
        const std::string chunk = GetChunk(first);
        ASSERT_FALSE(chunk.empty()) << product.name;
        chunks[product.name] = chunk;

        vsthost::HostInstance second(*libraries[product.name], {});
        second.Start(48000.0f, 256);
        EXPECT_EQ(SetChunk(second, chunk), 1) << product.name;
        const std::vector<float> restored = Values(second);
        ASSERT_EQ(restored.size(), expected.size()) << product.name;
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_FLOAT_EQ(restored[i], expected[i]) << product.name << " parameter " << i;
    }
    // A chunk of the equaliser is a host chunk to the compressor, which shows why and keeps its state.
    vsthost::HostInstance compressor(*libraries["BrackwenCompressor"], {});
    compressor.Start(48000.0f, 256);
    const std::vector<float> before = Values(compressor);
    EXPECT_EQ(SetChunk(compressor, chunks["BrackwenEQ"]), 1);
    EXPECT_EQ(Values(compressor), before);
}
