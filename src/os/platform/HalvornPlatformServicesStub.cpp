// Temporary neutral answers for the folder, file, desktop, module and dialog operations, so the
// provider links and runs before their Linux implementations land. Every answer is the failure
// or empty result the operation defines for an unavailable service.
#include "HalvornPlatformServices.h"

namespace Halvorn {
namespace Platform {

// HOME is not consulted, so the answer is empty even where HomeFolder would find a folder.
std::string GetHomeFolder() { return {}; }
std::string GetDocumentsFolder() { return {}; }
// Ends in "/", so a file name can be appended directly.
std::string GetTempFolder() { return "/tmp/"; }
std::string GetSettingsFilePath(const std::string&, const std::string&) { return {}; }
std::string GetUserSupportFolder() { return {}; }
// Nothing is created, and false tells the caller not to count on the folder.
bool EnsureUserSupportFolder() { return false; }
std::string GetUserIRFolder() { return {}; }
std::string GetBundleResourcesFolder() { return {}; }
std::string GetBundlePath() { return {}; }
std::string GetUserPresetFolder(const std::string&) { return {}; }
std::string GetFactoryPresetFolder(const std::string&) { return {}; }
std::string GetApolloMapsFolder() { return {}; }
std::string GetSampleLibraryFolder() { return {}; }
std::string GetFactoryProgramFolder(const std::string&) { return {}; }
std::string GetUserProgramFolder(const std::string&) { return {}; }
bool CreateUserProgramFolder(const std::string&) { return false; }

// A list of one entry, not an empty one: this is the answer for an unknown format code, given here
// for every code. A caller that walks the list meets "N/A" as if it were a folder.
HalvornStringList GetPluginFolders(int32_t) { return {"N/A"}; }
HalvornStringList GetPluginInstallFolders(int32_t) { return {"N/A"}; }
std::string GetPluginInstallFolder(int32_t) { return "N/A"; }
std::string GetPluginFileExtension(int32_t) { return "N/A"; }
HalvornStringList GetPluginFolderList() { return {}; }
std::string FindPluginBinary(const std::string&, int32_t) { return {}; }
// The same relative path for every name, so a test for empty text does not tell whether a bundle
// was found.
std::string FindPluginBundle(const std::string&) { return "../../.."; }
std::string DescribeInstalledPlugins() { return {}; }
std::string DescribePluginsInFolder(const std::string&) { return {}; }
std::string DescribePluginBundle(const std::string&) { return {}; }
std::string ParseBuildConfiguration(const std::string&) { return {}; }

std::ifstream OpenInputFile(const std::string&, std::ios_base::openmode) {
    std::ifstream xStream;
    // A newly made stream reports no error although no file is open. Setting failbit makes a plain
    // test of the stream fail at once, and the state travels with the stream when it is returned.
    xStream.setstate(std::ios_base::failbit);
    return xStream;
}
std::ofstream OpenOutputFile(const std::string&, std::ios_base::openmode) {
    std::ofstream xStream;
    // With failbit set, later formatted output is refused instead of going to a stream without a
    // file.
    xStream.setstate(std::ios_base::failbit);
    return xStream;
}
bool RenameFile(const std::string&, const std::string&) { return false; }
bool CreateFolder(const std::string&) { return false; }
std::vector<CHalvornFileInfo> ListFolderEntries(const std::string&) { return {}; }
// An empty list looks the same as an empty folder. With this answer ResolveBundleExecutable finds
// nothing in its two folder searches, and only the .so named after the bundle can match.
HalvornStringList ListFolderNames(const std::string&) { return {}; }
// False does not mean that the path is free: the disk is not looked at.
bool PathExists(const std::string&) { return false; }
bool IsFolder(const std::string&) { return false; }
bool CreateFolderPath(const std::string&, const std::string&, HalvornAuthorization) { return false; }
// The null handle has nothing behind it, which is why FreeAuthorization can be empty.
HalvornAuthorization CreateAdminAuthorization() { return nullptr; }
void FreeAuthorization(HalvornAuthorization) {}
// Reports failure because nothing was moved or deleted; the caller must treat the source as still
// in place.
int MoveToTrash(const std::string&, HalvornAuthorization, bool) { return HalvornFileResult::kFailed; }
int CopyFolderTree(const std::string&, const std::string&, HalvornAuthorization) { return HalvornFileResult::kFailed; }
void ExecuteWithPrivileges(const std::string&, bool, HalvornAuthorization) {}

// Returns at once with 0 for every kind of message, and the text is not written anywhere.
int ShowMessageBox(const std::string&, const std::string&, int) { return 0; }
// The text is not kept, so GetClipboardText stays empty after this call.
bool SetClipboardText(const std::string&) { return false; }
std::string GetClipboardText() { return {}; }
std::string GetLocaleName() { return "en_US"; }
std::string GetOSVersionString() { return {}; }
std::string GetSystemVolumeName() { return {}; }
std::string GetHostVersionString() { return {}; }
std::string GetHostApplicationName() { return {}; }
std::string GetHostName() { return {}; }
bool Uses24HourClock() { return true; }
// -1 is also what setenv returns on failure. The process environment is left untouched.
int SetEnvironmentVariable(const std::string&, const std::string&, bool) { return -1; }
// Does not read the process environment: a variable that is set still gives empty text here, and
// HasEnvironmentVariable answers false for it.
std::string GetEnvironmentVariable(const std::string&) { return {}; }
bool HasEnvironmentVariable(const std::string&) { return false; }
// Takes over the caller's text instead of copying it, so the argument's content must not be relied
// on afterwards.
std::string ToNativeString(std::string&& sText) { return std::move(sText); }
std::string CFStringToUTF8(const void*, int, int) { return {}; }
std::string NormalizeUTF8(const std::string& sText) { return sText; }
// Each call gives the same empty text, so results cannot serve as distinct keys.
std::string CreateUUIDString() { return {}; }
std::string Base64Encode(const HalvornByteVector&) { return {}; }
HalvornByteVector Base64Decode(const std::string&) { return {}; }
std::string MD5Hex(const HalvornByteVector&) { return {}; }
void SendKeystrokesToFrontProcess(const std::string&, uint32_t) {}
void AddLoginItem(const std::string&) {}
void RemoveLoginItem(const std::string&) {}
void LaunchApplication(const std::string&, const HalvornStringList&) {}
void QuitApplication(const std::string&) {}
bool IsApplicationRunning(const std::string&) { return false; }
void OpenPath(const std::string&) {}
void RevealFolderInFinder(const std::string&) {}
bool IsPointOnScreen(float, float) { return false; }
// No frames, in agreement with IsPointOnScreen being false for every point; a caller must check
// for an empty list before taking the first screen.
std::vector<ScreenSize> GetScreenFrames() { return {}; }
std::vector<ScreenSize> GetScreenVisibleFrames() { return {}; }
WindowFrame GetWindowFrame(HalvornViewHandle) { return {}; }
bool IsWindowVisible(HalvornViewHandle) { return false; }
void ShowWindow(HalvornViewHandle) {}
void HideWindow(HalvornViewHandle) {}
void ShowWindowAbove(HalvornViewHandle, HalvornViewHandle) {}
// Null stands for no image, and ReleaseImage accepts it without doing anything.
HalvornImageHandle LoadImage(const std::string&) { return nullptr; }
void ReleaseImage(HalvornImageHandle) {}
HalvornNamedHandle CreateNamedHandle(const std::string&) { return nullptr; }
void FreeNamedHandle(HalvornNamedHandle) {}

// A request releases only a non-null handle, so one made with this answer has nothing to give
// back.
HalvornDialogHandle CreateOpenFileDialog() { return nullptr; }
// Returns without touching the request, so no choice of file is recorded in it.
void ShowOpenFileDialog(CHalvornFileDialogRequest*) {}
void ReleaseOpenFileDialog(HalvornDialogHandle) {}
HalvornDialogHandle CreateSaveFileDialog() { return nullptr; }
void ShowSaveFileDialog(CHalvornFileDialogRequest*) {}
void ReleaseSaveFileDialog(HalvornDialogHandle) {}
bool UsesThreadedFileDialogs() { return false; }

}  // namespace Platform

namespace OS {
// The functions of this namespace have the same signatures as those in HalvornModules.cpp, so one
// program can link only one of the two sets.
std::string GetModulePath() { return {}; }
std::string GetModulePathOfAddress(const void*) { return {}; }
std::string GetModuleBundlePath(const void*, bool) { return {}; }
// Every load fails without a reason being recorded. The functions below then answer as the working
// ones do for a null library: false, null and 0.
HalvornLibraryHandle LoadLibrary(const std::string&) { return nullptr; }
bool FreeLibrary(HalvornLibraryHandle) { return false; }
void* GetSymbol(HalvornLibraryHandle, const std::string&) { return nullptr; }
int32_t CallBundleEntry(HalvornLibraryHandle, const std::string&) { return 0; }
}  // namespace OS
}  // namespace Halvorn
