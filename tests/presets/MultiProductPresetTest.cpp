// Presets that name hosted modules, with the multi-module test product in this process: the page
// tables of its mapping, the modules its instance can use, the search that hides presets whose
// modules cannot be used, and the module tags the others carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CHalvornEffect.h"
#include "CHalvornEngineMulti.h"
#include "CHalvornHWMapping.h"
#include "CHalvornPresetJobManager.h"
#include "HalvornProduct.h"
#include "HalvornStateCapture.h"
#include "MultiProductTestSupport.h"
#include "MultiTestProduct.h"
#include "PluginEntry.h"
#include "PresetTestSupport.h"
#include "TempHome.h"
#include "VstHost.h"

namespace {

using namespace presettest;
using ModuleSet = std::set<std::pair<std::string, std::string>>;

Halvorn::Preset PresetWithModules(const std::string& uuid, const std::vector<std::pair<std::string, std::string>>& modules)
{
    Halvorn::Preset preset = MakePreset(uuid, uuid);
    Halvorn::QlxHostDetails host;
    int32_t slot = 0;
    for (const auto& module : modules)
        host.sub_plugins.emplace_back(slot++, module.first, module.second, std::string());
    preset.process_state->details->host_details = std::move(host);
    return preset;
}

class MultiProductPresets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HALVORN_REQUIRE_MODULE_PLUGINS();
        host = std::make_unique<vsthost::HostInstance>(&HalvornPluginMain, vsthost::HostInstance::Options{});
        ASSERT_TRUE(host->Valid());
        host->Start(48000.0f, 512);
        model = static_cast<CHalvornEffect*>(static_cast<vst2::AudioEffectX*>(host->Effect()->object));
        ASSERT_NE(dynamic_cast<CHalvornEngineMulti*>(model->GetEngine()), nullptr);

        Halvorn::PresetList user;
        user.push_back(PresetWithModules("plain", {}));
        user.push_back(PresetWithModules("eq", {{"eq", "<standard>"}}));
        user.push_back(PresetWithModules("eq twice", {{"eq", "Default"}, {"eq", "Alt"}}));
        user.push_back(PresetWithModules("delay and drive", {{"delay", "Default"}, {"", "no id"}, {"drive", "Default"}}));
        user.push_back(PresetWithModules("nobody", {{"nobody", "Default"}, {"eq", "Default"}}));
        for (Halvorn::Preset& preset : user)
            WritePack(temp.folders.user + preset.metadata.uuid + ".qrb", preset);
    }

    std::vector<std::string> Search(std::vector<std::string> terms, std::vector<std::string> filters = {})
    {
        std::vector<std::string> pending, names;
        database.Search(terms, filters, pending);
        for (const auto& metadata : database.GetSearchResults().second)
            names.push_back(metadata.uuid);
        std::sort(names.begin(), names.end());
        return names;
    }

    ThirdPartyLeaksIgnored leaksIgnored;
    TempFolders temp;
    Halvorn::CHalvornPresetDatabase database {temp.folders};
    std::unique_ptr<vsthost::HostInstance> host;
    CHalvornModelWithEngine* model = nullptr;
};

}  // namespace

TEST_F(MultiProductPresets, ThePageTablesOfTheMappingGiveModuleTags)
{
    EXPECT_FALSE(database.IsModuleTagShown("eq", "Default"));  // none before a manager attaches
    database.UpdatePagetables(model);
    EXPECT_TRUE(database.IsModuleTagShown("eq", "<standard>"));
    EXPECT_EQ(database.GetModuleTagText("eq", "<standard>"), "eq Default");
    EXPECT_EQ(database.GetModuleTagText("eq", "Alt"), "eq Alt");
    EXPECT_FALSE(database.IsModuleTagShown("nobody", "Default"));
    EXPECT_EQ(database.GetModuleTagText("nobody", "Default"), "");

    // A product that does not host sub-plug-ins has no page tables.
    HalvornProductInfo& product = multiproduct::ProductForTests();
    product.presetSubPluginHosting = false;
    database.UpdatePagetables(model);
    product.presetSubPluginHosting = true;
    EXPECT_FALSE(database.IsModuleTagShown("eq", "Default"));
}

// Hosting on and no mapping of the product's own: the page tables come from the mapping built
// with the product's map source over the installed map files, as the engine's would.
TEST_F(MultiProductPresets, WithoutAMappingOfItsOwnThePageTablesComeFromTheInstalledMaps)
{
    const std::string packages = temp.Root() + "/qlx";
    std::filesystem::create_directories(packages + "/EqModule.qlx");
    std::ofstream(packages + "/EqModule MXMap.json")
        << R"({"maps":[{"pluginId":"eq","pluginName":"Eq","mapName":"Default","displayName":"EQ Module",)"
        << R"("mapType":"QLX_TYPE_UAD_DESKAPP"}]})";
    halvorn::test::ScopedEnv qlx("HALVORN_QLX_PATH", packages);
    CHalvornHWMapping::ClearCacheForTests();
    HalvornProductInfo& product = multiproduct::ProductForTests();
    const auto mapping = product.makeMultiEngineMapping;
    product.makeMultiEngineMapping = nullptr;
    database.UpdatePagetables(model);
    product.makeMultiEngineMapping = mapping;
    CHalvornHWMapping::ClearCacheForTests();
    EXPECT_TRUE(database.IsModuleTagShown("eq", "<standard>"));
    EXPECT_EQ(database.GetModuleTagText("eq", "<standard>"), "EQ Module");
    EXPECT_FALSE(database.IsModuleTagShown("eq", "Alt"));
}

