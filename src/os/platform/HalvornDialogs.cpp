#include "HalvornDialogs.h"

#include "HalvornPlatformPaths.h"

#include <deque>
#include <mutex>

namespace Halvorn::OS::Platform {

namespace {

std::mutex g_dialogMutex;
std::deque<std::string> g_scriptedAnswers;
std::vector<FileDialogShown> g_shownDialogs;

char g_openDialogToken;
char g_saveDialogToken;

}  // namespace

void* CreateFileDialogHandle(int32_t mode)
{
    if (mode == kOpenFileDialog)
        return &g_openDialogToken;
    if (mode == kSaveFileDialog)
        return &g_saveDialogToken;
    return nullptr;
}

void ReleaseFileDialogHandle(void*) {}

bool UsesThreadedFileDialogs() { return false; }

std::string AnswerFileDialog(FileDialogShown dialog)
{
    dialog.folder = ExpandTilde(dialog.folder);
    std::lock_guard<std::mutex> lock(g_dialogMutex);
    g_shownDialogs.push_back(std::move(dialog));
    if (g_scriptedAnswers.empty())
        return std::string();
    std::string answer = std::move(g_scriptedAnswers.front());
    g_scriptedAnswers.pop_front();
    return answer;
}

void ScriptFileDialogAnswer(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_dialogMutex);
    g_scriptedAnswers.push_back(path);
}

void ClearFileDialogScript()
{
    std::lock_guard<std::mutex> lock(g_dialogMutex);
    g_scriptedAnswers.clear();
}

std::vector<FileDialogShown> TakeShownFileDialogs()
{
    std::lock_guard<std::mutex> lock(g_dialogMutex);
    std::vector<FileDialogShown> taken;
    taken.swap(g_shownDialogs);
    return taken;
}

}  // namespace Halvorn::OS::Platform
