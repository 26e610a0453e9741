// Instances on different threads of one process saving at the same time: each keeps its own
// changes, and every group file stays complete.
#include <string>
#include <thread>
#include <vector>

#include "HalvornPreferencesFile.h"
#include "SettingsTestSupport.h"

using namespace settings_test;
namespace HS = Halvorn::Settings;

namespace {

class SettingsThreads : public SettingsTest
{
};

}  // namespace

// Two threads save different keys of the same product file, a third saves another product's file.
// Each has its own store, so a save that wrote back stale values for the other thread's key would
// show in the final files.
TEST_F(SettingsThreads, InstancesOnSeveralThreadsSaveWithoutLosingChanges)
{
    constexpr int kRounds = 20;
    struct Instance {
        const char* product;
        const char* key;
    };
    const Instance instances[] = {{HS::kDisplayNameEQ, "LOCKED_PLUGIN_PARAMETERS"},
                                  {HS::kDisplayNameEQ, "ADDITIONAL_PRESET_PACKS_HIDDEN"},
                                  {HS::kDisplayNameInput, "LOCKED_PLUGIN_PARAMETERS"}};
    std::vector<std::thread> threads;
    // Each thread touches only its own element, and the vector is read after the joins, so no lock
    // is needed.
    std::vector<int> failures(3, 0);
    for (int t = 0; t < 3; ++t) {
        // The index is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            CHalvornSettingsStore store(0, nullptr, Product(instances[t].product));
            for (int i = 0; i < kRounds; ++i) {
                CHalvornSettingDefinition& d = store.FindProductSetting(instances[t].key);
                if (d.GetType() == CHalvornSettingDefinition::INTEGER_LIST)
                    d.SetIntList({t, i});
                else
                    d.SetStringList({std::to_string(i)});
                if (!store.SaveAllGroups())
                    ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(3, 0));
    HS::ParsedPreferences eq = HS::ParsePreferences(ReadText(PrefsPath(HS::kDisplayNameEQ)));
    ASSERT_EQ(eq.kind, HS::PreferencesKind::Json);
    // Thread 0 stores {0, i}, so element 1 holds the last round, 19.
    EXPECT_EQ(eq.values["LOCKED_PLUGIN_PARAMETERS"][1].asInt(), kRounds - 1);
    EXPECT_EQ(eq.values["ADDITIONAL_PRESET_PACKS_HIDDEN"][0].asString(), std::to_string(kRounds - 1));
    HS::ParsedPreferences input = HS::ParsePreferences(ReadText(PrefsPath(HS::kDisplayNameInput)));
    // Element 0 is the thread's index, which is 2 for the input product.
    EXPECT_EQ(input.values["LOCKED_PLUGIN_PARAMETERS"][0].asInt(), 2);
    EXPECT_EQ(HS::ParsePreferences(ReadText(PrefsPath("Halvorn Global Settings"))).kind, HS::PreferencesKind::Json);
}
