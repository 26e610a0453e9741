// Products read their settings from the preferences files under the user's home: the compressor's
// side-chain inputs follow ENABLE_SIDECHAIN_SUPPORT (each test runs in its own process with its
// own temporary home, so the process-wide side-chain flag starts fresh).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ProductFixture.h"
#include "TempHome.h"

using namespace halvorn::test;

namespace {

void WriteCompressorPreferences(bool sideChain)
{
    const std::filesystem::path folder = UserPreferencesFolder();
    std::filesystem::create_directories(folder);
    std::ofstream file(folder / "Mixdeck 1 Brackwen Limited Compressor.txt");
    file << "{\n    \"AssetType\": \"HalvornPreferencesFile\",\n    \"FileFormatVersion\": 1,\n"
         << "    \"Preferences\": \n    {\n        \"ENABLE_SIDECHAIN_SUPPORT\": " << (sideChain ? "true" : "false")
         << "\n    }\n}";
}

int CompressorInputs(const vsthost::PluginLibrary& library)
{
    vsthost::HostInstance host(library, {});
    EXPECT_TRUE(host.Valid());
    char text[] = "4in2out";
    const intptr_t fourInTwoOut = host.Dispatch(vst2::effCanDo, 0, 0, text);
    EXPECT_EQ(fourInTwoOut, host.Effect()->numInputs == 4 ? 1 : -1);
    return host.Effect()->numInputs;
}

}  // namespace

TEST(ProductSettings, CompressorWithSideChainSettingOnHasFourInputs)
{
    WriteCompressorPreferences(true);
    EXPECT_EQ(CompressorInputs(*LoadProduct("BrackwenCompressor")), 4);
}

TEST(ProductSettings, CompressorWithSideChainSettingOffHasTwoInputsForEveryLaterInstance)
{
    auto library = LoadProduct("BrackwenCompressor");
    WriteCompressorPreferences(false);
    EXPECT_EQ(CompressorInputs(*library), 2);
    WriteCompressorPreferences(true);  // the process already decided
    EXPECT_EQ(CompressorInputs(*library), 2);
}

TEST(ProductSettings, CompressorWithoutPreferencesUsesTheDefault)
{
    EXPECT_EQ(CompressorInputs(*LoadProduct("BrackwenCompressor")), 4);
}
