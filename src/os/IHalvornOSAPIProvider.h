// The platform provider interface: every call the framework makes to the operating system for
// files, folders, threads, timers, dialogs, windows, processes or system texts goes through it.
// Callers reach it through a CHalvornOS facade. Operations never throw for platform failures;
// they return false, empty texts or lists, null handles or small result codes.
#pragma once

#include <fstream>
#include <ios>
#include <string>
#include <vector>

#include "CHalvornFileInfo.h"
#include "HalvornOSTypes.h"

// Every operation is pure virtual, so a provider can be instantiated only once it implements them
// all, the reserved ones included. Adding, removing or reordering methods changes the layout of
// the virtual table, so callers and providers must be rebuilt together. The handle types are all
// aliases of void*; the compiler therefore accepts a timer handle where a thread handle is due,
// and callers must keep them apart.
class IHalvornOSAPIProvider {
public:
    // Lets a provider be deleted through a pointer to this interface.
    virtual ~IHalvornOSAPIProvider() = default;

    // Files (opening and renaming).
    virtual std::ifstream OpenInputFile(const std::string& sPath, std::ios_base::openmode eMode) = 0;
    // The stream comes back by value, so the caller owns it and its destructor closes the file.
    // There is no separate result: test the stream itself before writing.
    virtual std::ofstream OpenOutputFile(const std::string& sPath, std::ios_base::openmode eMode) = 0;
    virtual bool RenameFile(const std::string& sFrom, const std::string& sTo) = 0;

    // System texts and clipboard.
    virtual std::string GetLocaleName() = 0;
    virtual std::string GetOSVersionString() = 0;
    virtual bool SetClipboardText(const std::string& sText) = 0;
    virtual std::string GetClipboardText() = 0;
    // Takes an rvalue, so a named string has to be passed with std::move, and its contents must
    // not be relied on afterwards.
    virtual std::string ToNativeString(std::string&& sText) = 0;

    // Folders.
    virtual std::string GetHomeFolder() = 0;
    virtual std::string GetDocumentsFolder() = 0;
    virtual std::string GetTempFolder() = 0;
    virtual std::string GetSettingsFilePath(const std::string& sName, const std::string& sExtension) = 0;
    virtual std::string GetUserSupportFolder() = 0;
    virtual bool CreateFolder(const std::string& sPath) = 0;
    virtual bool EnsureUserSupportFolder() = 0;
    virtual std::string GetUserIRFolder() = 0;
    virtual std::string GetReservedFolder() = 0;
    virtual std::string GetBundleResourcesFolder() = 0;
    virtual std::string GetBundlePath() = 0;
    virtual std::string GetSystemVolumeName() = 0;
    virtual std::string GetHostVersionString() = 0;
    virtual int ShowMessageBox(const std::string& sTitle, const std::string& sText, int iKind) = 0;
    virtual std::vector<CHalvornFileInfo> ListFolderEntries(const std::string& sFolder) = 0;
    virtual HalvornStringList ListFolderNames(const std::string& sFolder) = 0;
    virtual std::string FindPluginBinary(const std::string& sName, int32_t iFormat) = 0;
    virtual std::string FindPluginBundle(const std::string& sName) = 0;
    virtual std::string DescribeInstalledPlugins() = 0;
    virtual HalvornStringList GetPluginFolderList() = 0;
    // The format is a HalvornPluginFormat code, for example kVST3 (7). The codes are not
    // contiguous (2 is followed by 6), so a loop from the lowest to the highest would pass values
    // that name no format.
    virtual std::string GetPluginInstallFolder(int32_t iFormat) = 0;
    virtual HalvornStringList GetPluginInstallFolders(int32_t iFormat) = 0;
    virtual HalvornStringList GetPluginFolders(int32_t iFormat) = 0;
    virtual std::string GetPluginFileExtension(int32_t iFormat) = 0;
    virtual std::string DescribePluginsInFolder(const std::string& sFolder) = 0;
    virtual std::string DescribePluginBundle(const std::string& sBundlePath) = 0;
    virtual std::string ParseBuildConfiguration(const std::string& sBundleIdentifier) = 0;
    virtual std::string GetUserPresetFolder(const std::string& sProduct) = 0;
    virtual std::string GetFactoryPresetFolder(const std::string& sProduct) = 0;
    virtual std::string GetApolloMapsFolder() = 0;
    virtual std::string GetSampleLibraryFolder() = 0;
    virtual std::string GetFactoryProgramFolder(const std::string& sName) = 0;
    virtual std::string GetUserProgramFolder(const std::string& sName) = 0;
    virtual bool CreateUserProgramFolder(const std::string& sName) = 0;
    virtual std::string GetReservedText() = 0;
    virtual std::string GetHostName() = 0;

