// The four products register their preset hooks themselves: loaded as a host loads them, each
// applies the default preset named in its settings from its user preset folder (all under the
// test's temporary home) and makes it the defaults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../products/ProductFixture.h"
#include "PresetTestSupport.h"

using namespace halvorn::test;

TEST(ProductPresets, EveryProductStartsWithItsDefaultPreset)
{
    const std::filesystem::path data = UserDataFolder();
    const std::filesystem::path preferences = UserPreferencesFolder();
    std::filesystem::create_directories(preferences);
    for (const ProductCase& product : AllProducts()) {
        SCOPED_TRACE(product.name);
        const std::filesystem::path folder = data / "Presets" / product.productString;
        std::filesystem::create_directories(folder);
        Halvorn::Preset preset = presettest::MakePreset("start-preset", "Start", {0.3125f}, product.uniqueId);
        presettest::WritePack((folder / "start-preset.qrb").string(), preset);
        {
            std::ofstream file(preferences / (std::string(product.productString) + ".txt"));
            file << "{\n    \"AssetType\": \"HalvornPreferencesFile\",\n    \"FileFormatVersion\": 1,\n"
                 << "    \"Preferences\": \n    {\n        \"DEFAULT_PRESET_UUID\": \"start-preset\"\n    }\n}";
        }
        auto library = LoadProduct(product.name);
        vsthost::HostInstance host(*library, {});
        ASSERT_TRUE(host.Valid());
        EXPECT_FLOAT_EQ(host.Effect()->getParameter(host.Effect(), 0), 0.3125f);
    }
}
