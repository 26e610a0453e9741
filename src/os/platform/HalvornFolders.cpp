#include "HalvornFolders.h"

#include "HalvornFileOps.h"
#include "HalvornModules.h"
#include "HalvornPlatformPaths.h"
#include "HalvornPropertyList.h"

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <utility>

namespace Halvorn::Platform {

namespace {

// The maker's folder below each root.
constexpr const char* kMakerFolder = "Halvorn/";
constexpr const char* kSettingsPropertyListName = "com.halvorn.settings.plist";

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// rest below root; the empty text when there is no root, so nothing lands relative to the host's
// working folder.
std::string UnderRoot(const std::string& root, const std::string& rest)
{
    if (root.empty())
        return std::string();
    return (root.back() == '/' ? root : root + "/") + rest;
}

bool IsRegularFile(const std::string& path)
{
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Reads at most limit bytes of a file; false when it cannot be opened or is larger.
bool ReadSmallFile(const std::string& path, size_t limit, std::string& text)
{
    // Only regular files: a pipe or device in a plug-in folder must not stall the caller.
    if (!IsRegularFile(path))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.clear();
    char block[16384];
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        text.append(block, static_cast<size_t>(in.gcount()));
        if (text.size() > limit)
            return false;
    }
    return true;
}

// The name tests of the macOS executable folder.
bool NamePassesTests(const std::string& name, int32_t format)
{
    if (Contains(name, "_VST_AU_"))
        return true;
    if (format == HalvornPluginFormat::kVST3 && name != "." && name != "..")
        return true;
    return format == HalvornPluginFormat::kUAD2 && Contains(name, "UAD");
}

std::string FirstPassingName(const std::string& folder, int32_t format)
{
    for (const std::string& name : ListFolderNames(folder))
        if (NamePassesTests(name, format))
            return folder + name;
    return std::string();
}

// The VST 2 folders: those of $VST_PATH and $LXVST_PATH, else the usual Linux ones.
HalvornStringList Vst2Folders()
{
    HalvornStringList folders = AbsoluteFoldersOf(GetEnv("VST_PATH"));
    for (std::string& folder : AbsoluteFoldersOf(GetEnv("LXVST_PATH")))
        folders.push_back(std::move(folder));
    if (!folders.empty())
        return folders;
    const std::string home = HomeFolder();
    if (!home.empty())
        folders = {UnderRoot(home, ".vst"), UnderRoot(home, ".lxvst")};
    for (const char* folder : {"/usr/local/lib/vst", "/usr/local/lib/lxvst", "/usr/lib/vst", "/usr/lib/lxvst"})
        folders.push_back(folder);
    return folders;
}

// The VST 3 folders: those of $VST3_PATH, else the usual Linux ones.
HalvornStringList Vst3Folders()
{
    HalvornStringList folders = AbsoluteFoldersOf(GetEnv("VST3_PATH"));
    if (!folders.empty())
        return folders;
    const std::string home = HomeFolder();
    if (!home.empty())
        folders.push_back(UnderRoot(home, ".vst3"));
    folders.push_back("/usr/local/lib/vst3");
    folders.push_back("/usr/lib/vst3");
    return folders;
}

// One plug-in folder searched for a plug-in file, with the bundle rules of a format.
struct SearchRoot {
    std::string folder;
    int32_t format;
};

// The folders FindPluginBinary walks for a format, in order. The format's plug-in folders stand
// for its install folders: they are searched below, so the maker's own subfolder is included.
// The maker's sub-plug-in packages are VST 2 plug-ins here, and a map names other makers' VST 2
// plug-ins the same way, so the package folder is followed by the VST 2 folders.
std::vector<SearchRoot> SearchRootsOf(int32_t format)
{
    std::vector<SearchRoot> roots;
    for (std::string& folder : GetPluginFolders(format))
        roots.push_back({std::move(folder), format});
    if (format == HalvornPluginFormat::kQLX)
        for (std::string& folder : GetPluginFolders(HalvornPluginFormat::kVST))
            roots.push_back({std::move(folder), HalvornPluginFormat::kVST});
    return roots;
}

// The plug-in of that name directly in the folder, in one of the layouts FindPluginBinary accepts.
// Sets found when a bundle of that name is there, even when it holds no executable that passes.
// folder is "" for the root folder.
std::string PluginInFolder(const std::string& folder, const std::string& name, int32_t format, bool& found)
{
    const std::string bundle = folder + "/" + name + "." + GetPluginFileExtension(format);
    const std::string macFolder = bundle + "/Contents/MacOS/";
    found = true;
    if (PathExists(macFolder))
        return FirstPassingName(macFolder, format);
    const std::string linuxFolder = bundle + "/Contents/x86_64-linux/";
    if (PathExists(linuxFolder)) {
        if (IsRegularFile(linuxFolder + name + ".so"))
            return linuxFolder + name + ".so";
        return FirstPassingName(linuxFolder, format);
    }
    found = false;
    for (const std::string& file : {name + ".so", EndsWith(name, ".so") ? name : std::string()}) {
        if (!file.empty() && IsRegularFile(folder + "/" + file)) {
            found = true;
            return folder + "/" + file;
        }
    }
    return std::string();
}

// Searches a plug-in folder and the folders below it, nearest first, for the plug-in of that
// name. Folders are followed through links, but a folder already seen (through a link loop, or
// from an earlier root) is not entered again. A VST 3 bundle is one plug-in, never a folder of
// plug-ins, so the search does not enter one. True when a plug-in of that name was met: binary
// is then its executable, or empty when its bundle holds none that passes.
bool SearchBelow(const SearchRoot& root, const std::string& name, std::set<std::pair<dev_t, ino_t>>& seen,
                 std::string& binary)
{
    std::deque<std::string> queue{root.folder};
    while (!queue.empty()) {
        std::string folder = std::move(queue.front());
        queue.pop_front();
        struct stat status{};
        if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
            !seen.insert({status.st_dev, status.st_ino}).second)
            continue;
        if (folder == "/")
            folder.clear();  // so that paths below it start with a single "/"
        bool found = false;
        binary = PluginInFolder(folder, name, root.format, found);
        if (found)
            return true;
        HalvornStringList names = ListFolderNames(folder.empty() ? "/" : folder);
        std::sort(names.begin(), names.end());
        for (const std::string& entry : names)
            if (entry != "." && entry != ".." && !EndsWith(entry, ".vst3") && IsFolder(folder + "/" + entry))
                queue.push_back(folder + "/" + entry);
    }
    binary.clear();
    return false;
}

}  // namespace

