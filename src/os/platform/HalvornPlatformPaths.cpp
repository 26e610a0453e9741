/*
 * Reads the environment and the password database to find the user's and the system's base
 * folders, and takes POSIX paths apart as plain text. The XDG functions accept absolute paths only
 * and otherwise use a default, which for the user's folders is built on HomeFolder. Path clean-up
 * does not look at the disk, so a ".." after a link cancels the link's name, not the folder it
 * points to.
 */
#include "HalvornPlatformPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace Halvorn::Platform {

std::string GetEnv(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    return value ? std::string(value) : std::string();
}

std::string HomeFolder()
{
    std::string home = GetEnv("HOME");
    if (home.empty()) {
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf gives -1 when it has no limit to report, hence the fixed size.
        std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
        passwd entry{};
        passwd* found = nullptr;
        // A user without an entry also returns 0, with found left null, so both are tested. pw_dir
        // points into buffer and must be copied before the buffer goes.
        if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir)
            home = found->pw_dir;
    }
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home;
}

namespace {

// The parts of a text between its separators, empty ones included.
std::vector<std::string> SplitAt(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // The "<=" keeps a last empty part: "a:" gives "a" and "", and an empty text gives one empty
    // part. Once the end is reached, start becomes size + 1 and the loop stops.
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace

std::vector<std::string> AbsoluteFoldersOf(const std::string& list)
{
    std::vector<std::string> folders;
    for (std::string& folder : SplitAt(list, ':')) {
        if (folder.empty() || folder[0] != '/')
            continue;
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        folders.push_back(std::move(folder));
    }
    return folders;
}

namespace {

// $variable when it is an absolute path, else the home folder followed by belowHome.
std::string XdgUserFolder(const char* variable, const char* belowHome)
{
    std::string folder = GetEnv(variable);
    if (!folder.empty() && folder[0] == '/') {
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        return folder;
    }
    const std::string home = HomeFolder();
    if (home.empty())
        return std::string();
    // A home of "/" is dropped before joining, giving "/.config" rather than "//.config".
    return (home == "/" ? std::string() : home) + belowHome;
}

std::vector<std::string> XdgSystemFolders(const char* variable, std::vector<std::string> defaults)
{
    std::vector<std::string> folders = AbsoluteFoldersOf(GetEnv(variable));
    // The defaults apply only when no absolute entry is left; one such entry replaces them all.
    return folders.empty() ? defaults : folders;
}

}  // namespace

std::string UserConfigHome() { return XdgUserFolder("XDG_CONFIG_HOME", "/.config"); }
std::string UserDataHome() { return XdgUserFolder("XDG_DATA_HOME", "/.local/share"); }

std::vector<std::string> SystemDataFolders()
{
    return XdgSystemFolders("XDG_DATA_DIRS", {"/usr/local/share", "/usr/share"});
}

std::vector<std::string> SystemConfigFolders() { return XdgSystemFolders("XDG_CONFIG_DIRS", {"/etc/xdg"}); }

void SplitAtLastSlash(const std::string& path, std::string& before, std::string& after)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        before.clear();
        after.clear();
        return;
    }
    // For "/a" the text before is empty and the text after is "a", so an empty first part alone
    // does not mean that there was no "/".
    before = path.substr(0, slash);
    after = path.substr(slash + 1);
}

std::string LastComponent(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string NormalizePathLexically(const std::string& path)
{
    const bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string> parts;
    for (std::string& part : SplitAt(path, '/')) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // "/a/b/../c" becomes "/a/c". A relative "../../x" keeps both "..", since nothing
            // before them can cancel, while "/../x" becomes "/x".
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    std::string result = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            result += '/';
        result += parts[i];
    }
    // "a/.." cancels to nothing and becomes ".", so that only an empty input gives an empty
    // result.
    if (result.empty() && !path.empty())
        result = ".";
    return result;
}

std::string ExpandTilde(const std::string& path)
{
    if (path.empty() || path[0] != '~')
        return path;
    // "~name" is left alone, because in shell usage it means another user's home.
    if (path.size() == 1 || path[1] == '/')
        return HomeFolder() + path.substr(1);
    return path;
}

}  // namespace Halvorn::Platform
