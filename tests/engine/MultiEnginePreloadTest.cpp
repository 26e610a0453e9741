// What the first multi-module engine of the process queues for the preloader: the page tables of
// the mapped keys, or of the chosen map types, each key once. Each test is a process of its own,
// so its engine is the process's first.
#include <gtest/gtest.h>

#include "CHalvornPreloadPlugin.h"
#include "MultiEngineFixture.h"

using namespace multitest;

namespace
{
std::vector<std::string> QueuedKeys()
{
    std::vector<std::string> vs;
    for (const auto& x : CHalvornPreloadPlugin::Get()->GetPlugins())
        vs.push_back(x.xPagetable.m_sPluginId + " " + x.xPagetable.m_sMapName + " " + std::to_string(x.iSampleRate));
    return vs;
}
} // namespace

TEST_F(MultiEngineFixture, PreloadsTheKeysOfTheSourcesCollectionsOnce)
{
    MultiLayout xLayout = DefaultLayout();
    xLayout.bPreloadMappedKeys = true;
    xLayout.vvxCollections = {{CHalvornHWSubSystem("scale", "", "", 0), CHalvornHWSubSystem("rec", "", "", 0)},
                              {CHalvornHWSubSystem("rec", "", "", 0), CHalvornHWSubSystem(kProcessingBlockKey, "", "", 0)}};
    ModelConfig().iModuleRate = 2;
    MakeEngine(xLayout);
    if (!CHalvornPreloadPlugin::Get())
        GTEST_SKIP() << "no preloader in this build";
    // Page-table order, the first page table of each key; the blocks at the host rate.
    EXPECT_EQ(QueuedKeys(), (std::vector<std::string>{"rec Default 88200", "scale Default 88200",
                                                      std::string(kProcessingBlockKey) + " Default 44100"}));
    EXPECT_EQ(CHalvornPreloadPlugin::Get()->GetPlugins()[1].sPath, ModulePluginPath("mod_scale"));
    // Later engines queue nothing more.
    MakeEngine(xLayout);
    EXPECT_EQ(QueuedKeys().size(), 3u);
}

TEST_F(MultiEngineFixture, PreloadsPageTablesOfTheChosenTypesButNotUadOnes)
{
    MultiLayout xLayout = DefaultLayout();
    xLayout.bPreloadByType = true;
    xLayout.viPreloadTypes = {5, 6};
    xLayout.vxPagetables.push_back(Pagetable("comp", "Default", ModulePluginPath("mod_offset"), {}, {}, 6));
    xLayout.vxPagetables.push_back(Pagetable("comp", "Alt", ModulePluginPath("mod_offset"), {}, {}, 6));
    xLayout.vxPagetables.push_back(Pagetable("uad", "Default", ModulePluginPath("mod_offset"), {}, {}, 5));
    xLayout.vxPagetables.back().m_sPluginName = "UAD Something";
    xLayout.vxPagetables.push_back(Pagetable("eq", "Default", ModulePluginPath("mod_scale"), {}, {}, 5));
    xLayout.vxPagetables.push_back(Pagetable("drive", "Default", ModulePluginPath("mod_scale"), {}, {}, 7));
    MakeEngine(xLayout);
    if (!CHalvornPreloadPlugin::Get())
        GTEST_SKIP() << "no preloader in this build";
    EXPECT_EQ(QueuedKeys(), (std::vector<std::string>{"comp Default 44100", "eq Default 44100"}));
}

TEST_F(MultiEngineFixture, WithBothSwitchesOffNothingIsPreloaded)
{
    MakeEngine();
    if (!CHalvornPreloadPlugin::Get())
        GTEST_SKIP() << "no preloader in this build";
    EXPECT_TRUE(QueuedKeys().empty());
}
