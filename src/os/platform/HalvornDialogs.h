// File dialogs without a window: every open or save dialog answers at once, as a cancelled
// dialog (an empty path), unless a test has scripted the answer. Each dialog shown is recorded,
// so tests can check what was asked. Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HalvornPlatformServices.h"

namespace Halvorn::Platform {

// The provider's dialog operations (CreateOpenFileDialog ... UsesThreadedFileDialogs) are
// declared in HalvornPlatformServices.h: a dialog handle is a fixed token with nothing to free,
// showing a request calls its completion at once, on the calling thread, with AnswerFileDialog's
// answer and the request's owner, and UsesThreadedFileDialogs is false.

enum FileDialogMode : int32_t
{
    kOpenFileDialog = 0,
    kSaveFileDialog = 1,
};

// What a dialog asked for (the start folder with a leading "~" expanded).
struct FileDialogShown
{
    int32_t mode = kOpenFileDialog;
    std::string title;
    std::string folder;
    std::string fileName;
    std::vector<std::string> extensions;
};

// Records the dialog and gives its answer: the oldest scripted answer, or "" (cancelled).
std::string AnswerFileDialog(FileDialogShown dialog);

// Test hooks: queue an answer for the next dialog, drop the queue, take the record.
void ScriptFileDialogAnswer(const std::string& path);
void ClearFileDialogScript();
std::vector<FileDialogShown> TakeShownFileDialogs();

}  // namespace Halvorn::Platform
