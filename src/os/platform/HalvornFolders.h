// The folders of the system and the lookup of installed plug-in bundles, as the OS provider
// answers them on Linux. Folder texts are the system's own, used literally under the user's home
// ($HOME, else the password database) and under "/Library/..." (absent on most Linux machines,
// which simply means no factory content). Stateless; callable from any thread.
#pragma once

#include <string>

#include "HalvornPlatformServices.h"

namespace Halvorn::Platform {

// The provider's folder operations (GetHomeFolder ... ParseBuildConfiguration) are declared in
// HalvornPlatformServices.h. FindPluginBinary accepts, for each plug-in folder F in order:
//   F/NAME.ext/Contents/MacOS/<executable>        (names chosen as on macOS)
//   F/NAME.ext/Contents/x86_64-linux/NAME.so      (or a name passing the same tests)
//   F/NAME.so                                     (a plain shared object)
// FindPluginBundle gives the bundle root of FindPluginBinary (name, 1), or the empty text when
// nothing is installed.

// The bundle root of a module path: a NAME.ext/Contents/<folder>/file executable gives NAME.ext;
// a plain shared object is its own bundle and gives its own path.
std::string BundleRootOfExecutable(const std::string& executablePath);

// Outside-data readers behind GetSampleLibraryFolder and DescribePluginBundle, on the file's
// text. The first answers the "Sample library path" of an XML property-list dictionary ending in
// "/", or the empty text when the text is no such dictionary or lacks a usable value.
std::string SampleLibraryPathFromPropertyList(const std::string& text);
std::string DescribeInfoPlistText(const std::string& text);

// Where GetSampleLibraryFolder reads the maker's property list.
inline constexpr const char* kSettingsPropertyListPath = "/Library/Preferences/com.halvorn.settings.plist";

}  // namespace Halvorn::Platform
