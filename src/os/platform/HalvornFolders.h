// The folders of the system and the lookup of installed plug-ins, as the OS provider answers them
// on Linux. The roots are the XDG base folders and the Linux plug-in folders; the names below each
// root are the system's own texts:
//   preferences files        $XDG_CONFIG_HOME/Halvorn/  (default ~/.config/Halvorn/)
//   the user's other files   $XDG_DATA_HOME/Halvorn/    (default ~/.local/share/Halvorn/)
//   factory content, maps    the first <folder>/Halvorn/ of $XDG_DATA_DIRS that exists (default
//                            /usr/local/share, /usr/share); none there means no factory content
//   VST 2 plug-ins           the folders of $VST_PATH and $LXVST_PATH, else ~/.vst, ~/.lxvst,
//                            /usr/local/lib/vst, /usr/local/lib/lxvst, /usr/lib/vst, /usr/lib/lxvst
//   VST 3 plug-ins           the folders of $VST3_PATH, else ~/.vst3, /usr/local/lib/vst3,
//                            /usr/lib/vst3
// Audio Units, applications, AAX and UAD-2 plug-ins do not exist here: those formats have no
// folder. Relative and empty entries of the variables are ignored. "~" is $HOME, else the
// password database. Stateless; callable from any thread.
#pragma once

#include <string>

#include "HalvornPlatformServices.h"

namespace Halvorn::Platform {

// The provider's folder operations (GetHomeFolder ... ParseBuildConfiguration) are declared in
// HalvornPlatformServices.h. FindPluginBinary searches each plug-in folder of the format and the
// folders below it (nearest first, never around a link loop; the sub-plug-in package folder is
// followed by the VST 2 folders) and accepts, in a folder F:
//   F/NAME.ext/Contents/MacOS/<executable>        (names chosen as on macOS)
//   F/NAME.ext/Contents/x86_64-linux/NAME.so      (or a name passing the same tests)
//   F/NAME.so, or F/NAME when NAME ends in ".so"  (a plain shared object)
// FindPluginBundle gives the bundle root of FindPluginBinary (name, 1), or the empty text when
// nothing is installed. EnsureUserSupportFolder makes both user folders of the maker, with any
// missing XDG base folder above them.

// The bundle root of a module path: a NAME.ext/Contents/<folder>/file executable gives NAME.ext;
// a plain shared object is its own bundle and gives its own path.
std::string BundleRootOfExecutable(const std::string& executablePath);

// Outside-data readers behind GetSampleLibraryFolder and DescribePluginBundle, on the file's
// text. The first answers the "Sample library path" of a property-list dictionary (XML, binary or
// old-style text) ending in "/", or the empty text when the text is no such dictionary or lacks a
// usable value.
std::string SampleLibraryPathFromPropertyList(const std::string& text);
std::string DescribeInfoPlistText(const std::string& text);

// The folder of the preferences files, ending in "/"; empty when no root is known.
std::string GetUserPreferencesFolder();

// The system-wide folder of the maker (factory presets and programs, packages, map files, display
// data), ending in "/".
std::string SystemSupportFolder();

// Where GetSampleLibraryFolder reads the maker's property list: com.halvorn.settings.plist in the
// first folder of $XDG_CONFIG_DIRS (default /etc/xdg) that holds one; empty when none does.
std::string SettingsPropertyListPath();

}  // namespace Halvorn::Platform
