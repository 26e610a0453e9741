/*
 * Builds threads on pthreads and sleeping on nanosleep, and sends clock and timer calls to the
 * main-thread executor. The other operations hand their arguments to the platform services and
 * return the result as it comes, or give a constant. A thread handle is a heap record allocated by
 * CreateThread and freed by a successful JoinThread or DetachThread, so each handle should pass
 * through exactly one of the two.
 */
#include "CHalvornOSLinux.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <utility>

#include "platform/HalvornPlatformServices.h"
#include "runtime/CHalvornMainThread.h"

namespace {
// What a thread handle points at.
struct CThreadRecord {
    // POSIX defines no pthread_t value that means "no thread", so callers hold a pointer to this
    // record and null can stand for failure.
    pthread_t m_xThread;
};
}  // namespace

// ---- Threads -------------------------------------------------------------------------------

HalvornThreadHandle CHalvornOSLinux::CreateThread(HalvornThreadFunction pFunction, void* pArgument) {
    // Refused before anything is allocated, because a thread started on a null function would
    // crash the process.
    if (pFunction == nullptr)
        return nullptr;
    // The record is on the heap because it must outlive this call, up to the join or detach.
    auto* pRecord = new CThreadRecord;
    // Null attributes create a joinable thread, which both JoinThread and DetachThread rely on.
    // The new thread may run before this call returns, so whatever pArgument points at must be
    // ready beforehand, and the thread cannot assume that its creator has stored the handle yet.
    if (pthread_create(&pRecord->m_xThread, nullptr, pFunction, pArgument) != 0) {
        // No thread was started, so nothing else refers to the record. The pthread error number is
        // dropped and the caller sees only null.
        delete pRecord;
        return nullptr;
    }
    return pRecord;
}

bool CHalvornOSLinux::JoinThread(HalvornThreadHandle hThread) {
    if (hThread == nullptr)
        return false;
    // The cast is unchecked, so the handle must come from CreateThread and must not have been
    // joined or detached already.
    auto* pRecord = static_cast<CThreadRecord*>(hThread);
    // Blocks until the thread ends. The null second argument discards the value that the thread
    // function returned.
    const bool bJoined = pthread_join(pRecord->m_xThread, nullptr) == 0;
    // A failed join keeps the record, so the handle can still be cancelled, detached or joined
    // again. After a success every copy of the handle dangles.
    if (bJoined)
        delete pRecord;
    return bJoined;
}

bool CHalvornOSLinux::DetachThread(HalvornThreadHandle hThread) {
    if (hThread == nullptr)
        return false;
    auto* pRecord = static_cast<CThreadRecord*>(hThread);
    // Returns without waiting. The system reclaims the thread's resources when it ends, whether
    // that is before or after this call.
    const bool bDetached = pthread_detach(pRecord->m_xThread) == 0;
    // Once detached, the thread can no longer be joined, so the record has no further use. On
    // failure it stays with the caller, as in JoinThread.
    if (bDetached)
        delete pRecord;
    return bDetached;
}

// The exit code is dropped, which loses nothing here because JoinThread does not read a result.
// Only the calling thread ends; the process goes on while other threads remain.
void CHalvornOSLinux::ExitThread(int /*iCode*/) { pthread_exit(nullptr); }

int CHalvornOSLinux::CancelThread(HalvornThreadHandle hThread) {
    // The -1 marks a null handle and cannot be confused with a pthread error, since those are
    // positive numbers.
    if (hThread == nullptr)
        return -1;
    // This only files a request. Under the default deferred mode the thread stops at its next
    // cancellation point, such as nanosleep, so a loop that only computes runs on. The record is
    // not freed, so a join or detach must still follow.
    return pthread_cancel(static_cast<CThreadRecord*>(hThread)->m_xThread);
}

uint32_t CHalvornOSLinux::GetCurrentThreadId() {
    // Asks the kernel directly for its thread ID. This is a different number from the pthread_t in
    // a thread record, so the two cannot be compared. The kernel may reuse an ID after its thread
    // has ended.
    return static_cast<uint32_t>(static_cast<uint64_t>(syscall(SYS_gettid)) & 0xffffffffu);
}

// ---- Time, timers, sleep -------------------------------------------------------------------

int64_t CHalvornOSLinux::GetTimeMilliseconds() {
    // Time is read from the same executor that runs the timers, so intervals measured here and
    // timer intervals refer to one object.
    return Halvorn::OS::CHalvornMainThread::Get().NowMilliseconds();
}

