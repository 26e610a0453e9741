// The folder table per root and environment, the maker's folders under the XDG roots, the
// installed-plug-in lookup in each layout and below the plug-in folders, and the inventory texts.
#include "HalvornFolders.h"

#include "HalvornFileOps.h"
#include "HalvornPropertyList.h"
#include "PlatformTestSupport.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

using namespace Halvorn::Platform;
using halvorn::test::MakeFolders;
using halvorn::test::ScopedEnv;
using halvorn::test::ScopedTempFolder;
using halvorn::test::WriteText;
using Folders = std::vector<std::string>;

namespace {

// The expected home when HOME gives none, read from the password entry of the effective user. The
// result is "" if there is no entry or the entry has no folder, so building a std::string from a
// null pointer is avoided.
std::string PasswordHome()
{
    passwd* entry = getpwuid(geteuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

// Every variable the folders depend on, set for one scope (nullopt unsets it).
struct Environment {
    // The tests fill this struct by position, so the order of the fields is part of its use: a
    // field inserted in the middle would shift the values of the tests' braced lists to the wrong
    // variables without a compile error, as the types are the same.
    std::optional<std::string> home, configHome, dataHome, dataDirs, configDirs, vst, lxvst, vst3, qlx;
};

// Holds one ScopedEnv per variable, so the settings last as long as this object. It has to be a
// named local: a temporary would end with its own statement, before the folders are asked for.
class ScopedEnvironment
{
public:
    explicit ScopedEnvironment(const Environment& e)
        : m_home("HOME", e.home), m_configHome("XDG_CONFIG_HOME", e.configHome),
          m_dataHome("XDG_DATA_HOME", e.dataHome), m_dataDirs("XDG_DATA_DIRS", e.dataDirs),
          m_configDirs("XDG_CONFIG_DIRS", e.configDirs), m_vst("VST_PATH", e.vst), m_lxvst("LXVST_PATH", e.lxvst),
          m_vst3("VST3_PATH", e.vst3), m_qlx("HALVORN_QLX_PATH", e.qlx)
    {
    }

private:
    // Declared in the same order as the constructor's initialiser list, since members are
    // initialised in the order of their declaration.
    ScopedEnv m_home, m_configHome, m_dataHome, m_dataDirs, m_configDirs, m_vst, m_lxvst, m_vst3, m_qlx;
};

// The expected defaults hold only while HOME is /home/tester. The order counts as well, because
// vectors are compared element by element: the home's folders come first, then /usr/local/lib,
// then /usr/lib.
const Folders kDefaultVst2 = {"/home/tester/.vst",      "/home/tester/.lxvst", "/usr/local/lib/vst",
                              "/usr/local/lib/lxvst",   "/usr/lib/vst",        "/usr/lib/lxvst"};
const Folders kDefaultVst3 = {"/home/tester/.vst3", "/usr/local/lib/vst3", "/usr/lib/vst3"};

// The system data folder the machine's defaults give: the first of the two that exists.
std::string DefaultSystemSupportFolder()
{
    // The answer depends on the machine running the test, so it is looked up rather than fixed.
    // With neither folder present the first one is still the answer, just as for a list of data
    // folders of which none exists. The trailing "/" matches the roots the tests append names to.
    for (const char* folder : {"/usr/local/share/Halvorn", "/usr/share/Halvorn"})
        if (IsFolder(folder))
            return std::string(folder) + "/";
    return "/usr/local/share/Halvorn/";
}

}  // namespace

// Each row sets the three path variables and gives the folders expected for format 0 (VST 2) and
// format 7 (VST 3). Format 0 reads both VST_PATH and LXVST_PATH; format 7 reads VST3_PATH alone.
TEST(FolderTable, PluginFoldersPerFormatFollowTheEnvironmentOrTheLinuxDefaults)
{
    const std::optional<std::string> unset;
    struct Row {
        const char* what;
        std::optional<std::string> vst, lxvst, vst3;
        Folders vst2Folders, vst3Folders;
    };
    // One usable entry in either VST 2 variable replaces all the defaults: "/a:/b/" alone gives /a
    // and /b, the final "/" cut. With both set, VST_PATH's entries come first: "/a:rel:/b" and
    // "::/c:" give /a, /b, /c. Relative and empty entries are dropped, and "~/.vst3" counts as
    // relative because "~" is not expanded here. If nothing usable is left, the defaults return.
    const Row rows[] = {
        {"unset", unset, unset, unset, kDefaultVst2, kDefaultVst3},
        {"empty", "", "", "", kDefaultVst2, kDefaultVst3},
        {"only relative or empty entries", "vst:./x::", "lxvst", "~/.vst3", kDefaultVst2, kDefaultVst3},
        {"VST_PATH alone", "/a:/b/", unset, unset, {"/a", "/b"}, kDefaultVst3},
        {"LXVST_PATH alone", unset, "/c", unset, {"/c"}, kDefaultVst3},
        {"both, relative entries dropped", "/a:rel:/b", "::/c:", "/v3/:rel:/w3", {"/a", "/b", "/c"}, {"/v3", "/w3"}},
        {"the root folder", "/", unset, "/", {"/"}, {"/"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScopedEnvironment env({"/home/tester", unset, unset, unset, unset, row.vst, row.lxvst, row.vst3, unset});
        EXPECT_EQ(GetPluginFolders(0), row.vst2Folders);
        EXPECT_EQ(GetPluginFolders(7), row.vst3Folders);
        // The maker's VST 2 plug-ins go to a folder of their own in the first VST 2 folder.
        Folders install = row.vst2Folders;
        // Only the first folder gets the maker's name; the others stay as they are. front() needs
        // a non-empty list, which each row provides. The texts are simply joined, so the root row
        // expects "//Halvorn".
        install.front() += "/Halvorn";
        EXPECT_EQ(GetPluginInstallFolders(0), install);
        EXPECT_EQ(GetPluginInstallFolder(0), install.front());
        EXPECT_EQ(GetPluginInstallFolders(7), row.vst3Folders);
    }
}

TEST(FolderTable, FormatsLinuxLacksHaveNoFolderAndUnknownCodesAnswerNA)
{
    ScopedTempFolder temp;
    // XDG_DATA_DIRS points to an empty folder, so no maker folder installed on the machine can
    // take part. The blank in the package path shows that the value is taken as it stands.
    ScopedEnvironment env({"/home/tester", std::nullopt, std::nullopt, temp.Path(), std::nullopt, std::string("/v2"),
                           std::nullopt, std::string("/v3"), std::string("/opt/qlx packages")});
    struct Row { int32_t format; Folders folders; Folders install; const char* extension; };
    // Three kinds of answer: a format with folders, a known format whose lists are empty though
    // its file extension is still given, and an unknown code, which gives "N/A" throughout. A
    // caller therefore can't take a non-empty list as proof of a known format.
    const Row rows[] = {
        {0, {"/v2"}, {"/v2/Halvorn"}, "vst"},
        {1, {"/opt/qlx packages"}, {"/opt/qlx packages"}, "qlx"},
        {2, {}, {}, "component"},
        {6, {}, {}, "app"},
        {7, {"/v3"}, {"/v3"}, "vst3"},
        {8, {}, {}, "aaxplugin"},
        {9, {}, {}, "vst"},
        {3, {"N/A"}, {"N/A"}, "N/A"},
        {-1, {"N/A"}, {"N/A"}, "N/A"},
        {10, {"N/A"}, {"N/A"}, "N/A"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        EXPECT_EQ(GetPluginFolders(row.format), row.folders);
        EXPECT_EQ(GetPluginInstallFolders(row.format), row.install);
        // An empty list turns into the empty text here; the check also keeps front() away from an
        // empty vector.
        EXPECT_EQ(GetPluginInstallFolder(row.format), row.install.empty() ? "" : row.install.front());
        EXPECT_EQ(GetPluginFileExtension(row.format), row.extension);
    }
    // The combined list has an order of its own, not that of the format codes: the VST 2 install
    // folder, then VST 3, then the sub-plug-in packages. For VST 2 it holds the maker's folder
    // "/v2/Halvorn", not "/v2".
    EXPECT_EQ(GetPluginFolderList(), (Folders{"/v2/Halvorn", "/v3", "/opt/qlx packages"}));
}

TEST(FolderTable, ThePackageFolderIsTheVariableElseInTheSystemDataFolder)
{
    ScopedTempFolder temp;
    MakeFolders(temp / "b/Halvorn");
    // An empty variable has to act like an unset one, so both go through the same check.
    for (std::optional<std::string> qlxValue : {std::optional<std::string>(), std::optional<std::string>("")}) {
        // "/" binds tighter than "+", so the text is temp/a, a colon, temp/b. The colon has to sit
        // inside the first name.
        ScopedEnvironment env({"/home/tester", std::nullopt, std::nullopt, temp / "a:" + temp / "b", std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt, qlxValue});
        // Folder a has no maker folder, so b decides. The QLX folder itself was not created: the
        // answer names the place without asking whether it exists.
        EXPECT_EQ(GetPluginFolders(1), Folders{temp / "b/Halvorn/QLX"});
    }
}

TEST(FolderTable, UserRootsFollowTheXdgVariablesElseTheHome)
{
    const std::optional<std::string> unset;
    struct Row {
        const char* what;
        std::optional<std::string> home, configHome, dataHome;
        std::string preferences, data;  // the two user folders of the maker
    };
    // The config and data variables fall back separately to .config and .local/share under the
    // home if unset, empty or relative. Absolute values need no home at all. A final "/" in the
    // input is not doubled: "/data/" gives "/data/Halvorn/", and a home of "/" gives
    // "/.config/Halvorn/".
    const Row rows[] = {
        {"unset", "/home/tester", unset, unset, "/home/tester/.config/Halvorn/", "/home/tester/.local/share/Halvorn/"},
        {"empty", "/home/tester/", "", "", "/home/tester/.config/Halvorn/", "/home/tester/.local/share/Halvorn/"},
        {"relative", "/home/tester", ".config", "share", "/home/tester/.config/Halvorn/",
         "/home/tester/.local/share/Halvorn/"},
        {"set", "/home/tester", "/cfg", "/data/", "/cfg/Halvorn/", "/data/Halvorn/"},
        {"set without a home", unset, "/cfg", "/data", "/cfg/Halvorn/", "/data/Halvorn/"},
        {"a home of /", "/", unset, unset, "/.config/Halvorn/", "/.local/share/Halvorn/"},
        {"home from the password database", unset, unset, unset, PasswordHome() + "/.config/Halvorn/",
         PasswordHome() + "/.local/share/Halvorn/"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScopedEnvironment env({row.home, row.configHome, row.dataHome, unset, unset, unset, unset, unset, unset});
        // Settings files hang below the preferences root, and the impulse responses, presets and
        // programs below the data root, so two expected texts per row are enough. For the row
        // "set" the settings file is /cfg/Halvorn/Global.txt and the preset folder
        // /data/Halvorn/Presets/BrackwenEQ/.
        EXPECT_EQ(GetUserPreferencesFolder(), row.preferences);
        EXPECT_EQ(GetSettingsFilePath("Global", "txt"), row.preferences + "Global.txt");
        EXPECT_EQ(GetUserSupportFolder(), row.data);
        EXPECT_EQ(GetUserIRFolder(), row.data + "User IRs/");
        EXPECT_EQ(GetUserPresetFolder("BrackwenEQ"), row.data + "Presets/BrackwenEQ/");
        EXPECT_EQ(GetUserProgramFolder("Rigs"), row.data + "Program/Rigs/");
    }
}

TEST(FolderTable, SystemRootIsTheFirstMakerFolderOfTheDataFoldersThatExists)
{
    ScopedTempFolder temp;
    MakeFolders(temp / "a");            // no maker folder in it
    MakeFolders(temp / "b/Halvorn");
    MakeFolders(temp / "c/Halvorn");
    WriteText(temp / "d", "");
    MakeFolders(temp / "file/x");
    // A regular file with the maker's name: a test for mere existence would accept file/x, so the
    // lookup has to ask for a folder.
    WriteText(temp / "file/x/Halvorn", "not a folder");
    struct Row { const char* what; std::optional<std::string> dataDirs; std::string root; };
    // The list is searched from left to right for an entry with a Halvorn folder in it. With a, b
    // and c given, a has none and b wins, although c would do too. In "relative entries ignored"
    // the bare "b" is skipped and the absolute c is used, its final "/" not doubled.
    const Row rows[] = {
        {"unset", std::nullopt, DefaultSystemSupportFolder()},
        {"empty", std::string(""), DefaultSystemSupportFolder()},
        {"only relative entries", std::string("a:b/c"), DefaultSystemSupportFolder()},
        {"first existing wins", temp / "a:" + temp / "b:" + temp / "c", temp / "b/Halvorn/"},
        {"relative entries ignored", "b:" + temp / "c/", temp / "c/Halvorn/"},
        {"a file is no folder", temp / "file/x:" + temp / "c", temp / "c/Halvorn/"},
        // None exists: the first folder's, which holds nothing, so there is no factory content.
        {"none exists", temp / "a:" + temp / "missing", temp / "a/Halvorn/"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScopedEnvironment env({"/home/tester", std::nullopt, std::nullopt, row.dataDirs, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt});
        EXPECT_EQ(SystemSupportFolder(), row.root);
        // An empty product name gives the folder of all presets, without a second "/" at the end.
        EXPECT_EQ(GetFactoryPresetFolder(""), row.root + "Presets/");
        EXPECT_EQ(GetFactoryPresetFolder("BrackwenEQ"), row.root + "Presets/BrackwenEQ/");
        // Factory programs lie under "Data/Program", while the user's lie directly under
        // "Program"; the two paths can't be built by swapping the root alone.
        EXPECT_EQ(GetFactoryProgramFolder("Rigs"), row.root + "Data/Program/Rigs/");
        // Unlike the folders above, this one and the QLX folder come without a final "/", so a
        // caller has to add it before appending a name.
        EXPECT_EQ(GetApolloMapsFolder(), row.root + "ApolloMaps");
        EXPECT_EQ(GetPluginFolders(1), Folders{row.root + "QLX"});
    }
}

TEST(FolderTable, OtherFoldersUnderTheHome)
{
    // HOME ends in "/" here to show that it is trimmed once and then not doubled in the folders
    // built from it.
    ScopedEnv home("HOME", std::string("/home/tester/"));
    EXPECT_EQ(GetHomeFolder(), "/home/tester");  // no trailing "/"
    EXPECT_EQ(GetDocumentsFolder(), "/home/tester/Documents/");
    EXPECT_EQ(GetTempFolder(), "/tmp/");
}

TEST(FolderTable, HomeComesFromThePasswordDatabaseWhenHomeIsUnsetOrEmpty)
{
    // Unset and empty have to give the same answer; an empty HOME taken literally would turn
    // "/Documents" and the like into folders at the root of the file system.
    for (std::optional<std::string> value : {std::optional<std::string>(), std::optional<std::string>("")}) {
        ScopedEnv home("HOME", value);
        EXPECT_EQ(GetHomeFolder(), PasswordHome());
    }
}

TEST(FolderTable, EnsureUserSupportFolderMakesBothUserFoldersAndNothingUnderLibrary)
{
    // A fresh temporary home lets the test create real folders without touching those of the user
    // running it.
    ScopedTempFolder temp;
    {
        // A new user: no .config or .local yet.
        ScopedEnvironment env({temp.Path(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt});
        EXPECT_TRUE(EnsureUserSupportFolder());
        EXPECT_TRUE(IsFolder(temp / ".config/Halvorn"));
        EXPECT_TRUE(IsFolder(temp / ".local/share/Halvorn"));
        EXPECT_TRUE(EnsureUserSupportFolder());  // already there
        // The folder "Program" doesn't exist yet either, so missing parents are made along with
        // the last folder.
        EXPECT_TRUE(CreateUserProgramFolder("Rigs"));
        EXPECT_TRUE(IsFolder(temp / ".local/share/Halvorn/Program/Rigs"));
        // The macOS place for such files; nothing may appear there on Linux.
        EXPECT_FALSE(PathExists(temp / "Library"));
    }
    {
        // A regular file where a folder belongs: not a folder, so false.
        ScopedTempFolder other;
        ScopedEnvironment env({other.Path(), other / "config", other / "data", std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt, std::nullopt});
        // With "config" a regular file, "config/Halvorn" can't be made below it. The data root is
        // a separate path and isn't affected.
        WriteText(other / "config", "x");
        EXPECT_FALSE(EnsureUserSupportFolder());
        // The result covers both folders, but a failure of the first must not stop the second: a
        // false answer doesn't mean that nothing was created.
        EXPECT_TRUE(IsFolder(other / "data/Halvorn"));  // the other one is still made
    }
}

TEST(FolderTable, BundleRootOfAnExecutable)
{
    const std::pair<const char*, const char*> rows[] = {
        {"/p/Foo.vst/Contents/MacOS/Foo", "/p/Foo.vst"},
        {"/p/Foo.vst3/Contents/x86_64-linux/Foo.so", "/p/Foo.vst3"},
        {"/usr/lib/vst/BrackwenEQ.so", "/usr/lib/vst/BrackwenEQ.so"},  // a plain .so is its own bundle
        {"/Contents/MacOS/x", "/Contents/MacOS/x"},
        {"x.so", "x.so"},
    };
    for (const auto& [executable, root] : rows)
        EXPECT_EQ(BundleRootOfExecutable(executable), root) << executable;
    // The path depends on where the test program was built, so only its presence can be checked,
    // and the resources folder only in relation to it.
    EXPECT_FALSE(GetBundlePath().empty());
    EXPECT_EQ(GetBundleResourcesFolder(), GetBundlePath() + "/Contents/Resources");
}

// --- Installed bundles ---------------------------------------------------------------------------

TEST(InstalledBundles, EachLayoutIsFoundInTheSubPluginPackageFolder)
{
    // Format 1 is looked up in the folder named by HALVORN_QLX_PATH. FindPluginBinary gives the
    // file to load, FindPluginBundle the item that contains it; for a plain .so the two are the
    // same path.
    ScopedTempFolder temp;
    ScopedEnv qlx("HALVORN_QLX_PATH", temp.Path());
    // macOS layout: the executable's name must contain "_VST_AU_" for this format.
    MakeFolders(temp / "Mac.qlx/Contents/MacOS");
    // This file lacks "_VST_AU_" in its name, so it must not be taken for the executable lying
    // beside it.
    WriteText(temp / "Mac.qlx/Contents/MacOS/readme.txt", "");
    WriteText(temp / "Mac.qlx/Contents/MacOS/Mac_VST_AU_Release", "");
    // Linux bundle layout.
    MakeFolders(temp / "Lin.qlx/Contents/x86_64-linux");
    WriteText(temp / "Lin.qlx/Contents/x86_64-linux/Lin.so", "");
    // A plain shared object.
    WriteText(temp / "Plain.so", "");
    // macOS layout without a qualifying executable.
    MakeFolders(temp / "Empty.qlx/Contents/MacOS");
    WriteText(temp / "Empty.qlx/Contents/MacOS/Empty", "");

    EXPECT_EQ(FindPluginBinary("Mac", 1), temp / "Mac.qlx/Contents/MacOS/Mac_VST_AU_Release");
    EXPECT_EQ(FindPluginBundle("Mac"), temp / "Mac.qlx");
    EXPECT_EQ(FindPluginBinary("Lin", 1), temp / "Lin.qlx/Contents/x86_64-linux/Lin.so");
    EXPECT_EQ(FindPluginBundle("Lin"), temp / "Lin.qlx");
    EXPECT_EQ(FindPluginBinary("Plain", 1), temp / "Plain.so");
    EXPECT_EQ(FindPluginBundle("Plain"), temp / "Plain.so");
    EXPECT_EQ(FindPluginBinary("Empty", 1), "");
    // Not installed: the empty text, never a relative "../../..".
    EXPECT_EQ(FindPluginBinary("Missing", 1), "");
    EXPECT_EQ(FindPluginBundle("Missing"), "");
    // The bundle folder Empty.qlx does exist, but without a qualifying executable it counts as not
    // installed, so both lookups agree.
    EXPECT_EQ(FindPluginBundle("Empty"), "");
    // Names that would climb out of the plug-in folder name no plug-in.
    MakeFolders(temp / "sub");
    // The name is built to lead back to a file that exists: in a folder /tmp/abc it is
    // "../abc/Plain", which joined to the folder reaches Plain.so. The empty answer therefore
    // comes from refusing the name, not from a missing file.
    EXPECT_EQ(FindPluginBinary("../" + temp.Path().substr(temp.Path().rfind('/') + 1) + "/Plain", 1), "");
    EXPECT_EQ(FindPluginBinary("", 1), "");
}

TEST(InstalledBundles, Vst3BundlesAndTheNameTestsPerFormat)
{
    ScopedTempFolder temp;
    const std::string vst3 = temp / "vst3";
    // The relative entry "rel" is dropped, so the lookup starts in the second one.
    ScopedEnv vst3Path("VST3_PATH", "rel:" + vst3);
    MakeFolders(vst3 + "/Any.vst3/Contents/MacOS");
    // For format 7 the executable's name is free. The same bundle under format 1 would need
    // "_VST_AU_" in it.
    WriteText(vst3 + "/Any.vst3/Contents/MacOS/whatever", "");
    MakeFolders(vst3 + "/Dots.vst3/Contents/MacOS");  // holds only "." and ".."
    MakeFolders(vst3 + "/Lin.vst3/Contents/x86_64-linux");
    WriteText(vst3 + "/Lin.vst3/Contents/x86_64-linux/Lin.so", "");
    // A VST 3 bundle is one plug-in: what lies inside it is never found as another plug-in.
    MakeFolders(vst3 + "/Outer.vst3/Contents/x86_64-linux");
    // The file's name differs from its bundle's, so a search that walked into bundles as if they
    // were ordinary folders would find "Inner".
    WriteText(vst3 + "/Outer.vst3/Contents/x86_64-linux/Inner.so", "");

    EXPECT_EQ(FindPluginBinary("Any", 7), vst3 + "/Any.vst3/Contents/MacOS/whatever");
    EXPECT_EQ(FindPluginBinary("Dots", 7), "");
    EXPECT_EQ(FindPluginBinary("Lin", 7), vst3 + "/Lin.vst3/Contents/x86_64-linux/Lin.so");
    EXPECT_EQ(FindPluginBinary("Inner", 7), "");
    EXPECT_EQ(FindPluginBinary("Any", 1), "");  // another format looks elsewhere

    // Several candidates: the first by name.
    MakeFolders(vst3 + "/Many.vst3/Contents/MacOS");
    // The files are made out of name order, "b" first and "a" in the middle, so neither the order
    // of creation nor its reverse gives the expected answer by chance.
    for (const char* name : {"b", "q", "m", "z", "x", "a", "k", "c"})
        WriteText(vst3 + "/Many.vst3/Contents/MacOS/" + name, "");
    EXPECT_EQ(FindPluginBinary("Many", 7), vst3 + "/Many.vst3/Contents/MacOS/a");
}

TEST(InstalledBundles, PluginFoldersAreSearchedBelowNearestFirstInFolderOrder)
{
    ScopedTempFolder temp;
    // The search order is first, second, third: the entries of VST_PATH, then those of LXVST_PATH.
    ScopedEnv vst("VST_PATH", temp / "first:" + temp / "second");
    ScopedEnv lxvst("LXVST_PATH", temp / "third");
    MakeFolders(temp / "first/deep/er");
    MakeFolders(temp / "first/a");
    MakeFolders(temp / "first/b");
    MakeFolders(temp / "second");
    MakeFolders(temp / "third/Bundle.vst");
    WriteText(temp / "first/deep/er/Deep-vst.so", "");
    WriteText(temp / "first/b/Twice.so", "");
    // Both copies of Twice.so lie one level below "first", so depth doesn't settle it and the
    // folder names do: "b" comes before "deep".
    WriteText(temp / "first/deep/Twice.so", "");
    WriteText(temp / "first/deep/er/Near.so", "");
    // This copy lies directly in its plug-in folder and the other two levels down, yet the other
    // wins, because "first" is searched to the bottom before "second" is begun.
    WriteText(temp / "second/Near.so", "");
    WriteText(temp / "third/Bundle.vst/Bundle.so", "");  // a folder named like a bundle, a plain file in it
    WriteText(temp / "third/Late.so", "");
    // The name fits but it is a folder; only a file can be the answer, so the lookup gives "".
    MakeFolders(temp / "first/NotAFile.so");

    struct Row { const char* name; std::string binary; };
    // A name may be given with or without ".so", and the ending is not added twice. "er" is the
    // name of a folder on the way and must not match by itself.
    const Row rows[] = {
        {"Deep-vst", temp / "first/deep/er/Deep-vst.so"},     // any depth
        {"Deep-vst.so", temp / "first/deep/er/Deep-vst.so"},  // named by its file
        {"Twice", temp / "first/b/Twice.so"},                 // the nearer of two, then by name
        {"Near", temp / "first/deep/er/Near.so"},             // an earlier folder wins over a nearer file
        {"Bundle", temp / "third/Bundle.vst/Bundle.so"},
        {"Late", temp / "third/Late.so"},
        {"NotAFile", ""},
        {"Missing", ""},
        {"er", ""},
    };
    // Both formats have to give the same binary for each row, found or not, as no packages by
    // these names are set up.
    for (const Row& row : rows) {
        EXPECT_EQ(FindPluginBinary(row.name, 0), row.binary) << row.name;
        // The sub-plug-in packages' lookup goes on into the VST 2 folders.
        EXPECT_EQ(FindPluginBinary(row.name, 1), row.binary) << row.name;
    }
    // Formats without folders find nothing; the VST 3 lookup does not look into VST 2 folders.
    for (int32_t format : {2, 6, 7, 8, 9, 3})
        EXPECT_EQ(FindPluginBinary("Late", format), "") << format;
}

TEST(InstalledBundles, TheSearchNeverGoesRoundALinkLoop)
{
    ScopedTempFolder temp;
    // "alias" becomes a link to "root", so the same folder is reachable from two entries of the
    // list.
    ScopedEnv vst("VST_PATH", temp / "root:" + temp / "alias");
    ScopedEnv lxvst("LXVST_PATH", std::nullopt);
    MakeFolders(temp / "root/sub");
    // Leads from sub back up to root. A search that followed links without remembering where it
    // had been would go root/sub/loop/sub/loop and so on.
    ASSERT_EQ(symlink((temp / "root").c_str(), (temp / "root/sub/loop").c_str()), 0);
    // A relative link is resolved from the folder it lies in, root/sub, so "../sub" is that very
    // folder.
    ASSERT_EQ(symlink("../sub", (temp / "root/sub/self").c_str()), 0);
    ASSERT_EQ(symlink((temp / "root").c_str(), (temp / "alias").c_str()), 0);
    // A link whose target doesn't exist has to be passed over without ending the search.
    ASSERT_EQ(symlink((temp / "dangling").c_str(), (temp / "root/sub/dangling").c_str()), 0);
    MakeFolders(temp / "elsewhere/linked");
    WriteText(temp / "elsewhere/linked/Linked.so", "");
    // This link leaves the tree without closing a loop, so it has to be followed. The path found
    // keeps the link's name, "root/sub/outside/linked", instead of the real place under
    // "elsewhere".
    ASSERT_EQ(symlink((temp / "elsewhere").c_str(), (temp / "root/sub/outside").c_str()), 0);

    EXPECT_EQ(FindPluginBinary("Missing", 0), "");  // ends
    // Folders reached through a link are searched like any other.
    EXPECT_EQ(FindPluginBinary("Linked", 0), temp / "root/sub/outside/linked/Linked.so");
}

TEST(InstalledBundles, SubPluginPackagesComeBeforeVst2PluginsOfTheSameName)
{
    // "Pack" is installed twice, once as a package and once as a VST 2 bundle, and "Other" only as
    // VST 2. Format 1 takes the package and format 0 the VST 2 one. FindPluginBundle, which gets
    // no format, prefers the package too and goes on to VST 2 for "Other".
    ScopedTempFolder temp;
    ScopedEnv qlx("HALVORN_QLX_PATH", temp / "packages");
    ScopedEnv vst("VST_PATH", temp / "vst");
    MakeFolders(temp / "packages/Pack.qlx/Contents/x86_64-linux");
    WriteText(temp / "packages/Pack.qlx/Contents/x86_64-linux/Pack.so", "");
    MakeFolders(temp / "vst/Pack.vst/Contents/x86_64-linux");
    WriteText(temp / "vst/Pack.vst/Contents/x86_64-linux/Pack.so", "");
    WriteText(temp / "vst/Other.so", "");
    EXPECT_EQ(FindPluginBinary("Pack", 1), temp / "packages/Pack.qlx/Contents/x86_64-linux/Pack.so");
    EXPECT_EQ(FindPluginBinary("Pack", 0), temp / "vst/Pack.vst/Contents/x86_64-linux/Pack.so");
    EXPECT_EQ(FindPluginBundle("Pack"), temp / "packages/Pack.qlx");
    EXPECT_EQ(FindPluginBundle("Other"), temp / "vst/Other.so");
}

// --- Inventory and build configurations ----------------------------------------------------------

TEST(Inventory, BuildConfigurationTable)
{
    // After the prefix "com.halvorn." the name runs to the first "_", and the rest has to be a
    // known configuration. "My_Product_Release" leaves "Product_Release", which is none, so the
    // answer is empty. Release and Debug give the same result. A final _VST3, _AU or _QLX replaces
    // the plain VST, and "MuSh_RTAS" is TDM, not RTAS.
    const std::pair<const char*, const char*> rows[] = {
        {"com.halvorn.Example_VST_AU_Release", "Example+VST"},
        {"com.halvorn.Example_VST_AU_Debug", "Example+VST"},
        {"com.halvorn.Example_VST_AU_Release_VST3", "Example+VST3"},
        {"com.halvorn.Example_VST_AU_Debug_VST3", "Example+VST3"},
        {"com.halvorn.Example_VST_AU_Release_AU", "Example+AU"},
        {"com.halvorn.Example_VST_AU_Debug_QLX", "Example+QLX"},
        {"com.halvorn.Example_RTAS_Release", "Example+RTAS"},
        {"com.halvorn.Example_MuSh_RTAS_Debug", "Example+TDM"},
        {"com.halvorn.Example_GUIPrototype_Release", "Example+GUI"},
        {"com.halvorn.Example_AAX_Debug", "Example+AAX"},
        {"com.halvorn.Example_Release", "Example+APP"},
        {"com.halvorn.Example_Debug", "Example+APP"},
        {"com.halvorn.Example_release", ""},          // case-sensitive
        {"com.halvorn.Example", ""},                  // no "_"
        {"com.other.Example_Release", ""},            // another prefix
        {"com.halvorn.My_Product_Release", ""},       // split at the first "_"
        {"", ""},
    };
    for (const auto& [identifier, expected] : rows)
        EXPECT_EQ(ParseBuildConfiguration(identifier), expected) << identifier;
}

TEST(Inventory, InfoPlistTokensGiveTheDescription)
{
    // A description is "++", the name and format, "+", and the version. The two keys may come in
    // either order with any blanks between the tags. A missing version leaves its place empty, as
    // in "++X+APP+", while a missing or foreign identifier empties the whole text.
    const std::pair<const char*, const char*> rows[] = {
        {"<dict>\n<key>CFBundleIdentifier</key>\n<string>com.halvorn.Example_VST_AU_Release_VST3</string>\n"
         "<key>CFBundleVersion</key>\n\t<string>2.6.10</string>\n</dict>",
         "++Example+VST3+2.6.10"},
        {"<key>CFBundleVersion</key> <string>1.0 beta</string> <key>CFBundleIdentifier</key> "
         "<string>com.halvorn.X_Release</string>",
         "++X+APP+1.0"},                                               // cut at the first blank
        {"<key>CFBundleIdentifier</key> <string>com.halvorn.X_Release</string>", "++X+APP+"},
        {"<key>CFBundleIdentifier</key> <string>com.other.X_Release</string>", ""},
        {"<key>CFBundleIdentifier</key>", ""},
        {"", ""},
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(DescribeInfoPlistText(text), expected) << text;
}

TEST(Inventory, DescribesTheBundlesOfAFolderAndSkipsWhatItCannotRead)
{
    // Three entries, only one of them usable: a bundle with a property list, a bundle without one,
    // and a loose file. The last two must add nothing to the folder's text, not even a "++".
    ScopedTempFolder temp;
    MakeFolders(temp / "A.vst/Contents");
    WriteText(temp / "A.vst/Contents/Info.plist",
              "<key>CFBundleIdentifier</key> <string>com.halvorn.A_VST_AU_Release</string> "
              "<key>CFBundleVersion</key> <string>1.2.3</string>");
    MakeFolders(temp / "NoPlist.vst");
    WriteText(temp / "loose.txt", "x");
    EXPECT_EQ(DescribePluginBundle(temp / "A.vst"), "++A+VST+1.2.3");
    EXPECT_EQ(DescribePluginsInFolder(temp.Path()), "++A+VST+1.2.3");
    EXPECT_EQ(DescribePluginsInFolder(temp / "missing"), "");
    // Bundles are described in name order.
    for (const char* name : {"Q", "C", "M", "B", "Z"}) {
        // Made in the order Q, C, M, B, Z, so the sorted text below can't result from the order of
        // creation.
        MakeFolders(temp / (std::string(name) + ".vst/Contents"));
        WriteText(temp / (std::string(name) + ".vst/Contents/Info.plist"),
                  std::string("<key>CFBundleIdentifier</key> <string>com.halvorn.") + name +
                      "_VST_AU_Release</string> <key>CFBundleVersion</key> <string>1</string>");
    }
    EXPECT_EQ(DescribePluginsInFolder(temp.Path()), "++A+VST+1.2.3++B+VST+1++C+VST+1++M+VST+1++Q+VST+1++Z+VST+1");
    // A pipe in place of the Info.plist is skipped, never read (it would block).
    MakeFolders(temp / "Pipe.vst/Contents");
    ASSERT_EQ(mkfifo((temp / "Pipe.vst/Contents/Info.plist").c_str(), 0644), 0);
    EXPECT_EQ(DescribePluginBundle(temp / "Pipe.vst"), "");

    // The other folders still come from the environment of the machine, which may have plug-ins of
    // its own, so the text is searched for the known entry and not compared whole.
    ScopedEnv qlx("HALVORN_QLX_PATH", temp.Path());
    EXPECT_NE(DescribeInstalledPlugins().find("++A+VST+1.2.3"), std::string::npos);
}

// The bytes of a string literal, NUL characters included.
template <size_t N>
std::string Bytes(const char (&text)[N])
{
    // N counts the NUL that ends the literal, hence N - 1. Turning the literal into a string
    // without a length would stop at the first NUL inside it: "\xa1\x00" has to give two bytes,
    // not one.
    return std::string(text, N - 1);
}

// A binary property list of the given objects (each its marker, payload and references, the
// references refBytes wide), the first object at the top, offsets four bytes wide.
std::string BinaryList(const std::vector<std::string>& objects, unsigned refBytes)
{
    // The parts follow each other as in the real format: the eight header bytes, the objects, the
    // table of their offsets, and a trailer of 32 bytes. Each offset is noted before its object is
    // appended, so the first is 8.
    std::string list = "bplist00";
    std::vector<uint32_t> offsets;
    for (const std::string& object : objects) {
        offsets.push_back(static_cast<uint32_t>(list.size()));
        list += object;
    }
    const uint64_t tableAt = list.size();
    // Numbers are stored with the highest byte first: offset 8 becomes 00 00 00 08.
    for (uint32_t offset : offsets)
        for (int shift = 24; shift >= 0; shift -= 8)
            list += static_cast<char>((offset >> shift) & 0xFF);
    // Byte 6 holds the width of an offset, 4 to match the loop above, and byte 7 the width of a
    // reference. Bytes 8 to 15 hold the number of objects and 24 to 31 the place of the table.
    // Bytes 16 to 23, the index of the top object, stay zero, which makes the first object the
    // top.
    std::string trailer(32, '\0');
    trailer[6] = 4;
    trailer[7] = static_cast<char>(refBytes);
    for (int i = 0; i < 8; ++i) {
        // For i = 0 the shift is 56 and for i = 7 it is 0, so the highest byte comes first. The
        // cast to uint64_t keeps a shift of 56 valid where size_t is narrower.
        trailer[8 + i] = static_cast<char>((uint64_t(objects.size()) >> (56 - 8 * i)) & 0xFF);
        trailer[24 + i] = static_cast<char>((tableAt >> (56 - 8 * i)) & 0xFF);
    }
    return list + trailer;
}

TEST(SampleLibrary, PropertyListCasesIncludingMalformedOnes)
{
    // Put before some of the XML rows only: a list has to be readable with and without the
    // declaration and the document type.
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"x\">\n";
    // Each text is paired with the folder expected from it, which ends in exactly one "/" whether
    // or not the text had it; "" stands for anything unusable. In the old-style row with escapes,
    // \U00e9 is a character by its UTF-16 code, \101 is octal for "A" (65), and the doubled
    // backslash is a single one. Octal 351 (233) lies outside ASCII and makes the list unusable.
    const std::pair<std::string, std::string> rows[] = {
        // Binary: { "Sample library path" = "/data/bin" }.
        {Bytes("\x62\x70\x6c\x69\x73\x74\x30\x30\xd1\x01\x02\x5f\x10\x13\x53\x61\x6d\x70\x6c\x65\x20\x6c\x69"
               "\x62\x72\x61\x72\x79\x20\x70\x61\x74\x68\x59\x2f\x64\x61\x74\x61\x2f\x62\x69\x6e\x08\x0b\x21"
               "\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00"
               "\x00\x00\x00\x00\x00\x00\x00\x00\x2b"),
         "/data/bin/"},
        // Binary: another key holding an array and a dictionary, the value in UTF-16.
        {Bytes("\x62\x70\x6c\x69\x73\x74\x30\x30\xd2\x01\x02\x03\x08\x55\x4f\x74\x68\x65\x72\x5f\x10\x13"
               "\x53\x61\x6d\x70\x6c\x65\x20\x6c\x69\x62\x72\x61\x72\x79\x20\x70\x61\x74\x68\xa2\x04\x05"
               "\x51\x61\xd1\x06\x07\x51\x6b\x09\x6f\x10\x0f\x00\x2f\x00\x56\x00\x6f\x00\x6c\x00\x75\x00"
               "\x6d\x00\x65\x00\x73\x00\x2f\x00\x43\x00\x61\x00\x66\x00\xe9\x00\x2f\x4e\x2d\x08\x0d\x13"
               "\x29\x2c\x2e\x31\x33\x34\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x09"
               "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x55"),
         "/Volumes/Caf\u00e9/\u4e2d/"},
        // Old-style text, bare words, comments, escapes and nested values of other keys included.
        {"{ \"Sample library path\" = \"/data/old\"; }", "/data/old/"},
        {"// settings\n{ Other = ( a, { k = v; }, <0fa1> ); /* a note */\n"
         "  'Sample library path' = \"/data/\\\"q\\\"\\U00e9\\101\\\\\"; Last = 1; }\n",
         "/data/\"q\"\u00e9A\\/"},
        {"{ \"Sample library path\" = /data/bare; }", "/data/bare/"},
        // XML character references and character data.
        {"<plist><dict><key>Sample library path</key><string>/Volumes/Caf&#233;/&#x4E2D;</string></dict></plist>",
         "/Volumes/Caf\u00e9/\u4e2d/"},
        {"<plist><dict><key>Sample library path</key><string><![CDATA[/data/c&d]]></string></dict></plist>",
         "/data/c&d/"},
        {head + "<plist version=\"1.0\"><dict><key>Sample library path</key><string>/data/samples</string></dict></plist>",
         "/data/samples/"},
        {head + "<plist version=\"1.0\"><dict><key>Sample library path</key><string>/data/samples/</string></dict></plist>",
         "/data/samples/"},
        {"<plist><dict><key>Other</key><array><string>a</string><dict><key>k</key><true/></dict></array>"
         "<!-- note --><key>Sample library path</key><string>/a &amp; b</string></dict></plist>",
         "/a & b/"},
        {"<dict><key>Sample library path</key><string>/x</string></dict>", "/x/"},
        // Malformed or unusable: the caller keeps the default folder.
        {"", ""},
        {"bplist00\x01\x02", ""},
        {"<plist><array><string>/x</string></array></plist>", ""},      // not a dictionary
        {"<plist><dict><key>Other</key><string>/x</string></dict></plist>", ""},
        {"<plist><dict><key>Sample library path</key><integer>5</integer></dict></plist>", ""},
        {"<plist><dict><key>Sample library path</key><string></string></dict></plist>", ""},
        {"<plist><dict><key>Sample library path</key><string/></dict></plist>", ""},
        {"<plist><dict><key>Sample library path</key><string>/x", ""},  // cut short
        {"<plist><dict><key>Sample library path", ""},
        {"<plist><dict><key>Other</key><dict><dict><dict>", ""},
        {"<plist><dict><string>/x</string></dict></plist>", ""},       // value without key
        {"<<<>>>", ""},
        // Binary: the root an array holding the path; the value an integer.
        {Bytes("\x62\x70\x6c\x69\x73\x74\x30\x30\xa1\x01\x59\x2f\x64\x61\x74\x61\x2f\x62\x69\x6e\x08\x0a"
               "\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00"
               "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x14"),
         ""},
        {Bytes("\x62\x70\x6c\x69\x73\x74\x30\x30\xd1\x01\x02\x5f\x10\x13\x53\x61\x6d\x70\x6c\x65\x20\x6c\x69"
               "\x62\x72\x61\x72\x79\x20\x70\x61\x74\x68\x10\x05\x08\x0b\x21\x00\x00\x00\x00\x00\x00\x01"
               "\x01\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
               "\x00\x00\x23"),
         ""},
        // Binary: a reference past the last object; an object that holds itself.
        {BinaryList({Bytes("\xd1\x01\x05"), "\x5f\x10\x13Sample library path"}, 1), ""},
        {BinaryList({Bytes("\xa1\x00")}, 1), ""},
        // Old-style: not a dictionary, no key, not a string, empty, NUL, cut short, unknown code.
        {"( \"/x\" )", ""},
        {"\"/x\"", ""},
        {"{ Other = \"/x\"; }", ""},
        {"{ \"Sample library path\" = ( \"/x\" ); }", ""},
        {"{ \"Sample library path\" = { a = \"/x\"; }; }", ""},
        {"{ \"Sample library path\" = \"\"; }", ""},
        {"{ \"Sample library path\" = \"/x\\000y\"; }", ""},
        {"{ \"Sample library path\" = \"/x\" }", ""},  // no ";"
        {"{ \"Sample library path\" = \"/x; }", ""},
        {"{ \"Sample library path\" = \"/x\";", ""},
        {"{ \"Sample library path\" = \"/x\"; } trailing", ""},
        {"{ \"Sample library path\" = \"/x\\351\"; }", ""},   // a code of an older encoding
        {"{ \"Sample library path\" = \"/x\\UDC00\"; }", ""},  // half a character
        {"{ Other = ( a, { b = c; ); \"Sample library path\" = \"/x\"; }", ""},
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(SampleLibraryPathFromPropertyList(text), expected) << text;
}

// The library's readers recurse once per level and copy a shared binary object wherever it is
// referenced: nesting and the expanded size are bounded before a list reaches them.
TEST(SampleLibrary, PropertyListsNestedOrExpandingPastTheBoundsGiveTheDefault)
{
    // The path comes first and is usable by itself, so an empty answer can only come from the
    // nesting under the other key. 1000 levels are accepted and 2000 refused; the list is refused
    // whole, not just its deep part.
    const auto xml = [](int levels) {
        std::string text = "<plist><dict><key>Sample library path</key><string>/x</string><key>Other</key>";
        for (int i = 0; i < levels; ++i)
            text += "<array>";
        for (int i = 0; i < levels; ++i)
            text += "</array>";
        return text + "</dict></plist>";
    };
    EXPECT_EQ(SampleLibraryPathFromPropertyList(xml(1000)), "/x/");
    EXPECT_EQ(SampleLibraryPathFromPropertyList(xml(2000)), "");
    // Deep enough to overflow any thread's stack, within the size bound.
    std::string deep = "<plist><dict><key>Sample library path</key><string>/x</string><key>Other</key>";
    // Each step adds 7 bytes, so the loop ends between 8 and 2 bytes below the limit. That leaves
    // the nesting as the reason for the refusal. The two more arrays in the second check add 14
    // bytes and take the text past the limit.
    while (deep.size() < kMaxPropertyListBytes - 8)
        deep += "<array>";
    EXPECT_EQ(SampleLibraryPathFromPropertyList(deep), "");
    EXPECT_EQ(SampleLibraryPathFromPropertyList(deep + "<array><array>"), "");  // over the size bound

    // Binary: { "Sample library path" = "/x"; "Other" = object 4 }, objects 4 on given by the test,
    // references two bytes wide.
    const auto binary = [](std::vector<std::string> more) {
        // Object 0 is a dictionary of two pairs: the references to its keys come first (1 and 3),
        // then those to its values (2 and 4). Objects 1 to 3 are the path's key, "/x" and "Other".
        // The references contain NULs, so the text has to go through Bytes.
        std::vector<std::string> objects = {Bytes("\xd2\x00\x01\x00\x03\x00\x02\x00\x04"),
                                            "\x5f\x10\x13Sample library path", "\x52/x", "\x55Other"};
        // The first object a test adds gets index 4, the value of "Other". Another object placed
        // before it would shift the references the helpers below compute.
        objects.insert(objects.end(), more.begin(), more.end());
        return BinaryList(objects, 2);
    };
    // Two bytes, the higher first, as BinaryList is told above: ref(5) is 00 05. The braces build
    // the string from the two characters themselves, so a zero byte is kept.
    const auto ref = [](size_t index) {
        return std::string{static_cast<char>(index >> 8), static_cast<char>(index & 0xFF)};
    };
    // A chain of arrays, each holding the next.
    const auto chain = [&](size_t levels) {
        // Array i has index 4 + i and points to 4 + i + 1. The last object is an empty array,
        // which ends the chain: chain(200) uses the objects 4 to 203. The binary form accepts 200
        // levels and refuses 300, fewer than the XML form is allowed.
        std::vector<std::string> objects;
        for (size_t i = 0; i + 1 < levels; ++i)
            objects.push_back("\xa1" + ref(4 + i + 1));
        objects.push_back("\xa0");
        return binary(objects);
    };
    EXPECT_EQ(SampleLibraryPathFromPropertyList(chain(200)), "/x/");
    EXPECT_EQ(SampleLibraryPathFromPropertyList(chain(300)), "");
    // Arrays that each hold the next one twice: 2^n copies of the last.
    const auto doubling = [&](size_t levels) {
        std::vector<std::string> objects;
        // The last array points to index 4 + levels, where the string "z" is put after the loop.
        // With 8 levels that string is reached 2^8 = 256 times, which is accepted. With 64 it
        // would be 2^64 times from a list of only 69 objects. As 64 levels are fewer than the 200
        // accepted above, it is the expanded size that is refused.
        for (size_t i = 0; i < levels; ++i)
            objects.push_back("\xa2" + ref(4 + i + 1) + ref(4 + i + 1));
        objects.push_back("\x51z");
        return binary(objects);
    };
    EXPECT_EQ(SampleLibraryPathFromPropertyList(doubling(8)), "/x/");
    EXPECT_EQ(SampleLibraryPathFromPropertyList(doubling(64)), "");
    // One string of 1 MiB held 20 times.
    std::string many = "\xaf\x10\x14";
    for (int i = 0; i < 20; ++i)
        many += ref(5);
    // Object 5 states its length as 00 10 00 00, that is 1,048,576 or 1u << 20, the size of the
    // text appended to it; the two have to change together. The list itself is little more than 1
    // MiB, but expanded it would be 20.
    EXPECT_EQ(SampleLibraryPathFromPropertyList(binary({many, Bytes("\x5f\x12\x00\x10\x00\x00") + std::string(1u << 20, 'a')})), "");
    // The same string held twice, about 2 MiB when expanded, stays within the bound, so sharing an
    // object is not refused as such.
    EXPECT_EQ(SampleLibraryPathFromPropertyList(binary({"\xa2" + ref(5) + ref(5), Bytes("\x5f\x12\x00\x10\x00\x00") + std::string(1u << 20, 'a')})), "/x/");
}

TEST(SampleLibrary, ThePropertyListOfTheFirstConfigurationFolderThatHoldsOneDecides)
{
    // The test adds the files step by step, from the last folder of the list to an earlier one, so
    // each step shows which file now decides.
    ScopedTempFolder temp;
    MakeFolders(temp / "share/Halvorn");
    MakeFolders(temp / "empty");
    MakeFolders(temp / "etc");
    MakeFolders(temp / "later");
    ScopedEnv dataDirs("XDG_DATA_DIRS", temp / "share");
    // "empty" comes first and never gets a property list, so the search has to go past it.
    ScopedEnv configDirs("XDG_CONFIG_DIRS", temp / "empty:" + temp / "etc:" + temp / "later");
    // None there: the data folder in the system-wide maker folder.
    EXPECT_EQ(SettingsPropertyListPath(), "");
    EXPECT_EQ(GetSampleLibraryFolder(), temp / "share/Halvorn/Data/");
    // Only the last folder has a list at this point; the two before it don't end the search.
    WriteText(temp / "later/com.halvorn.settings.plist",
              "<plist><dict><key>Sample library path</key><string>/later</string></dict></plist>");
    EXPECT_EQ(GetSampleLibraryFolder(), "/later/");
    // "etc" stands before "later", so its list takes over although the other is still there.
    WriteText(temp / "etc/com.halvorn.settings.plist",
              "<plist><dict><key>Sample library path</key><string>/samples</string></dict></plist>");
    EXPECT_EQ(SettingsPropertyListPath(), temp / "etc/com.halvorn.settings.plist");
    EXPECT_EQ(GetSampleLibraryFolder(), "/samples/");
    // An unusable one keeps the default.
    WriteText(temp / "etc/com.halvorn.settings.plist", "<plist><array/></plist>");
    // The file in "etc" is still the first one found, so it decides even though it is unusable.
    // The answer is the default folder and not "/later/": the search doesn't go on to the next
    // list.
    EXPECT_EQ(GetSampleLibraryFolder(), temp / "share/Halvorn/Data/");
}
