// The folders of the system and the lookup of installed plug-in bundles, as the OS provider
// answers them on Linux. Folder texts are the system's own, used literally under the user's home
// ($HOME, else the password database) and under "/Library/..." (absent on most Linux machines,
// which simply means no factory content). Stateless; callable from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Halvorn::OS::Platform {

// Plug-in format codes that select plug-in folders and bundle extensions.
enum PluginFormat : int32_t
{
    kFormatVST = 0,
    kFormatQLX = 1,
    kFormatAudioUnit = 2,
    kFormatApplication = 6,
    kFormatVST3 = 7,
    kFormatAAX = 8,
    kFormatUAD2 = 9,
};

std::vector<std::string> GetPluginFolders(int32_t format);
std::vector<std::string> GetPluginInstallFolders(int32_t format);
std::string GetPluginInstallFolder(int32_t format);
std::string GetPluginFileExtension(int32_t format);
std::vector<std::string> GetPluginFolderList();  // formats 0, 7, 2, 8, 1, 6

std::string GetHomeFolder();
std::string GetDocumentsFolder();
std::string GetTempFolder();
std::string GetUserSupportFolder();
std::string GetSettingsFilePath(const std::string& name, const std::string& extension);
std::string GetUserIRFolder();
std::string GetUserPresetFolder(const std::string& product);
std::string GetFactoryPresetFolder(const std::string& product);
std::string GetFactoryProgramFolder(const std::string& name);
std::string GetUserProgramFolder(const std::string& name);
std::string GetApolloMapsFolder();
std::string GetSampleLibraryFolder();
std::string GetBundlePath();
std::string GetBundleResourcesFolder();

// The bundle root of a module path: a NAME.ext/Contents/<folder>/file executable gives NAME.ext;
// a plain shared object is its own bundle and gives its own path.
std::string BundleRootOfExecutable(const std::string& executablePath);

bool EnsureUserSupportFolder();
bool CreateUserProgramFolder(const std::string& name);

// The executable of the first installed bundle of that name and format, or the empty text.
// Accepted layouts per plug-in folder F, tried in this order:
//   F/NAME.ext/Contents/MacOS/<executable>        (names chosen as on macOS)
//   F/NAME.ext/Contents/x86_64-linux/NAME.so      (or a name passing the same tests)
//   F/NAME.so                                     (a plain shared object)
std::string FindPluginBinary(const std::string& name, int32_t format);
// The bundle root of FindPluginBinary (name, 1), or the empty text when none is installed.
std::string FindPluginBundle(const std::string& name);

std::string DescribeInstalledPlugins();
std::string DescribePluginsInFolder(const std::string& folder);
std::string DescribePluginBundle(const std::string& bundlePath);
std::string ParseBuildConfiguration(const std::string& bundleIdentifier);

// Outside-data readers behind GetSampleLibraryFolder and DescribePluginBundle, on the file's
// text. The first answers the "Sample library path" of an XML property-list dictionary ending in
// "/", or the empty text when the text is no such dictionary or lacks a usable value.
std::string SampleLibraryPathFromPropertyList(const std::string& text);
std::string DescribeInfoPlistText(const std::string& text);

// Where GetSampleLibraryFolder reads the maker's property list.
inline constexpr const char* kSettingsPropertyListPath = "/Library/Preferences/com.halvorn.settings.plist";

}  // namespace Halvorn::OS::Platform