// The flag is ignored here and in StopTimer, so a timer can be stopped whichever value it was
// started with.
HalvornTimerHandle CHalvornOSLinux::StartTimer(int32_t iIntervalMs, TimerCallback* pCallback, bool /*bCommonModes*/) {
    // There is one run loop, the main-thread executor's; both mode sets mean it.
    return Halvorn::OS::CHalvornMainThread::Get().StartTimer(iIntervalMs, pCallback);
}

void CHalvornOSLinux::StopTimer(HalvornTimerHandle hTimer, bool /*bCommonModes*/) {
    // Stopping must go to the same executor that issued the handle, which Get supplies in both
    // calls.
    Halvorn::OS::CHalvornMainThread::Get().StopTimer(hTimer);
}

int CHalvornOSLinux::Sleep(int iSeconds, int iMilliseconds) {
    // Milliseconds outside 0..999 (or negative seconds) make an invalid request: nothing is
    // slept. The nanosecond part is formed in 64 bits, so large values cannot overflow.
    if (iSeconds < 0 || iMilliseconds < 0 || iMilliseconds > 999)
        return -1;
    // With 1 second and 250 milliseconds, tv_sec is 1 and tv_nsec is 250000000.
    timespec xRequest;
    xRequest.tv_sec = iSeconds;
    // The range check keeps this at 999000000 or less, below the full second at which nanosleep
    // rejects a request.
    xRequest.tv_nsec = static_cast<long>(static_cast<int64_t>(iMilliseconds) * 1000000);
    // A signal can end the sleep early, which also gives -1. The null second argument means the
    // remaining time is not recorded, and the sleep is not resumed.
    return nanosleep(&xRequest, nullptr) == 0 ? 0 : -1;
}

// ---- Fixed answers and forwarded operations -------------------------------------------------

