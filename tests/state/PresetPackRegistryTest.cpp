// The process-wide preset-pack registry under concurrent use: restores of the added and hidden
// sets (an instance being constructed) while a scan registers packs and lists read them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CHalvornPresetPackRegistry.h"

TEST(PresetPackRegistry, RestoresWhileAScanReadsAndRegistersStayConsistent)
{
    CHalvornPresetPackRegistry& registry = CHalvornPresetPackRegistry::Get();
    registry.ClearForTests();
    for (const char* name : {"pack1", "pack2", "pack3"})
        registry.RegisterPresetPack(name);
    std::atomic<bool> stop {false};
    std::thread scan([&] {
        // The names cycle from pack0 to pack49, so after fifty rounds the scan registers names
        // that already exist while the other thread replaces the sets.
        for (int i = 0; !stop.load(); ++i) {
            registry.RegisterPresetPack("pack" + std::to_string(i % 50));
            (void)registry.GetUnassignedPacks();
            (void)registry.IsPackHidden("pack3");
        }
    });
    for (int i = 0; i < 2000; ++i) {
        registry.ReplaceAdded({"pack1", "pack2"});
        registry.ReplaceHidden({"pack3"});
        (void)registry.Add("pack4");
    }
    stop = true;
    // The scan must have ended before the checks, so that they read a registry nobody is changing.
    // A std::thread that is still joinable when destroyed also ends the program.
    scan.join();
    EXPECT_TRUE(registry.IsPackHidden("pack3"));
    EXPECT_TRUE(registry.IsPackAdded("pack1"));
    EXPECT_FALSE(registry.GetUnassignedPacks().count("pack3"));
    registry.ClearForTests();
}

TEST(PresetPackRegistry, OnlyKnownPacksCanBeAddedOrHidden)
{
    CHalvornPresetPackRegistry& registry = CHalvornPresetPackRegistry::Get();
    registry.ClearForTests();
    registry.RegisterPresetPack("Known");
    struct Case {
        const char* name;
        bool changes;
    };
    // The lower-case "known" shows that names are compared with case.
    const Case cases[] = {{"Known", true}, {"Unknown", false}, {"", false}, {"known", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(registry.Add(c.name), c.changes) << c.name;
        // Hiding succeeds although the pack was just added, and it stays added afterwards: the two
        // sets are independent of each other.
        EXPECT_EQ(registry.Hide(c.name), c.changes) << c.name;
        EXPECT_EQ(registry.IsPackAdded(c.name), c.changes) << c.name;
    }
    // The result tells whether something changed, so adding a pack twice answers false.
    EXPECT_FALSE(registry.Add("Known"));
    // The pack is both added and hidden at this point, so it has to leave both sets before it
    // counts as unassigned again.
    EXPECT_TRUE(registry.RemoveAdded("Known"));
    EXPECT_TRUE(registry.Unhide("Known"));
    EXPECT_TRUE(registry.HasUnassignedPacks());
    registry.ClearForTests();
}
