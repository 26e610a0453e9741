/*
 * Answers file dialogs from a queue of scripted paths. Both show functions go through ShowRequest,
 * which copies the request's settings into a record, lets AnswerFileDialog store it and choose the
 * answer, and then calls the completion. One mutex guards the queue and the record.
 */
#include "HalvornDialogs.h"

#include "CHalvornFileDialogRequest.h"
#include "HalvornPlatformPaths.h"

#include <deque>
#include <mutex>

namespace Halvorn::Platform {

namespace {

std::mutex g_dialogMutex;
std::deque<std::string> g_scriptedAnswers;
std::vector<FileDialogShown> g_shownDialogs;

// Only the addresses matter: they give each kind of dialog its own handle that is not null, which
// the request's destructor takes as the sign that there is something to release.
char g_openDialogToken;
char g_saveDialogToken;

// Shows a request without a window: its completion gets the answer and the owner at once.
void ShowRequest(CHalvornFileDialogRequest* request, int32_t mode)
{
    if (!request)
        return;
    FileDialogShown dialog;
    dialog.mode = mode;
    dialog.title = request->GetTitle();
    dialog.folder = request->GetFolder();
    dialog.fileName = request->GetFileName();
    for (const auto& type : request->GetFileTypes())
        if (type)
            dialog.extensions.push_back(type->GetExtension());
    // The mutex is free again when this returns, so the completion may script answers or show
    // another dialog without a deadlock. The completion called below is a copy and outlives the
    // request if the callback destroys it.
    const std::string answer = AnswerFileDialog(std::move(dialog));
    CHalvornFileDialogRequest::Completion completion = request->GetCompletion();
    if (completion)
        completion(answer, request->GetOwner());
}

}  // namespace

HalvornDialogHandle CreateOpenFileDialog() { return &g_openDialogToken; }
HalvornDialogHandle CreateSaveFileDialog() { return &g_saveDialogToken; }
void ReleaseOpenFileDialog(HalvornDialogHandle) {}
void ReleaseSaveFileDialog(HalvornDialogHandle) {}
void ShowOpenFileDialog(CHalvornFileDialogRequest* request) { ShowRequest(request, kOpenFileDialog); }
void ShowSaveFileDialog(CHalvornFileDialogRequest* request) { ShowRequest(request, kSaveFileDialog); }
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
    // The record of shown dialogs is kept; only TakeShownFileDialogs empties it.
    g_scriptedAnswers.clear();
}

std::vector<FileDialogShown> TakeShownFileDialogs()
{
    std::lock_guard<std::mutex> lock(g_dialogMutex);
    std::vector<FileDialogShown> taken;
    taken.swap(g_shownDialogs);
    return taken;
}

}  // namespace Halvorn::Platform
