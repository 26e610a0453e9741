// File dialogs without a window, through a request and the provider: cancelled unless a test
// scripts the answer; the completion always hears back, with the request's owner.
#include "HalvornDialogs.h"

#include "CHalvornFileDialogRequest.h"
#include "CHalvornOS.h"
#include "HalvornPlatformPaths.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Halvorn::Platform;

namespace {

// The two lists grow together, one entry per completion call, so the same index in both belongs to
// the same answer.
struct Answers
{
    std::vector<std::string> paths;
    std::vector<void*> owners;
};

// The lambda keeps a reference to answers, so the Answers object has to outlive the last Show() of
// the request that holds the lambda.
CHalvornFileDialogRequest::Completion Recorder(Answers& answers)
{
    return [&answers](const std::string& path, void* owner) {
        answers.paths.push_back(path);
        answers.owners.push_back(owner);
    };
}

}  // namespace

TEST(FileDialogs, RequestsAnswerAsCancelledUnlessScripted)
{
    // Scripted answers and the record of shown dialogs live outside the request objects, so
    // leftovers of an earlier test are dropped before anything is counted.
    ClearFileDialogScript();
    TakeShownFileDialogs();
    Answers answers;
    int owner = 0;

    CHalvornFileDialogRequest open(Recorder(answers), &owner, CHalvornFileDialogRequest::kModeOpen);
    EXPECT_NE(open.GetDialogHandle(), nullptr);
    EXPECT_FALSE(open.UsesThreadedDialogs());
    open.SetTitle("Select Preset Image");
    open.SetFolder("~/Pictures");
    open.SetFileTypes({std::make_shared<CHalvornOSFileDialogFileType>("png", "PNG image file")});
    open.Show();
    ASSERT_EQ(answers.paths.size(), 1u);
    EXPECT_EQ(answers.paths[0], "");  // cancelled
    EXPECT_EQ(answers.owners[0], &owner);

    ScriptFileDialogAnswer("/tmp/first.qrb");
    ScriptFileDialogAnswer("/tmp/second.qrb");
    CHalvornFileDialogRequest save(Recorder(answers), &owner, CHalvornFileDialogRequest::kModeSave);
    save.SetTitle("Export User Preset");
    save.SetFileName("Warm");
    save.SetExtensionHidden(true);
    save.Show();
    save.Show();
    save.Show();
    // Answers are used up in order, one per Show(). The leading "" came from the open dialog, the
    // two scripted paths answer the first two saves, and the third save finds none left and is
    // cancelled.
    EXPECT_EQ(answers.paths, (std::vector<std::string>{"", "/tmp/first.qrb", "/tmp/second.qrb", ""}));

    std::vector<FileDialogShown> shown = TakeShownFileDialogs();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].mode, kOpenFileDialog);
    EXPECT_EQ(shown[0].title, "Select Preset Image");
    EXPECT_EQ(shown[0].folder, HomeFolder() + "/Pictures");  // "~" expanded
    EXPECT_EQ(shown[0].extensions, std::vector<std::string>{"png"});
    EXPECT_EQ(shown[1].mode, kSaveFileDialog);
    EXPECT_EQ(shown[1].fileName, "Warm");
    // Taking the record also empties it.
    EXPECT_TRUE(TakeShownFileDialogs().empty());
}

TEST(FileDialogs, OtherModesGetNoHandleAndShowNothing)
{
    TakeShownFileDialogs();
    Answers answers;
    // The recorder is attached although this mode has no dialog, so a stray call of the completion
    // would show up in answers.
    CHalvornFileDialogRequest other(Recorder(answers), nullptr, 2);
    EXPECT_EQ(other.GetDialogHandle(), nullptr);
    other.Show();
    EXPECT_TRUE(answers.paths.empty());
    EXPECT_TRUE(TakeShownFileDialogs().empty());
    // A request without a completion is shown without calling anything.
    CHalvornFileDialogRequest silent(nullptr, nullptr, CHalvornFileDialogRequest::kModeOpen);
    silent.Show();
    EXPECT_EQ(TakeShownFileDialogs().size(), 1u);
}
