// Small path and environment helpers shared by the Linux platform services: the user's home
// folder, the XDG base folders, search-path lists, splitting and joining POSIX paths, lexical
// normalisation. Pure functions of the environment, no state.
#pragma once

#include <string>
#include <vector>

namespace Halvorn::Platform {

// The value of an environment variable, or the empty text when it is not set.
std::string GetEnv(const std::string& name);

// The user's home folder: $HOME when set and not empty, else the password database entry of the
// effective user. No trailing "/" (a home of "/" stays "/"). Empty only when both give nothing.
std::string HomeFolder();

// The absolute folders of a ":"-separated list such as $XDG_DATA_DIRS or $VST_PATH, in order.
// Empty and relative entries are ignored (a relative folder would depend on the host's working
// folder); trailing "/" are removed, and "/" stays "/".
std::vector<std::string> AbsoluteFoldersOf(const std::string& list);

// The XDG base folders of the user, without trailing "/": $XDG_CONFIG_HOME and $XDG_DATA_HOME
// when absolute, else the home folder + "/.config" and + "/.local/share". Empty only when neither
// the variable nor a home folder gives one.
std::string UserConfigHome();
std::string UserDataHome();

// The system data folders: the absolute entries of $XDG_DATA_DIRS, else (unset, empty or nothing
// absolute in it) "/usr/local/share" and "/usr/share".
std::vector<std::string> SystemDataFolders();

// The system configuration folders: the absolute entries of $XDG_CONFIG_DIRS, else "/etc/xdg".
std::vector<std::string> SystemConfigFolders();

// Splits at the last "/": the text before it and the text after it. Without a "/" both are empty.
void SplitAtLastSlash(const std::string& path, std::string& before, std::string& after);

// The last component of a path (the text after its last "/"), or the whole text without a "/".
std::string LastComponent(const std::string& path);

// Lexical normalisation: repeated "/" and "." components removed, a component followed by ".."
// cancels out; ".." at the root of an absolute path is dropped. No file-system access.
std::string NormalizePathLexically(const std::string& path);

// The path with a leading "~" (alone or followed by "/") replaced by the home folder.
std::string ExpandTilde(const std::string& path);

}  // namespace Halvorn::Platform
