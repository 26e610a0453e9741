// Small path and environment helpers shared by the Linux platform services: the user's home
// folder, splitting and joining POSIX paths, lexical normalisation. Pure functions, no state.
#pragma once

#include <string>

namespace Halvorn::Platform {

// The value of an environment variable, or the empty text when it is not set.
std::string GetEnv(const std::string& name);

// The user's home folder: $HOME when set and not empty, else the password database entry of the
// effective user. No trailing "/" (a home of "/" stays "/"). Empty only when both give nothing.
std::string HomeFolder();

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
