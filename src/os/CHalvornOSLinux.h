// The Linux provider behind CHalvornOS, standing in for the macOS one. It holds no state: any
// number of providers may exist at once, on any thread. Threads, timers, time and sleep are
// implemented here (timers run on the process's main-thread executor); the folder, file,
// desktop, module and dialog operations forward to platform/HalvornPlatformServices.h. The
// reserved operations give their fixed answers.
#pragma once

#include "IHalvornOSAPIProvider.h"

// Each operation is marked override, so a signature changed in the interface stops the build here
// instead of leaving a method that is no longer called. The class is final, so the behaviour
// behind the interface cannot be altered by deriving from it.
class CHalvornOSLinux final : public IHalvornOSAPIProvider {
public:
    CHalvornOSLinux() = default;
    // CHalvornOS deletes its provider through an interface pointer. The override here compiles
    // only while the interface's destructor is virtual, which that delete depends on.
    ~CHalvornOSLinux() override = default;

    std::ifstream OpenInputFile(const std::string& sPath, std::ios_base::openmode eMode) override;
    std::ofstream OpenOutputFile(const std::string& sPath, std::ios_base::openmode eMode) override;
    bool RenameFile(const std::string& sFrom, const std::string& sTo) override;
    std::string GetLocaleName() override;
    std::string GetOSVersionString() override;
    bool SetClipboardText(const std::string& sText) override;
    std::string GetClipboardText() override;
    // Accepts only an rvalue: a named string has to be passed with std::move, and its contents
    // should not be relied on afterwards.
    std::string ToNativeString(std::string&& sText) override;
    std::string GetHomeFolder() override;
    std::string GetDocumentsFolder() override;
    std::string GetTempFolder() override;
    std::string GetSettingsFilePath(const std::string& sName, const std::string& sExtension) override;
    std::string GetUserSupportFolder() override;
    bool CreateFolder(const std::string& sPath) override;
    bool EnsureUserSupportFolder() override;
    std::string GetUserIRFolder() override;
    // Answers with an empty string, as GetReservedText does.
    std::string GetReservedFolder() override;
    std::string GetBundleResourcesFolder() override;
    std::string GetBundlePath() override;
    std::string GetSystemVolumeName() override;
    std::string GetHostVersionString() override;
    // Shows the box on every call; suppressing repeats is the facade's work, not the provider's.
    int ShowMessageBox(const std::string& sTitle, const std::string& sText, int iKind) override;
    std::vector<CHalvornFileInfo> ListFolderEntries(const std::string& sFolder) override;
    HalvornStringList ListFolderNames(const std::string& sFolder) override;
    std::string FindPluginBinary(const std::string& sName, int32_t iFormat) override;
    std::string FindPluginBundle(const std::string& sName) override;
    std::string DescribeInstalledPlugins() override;
    HalvornStringList GetPluginFolderList() override;
    std::string GetPluginInstallFolder(int32_t iFormat) override;
    // The facade also uses this list for its single-folder answer, so the order of the entries
    // matters: the first one wins.
    HalvornStringList GetPluginInstallFolders(int32_t iFormat) override;
    HalvornStringList GetPluginFolders(int32_t iFormat) override;
    std::string GetPluginFileExtension(int32_t iFormat) override;
    std::string DescribePluginsInFolder(const std::string& sFolder) override;
    std::string DescribePluginBundle(const std::string& sBundlePath) override;
    std::string ParseBuildConfiguration(const std::string& sBundleIdentifier) override;
    std::string GetUserPresetFolder(const std::string& sProduct) override;
    std::string GetFactoryPresetFolder(const std::string& sProduct) override;
    std::string GetApolloMapsFolder() override;
    std::string GetSampleLibraryFolder() override;
    std::string GetFactoryProgramFolder(const std::string& sName) override;
    std::string GetUserProgramFolder(const std::string& sName) override;
    bool CreateUserProgramFolder(const std::string& sName) override;
    std::string GetReservedText() override;
    std::string GetHostName() override;
    // Returns a handle that the caller owns, or null when pFunction is null or the thread cannot
    // be created. pArgument is handed over as a bare pointer, so its target must stay alive for as
    // long as the thread uses it.
    HalvornThreadHandle CreateThread(HalvornThreadFunction pFunction, void* pArgument) override;
    // Waits for the thread to end. True means the handle is used up; false leaves a non-null
    // handle with the caller. A thread should not join itself.
    bool JoinThread(HalvornThreadHandle hThread) override;
    // Gives up the handle without waiting. After true it must not be passed to JoinThread or
    // CancelThread, even if the thread is still running.
    bool DetachThread(HalvornThreadHandle hThread) override;
    // Because of noreturn the compiler may discard whatever follows a call, so cleanup has to come
    // before it.
    [[noreturn]] void ExitThread(int iCode) override;
    // Returns 0 when the request was accepted, which does not mean that the thread has stopped.
    // Use JoinThread to wait for that and to free the handle.
    int CancelThread(HalvornThreadHandle hThread) override;
    // Identifies the calling thread in 32 bits. The value is not a HalvornThreadHandle and cannot
    // be used to join or cancel.
    uint32_t GetCurrentThreadId() override;
    // Pair each handle with one FreeAuthorization call, made after the last operation that uses
    // it.
    HalvornAuthorization CreateAdminAuthorization() override;
    void FreeAuthorization(HalvornAuthorization hAuthorization) override;
    int MoveToTrash(const std::string& sPath, HalvornAuthorization hAuthorization, bool bDeleteInstead) override;
    int CopyFolderTree(const std::string& sFrom, const std::string& sTo, HalvornAuthorization hAuthorization) override;
    void ExecuteWithPrivileges(const std::string& sTool, bool bWait, HalvornAuthorization hAuthorization) override;
    bool PathExists(const std::string& sPath) override;
    bool IsFolder(const std::string& sPath) override;
    bool CreateFolderPath(const std::string& sParent, const std::string& sName, HalvornAuthorization hAuthorization) override;
    int SetEnvironmentVariable(const std::string& sName, const std::string& sValue, bool bOverwrite) override;
    std::string GetEnvironmentVariable(const std::string& sName) override;
    bool HasEnvironmentVariable(const std::string& sName) override;
    // The 64-bit result should be kept in 64 bits: cut to 32 bits, a millisecond count wraps after
    // about 49.7 days.
    int64_t GetTimeMilliseconds() override;
    // The callback is passed as a bare pointer, so it should outlive the timer. Keep the returned
    // handle, because StopTimer needs it.
    HalvornTimerHandle StartTimer(int32_t iIntervalMs, TimerCallback* pCallback, bool bCommonModes) override;
    void StopTimer(HalvornTimerHandle hTimer, bool bCommonModes) override;
    // Each image handle goes back through ReleaseImage, since the caller has no other way to free
    // it here.
    HalvornImageHandle LoadImage(const std::string& sPath) override;
    void ReleaseImage(HalvornImageHandle hImage) override;
    HalvornDialogHandle CreateOpenFileDialog() override;
    // The request is passed by pointer and not copied at this level, so it must be valid at least
    // for the duration of the call.
    void ShowOpenFileDialog(CHalvornFileDialogRequest* pRequest) override;
    void ReleaseOpenFileDialog(HalvornDialogHandle hDialog) override;
    bool UsesThreadedFileDialogs() override;
    bool GetReservedFlag() override;
    HalvornDialogHandle CreateSaveFileDialog() override;
    void ShowSaveFileDialog(CHalvornFileDialogRequest* pRequest) override;
    void ReleaseSaveFileDialog(HalvornDialogHandle hDialog) override;
    // FreeNamedHandle is the counterpart, and takes the handle, not the name.
    HalvornNamedHandle CreateNamedHandle(const std::string& sName) override;
    void FreeNamedHandle(HalvornNamedHandle hHandle) override;
    int GetReservedValue() override;
    void AddLoginItem(const std::string& sApplicationPath) override;
    void RemoveLoginItem(const std::string& sApplicationPath) override;
    // Answers with an empty list, so loops over it simply do not run.
    HalvornStringList GetReservedList() override;
    void ReservedAction() override;
    void LaunchApplication(const std::string& sPath, const HalvornStringList& vArguments) override;
    void QuitApplication(const std::string& sApplicationPath) override;
    bool IsApplicationRunning(const std::string& sApplicationPath) override;
    int GetReservedCode() override;
    bool IsPointOnScreen(float fX, float fY) override;
    int GetReservedNumber() override;
    bool IsWindowVisible(HalvornViewHandle hView) override;
    void ShowWindow(HalvornViewHandle hView) override;
    void HideWindow(HalvornViewHandle hView) override;
    void ShowWindowAbove(HalvornViewHandle hView, HalvornViewHandle hOtherView) override;
    WindowFrame GetWindowFrame(HalvornViewHandle hView) override;
    // Returns 0 after the full time and -1 for a refused or interrupted sleep. Milliseconds are
    // not carried into seconds: 1500 ms must be given as (1, 500), because (0, 1500) is refused.
    int Sleep(int iSeconds, int iMilliseconds) override;
    std::string GetHostApplicationName() override;
    std::string CFStringToUTF8(const void* pPlatformString, int iFlag1, int iFlag2) override;
    std::string NormalizeUTF8(const std::string& sText) override;
    // Has no effect on any window.
    void ReservedWindowAction() override;
    std::vector<ScreenSize> GetScreenFrames() override;
    std::vector<ScreenSize> GetScreenVisibleFrames() override;
    std::vector<ScreenSize> GetReservedFrames() override;
    std::string Base64Encode(const HalvornByteVector& vBytes) override;
    HalvornByteVector Base64Decode(const std::string& sText) override;
    std::string MD5Hex(const HalvornByteVector& vBytes) override;
    std::string CreateUUIDString() override;
    void SendKeystrokesToFrontProcess(const std::string& sText, uint32_t uModifierFlags) override;
    void OpenPath(const std::string& sPath) override;
    void RevealFolderInFinder(const std::string& sFolder) override;
    bool Uses24HourClock() override;};
