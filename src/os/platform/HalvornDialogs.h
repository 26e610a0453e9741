// File dialogs without a window: every open or save dialog answers at once, as a cancelled
// dialog (an empty path), unless a test has scripted the answer. Each dialog shown is recorded,
// so tests can check what was asked. Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Halvorn::OS::Platform {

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

// A handle for a dialog of that mode: a fixed token, nothing to free (null for other modes).
void* CreateFileDialogHandle(int32_t mode);
void ReleaseFileDialogHandle(void* handle);
bool UsesThreadedFileDialogs();  // false: dialogs answer on the calling thread

// Records the dialog and gives its answer: the oldest scripted answer, or "" (cancelled).
std::string AnswerFileDialog(FileDialogShown dialog);

// Test hooks: queue an answer for the next dialog, drop the queue, take the record.
void ScriptFileDialogAnswer(const std::string& path);
void ClearFileDialogScript();
std::vector<FileDialogShown> TakeShownFileDialogs();

}  // namespace Halvorn::OS::Platform
