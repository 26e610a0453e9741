/*
 * Finds which loaded image holds an address, and turns a module or bundle path into a file that
 * the dynamic loader can open. Loader paths get tilde expansion and lexical clean-up only, so
 * links in them remain as they are. A library's life runs from LoadLibrary, which resolves and
 * opens, through GetSymbol and CallBundleEntry, which need the handle, to FreeLibrary. The only
 * state is the error text of each thread, written by LoadLibrary and read by LastLibraryError.
 */
#include "HalvornModules.h"

#include "CHalvornFileInfo.h"
#include "HalvornFileOps.h"
#include "HalvornPlatformPaths.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace Halvorn::OS {

namespace {

std::string ProcessExecutablePath()
{
    std::vector<char> buffer(4096);
    for (;;) {
        // readlink neither terminates the text nor reports truncation, so a result that fills the
        // buffer may be cut short. 4096 bytes in a 4096-byte buffer are therefore read again with
        // 8192.
        ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return std::string();
        if (static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(length));
        // Bounds the doubling: the last attempt uses 2 MiB, after which the path counts as
        // unknown.
        if (buffer.size() > (1u << 20))
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

std::string Standardise(const std::string& path)
{
    std::string expanded = Halvorn::Platform::ExpandTilde(path);
    if (!expanded.empty() && expanded[0] == '/')
        return Halvorn::Platform::NormalizePathLexically(expanded);
    return expanded;
}

bool IsRegularFile(const std::string& path)
{
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool EndsWith(const std::string& text, const std::string& end)
{
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The last component of a path without the text from its last dot on.
std::string BaseNameOfFile(const std::string& path)
{
    std::string name = Halvorn::Platform::LastComponent(path);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The folder a path names once every link in it is followed, so that a link to a bundle stands
// for the bundle it points to; the path itself when it cannot be resolved.
std::string FolderPointedTo(const std::string& folder)
{
    // With a null second argument realpath allocates the result, so it is copied and then released
    // with free.
    char* resolved = ::realpath(folder.c_str(), nullptr);
    if (!resolved)
        return folder;
    std::string target(resolved);
    std::free(resolved);
    return target;
}

}  // namespace

std::string GetModulePath()
{
    return GetModulePathOfAddress(reinterpret_cast<const void*>(&GetModulePath));
}

std::string GetModulePathOfAddress(const void* address)
{
    Dl_info info{};
    link_map* map = nullptr;
    if (address && ::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0) {
        // The main program's link map has an empty name; its path comes from /proc.
        const char* name = map && map->l_name ? map->l_name : nullptr;
        if (name && *name)
            return Standardise(name);
    }
    // Reached for a null address, an address in no loaded image, and an image without a name.
    return Standardise(ProcessExecutablePath());
}

std::string GetModuleBundlePath(const void* address, bool cutAtBundle)
{
    std::string path = GetModulePathOfAddress(address);
    if (cutAtBundle) {
        // The last match is cut, so "/p/X.vst3/Contents/x86_64-linux/X.so" becomes "/p/X.vst3". A
        // path without a match stays whole.
        size_t contents = path.rfind("/Contents");
        if (contents != std::string::npos)
            path.erase(contents);
    }
    return CHalvornFileInfo(path, CHalvornFileInfo::kKindFile).GetBaseName();
}

std::string ResolveBundleExecutable(const std::string& path)
{
    struct stat status{};
    if (path.empty() || ::stat(path.c_str(), &status) != 0)
        return std::string();
    if (!S_ISDIR(status.st_mode))
        return path;

    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::string linuxFolder = folder + "/Contents/x86_64-linux";
    // The name comes from the link's target: a link Y.vst3 to X.vst3 looks for X.so, though the
    // path itself still goes through Y.vst3.
    const std::string own = linuxFolder + "/" + BaseNameOfFile(FolderPointedTo(folder)) + ".so";
    if (IsRegularFile(own))
        return own;

    const std::string macFolder = folder + "/Contents/MacOS";
    for (const std::string& name : Halvorn::Platform::ListFolderNames(macFolder)) {
        if (name == "." || name == "..")
            continue;
        const std::string candidate = macFolder + "/" + name;
        struct stat entry{};
        // One execute bit of owner, group or others is enough; whether this process may run the
        // file is not tested.
        if (::stat(candidate.c_str(), &entry) == 0 && S_ISREG(entry.st_mode) &&
            (entry.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
            return candidate;
    }
    for (const std::string& name : Halvorn::Platform::ListFolderNames(linuxFolder)) {
        const std::string candidate = linuxFolder + "/" + name;
        if (EndsWith(name, ".so") && IsRegularFile(candidate))
            return candidate;
    }
    return std::string();
}

namespace {
// Kept per thread so that a failed load on one thread cannot replace the text another is about to
// read.
thread_local std::string t_sLibraryError;
}  // namespace

HalvornLibraryHandle LoadLibrary(const std::string& path)
{
    t_sLibraryError.clear();
    const std::string file = ResolveBundleExecutable(path);
    if (file.empty()) {
        t_sLibraryError = "no file to load at " + path;
        return nullptr;
    }
    HalvornLibraryHandle library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror forgets its message once read, so it is called once and the pointer kept; it can
        // also be null.
        const char* text = ::dlerror();
        t_sLibraryError = text ? text : "the dynamic loader refused " + file;
    }
    return library;
}

std::string LastLibraryError()
{
    return t_sLibraryError;
}

bool FreeLibrary(HalvornLibraryHandle library)
{
    return library && ::dlclose(library) == 0;
}

void* GetSymbol(HalvornLibraryHandle library, const std::string& name)
{
    // The null test matters: glibc takes a null handle as the default search scope, and dlsym
    // could then find a symbol of an unrelated image.
    if (!library || name.empty())
        return nullptr;
    return ::dlsym(library, name.c_str());
}

int32_t CallBundleEntry(HalvornLibraryHandle library, const std::string& bundlePath)
{
    // The bundle path is only checked for existence; the entry function receives the library
    // handle, not the path.
    struct stat status{};
    if (!library || bundlePath.empty() || ::stat(bundlePath.c_str(), &status) != 0)
        return 0;
    using ModuleEntryFunction = bool (*)(void*);
    auto entry = reinterpret_cast<ModuleEntryFunction>(GetSymbol(library, "ModuleEntry"));
    if (!entry)
        return 1;
    return entry(library) ? 1 : 0;
}

}  // namespace Halvorn::OS
