// Linux implementations of the provider's folder, file, desktop, module and dialog operations.
// CHalvornOSLinux forwards each of those provider operations to the function of the same name
// here; the functions are stateless and callable from any thread (except where a group says
// otherwise). The threads, timers, time and fixed-answer operations live in the provider itself.
#pragma once

#include <cstdint>
#include <fstream>
#include <ios>
#include <string>
#include <vector>

#include "CHalvornFileInfo.h"
#include "HalvornOSTypes.h"

namespace Halvorn {
namespace Platform {

// ---- Folders and paths ---------------------------------------------------------------------
// Folder texts are the system's own, under the XDG roots (see HalvornFolders.h).
std::string GetHomeFolder();                       // no trailing "/"
std::string GetDocumentsFolder();                  // ends in "/"
std::string GetTempFolder();                       // "/tmp/"
std::string GetSettingsFilePath(const std::string& sName, const std::string& sExtension);  // preferences folder + name.ext
std::string GetUserSupportFolder();                // $XDG_DATA_HOME + "/Halvorn/"
bool EnsureUserSupportFolder();
std::string GetUserIRFolder();
std::string GetBundleResourcesFolder();
std::string GetBundlePath();
std::string GetUserPresetFolder(const std::string& sProduct);
std::string GetFactoryPresetFolder(const std::string& sProduct);
std::string GetApolloMapsFolder();
std::string GetSampleLibraryFolder();
std::string GetFactoryProgramFolder(const std::string& sName);
std::string GetUserProgramFolder(const std::string& sName);
bool CreateUserProgramFolder(const std::string& sName);

// Plug-in folders and installed bundles, by plug-in format code (see HalvornPluginFormat).
HalvornStringList GetPluginFolders(int32_t iFormat);          // {} for a format Linux lacks, {"N/A"} for an unknown code
HalvornStringList GetPluginInstallFolders(int32_t iFormat);
std::string GetPluginInstallFolder(int32_t iFormat);          // first install folder, or empty
std::string GetPluginFileExtension(int32_t iFormat);          // "N/A" for an unknown code
HalvornStringList GetPluginFolderList();
std::string FindPluginBinary(const std::string& sName, int32_t iFormat);
std::string FindPluginBundle(const std::string& sName);
std::string DescribeInstalledPlugins();
std::string DescribePluginsInFolder(const std::string& sFolder);
std::string DescribePluginBundle(const std::string& sBundlePath);
std::string ParseBuildConfiguration(const std::string& sBundleIdentifier);

// ---- Files and privileged operations --------------------------------------------------------
// Result codes of MoveToTrash and CopyFolderTree: see HalvornFileResult. Privileged forms are
// refused here (no authorisation is ever granted).
std::ifstream OpenInputFile(const std::string& sPath, std::ios_base::openmode eMode);
std::ofstream OpenOutputFile(const std::string& sPath, std::ios_base::openmode eMode);
bool RenameFile(const std::string& sFrom, const std::string& sTo);
bool CreateFolder(const std::string& sPath);
std::vector<CHalvornFileInfo> ListFolderEntries(const std::string& sFolder);
HalvornStringList ListFolderNames(const std::string& sFolder);
bool PathExists(const std::string& sPath);
bool IsFolder(const std::string& sPath);
bool CreateFolderPath(const std::string& sParent, const std::string& sName, HalvornAuthorization hAuthorization);
HalvornAuthorization CreateAdminAuthorization();
void FreeAuthorization(HalvornAuthorization hAuthorization);
int MoveToTrash(const std::string& sPath, HalvornAuthorization hAuthorization, bool bDeleteInstead);
int CopyFolderTree(const std::string& sFrom, const std::string& sTo, HalvornAuthorization hAuthorization);
void ExecuteWithPrivileges(const std::string& sTool, bool bWait, HalvornAuthorization hAuthorization);

// ---- Desktop services -----------------------------------------------------------------------
// Messages (no window here: standard error plus a sink tests can read; never blocks).
int ShowMessageBox(const std::string& sTitle, const std::string& sText, int iKind);

// Clipboard.
bool SetClipboardText(const std::string& sText);
std::string GetClipboardText();

// System and host texts.
std::string GetLocaleName();                       // "en_US"
std::string GetOSVersionString();
std::string GetSystemVolumeName();
std::string GetHostVersionString();
std::string GetHostApplicationName();
std::string GetHostName();
bool Uses24HourClock();

// Environment.
int SetEnvironmentVariable(const std::string& sName, const std::string& sValue, bool bOverwrite);
std::string GetEnvironmentVariable(const std::string& sName);
bool HasEnvironmentVariable(const std::string& sName);

// Strings, identifiers and encodings.
std::string ToNativeString(std::string&& sText);
std::string CFStringToUTF8(const void* pPlatformString, int iFlag1, int iFlag2);
std::string NormalizeUTF8(const std::string& sText);      // the text as it is: Linux names compare byte for byte
std::string CreateUUIDString();                            // 36 characters, lower case
std::string Base64Encode(const HalvornByteVector& vBytes);
HalvornByteVector Base64Decode(const std::string& sText);
std::string MD5Hex(const HalvornByteVector& vBytes);

// Keystrokes, login items, applications, opening paths.
void SendKeystrokesToFrontProcess(const std::string& sText, uint32_t uModifierFlags);
void AddLoginItem(const std::string& sApplicationPath);
void RemoveLoginItem(const std::string& sApplicationPath);
void LaunchApplication(const std::string& sPath, const HalvornStringList& vArguments);
void QuitApplication(const std::string& sApplicationPath);
bool IsApplicationRunning(const std::string& sApplicationPath);
void OpenPath(const std::string& sPath);
void RevealFolderInFinder(const std::string& sFolder);

// Screens, windows, images and named handles.
bool IsPointOnScreen(float fX, float fY);
std::vector<ScreenSize> GetScreenFrames();
std::vector<ScreenSize> GetScreenVisibleFrames();
WindowFrame GetWindowFrame(HalvornViewHandle hView);       // five zeros for a null view
bool IsWindowVisible(HalvornViewHandle hView);
void ShowWindow(HalvornViewHandle hView);
void HideWindow(HalvornViewHandle hView);
void ShowWindowAbove(HalvornViewHandle hView, HalvornViewHandle hOtherView);
HalvornImageHandle LoadImage(const std::string& sPath);
void ReleaseImage(HalvornImageHandle hImage);
HalvornNamedHandle CreateNamedHandle(const std::string& sName);
void FreeNamedHandle(HalvornNamedHandle hHandle);

// ---- File dialogs ---------------------------------------------------------------------------
// A request (CHalvornFileDialogRequest) asks for a handle when it is made, shows through these,
// and releases a non-null handle when it is destroyed.
HalvornDialogHandle CreateOpenFileDialog();
void ShowOpenFileDialog(CHalvornFileDialogRequest* pRequest);
void ReleaseOpenFileDialog(HalvornDialogHandle hDialog);
HalvornDialogHandle CreateSaveFileDialog();
void ShowSaveFileDialog(CHalvornFileDialogRequest* pRequest);
void ReleaseSaveFileDialog(HalvornDialogHandle hDialog);
bool UsesThreadedFileDialogs();

}  // namespace Platform

// ---- Modules and bundles --------------------------------------------------------------------
// Free functions of the OS layer (not provider operations): this image's path, bundle names,
// dynamic libraries and bundle entries.
namespace OS {
std::string GetModulePath();
std::string GetModulePathOfAddress(const void* pAddress);
std::string GetModuleBundlePath(const void* pAddress, bool bCutAtBundle);
HalvornLibraryHandle LoadLibrary(const std::string& sPath);
bool FreeLibrary(HalvornLibraryHandle hLibrary);
void* GetSymbol(HalvornLibraryHandle hLibrary, const std::string& sName);
int32_t CallBundleEntry(HalvornLibraryHandle hLibrary, const std::string& sBundlePath);
}  // namespace OS
}  // namespace Halvorn
