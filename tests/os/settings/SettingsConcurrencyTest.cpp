// Several processes of the maker's plug-ins saving at the same moment: no group file is ever
// missing, incomplete or filled with another group's settings, and no process's change is lost.
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "HalvornPreferencesFile.h"
#include "SettingsTestSupport.h"

using namespace settings_test;
namespace HS = Halvorn::Settings;

namespace {

constexpr int kRounds = 40;

// One host process: a store of the given product that changes one setting and saves every round.
[[noreturn]] void RunSaver(const std::string& product, const std::string& key, int tag)
{
    int failures = 0;
    {
        CHalvornSettingsStore store(0, nullptr, Product(product));
        for (int i = 0; i < kRounds; ++i) {
            CHalvornSettingDefinition& d = store.FindProductSetting(key);
            if (d.GetType() == CHalvornSettingDefinition::INTEGER_LIST)
                d.SetIntList({tag, i});
            else
                d.SetStringList({std::to_string(tag) + "-" + std::to_string(i)});
            if (!store.SaveAllGroups())
                ++failures;
        }
    }
    _exit(failures == 0 ? 0 : 1);
}

struct Saver {
    std::string product;
    std::string key;
    int tag;
};

// What a group file must look like whenever it is there.
void CheckFile(const std::string& fileName, bool mustExist)
{
    const std::string path = PrefsPath(fileName);
    if (!Exists(path)) {
        EXPECT_FALSE(mustExist) << fileName << " vanished";
        return;
    }
    HS::ParsedPreferences parsed = HS::ParsePreferences(ReadText(path));
    ASSERT_EQ(parsed.kind, HS::PreferencesKind::Json) << fileName << ":\n" << ReadText(path);
    if (fileName == "Halvorn Global Settings") {
        EXPECT_TRUE(parsed.values.isMember("ENABLE_METAL"));
        EXPECT_FALSE(parsed.values.isMember("LOCKED_PLUGIN_PARAMETERS")) << "product settings in the Global file";
        return;
    }
    EXPECT_TRUE(parsed.values.isMember("DEFAULT_WINDOW_WIDTH")) << fileName;
    EXPECT_FALSE(parsed.values.isMember("ENABLE_METAL")) << "Global settings in " << fileName;
    const Json::Value& locks = parsed.values["LOCKED_PLUGIN_PARAMETERS"];
    if (locks.size() == 2) {
        const int expectedTag = fileName == HS::kDisplayNameEQ ? 1 : 2;
        EXPECT_EQ(locks[0].asInt(), expectedTag) << "another product's value in " << fileName;
    }
}

class SettingsConcurrency : public SettingsTest
{
};

}  // namespace

TEST_F(SettingsConcurrency, ProcessesSavingAtOnceNeverLoseOrMixGroupFiles)
{
    const std::vector<Saver> savers = {
        {HS::kDisplayNameEQ, "LOCKED_PLUGIN_PARAMETERS", 1},
        {HS::kDisplayNameCompressor, "LOCKED_PLUGIN_PARAMETERS", 2},
        {HS::kDisplayNameEQ, "ADDITIONAL_PRESET_PACKS_ADDED", 3},  // a second instance of the same product
    };
    // Files from an earlier session, so that each must stay in place throughout.
    {
        CHalvornSettingsStore eq(0, nullptr, Product(HS::kDisplayNameEQ));
        CHalvornSettingsStore compressor(0, nullptr, Product(HS::kDisplayNameCompressor));
        ASSERT_TRUE(eq.SaveAllGroups());
        ASSERT_TRUE(compressor.SaveAllGroups());
    }
    std::vector<pid_t> children;
    for (const Saver& s : savers) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            RunSaver(s.product, s.key, s.tag);
        children.push_back(pid);
    }
    // Watch the files while the savers run.
    bool running = true;
    while (running && !HasFailure()) {
        for (const char* name : {"Halvorn Global Settings", HS::kDisplayNameEQ, HS::kDisplayNameCompressor})
            CheckFile(name, true);
        running = false;
        for (pid_t pid : children)
            if (waitpid(pid, nullptr, WNOHANG) == 0)
                running = true;
    }
    for (pid_t pid : children) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed in process " << pid;
        }
    }

    // Every process's last change is in its product's file.
    HS::ParsedPreferences eq = HS::ParsePreferences(ReadText(PrefsPath(HS::kDisplayNameEQ)));
    EXPECT_EQ(eq.values["LOCKED_PLUGIN_PARAMETERS"][1].asInt(), kRounds - 1);
    EXPECT_EQ(eq.values["LOCKED_PLUGIN_PARAMETERS"][0].asInt(), 1);
    EXPECT_EQ(eq.values["ADDITIONAL_PRESET_PACKS_ADDED"][0].asString(), "3-" + std::to_string(kRounds - 1));
    HS::ParsedPreferences compressor = HS::ParsePreferences(ReadText(PrefsPath(HS::kDisplayNameCompressor)));
    EXPECT_EQ(compressor.values["LOCKED_PLUGIN_PARAMETERS"][0].asInt(), 2);
    EXPECT_EQ(compressor.values["LOCKED_PLUGIN_PARAMETERS"][1].asInt(), kRounds - 1);
    // No temporary file is left behind.
    EXPECT_EQ(FolderEntries(),
              (std::vector<std::string>{"Halvorn Global Settings.txt", "Halvorn Hybrid Platform Settings.txt",
                                        "Halvorn Preset Collection Settings.txt",
                                        "Mixdeck 1 Brackwen Limited Compressor.txt", "Mixdeck 1 Brackwen Limited EQ.txt"}));
}
