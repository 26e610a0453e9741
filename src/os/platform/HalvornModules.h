// Dynamic modules: the path of the loaded image that holds an address (this plug-in's own
// executable among them), opening and closing libraries, symbol lookup, the bundle resolver that
// turns a bundle path into the file to load, and the module entry of a VST 3 bundle.
// Stateless; the dynamic loader serialises its own work, so every function is callable from any
// thread.
#pragma once

#include <string>

#include "HalvornPlatformServices.h"

namespace Halvorn::OS {

// GetModulePath, GetModulePathOfAddress, GetModuleBundlePath, LoadLibrary, FreeLibrary,
// GetSymbol and CallBundleEntry are declared in HalvornPlatformServices.h. In brief:
// - GetModulePathOfAddress: the standardised path of the loaded image holding the address; the
//   process's executable when the loader knows no image for it.
// - LoadLibrary resolves the path with ResolveBundleExecutable, then opens it with every symbol
//   bound at once and kept local; null on failure.
// - CallBundleEntry: 0 when the library is null or the bundle path names nothing on disk. A
//   module that exports "ModuleEntry" (the Linux VST 3 entry, bool (void* library handle)) is
//   initialised through it: 1 when it answers true, else 0. A module without it needs no
//   initialisation and gives 1.

// The file to load for a path: an existing file is used unchanged; a bundle folder gives
// Contents/x86_64-linux/NAME.so (NAME the folder's name without extension), else the first file
// of Contents/MacOS with an execute bit (folders are passed over), else the first .so file of Contents/x86_64-linux; a
// missing path, or a folder without any of these, gives the empty text.
std::string ResolveBundleExecutable(const std::string& path);

// Why the last LoadLibrary on this thread gave null: the dynamic loader's text, or what was missing
// before it was asked; empty when it succeeded.
std::string LastLibraryError();

}  // namespace Halvorn::OS