    // Threads.
    virtual HalvornThreadHandle CreateThread(HalvornThreadFunction pFunction, void* pArgument) = 0;
    // The bool is all that comes back: the pointer returned by the thread function does not reach
    // the caller, so results have to travel through the object behind pArgument. That object is
    // passed as a raw pointer and must live until the thread has finished with it.
    virtual bool JoinThread(HalvornThreadHandle hThread) = 0;
    virtual bool DetachThread(HalvornThreadHandle hThread) = 0;
    // Because of the noreturn promise, the compiler may drop whatever follows a call; an
    // implementation that returned would be undefined behaviour.
    [[noreturn]] virtual void ExitThread(int iCode) = 0;
    virtual int CancelThread(HalvornThreadHandle hThread) = 0;
    // This is a number, not a HalvornThreadHandle, so it cannot be given to JoinThread or the
    // other handle calls. CreateThread does not report it either; a thread that must be recognised
    // later has to record its own.
    virtual uint32_t GetCurrentThreadId() = 0;

    // Privileged and tree file operations.
    virtual HalvornAuthorization CreateAdminAuthorization() = 0;
    // Call this after the last file operation that was given the authorization; the handle is a
    // plain pointer, so nothing frees it on its own.
    virtual void FreeAuthorization(HalvornAuthorization hAuthorization) = 0;
    // Gives a HalvornFileResult code, in which success is 0. Compare it with kDone: a plain truth
    // test would be taken for kSourceMissing (1) up to kFailed (3) and skipped on success.
    virtual int MoveToTrash(const std::string& sPath, HalvornAuthorization hAuthorization, bool bDeleteInstead) = 0;
    virtual int CopyFolderTree(const std::string& sFrom, const std::string& sTo, HalvornAuthorization hAuthorization) = 0;
    // Returns nothing, so a caller that depends on the tool's work has to check for its effect,
    // for instance with PathExists, and with bWait false that work may still be under way.
    virtual void ExecuteWithPrivileges(const std::string& sTool, bool bWait, HalvornAuthorization hAuthorization) = 0;
    virtual bool PathExists(const std::string& sPath) = 0;
    virtual bool IsFolder(const std::string& sPath) = 0;
    virtual bool CreateFolderPath(const std::string& sParent, const std::string& sName, HalvornAuthorization hAuthorization) = 0;

    // Environment.
    virtual int SetEnvironmentVariable(const std::string& sName, const std::string& sValue, bool bOverwrite) = 0;
    // An empty text can mean unset or set to nothing; HasEnvironmentVariable tells the two apart.
    virtual std::string GetEnvironmentVariable(const std::string& sName) = 0;
    virtual bool HasEnvironmentVariable(const std::string& sName) = 0;

    // Time and timers.
    virtual int64_t GetTimeMilliseconds() = 0;
    virtual HalvornTimerHandle StartTimer(int32_t iIntervalMs, TimerCallback* pCallback, bool bCommonModes) = 0;
    // Pass the flag that StartTimer was given, since a run-loop timer is added to and removed from
    // particular modes.
    virtual void StopTimer(HalvornTimerHandle hTimer, bool bCommonModes) = 0;