HalvornStringList GetPluginFolders(int32_t format)
{
    switch (format) {
    case HalvornPluginFormat::kVST: return Vst2Folders();
    case HalvornPluginFormat::kQLX: {
        std::string custom = GetEnv("HALVORN_QLX_PATH");
        if (!custom.empty())
            return {custom};
        return {SystemSupportFolder() + "QLX"};
    }
    case HalvornPluginFormat::kVST3: return Vst3Folders();
    // Audio Units, applications, AAX and UAD-2 plug-ins do not exist on Linux.
    case HalvornPluginFormat::kAudioUnit:
    case HalvornPluginFormat::kApplication:
    case HalvornPluginFormat::kAAX:
    case HalvornPluginFormat::kUAD2: return {};
    default: return {"N/A"};
    }
}

HalvornStringList GetPluginInstallFolders(int32_t format)
{
    HalvornStringList folders = GetPluginFolders(format);
    if (format == HalvornPluginFormat::kVST && !folders.empty())
        folders.front() += "/Halvorn";
    return folders;
}

std::string GetPluginInstallFolder(int32_t format)
{
    HalvornStringList folders = GetPluginInstallFolders(format);
    return folders.empty() ? std::string() : folders.front();
}

std::string GetPluginFileExtension(int32_t format)
{
    switch (format) {
    case HalvornPluginFormat::kVST: return "vst";
    case HalvornPluginFormat::kQLX: return "qlx";
    case HalvornPluginFormat::kAudioUnit: return "component";
    case HalvornPluginFormat::kApplication: return "app";
    case HalvornPluginFormat::kVST3: return "vst3";
    case HalvornPluginFormat::kAAX: return "aaxplugin";
    case HalvornPluginFormat::kUAD2: return "vst";
    default: return "N/A";
    }
}

