// File dialogs without a window: cancelled unless a test scripts the answer.
#include "HalvornDialogs.h"

#include "HalvornPlatformPaths.h"

#include <gtest/gtest.h>

using namespace Halvorn::OS::Platform;

TEST(FileDialogs, AnswerAsCancelledUnlessScripted)
{
    ClearFileDialogScript();
    TakeShownFileDialogs();
    EXPECT_NE(CreateFileDialogHandle(kOpenFileDialog), nullptr);
    EXPECT_NE(CreateFileDialogHandle(kSaveFileDialog), nullptr);
    EXPECT_EQ(CreateFileDialogHandle(2), nullptr);
    EXPECT_FALSE(UsesThreadedFileDialogs());

    FileDialogShown open;
    open.mode = kOpenFileDialog;
    open.title = "Select Preset Image";
    open.folder = "~/Pictures";
    open.extensions = {"png"};
    EXPECT_EQ(AnswerFileDialog(open), "");  // cancelled

    ScriptFileDialogAnswer("/tmp/first.qrb");
    ScriptFileDialogAnswer("/tmp/second.qrb");
    FileDialogShown save;
    save.mode = kSaveFileDialog;
    save.title = "Export User Preset";
    EXPECT_EQ(AnswerFileDialog(save), "/tmp/first.qrb");
    EXPECT_EQ(AnswerFileDialog(save), "/tmp/second.qrb");
    EXPECT_EQ(AnswerFileDialog(save), "");

    std::vector<FileDialogShown> shown = TakeShownFileDialogs();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].title, "Select Preset Image");
    EXPECT_EQ(shown[0].folder, HomeFolder() + "/Pictures");  // "~" expanded
    EXPECT_EQ(shown[0].extensions, std::vector<std::string>{"png"});
    EXPECT_EQ(shown[1].mode, kSaveFileDialog);
    EXPECT_TRUE(TakeShownFileDialogs().empty());
}
