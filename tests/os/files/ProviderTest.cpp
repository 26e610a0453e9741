// The provider's folder, file, desktop and module operations work end to end through the facade.
#include "CHalvornOS.h"

#include "HalvornDesktop.h"
#include "PlatformTestSupport.h"

#include <gtest/gtest.h>

using halvorn::test::MakeFolders;
using halvorn::test::ReadText;
using halvorn::test::ScopedEnv;
using halvorn::test::ScopedTempFolder;
using halvorn::test::WriteText;

// One test walks the facade from folder lookup to named handles inside a temporary home, so the
// later steps depend on the earlier ones: the file trashed below is the one written to the
// settings folder just before.
TEST(ProviderThroughFacade, FoldersFilesAndTextsReachTheLinuxServices)
{
    // Declared before the ScopedEnv objects, so it is destroyed after them and HOME stops pointing
    // at the folder before the folder is removed.
    ScopedTempFolder temp;
    ScopedEnv home("HOME", temp.Path());
    ScopedEnv qlx("HALVORN_QLX_PATH", temp / "qlx");
    // With both XDG variables unset, the provider falls back to .config and .local/share under
    // HOME, which the expected paths below rely on.
    ScopedEnv configHome("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv dataHome("XDG_DATA_HOME", std::nullopt);
    ScopedEnv vst("VST_PATH", std::nullopt);
    ScopedEnv lxvst("LXVST_PATH", std::nullopt);
    CHalvornOS xOS;

    EXPECT_EQ(xOS->GetHomeFolder(), temp.Path());
    EXPECT_EQ(xOS->GetSettingsFilePath("Global", "txt"), temp / ".config/Halvorn/Global.txt");
    EXPECT_EQ(xOS->GetUserSupportFolder(), temp / ".local/share/Halvorn/");
    EXPECT_EQ(xOS.GetPluginFolders(1), HalvornStringList{temp / "qlx"});
    EXPECT_EQ(xOS.GetPluginInstallFolder(0), temp / ".vst/Halvorn");
    EXPECT_EQ(xOS.GetPluginFileExtension(7), "vst3");
    EXPECT_EQ(xOS.GetPluginInstallFolder(4), "N/A");

    // The settings folder, a file in it, listed, trashed.
    ASSERT_TRUE(xOS->EnsureUserSupportFolder());
    const std::string file = xOS->GetSettingsFilePath("Global", "txt");
    {
        // The inner scope closes the stream, which flushes the text before the file is listed and
        // moved.
        std::ofstream out = xOS->OpenOutputFile(file, std::ios::trunc);
        out << "{}";
    }
    EXPECT_TRUE(xOS->PathExists(file));
    std::vector<CHalvornFileInfo> entries = xOS->ListFolderEntries(temp / ".config/Halvorn");
    // The test wrote a single file here, yet three entries are expected, so the count is not the
    // number of files a caller created.
    EXPECT_EQ(entries.size(), 3u);
    EXPECT_EQ(xOS->MoveToTrash(file, nullptr, false), 0);
    EXPECT_EQ(ReadText(temp / ".local/share/Trash/files/Global.txt"), "{}");
    EXPECT_EQ(xOS->CreateAdminAuthorization(), nullptr);

    // Installed bundles.
    MakeFolders(temp / "qlx/Pack.qlx/Contents/x86_64-linux");
    // An empty file is enough, because the lookup goes by the bundle's place and name and not by
    // loadable content.
    WriteText(temp / "qlx/Pack.qlx/Contents/x86_64-linux/Pack.so", "");
    EXPECT_EQ(xOS->FindPluginBundle("Pack"), temp / "qlx/Pack.qlx");
    EXPECT_EQ(xOS->FindPluginBundle("Missing"), "");

    // Desktop texts and encodings.
    EXPECT_EQ(xOS->MD5Hex(HalvornByteVector{'a', 'b', 'c'}), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(xOS->Base64Encode(HalvornByteVector{'f', 'o', 'o'}), "Zm9v");
    // A UUID in text form has 32 hex digits and 4 hyphens, which makes 36 characters.
    EXPECT_EQ(xOS->CreateUUIDString().size(), 36u);
    // Empties the record first, so the single alert counted afterwards can only come from the
    // message box call.
    Halvorn::Platform::TakeRecordedAlerts();
    EXPECT_EQ(xOS->ShowMessageBox("Title", "Text", 1), 0);
    EXPECT_EQ(Halvorn::Platform::TakeRecordedAlerts().size(), 1u);
    EXPECT_FALSE(xOS->IsPointOnScreen(0.0f, 0.0f));
    EXPECT_TRUE(xOS->GetScreenFrames().empty());
    HalvornNamedHandle handle = xOS->CreateNamedHandle("name");
    EXPECT_NE(handle, nullptr);
    xOS->FreeNamedHandle(handle);
    xOS->FreeNamedHandle(nullptr);
}