HalvornStringList GetPluginFolderList()
{
    HalvornStringList all;
    for (int32_t format : {HalvornPluginFormat::kVST, HalvornPluginFormat::kVST3, HalvornPluginFormat::kAudioUnit, HalvornPluginFormat::kAAX, HalvornPluginFormat::kQLX,
                           HalvornPluginFormat::kApplication}) {
        HalvornStringList folders = GetPluginInstallFolders(format);
        all.insert(all.end(), folders.begin(), folders.end());
    }
    return all;
}

std::string GetHomeFolder() { return HomeFolder(); }
std::string GetDocumentsFolder() { return UnderRoot(HomeFolder(), "Documents/"); }
std::string GetTempFolder() { return "/tmp/"; }
std::string GetUserSupportFolder() { return UnderRoot(UserDataHome(), kMakerFolder); }
std::string GetUserPreferencesFolder() { return UnderRoot(UserConfigHome(), kMakerFolder); }

std::string SystemSupportFolder()
{
    const HalvornStringList roots = SystemDataFolders();
    for (const std::string& root : roots) {
        const std::string folder = UnderRoot(root, kMakerFolder);
        if (IsFolder(folder))
            return folder;
    }
    return UnderRoot(roots.front(), kMakerFolder);  // not there: no factory content
}

std::string GetSettingsFilePath(const std::string& name, const std::string& extension)
{
    const std::string folder = GetUserPreferencesFolder();
    return folder.empty() ? std::string() : folder + name + "." + extension;
}

std::string GetUserIRFolder() { return UnderRoot(GetUserSupportFolder(), "User IRs/"); }

std::string GetUserPresetFolder(const std::string& product)
{
    return UnderRoot(GetUserSupportFolder(), "Presets/" + product + "/");
}

std::string GetFactoryPresetFolder(const std::string& product)
{
    std::string folder = SystemSupportFolder() + "Presets/";
    return product.empty() ? folder : folder + product + "/";
}

std::string GetFactoryProgramFolder(const std::string& name)
{
    return SystemSupportFolder() + "Data/Program/" + name + "/";
}

std::string GetUserProgramFolder(const std::string& name)
{
    return UnderRoot(GetUserSupportFolder(), "Program/" + name + "/");
}

std::string GetApolloMapsFolder() { return SystemSupportFolder() + "ApolloMaps"; }

std::string SampleLibraryPathFromPropertyList(const std::string& text)
{
    std::string value;
    if (!ReadPropertyListString(text, "Sample library path", value) || value.empty())
        return std::string();
    if (value.back() != '/')
        value += '/';
    return value;
}

std::string SettingsPropertyListPath()
{
    for (const std::string& folder : SystemConfigFolders()) {
        const std::string path = UnderRoot(folder, kSettingsPropertyListName);
        if (IsRegularFile(path))
            return path;
    }
    return std::string();
}

std::string GetSampleLibraryFolder()
{
    std::string text;
    const std::string propertyList = SettingsPropertyListPath();
    if (!propertyList.empty() && ReadSmallFile(propertyList, kMaxPropertyListBytes, text)) {
        std::string path = SampleLibraryPathFromPropertyList(text);
        if (!path.empty())
            return path;
    }
    return SystemSupportFolder() + "Data/";
}

std::string BundleRootOfExecutable(const std::string& executablePath)
{
    std::string folder, name, bundle, contents;
    SplitAtLastSlash(executablePath, folder, name);
    SplitAtLastSlash(folder, contents, name);
    SplitAtLastSlash(contents, bundle, name);
    if (name == "Contents" && !bundle.empty())
        return bundle;
    return executablePath;
}

std::string GetBundlePath() { return BundleRootOfExecutable(Halvorn::OS::GetModulePath()); }
std::string GetBundleResourcesFolder() { return GetBundlePath() + "/Contents/Resources"; }

bool EnsureUserSupportFolder()
{
    bool ready = true;
    for (const std::string& folder : {GetUserPreferencesFolder(), GetUserSupportFolder()}) {
        if (folder.empty() || IsFolder(folder))
            continue;
        // A new user may have no XDG base folder yet: the missing parents are made too.
        CreateFolder(folder);
        ready = IsFolder(folder) && ready;
    }
    return ready && !GetUserPreferencesFolder().empty() && !GetUserSupportFolder().empty();
}

bool CreateUserProgramFolder(const std::string& name)
{
    return CreateFolder(GetUserProgramFolder(name));
}

