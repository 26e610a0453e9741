// The folder table, the maker's folders under the home, the installed-bundle lookup in each
// layout, and the inventory texts.
#include "HalvornFolders.h"

#include "HalvornFileOps.h"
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

std::string PasswordHome()
{
    passwd* entry = getpwuid(geteuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

}  // namespace

TEST(FolderTable, PluginFoldersAndExtensionsPerFormatWithEnvironmentSet)
{
    ScopedEnv home("HOME", std::string("/home/tester"));
    ScopedEnv qlx("HALVORN_QLX_PATH", std::string("/opt/qlx packages"));
    struct Row { int32_t format; Folders folders; Folders install; const char* extension; };
    const Row rows[] = {
        {0, {"/Library/Audio/Plug-Ins/VST"}, {"/Library/Audio/Plug-Ins/VST/Halvorn"}, "vst"},
        {1, {"/opt/qlx packages"}, {"/opt/qlx packages"}, "qlx"},
        {2, {"/Library/Audio/Plug-Ins/Components"}, {"/Library/Audio/Plug-Ins/Components"}, "component"},
        {6, {"/Applications"}, {"/Applications"}, "app"},
        {7,
         {"/home/tester/Library/Audio/Plug-Ins/VST3", "/Library/Audio/Plug-Ins/VST3",
          "/Network/Library/Audio/Plug-ins/VST3/"},
         {"/home/tester/Library/Audio/Plug-Ins/VST3", "/Library/Audio/Plug-Ins/VST3",
          "/Network/Library/Audio/Plug-ins/VST3/"},
         "vst3"},
        {8, {"/Library/Application Support/Avid/Audio/Plug-Ins"},
         {"/Library/Application Support/Avid/Audio/Plug-Ins"}, "aaxplugin"},
        {9, {"/Library/Application Support/Universal Audio/UAD-2 Powered Plug-Ins"},
         {"/Library/Application Support/Universal Audio/UAD-2 Powered Plug-Ins"}, "vst"},
        {3, {"N/A"}, {"N/A"}, "N/A"},
        {-1, {"N/A"}, {"N/A"}, "N/A"},
        {10, {"N/A"}, {"N/A"}, "N/A"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        EXPECT_EQ(GetPluginFolders(row.format), row.folders);
        EXPECT_EQ(GetPluginInstallFolders(row.format), row.install);
        EXPECT_EQ(GetPluginInstallFolder(row.format), row.install.front());
        EXPECT_EQ(GetPluginFileExtension(row.format), row.extension);
    }
    EXPECT_EQ(GetPluginFolderList(),
              (Folders{"/Library/Audio/Plug-Ins/VST/Halvorn", "/home/tester/Library/Audio/Plug-Ins/VST3",
                       "/Library/Audio/Plug-Ins/VST3", "/Network/Library/Audio/Plug-ins/VST3/",
                       "/Library/Audio/Plug-Ins/Components",
                       "/Library/Application Support/Avid/Audio/Plug-Ins", "/opt/qlx packages",
                       "/Applications"}));
}

TEST(FolderTable, UnsetOrEmptyVariablesFallBackToTheFixedFolders)
{
    for (std::optional<std::string> qlxValue : {std::optional<std::string>(), std::optional<std::string>("")}) {
        ScopedEnv home("HOME", std::nullopt);
        ScopedEnv qlx("HALVORN_QLX_PATH", qlxValue);
        EXPECT_EQ(GetPluginFolders(1), Folders{"/Library/Application Support/Halvorn/QLX"});
        // With HOME unset the first VST3 folder equals the second.
        EXPECT_EQ(GetPluginFolders(7),
                  (Folders{"/Library/Audio/Plug-Ins/VST3", "/Library/Audio/Plug-Ins/VST3",
                           "/Network/Library/Audio/Plug-ins/VST3/"}));
        EXPECT_EQ(GetPluginFolderList().size(), 8u);
    }
}

TEST(FolderTable, FoldersUnderTheHomeWithHomeSet)
{
    ScopedEnv home("HOME", std::string("/home/tester/"));
    const std::string support = "/home/tester/Library/Application Support/Halvorn/";
    EXPECT_EQ(GetHomeFolder(), "/home/tester");  // no trailing "/"
    EXPECT_EQ(GetDocumentsFolder(), "/home/tester/Documents/");
    EXPECT_EQ(GetTempFolder(), "/tmp/");
    EXPECT_EQ(GetUserSupportFolder(), support);
    EXPECT_EQ(GetSettingsFilePath("Global", "txt"), support + "Global.txt");
    EXPECT_EQ(GetUserIRFolder(), support + "User IRs/");
    EXPECT_EQ(GetUserPresetFolder("BrackwenEQ"), support + "Presets/BrackwenEQ/");
    EXPECT_EQ(GetUserProgramFolder("Rigs"), support + "Program/Rigs/");
    EXPECT_EQ(GetFactoryPresetFolder(""), "/Library/Application Support/Halvorn/Presets/");
    EXPECT_EQ(GetFactoryPresetFolder("BrackwenEQ"), "/Library/Application Support/Halvorn/Presets/BrackwenEQ/");
    EXPECT_EQ(GetFactoryProgramFolder("Rigs"), "/Library/Application Support/Halvorn/Data/Program/Rigs/");
    EXPECT_EQ(GetApolloMapsFolder(), "/Library/Application Support/Halvorn/ApolloMaps");
}

TEST(FolderTable, HomeComesFromThePasswordDatabaseWhenHomeIsUnsetOrEmpty)
{
    for (std::optional<std::string> value : {std::optional<std::string>(), std::optional<std::string>("")}) {
        ScopedEnv home("HOME", value);
        EXPECT_EQ(GetHomeFolder(), PasswordHome());
        EXPECT_EQ(GetUserSupportFolder(), PasswordHome() + "/Library/Application Support/Halvorn/");
    }
}

TEST(FolderTable, EnsureUserSupportFolderCreatesOnlyTheLastLevel)
{
    ScopedTempFolder temp;
    {
        ScopedEnv home("HOME", temp.Path());
        EXPECT_FALSE(EnsureUserSupportFolder());  // "Library/Application Support" is missing
        EXPECT_FALSE(PathExists(temp / "Library"));
        MakeFolders(temp / "Library/Application Support");
        EXPECT_TRUE(EnsureUserSupportFolder());
        EXPECT_TRUE(IsFolder(temp / "Library/Application Support/Halvorn"));
        EXPECT_TRUE(EnsureUserSupportFolder());  // already there
        EXPECT_TRUE(CreateUserProgramFolder("Rigs"));
        EXPECT_TRUE(IsFolder(temp / "Library/Application Support/Halvorn/Program/Rigs"));
    }
    {
        // A regular file where the folder belongs: not a folder, so false.
        ScopedTempFolder other;
        ScopedEnv home("HOME", other.Path());
        MakeFolders(other / "Library/Application Support");
        WriteText(other / "Library/Application Support/Halvorn", "x");
        EXPECT_FALSE(EnsureUserSupportFolder());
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
    EXPECT_FALSE(GetBundlePath().empty());
    EXPECT_EQ(GetBundleResourcesFolder(), GetBundlePath() + "/Contents/Resources");
}

// --- Installed bundles ---------------------------------------------------------------------------

TEST(InstalledBundles, EachLayoutIsFoundInTheSubPluginPackageFolder)
{
    ScopedTempFolder temp;
    ScopedEnv qlx("HALVORN_QLX_PATH", temp.Path());
    // macOS layout: the executable's name must contain "_VST_AU_" for this format.
    MakeFolders(temp / "Mac.qlx/Contents/MacOS");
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
    EXPECT_EQ(FindPluginBundle("Empty"), "");
    // Names that would climb out of the plug-in folder name no plug-in.
    MakeFolders(temp / "sub");
    EXPECT_EQ(FindPluginBinary("../" + temp.Path().substr(temp.Path().rfind('/') + 1) + "/Plain", 1), "");
    EXPECT_EQ(FindPluginBinary("", 1), "");
}

TEST(InstalledBundles, Vst3BundlesInTheHomeFolderAndTheNameTestsPerFormat)
{
    ScopedTempFolder temp;
    ScopedEnv home("HOME", temp.Path());
    const std::string vst3 = temp / "Library/Audio/Plug-Ins/VST3";
    MakeFolders(vst3 + "/Any.vst3/Contents/MacOS");
    WriteText(vst3 + "/Any.vst3/Contents/MacOS/whatever", "");
    MakeFolders(vst3 + "/Dots.vst3/Contents/MacOS");  // holds only "." and ".."
    MakeFolders(vst3 + "/Lin.vst3/Contents/x86_64-linux");
    WriteText(vst3 + "/Lin.vst3/Contents/x86_64-linux/Lin.so", "");

    EXPECT_EQ(FindPluginBinary("Any", 7), vst3 + "/Any.vst3/Contents/MacOS/whatever");
    EXPECT_EQ(FindPluginBinary("Dots", 7), "");
    EXPECT_EQ(FindPluginBinary("Lin", 7), vst3 + "/Lin.vst3/Contents/x86_64-linux/Lin.so");
    EXPECT_EQ(FindPluginBinary("Any", 1), "");  // another format looks elsewhere
}

// --- Inventory and build configurations ----------------------------------------------------------

TEST(Inventory, BuildConfigurationTable)
{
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
    // A pipe in place of the Info.plist is skipped, never read (it would block).
    MakeFolders(temp / "Pipe.vst/Contents");
    ASSERT_EQ(mkfifo((temp / "Pipe.vst/Contents/Info.plist").c_str(), 0644), 0);
    EXPECT_EQ(DescribePluginBundle(temp / "Pipe.vst"), "");

    ScopedEnv qlx("HALVORN_QLX_PATH", temp.Path());
    EXPECT_NE(DescribeInstalledPlugins().find("++A+VST+1.2.3"), std::string::npos);
}

TEST(SampleLibrary, PropertyListCasesIncludingMalformedOnes)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"x\">\n";
    const std::pair<std::string, std::string> rows[] = {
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
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(SampleLibraryPathFromPropertyList(text), expected) << text;
    // The machine has no property list of the maker: the default folder.
    if (!PathExists(kSettingsPropertyListPath)) {
        EXPECT_EQ(GetSampleLibraryFolder(), "/Library/Application Support/Halvorn/Data/");
    }
}