    // Images and file dialogs.
    virtual HalvornImageHandle LoadImage(const std::string& sPath) = 0;
    virtual void ReleaseImage(HalvornImageHandle hImage) = 0;
    virtual HalvornDialogHandle CreateOpenFileDialog() = 0;
    virtual void ShowOpenFileDialog(CHalvornFileDialogRequest* pRequest) = 0;
    // Open and save dialogs share one handle type, so releasing a handle through the wrong one of
    // the two release calls still compiles.
    virtual void ReleaseOpenFileDialog(HalvornDialogHandle hDialog) = 0;
    virtual bool UsesThreadedFileDialogs() = 0;
    virtual bool GetReservedFlag() = 0;
    virtual HalvornDialogHandle CreateSaveFileDialog() = 0;
    virtual void ShowSaveFileDialog(CHalvornFileDialogRequest* pRequest) = 0;
    virtual void ReleaseSaveFileDialog(HalvornDialogHandle hDialog) = 0;

    // Named handles, login items, applications.
    virtual HalvornNamedHandle CreateNamedHandle(const std::string& sName) = 0;
    virtual void FreeNamedHandle(HalvornNamedHandle hHandle) = 0;
    virtual int GetReservedValue() = 0;
    virtual void AddLoginItem(const std::string& sApplicationPath) = 0;
    virtual void RemoveLoginItem(const std::string& sApplicationPath) = 0;
    virtual HalvornStringList GetReservedList() = 0;
    virtual void ReservedAction() = 0;
    virtual void LaunchApplication(const std::string& sPath, const HalvornStringList& vArguments) = 0;
    virtual void QuitApplication(const std::string& sApplicationPath) = 0;
    virtual bool IsApplicationRunning(const std::string& sApplicationPath) = 0;
    virtual int GetReservedCode() = 0;

    // Screens and windows.
    virtual bool IsPointOnScreen(float fX, float fY) = 0;
    virtual int GetReservedNumber() = 0;
    virtual bool IsWindowVisible(HalvornViewHandle hView) = 0;
    virtual void ShowWindow(HalvornViewHandle hView) = 0;
    virtual void HideWindow(HalvornViewHandle hView) = 0;
    virtual void ShowWindowAbove(HalvornViewHandle hView, HalvornViewHandle hOtherView) = 0;
    virtual WindowFrame GetWindowFrame(HalvornViewHandle hView) = 0;

    // Sleep, host texts and strings.
    virtual int Sleep(int iSeconds, int iMilliseconds) = 0;
    virtual std::string GetHostApplicationName() = 0;
    // The string is untyped so that this header needs no platform header; the caller must make
    // sure the pointer really is a CFString, as any pointer would compile.
    virtual std::string CFStringToUTF8(const void* pPlatformString, int iFlag1, int iFlag2) = 0;
    virtual std::string NormalizeUTF8(const std::string& sText) = 0;
    virtual void ReservedWindowAction() = 0;
    // Despite the name, the entries carry only width and height, so they cannot tell where a
    // screen lies relative to the others.
    virtual std::vector<ScreenSize> GetScreenFrames() = 0;
    virtual std::vector<ScreenSize> GetScreenVisibleFrames() = 0;
    virtual std::vector<ScreenSize> GetReservedFrames() = 0;

    // Encodings and identifiers.
    virtual std::string Base64Encode(const HalvornByteVector& vBytes) = 0;
    // An empty result is ambiguous: both an empty text and a failed decode can give it, so check
    // the input first where that matters.
    virtual HalvornByteVector Base64Decode(const std::string& sText) = 0;
    // Works on bytes, so text has to be copied into a HalvornByteVector first, and the same text
    // in another encoding gives another digest.
    virtual std::string MD5Hex(const HalvornByteVector& vBytes) = 0;
    virtual std::string CreateUUIDString() = 0;

    // Desktop actions.
    virtual void SendKeystrokesToFrontProcess(const std::string& sText, uint32_t uModifierFlags) = 0;
    virtual void OpenPath(const std::string& sPath) = 0;
    virtual void RevealFolderInFinder(const std::string& sFolder) = 0;
    virtual bool Uses24HourClock() = 0;
};