std::ifstream CHalvornOSLinux::OpenInputFile(const std::string& sPath, std::ios_base::openmode eMode) { return Halvorn::Platform::OpenInputFile(sPath, eMode); }
// The stream is returned by value, so the caller owns it and its destructor closes the file.
std::ofstream CHalvornOSLinux::OpenOutputFile(const std::string& sPath, std::ios_base::openmode eMode) { return Halvorn::Platform::OpenOutputFile(sPath, eMode); }
bool CHalvornOSLinux::RenameFile(const std::string& sFrom, const std::string& sTo) { return Halvorn::Platform::RenameFile(sFrom, sTo); }
std::string CHalvornOSLinux::GetLocaleName() { return Halvorn::Platform::GetLocaleName(); }
std::string CHalvornOSLinux::GetOSVersionString() { return Halvorn::Platform::GetOSVersionString(); }
bool CHalvornOSLinux::SetClipboardText(const std::string& sText) { return Halvorn::Platform::SetClipboardText(sText); }
std::string CHalvornOSLinux::GetClipboardText() { return Halvorn::Platform::GetClipboardText(); }
// A named rvalue reference is itself an lvalue, so std::move is needed to pass the string on as an
// rvalue.
std::string CHalvornOSLinux::ToNativeString(std::string&& sText) { return Halvorn::Platform::ToNativeString(std::move(sText)); }
std::string CHalvornOSLinux::GetHomeFolder() { return Halvorn::Platform::GetHomeFolder(); }
std::string CHalvornOSLinux::GetDocumentsFolder() { return Halvorn::Platform::GetDocumentsFolder(); }
std::string CHalvornOSLinux::GetTempFolder() { return Halvorn::Platform::GetTempFolder(); }
std::string CHalvornOSLinux::GetSettingsFilePath(const std::string& sName, const std::string& sExtension) { return Halvorn::Platform::GetSettingsFilePath(sName, sExtension); }
std::string CHalvornOSLinux::GetUserSupportFolder() { return Halvorn::Platform::GetUserSupportFolder(); }
bool CHalvornOSLinux::CreateFolder(const std::string& sPath) { return Halvorn::Platform::CreateFolder(sPath); }
bool CHalvornOSLinux::EnsureUserSupportFolder() { return Halvorn::Platform::EnsureUserSupportFolder(); }
std::string CHalvornOSLinux::GetUserIRFolder() { return Halvorn::Platform::GetUserIRFolder(); }
// The platform is not asked, so callers get an empty path and must not build file names on it.
std::string CHalvornOSLinux::GetReservedFolder() { return {}; }
std::string CHalvornOSLinux::GetBundleResourcesFolder() { return Halvorn::Platform::GetBundleResourcesFolder(); }
std::string CHalvornOSLinux::GetBundlePath() { return Halvorn::Platform::GetBundlePath(); }
std::string CHalvornOSLinux::GetSystemVolumeName() { return Halvorn::Platform::GetSystemVolumeName(); }
std::string CHalvornOSLinux::GetHostVersionString() { return Halvorn::Platform::GetHostVersionString(); }
// CHalvornOS::ShowMessage ends here after its once-only test. Calls made straight through the
// provider skip that test and can repeat a message.
int CHalvornOSLinux::ShowMessageBox(const std::string& sTitle, const std::string& sText, int iKind) { return Halvorn::Platform::ShowMessageBox(sTitle, sText, iKind); }
// Gives full records with their paths already split, where ListFolderNames gives only strings.
std::vector<CHalvornFileInfo> CHalvornOSLinux::ListFolderEntries(const std::string& sFolder) { return Halvorn::Platform::ListFolderEntries(sFolder); }
HalvornStringList CHalvornOSLinux::ListFolderNames(const std::string& sFolder) { return Halvorn::Platform::ListFolderNames(sFolder); }
std::string CHalvornOSLinux::FindPluginBinary(const std::string& sName, int32_t iFormat) { return Halvorn::Platform::FindPluginBinary(sName, iFormat); }
std::string CHalvornOSLinux::FindPluginBundle(const std::string& sName) { return Halvorn::Platform::FindPluginBundle(sName); }
std::string CHalvornOSLinux::DescribeInstalledPlugins() { return Halvorn::Platform::DescribeInstalledPlugins(); }
HalvornStringList CHalvornOSLinux::GetPluginFolderList() { return Halvorn::Platform::GetPluginFolderList(); }
// The facade's method of the same name does not come here. It takes the first entry of
// GetPluginInstallFolders, so the two answers agree only as far as the platform services keep them
// in step.
std::string CHalvornOSLinux::GetPluginInstallFolder(int32_t iFormat) { return Halvorn::Platform::GetPluginInstallFolder(iFormat); }
HalvornStringList CHalvornOSLinux::GetPluginInstallFolders(int32_t iFormat) { return Halvorn::Platform::GetPluginInstallFolders(iFormat); }
HalvornStringList CHalvornOSLinux::GetPluginFolders(int32_t iFormat) { return Halvorn::Platform::GetPluginFolders(iFormat); }
std::string CHalvornOSLinux::GetPluginFileExtension(int32_t iFormat) { return Halvorn::Platform::GetPluginFileExtension(iFormat); }
std::string CHalvornOSLinux::DescribePluginsInFolder(const std::string& sFolder) { return Halvorn::Platform::DescribePluginsInFolder(sFolder); }
std::string CHalvornOSLinux::DescribePluginBundle(const std::string& sBundlePath) { return Halvorn::Platform::DescribePluginBundle(sBundlePath); }
std::string CHalvornOSLinux::ParseBuildConfiguration(const std::string& sBundleIdentifier) { return Halvorn::Platform::ParseBuildConfiguration(sBundleIdentifier); }
std::string CHalvornOSLinux::GetUserPresetFolder(const std::string& sProduct) { return Halvorn::Platform::GetUserPresetFolder(sProduct); }
std::string CHalvornOSLinux::GetFactoryPresetFolder(const std::string& sProduct) { return Halvorn::Platform::GetFactoryPresetFolder(sProduct); }
std::string CHalvornOSLinux::GetApolloMapsFolder() { return Halvorn::Platform::GetApolloMapsFolder(); }
std::string CHalvornOSLinux::GetSampleLibraryFolder() { return Halvorn::Platform::GetSampleLibraryFolder(); }
std::string CHalvornOSLinux::GetFactoryProgramFolder(const std::string& sName) { return Halvorn::Platform::GetFactoryProgramFolder(sName); }
std::string CHalvornOSLinux::GetUserProgramFolder(const std::string& sName) { return Halvorn::Platform::GetUserProgramFolder(sName); }
bool CHalvornOSLinux::CreateUserProgramFolder(const std::string& sName) { return Halvorn::Platform::CreateUserProgramFolder(sName); }
std::string CHalvornOSLinux::GetReservedText() { return {}; }
std::string CHalvornOSLinux::GetHostName() { return Halvorn::Platform::GetHostName(); }
// The handle goes as an argument to the trash, copy, privileged-run and folder-creation calls
// below, and back to FreeAuthorization at the end.
HalvornAuthorization CHalvornOSLinux::CreateAdminAuthorization() { return Halvorn::Platform::CreateAdminAuthorization(); }
void CHalvornOSLinux::FreeAuthorization(HalvornAuthorization hAuthorization) { Halvorn::Platform::FreeAuthorization(hAuthorization); }
// The platform's integer result is passed back as it is, so callers must not read it as a bool
// like the one from CreateFolderPath.
int CHalvornOSLinux::MoveToTrash(const std::string& sPath, HalvornAuthorization hAuthorization, bool bDeleteInstead) { return Halvorn::Platform::MoveToTrash(sPath, hAuthorization, bDeleteInstead); }
int CHalvornOSLinux::CopyFolderTree(const std::string& sFrom, const std::string& sTo, HalvornAuthorization hAuthorization) { return Halvorn::Platform::CopyFolderTree(sFrom, sTo, hAuthorization); }
// Nothing is returned, even when bWait is set, so a caller cannot learn from this call whether the
// tool succeeded.
void CHalvornOSLinux::ExecuteWithPrivileges(const std::string& sTool, bool bWait, HalvornAuthorization hAuthorization) { Halvorn::Platform::ExecuteWithPrivileges(sTool, bWait, hAuthorization); }
bool CHalvornOSLinux::PathExists(const std::string& sPath) { return Halvorn::Platform::PathExists(sPath); }
bool CHalvornOSLinux::IsFolder(const std::string& sPath) { return Halvorn::Platform::IsFolder(sPath); }
bool CHalvornOSLinux::CreateFolderPath(const std::string& sParent, const std::string& sName, HalvornAuthorization hAuthorization) { return Halvorn::Platform::CreateFolderPath(sParent, sName, hAuthorization); }
int CHalvornOSLinux::SetEnvironmentVariable(const std::string& sName, const std::string& sValue, bool bOverwrite) { return Halvorn::Platform::SetEnvironmentVariable(sName, sValue, bOverwrite); }
std::string CHalvornOSLinux::GetEnvironmentVariable(const std::string& sName) { return Halvorn::Platform::GetEnvironmentVariable(sName); }
bool CHalvornOSLinux::HasEnvironmentVariable(const std::string& sName) { return Halvorn::Platform::HasEnvironmentVariable(sName); }
HalvornImageHandle CHalvornOSLinux::LoadImage(const std::string& sPath) { return Halvorn::Platform::LoadImage(sPath); }
void CHalvornOSLinux::ReleaseImage(HalvornImageHandle hImage) { Halvorn::Platform::ReleaseImage(hImage); }
// The showing call takes a request and not this handle; the handle itself goes back to
// ReleaseOpenFileDialog.
HalvornDialogHandle CHalvornOSLinux::CreateOpenFileDialog() { return Halvorn::Platform::CreateOpenFileDialog(); }
void CHalvornOSLinux::ShowOpenFileDialog(CHalvornFileDialogRequest* pRequest) { Halvorn::Platform::ShowOpenFileDialog(pRequest); }
void CHalvornOSLinux::ReleaseOpenFileDialog(HalvornDialogHandle hDialog) { Halvorn::Platform::ReleaseOpenFileDialog(hDialog); }
bool CHalvornOSLinux::UsesThreadedFileDialogs() { return Halvorn::Platform::UsesThreadedFileDialogs(); }
// A constant, so code that branches on it takes the same path on every run.
bool CHalvornOSLinux::GetReservedFlag() { return true; }
HalvornDialogHandle CHalvornOSLinux::CreateSaveFileDialog() { return Halvorn::Platform::CreateSaveFileDialog(); }
void CHalvornOSLinux::ShowSaveFileDialog(CHalvornFileDialogRequest* pRequest) { Halvorn::Platform::ShowSaveFileDialog(pRequest); }
void CHalvornOSLinux::ReleaseSaveFileDialog(HalvornDialogHandle hDialog) { Halvorn::Platform::ReleaseSaveFileDialog(hDialog); }
HalvornNamedHandle CHalvornOSLinux::CreateNamedHandle(const std::string& sName) { return Halvorn::Platform::CreateNamedHandle(sName); }
void CHalvornOSLinux::FreeNamedHandle(HalvornNamedHandle hHandle) { Halvorn::Platform::FreeNamedHandle(hHandle); }
int CHalvornOSLinux::GetReservedValue() { return 0; }
void CHalvornOSLinux::AddLoginItem(const std::string& sApplicationPath) { Halvorn::Platform::AddLoginItem(sApplicationPath); }
void CHalvornOSLinux::RemoveLoginItem(const std::string& sApplicationPath) { Halvorn::Platform::RemoveLoginItem(sApplicationPath); }
HalvornStringList CHalvornOSLinux::GetReservedList() { return {}; }
// Does nothing, and the caller gets no sign of that.
void CHalvornOSLinux::ReservedAction() {}
// A failed launch is not reported through this call. IsApplicationRunning is the separate query
// for an application's state.
void CHalvornOSLinux::LaunchApplication(const std::string& sPath, const HalvornStringList& vArguments) { Halvorn::Platform::LaunchApplication(sPath, vArguments); }
void CHalvornOSLinux::QuitApplication(const std::string& sApplicationPath) { Halvorn::Platform::QuitApplication(sApplicationPath); }
bool CHalvornOSLinux::IsApplicationRunning(const std::string& sApplicationPath) { return Halvorn::Platform::IsApplicationRunning(sApplicationPath); }
// Differs from the 0 that GetReservedValue and GetReservedNumber give, so the three are not
// interchangeable.
int CHalvornOSLinux::GetReservedCode() { return -1; }
bool CHalvornOSLinux::IsPointOnScreen(float fX, float fY) { return Halvorn::Platform::IsPointOnScreen(fX, fY); }
int CHalvornOSLinux::GetReservedNumber() { return 0; }
bool CHalvornOSLinux::IsWindowVisible(HalvornViewHandle hView) { return Halvorn::Platform::IsWindowVisible(hView); }
void CHalvornOSLinux::ShowWindow(HalvornViewHandle hView) { Halvorn::Platform::ShowWindow(hView); }
void CHalvornOSLinux::HideWindow(HalvornViewHandle hView) { Halvorn::Platform::HideWindow(hView); }
void CHalvornOSLinux::ShowWindowAbove(HalvornViewHandle hView, HalvornViewHandle hOtherView) { Halvorn::Platform::ShowWindowAbove(hView, hOtherView); }
WindowFrame CHalvornOSLinux::GetWindowFrame(HalvornViewHandle hView) { return Halvorn::Platform::GetWindowFrame(hView); }
std::string CHalvornOSLinux::GetHostApplicationName() { return Halvorn::Platform::GetHostApplicationName(); }
// The string arrives as an untyped pointer, so the compiler cannot check what is passed. Both
// flags go on unchanged.
std::string CHalvornOSLinux::CFStringToUTF8(const void* pPlatformString, int iFlag1, int iFlag2) { return Halvorn::Platform::CFStringToUTF8(pPlatformString, iFlag1, iFlag2); }
// CHalvornFileInfo applies the same platform routine to its paths, so text normalized here can be
// matched against those records once its separators are slashes too.
std::string CHalvornOSLinux::NormalizeUTF8(const std::string& sText) { return Halvorn::Platform::NormalizeUTF8(sText); }
void CHalvornOSLinux::ReservedWindowAction() {}
std::vector<ScreenSize> CHalvornOSLinux::GetScreenFrames() { return Halvorn::Platform::GetScreenFrames(); }
std::vector<ScreenSize> CHalvornOSLinux::GetScreenVisibleFrames() { return Halvorn::Platform::GetScreenVisibleFrames(); }
// The list is empty, unlike those of the two calls above, so a caller must test it before taking
// the first element.
std::vector<ScreenSize> CHalvornOSLinux::GetReservedFrames() { return {}; }
std::string CHalvornOSLinux::Base64Encode(const HalvornByteVector& vBytes) { return Halvorn::Platform::Base64Encode(vBytes); }
HalvornByteVector CHalvornOSLinux::Base64Decode(const std::string& sText) { return Halvorn::Platform::Base64Decode(sText); }
std::string CHalvornOSLinux::MD5Hex(const HalvornByteVector& vBytes) { return Halvorn::Platform::MD5Hex(vBytes); }
std::string CHalvornOSLinux::CreateUUIDString() { return Halvorn::Platform::CreateUUIDString(); }
void CHalvornOSLinux::SendKeystrokesToFrontProcess(const std::string& sText, uint32_t uModifierFlags) { Halvorn::Platform::SendKeystrokesToFrontProcess(sText, uModifierFlags); }
void CHalvornOSLinux::OpenPath(const std::string& sPath) { Halvorn::Platform::OpenPath(sPath); }
void CHalvornOSLinux::RevealFolderInFinder(const std::string& sFolder) { Halvorn::Platform::RevealFolderInFinder(sFolder); }
bool CHalvornOSLinux::Uses24HourClock() { return Halvorn::Platform::Uses24HourClock(); }