std::string FindPluginBinary(const std::string& name, int32_t format)
{
    // A name that could climb out of the plug-in folder never names an installed plug-in.
    if (name.empty() || name == "." || name == ".." || Contains(name, "/") || name.find('\0') != std::string::npos)
        return std::string();
    std::set<std::pair<dev_t, ino_t>> seen;
    std::string binary;
    for (const SearchRoot& root : SearchRootsOf(format))
        if (SearchBelow(root, name, seen, binary))
            return binary;
    return std::string();
}

std::string FindPluginBundle(const std::string& name)
{
    std::string binary = FindPluginBinary(name, HalvornPluginFormat::kQLX);
    if (binary.empty())
        return std::string();  // not installed: no bundle, never a relative "../../.."
    return BundleRootOfExecutable(NormalizePathLexically(binary));
}

std::string ParseBuildConfiguration(const std::string& bundleIdentifier)
{
    size_t underscore = bundleIdentifier.find('_');
    if (underscore == std::string::npos)
        return std::string();
    const std::string prefix = bundleIdentifier.substr(0, underscore);
    const std::string configuration = bundleIdentifier.substr(underscore + 1);
    static const std::string kPrefix = "com.halvorn.";
    if (prefix.compare(0, kPrefix.size(), kPrefix) != 0)
        return std::string();
    const std::string product = prefix.substr(kPrefix.size());
    static const struct { const char* configuration; const char* tag; } kTable[] = {
        {"VST_AU_Release", "VST"},        {"VST_AU_Debug", "VST"},
        {"VST_AU_Release_VST3", "VST3"},  {"VST_AU_Debug_VST3", "VST3"},
        {"VST_AU_Release_AU", "AU"},      {"VST_AU_Debug_AU", "AU"},
        {"VST_AU_Release_QLX", "QLX"},    {"VST_AU_Debug_QLX", "QLX"},
        {"RTAS_Release", "RTAS"},         {"RTAS_Debug", "RTAS"},
        {"MuSh_RTAS_Release", "TDM"},     {"MuSh_RTAS_Debug", "TDM"},
        {"GUIPrototype_Release", "GUI"},  {"GUIPrototype_Debug", "GUI"},
        {"AAX_Release", "AAX"},           {"AAX_Debug", "AAX"},
        {"Release", "APP"},               {"Debug", "APP"},
    };
    for (const auto& row : kTable)
        if (configuration == row.configuration)
            return product + "+" + row.tag;
    return std::string();
}

std::string DescribeInfoPlistText(const std::string& text)
{
    std::istringstream tokens(text);
    std::string token, identifierToken, versionToken;
    bool identifierPending = false, versionPending = false;
    while (tokens >> token) {
        if (identifierPending && Contains(token, "<string>")) {
            identifierToken = token;
            identifierPending = false;
        }
        if (versionPending && Contains(token, "<string>")) {
            versionToken = token;
            versionPending = false;
        }
        if (Contains(token, "<key>CFBundleIdentifier</key>"))
            identifierPending = true;
        if (Contains(token, "<key>CFBundleVersion</key>"))
            versionPending = true;
    }
    auto value = [](std::string t) {
        size_t open = t.find("<string>");
        if (open != std::string::npos)
            t.erase(0, open + 8);
        size_t close = t.find("</string>");
        if (close != std::string::npos)
            t.erase(close);
        return t;
    };
    const std::string tag = ParseBuildConfiguration(value(identifierToken));
    if (tag.empty())
        return std::string();
    return "++" + tag + "+" + value(versionToken);
}

std::string DescribePluginBundle(const std::string& bundlePath)
{
    std::string text;
    if (!ReadSmallFile(bundlePath + "/Contents/Info.plist", kMaxPropertyListBytes, text))
        return std::string();
    return DescribeInfoPlistText(text);
}

std::string DescribePluginsInFolder(const std::string& folder)
{
    std::string description;
    for (const std::string& name : ListFolderNames(folder))
        description += DescribePluginBundle(folder + "/" + name);
    return description;
}

std::string DescribeInstalledPlugins()
{
    std::string description;
    for (const std::string& folder : GetPluginFolderList())
        description += DescribePluginsInFolder(folder);
    return description;
}

}  // namespace Halvorn::Platform