TEST_F(MultiProductPresets, TheSearchHidesPresetsWhoseModulesCannotBeUsed)
{
    database.UpdatePagetables(model);
    ASSERT_TRUE(database.Load(model));
    EXPECT_EQ(database.GetUsedModules(), (ModuleSet {{"delay", "Default"}, {"drive", "Default"}, {"eq", "<standard>"},
                                                     {"eq", "Default"}, {"eq", "Alt"}, {"nobody", "Default"}, {"", "no id"}}));
    EXPECT_EQ(database.GetUsableModules(), (ModuleSet {{"delay", "Default"}, {"drive", "Default"}, {"eq", "Default"}}));

    // One plug-in hosted twice counts once, by its first page table; a module nobody has hides
    // its preset.
    EXPECT_EQ(Search({}), (std::vector<std::string> {"delay and drive", "eq", "eq twice", "plain"}));
    EXPECT_EQ(database.GetSearchResults().first, (std::set<std::string> {"delay Default", "drive Default", "eq Default"}));

    // Module tags are tags: terms and filters find module names.
    EXPECT_EQ(Search({"TAGS:DRIVE"}), (std::vector<std::string> {"delay and drive"}));
    EXPECT_EQ(Search({}, {"eq default"}), (std::vector<std::string> {"eq", "eq twice"}));
    EXPECT_EQ(database.GetSearchResults().first, (std::set<std::string> {"eq Default"}));

    // With module tags off, no preset carries one.
    HalvornProductInfo& product = multiproduct::ProductForTests();
    product.presetModuleTagsOff = true;
    EXPECT_EQ(Search({"TAGS:DRIVE"}), std::vector<std::string> {});
    EXPECT_EQ(Search({}).size(), 4u);
    EXPECT_TRUE(database.GetSearchResults().first.empty());
    product.presetModuleTagsOff = false;
}

TEST_F(MultiProductPresets, UsableModulesStayWhenNoPresetUsesAModule)
{
    // Only module-free presets: nothing is used, and the usable modules keep what they held.
    for (const char* uuid : {"eq", "eq twice", "delay and drive", "nobody"})
        ::unlink((temp.folders.user + uuid + ".qrb").c_str());
    ASSERT_TRUE(database.Load(model));
    EXPECT_TRUE(database.GetUsedModules().empty());
    EXPECT_TRUE(database.GetUsableModules().empty());
    EXPECT_EQ(Search({}), std::vector<std::string> {"plain"});
}

// The product's preset manager, attached to the instance it is made for, gives the process's
// database the page tables of the product's mapping.
TEST(MultiProductPresetManager, AttachingTakesThePageTables)
{
    HALVORN_REQUIRE_MODULE_PLUGINS();
    ThirdPartyLeaksIgnored leaksIgnored;
    Halvorn::RegisterProductPresetHooks();
    Halvorn::CHalvornPresetDatabase& database = Halvorn::CHalvornPresetDatabase::ProcessDatabase();
    EXPECT_FALSE(database.IsModuleTagShown("eq", "Default"));
    vsthost::HostInstance host(&HalvornPluginMain, vsthost::HostInstance::Options {});
    ASSERT_TRUE(host.Valid());
    auto* effect = static_cast<CHalvornEffect*>(static_cast<vst2::AudioEffectX*>(host.Effect()->object));
    ASSERT_NE(effect->GetPresetManager(), nullptr);
    EXPECT_TRUE(database.IsModuleTagShown("eq", "Default"));
    EXPECT_EQ(database.GetModuleTagText("delay", "<standard>"), "delay Default");
}

// A preset saved from the instance and loaded back reads as unchanged, though the hosted plug-ins
// wrote new chunk bytes for the live state (our own plug-ins put a fresh identifier into each): the
// modules are asked whether they hold the stored state, their bytes are not compared whole.
TEST_F(MultiProductPresets, APresetJustSavedAndLoadedReadsUnchanged)
{
    constexpr size_t kDriveModule = 2;
    model->SetParameterValue(multiproduct::kDrive, 1, 0.6f);
    Halvorn::Preset saved = MakePreset("saved", "Saved");
    *saved.process_state = Halvorn::CaptureProcessState(*model);
    WritePack(temp.folders.user + "saved.qrb", saved);
    ASSERT_TRUE(database.Load(model));
    const Halvorn::Preset stored = database.GetPreset("saved", model);
    ASSERT_TRUE(stored.process_state && stored.process_state->details && stored.process_state->details->host_details);
    ASSERT_TRUE(Halvorn::ApplyProcessState(*stored.process_state, *model));

    const Halvorn::ProcessState live = Halvorn::CaptureProcessState(*model);
    ASSERT_TRUE(live.details && live.details->host_details);
    const std::string& storedChunk = stored.process_state->details->host_details->sub_plugins.at(kDriveModule).chunk;
    ASSERT_FALSE(storedChunk.empty());
    EXPECT_NE(storedChunk, live.details->host_details->sub_plugins.at(kDriveModule).chunk);
    EXPECT_EQ(Halvorn::CompareProcessStates(*stored.process_state, live, *model, false), 0);

    // A change the preset does not hold still shows.
    model->SetParameterValue(multiproduct::kDrive, 1, 0.1f);
    EXPECT_NE(Halvorn::CompareProcessStates(*stored.process_state, Halvorn::CaptureProcessState(*model), *model, false), 0);
}
