/*
 * Carries out the provider's file operations with POSIX calls and the standard library.
 * CopyFolderTree walks a tree and gives each plain file a hard link or, across volumes, a copy
 * from CopyBytes. MoveToTrash relies on MoveIntoTrash, which reserves a name in the trash before
 * it moves anything. WriteFileAtomically and CreateUniqueTempFileBeside share CreateUniqueBeside,
 * which puts the temporary file in the target's own folder so that a rename can replace the target
 * in one step.
 */
#include "HalvornFileOps.h"

#include "CHalvornFileInfo.h"
#include "HalvornPlatformPaths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>

namespace Halvorn::Platform {

namespace {

constexpr size_t kCopyBlock = 16384;
constexpr size_t kLinkTargetMax = 16384;

// Repeats the call until everything is out, since write may accept only a part; an interrupting
// signal just leads to another try. After false an unknown part has been written, so the callers
// delete the file.
bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// The folder that holds path ("." for a bare name, "/" for an entry of the root).
std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// A name no other writer of this process or another one picks at the same moment.
std::string UniqueSuffix()
{
    // The process id separates processes, the counter separates calls within one, and the random
    // part helps when a process id is used again while an old file still exists. The generator is
    // per thread and needs no lock.
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    char text[64];
    std::snprintf(text, sizeof text, "%ld-%u-%08llx", static_cast<long>(getpid()),
                  counter.fetch_add(1), static_cast<unsigned long long>(random() & 0xffffffffu));
    return text;
}

// Opens a new file with a unique hidden name beside finalPath; returns its descriptor and path.
int CreateUniqueBeside(const std::string& finalPath, std::string& tempPath)
{
    const std::string folder = FolderOf(finalPath);
    const std::string name = LastComponent(finalPath);
    if (name.empty())
        return -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // For "/data/a.txt" the name starts with "/data/.a.txt.tmp-". A folder of "/" is dropped
        // here so that the path does not begin with two slashes.
        tempPath = (folder == "/" ? std::string() : folder) + "/." + name + ".tmp-" + UniqueSuffix();
        // O_EXCL makes the call fail when the name exists, so an existing file or link is never
        // opened.
        int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        // Only a name that is already taken is worth another try; an error such as a missing
        // folder would just come back.
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Flushes the folder's list of entries, so that a rename inside it lasts through a power loss.
// Errors are ignored, because the rename has already taken effect.
void SyncFolder(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    return folder + "/" + name;
}

// Creates every missing folder of path; true when path is a folder afterwards.
bool CreateFolderWithParents(const std::string& path)
{
    if (path.empty())
        return false;
    size_t position = 0;
    while (position != std::string::npos) {
        // Each round takes the path up to the next slash: "/a/b" gives "/a" and then "/a/b", where
        // find returns npos and the loop ends. The first search starts at index 1 to step over a
        // leading slash.
        position = path.find('/', position + 1);
        const std::string prefix = path.substr(0, position);
        if (prefix.empty())
            continue;
        // An existing entry is passed over even if it is a file; the next mkdir or the closing
        // IsFolder then fails.
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return IsFolder(path);
}

// Byte copy used when a hard link cannot cross volumes. The destination is created new (it did
// not exist when the link was tried); a failed copy removes the partial destination.
int CopyBytes(const std::string& from, const std::string& to)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return HalvornFileResult::kFailed;
    struct stat status{};
    // The copy asks for the source's permission bits, which the umask may reduce; 0666 applies
    // only when fstat fails.
    mode_t mode = 0666;
    if (::fstat(in, &status) == 0)
        mode = status.st_mode & 0777;
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (out < 0) {
        // Saved at once, because close may change errno.
        int error = errno;
        ::close(in);
        return error == EEXIST ? HalvornFileResult::kDestinationExists : HalvornFileResult::kFailed;
    }
    std::vector<char> block(kCopyBlock);
    bool ok = true;
    for (;;) {
        ssize_t got = ::read(in, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (!WriteAll(out, block.data(), static_cast<size_t>(got))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    // Some file systems report a write error only when the file is closed, so this too counts as a
    // failed copy.
    if (::close(out) != 0)
        ok = false;
    if (!ok) {
        ::unlink(to.c_str());
        return HalvornFileResult::kFailed;
    }
    return HalvornFileResult::kDone;
}

std::string PercentEncodePath(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The bytes are unsigned, because a negative char would index outside hex. Each byte of a
    // longer UTF-8 character gets its own escape: "é" becomes "%C3%A9" and a space "%20", while
    // slashes stay.
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string AbsolutePath(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return NormalizePathLexically(path);
    std::string cwd;
    std::vector<char> buffer(4096);
    // Doubles the buffer as long as getcwd finds it too small, from 4096 bytes up to 2 MiB; after
    // that, or on another error, the result is empty.
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
    cwd = buffer.data();
    return NormalizePathLexically(cwd + "/" + path);
}

// Moves path (a symbolic link itself, not its target) into the freedesktop Trash.
bool MoveIntoTrash(const std::string& path)
{
    const std::string absolute = AbsolutePath(path);
    const std::string base = LastComponent(absolute);
    if (absolute.empty() || base.empty() || base == "." || base == "..")
        return false;
    const std::string trash = TrashFolder();
    const std::string filesFolder = trash + "/files";
    const std::string infoFolder = trash + "/info";
    if (trash.empty() || trash[0] != '/' || !CreateFolderWithParents(filesFolder) ||
        !CreateFolderWithParents(infoFolder))
        return false;

    char date[32];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string info =
        "[Trash Info]\nPath=" + PercentEncodePath(absolute) + "\nDeletionDate=" + date + "\n";

    // The names tried are "a.txt", "a.txt.2", "a.txt.3" and so on up to the number 9999.
    for (int n = 1; n < 10000; ++n) {
        const std::string name = n == 1 ? base : base + "." + std::to_string(n);
        const std::string infoPath = infoFolder + "/" + name + ".trashinfo";
        const std::string target = filesFolder + "/" + name;
        // The info file is created exclusively first: it reserves the name (freedesktop rule).
        int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        struct stat existing{};
        // An entry may lie in the trash without an info file, and rename could replace it. The
        // reservation is withdrawn and the next name is tried.
        if (::lstat(target.c_str(), &existing) == 0) {
            ::close(fd);
            ::unlink(infoPath.c_str());
            continue;
        }
        // The info file has to be on disk before the move, because it records where the entry came
        // from.
        bool written = WriteAll(fd, info.data(), info.size()) && ::fsync(fd) == 0;
        // close stands first in the expression, so the descriptor is closed even when the write
        // failed.
        written = (::close(fd) == 0) && written;
        if (!written) {
            ::unlink(infoPath.c_str());
            return false;
        }
        if (::rename(path.c_str(), target.c_str()) == 0)
            return true;
        if (errno == EXDEV) {
            // Another volume: copy completely first, remove the original only after that.
            std::error_code error;
            std::filesystem::copy(path, target,
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::copy_symlinks,
                                  error);
            if (!error) {
                std::filesystem::remove_all(path, error);
                return !error;
            }
            // Removes what was copied so far; the original is still in its place.
            std::filesystem::remove_all(target, error);
        }
        ::unlink(infoPath.c_str());
        return false;
    }
    return false;
}

}  // namespace

std::ifstream OpenInputFile(const std::string& path, std::ios_base::openmode mode)
{
    std::ifstream stream;
    stream.open(path, mode | std::ios_base::in);
    return stream;
}

// A mode of just out, with or without binary, empties an existing file. A failed open shows only
// in the state of the returned stream.
std::ofstream OpenOutputFile(const std::string& path, std::ios_base::openmode mode)
{
    std::ofstream stream;
    stream.open(path, mode | std::ios_base::out);
    return stream;
}

// An existing file at the new path is replaced. The call fails when the two paths are on different
// volumes.
bool RenameFile(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// stat follows symbolic links, so a link whose target is gone counts as missing.
bool PathExists(const std::string& path)
{
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0;
}

bool IsFolder(const std::string& path)
{
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Any entry already at path counts as success, a plain file or a dangling link included; IsFolder
// tells a folder from the rest.
bool CreateFolder(const std::string& path)
{
    struct stat status{};
    if (::lstat(path.c_str(), &status) == 0)
        return true;
    return CreateFolderWithParents(path);
}

// Creates missing parents by recursion and then the folder itself. Unlike CreateFolder it fails
// when the folder already exists, which keeps CopyFolderTree from merging into an existing
// destination.
bool CreateFolderPath(const std::string& parent, const std::string& name, void* authorization)
{
    if (authorization)
        return false;  // privileged creation is refused
    // An empty parent ends the recursion; the path below is then "/" plus the name, an entry of
    // the root.
    if (!parent.empty() && !IsFolder(parent)) {
        std::string before, after;
        SplitAtLastSlash(parent, before, after);
        if (!CreateFolderPath(before, after, nullptr))
            return false;
    }
    return ::mkdir((parent + "/" + name).c_str(), 0755) == 0;
}

// stat follows links, so a link to a folder is listed as a folder, and entries without a readable
// status, such as dangling links, are left out. "." and ".." come through as folders.
std::vector<CHalvornFileInfo> ListFolderEntries(const std::string& folder)
{
    std::vector<CHalvornFileInfo> entries;
    for (const std::string& name : ListFolderNames(folder)) {
        const std::string path = JoinPath(folder, name);
        struct stat status{};
        if (::stat(path.c_str(), &status) != 0)
            continue;
        if (S_ISDIR(status.st_mode)) {
            entries.emplace_back(path, CHalvornFileInfo::kKindFolder);
        } else {
            CHalvornFileInfo record(path, CHalvornFileInfo::kKindFile);
            // Only the low 32 bits of the size are stored: 4294967301 bytes, which is 2^32 + 5,
            // become 5.
            record.SetSize(static_cast<int32_t>(static_cast<uint32_t>(
                static_cast<uint64_t>(status.st_size) & 0xffffffffu)));
            entries.push_back(std::move(record));
        }
    }
    return entries;
}

// A folder that cannot be opened gives an empty list. Otherwise the names include "." and "..",
// which a caller that descends must skip.
HalvornStringList ListFolderNames(const std::string& folder)
{
    HalvornStringList names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (dirent* entry = ::readdir(dir))
        names.emplace_back(entry->d_name);
    ::closedir(dir);
    // A Linux folder lists in no fixed order; every reader takes the entries by name, so the
    // same folder gives the same choice on every machine (std::string orders bytewise).
    std::sort(names.begin(), names.end());
    return names;
}

HalvornAuthorization CreateAdminAuthorization()
{
    return nullptr;
}

void FreeAuthorization(HalvornAuthorization) {}

int MoveToTrash(const std::string& path, void* authorization, bool deleteInstead)
{
    if (authorization)
        return HalvornFileResult::kFailed;  // privileged moves are refused
    if (!PathExists(path))
        return HalvornFileResult::kSourceMissing;
    // remove deletes a file or an empty folder but not a folder with content. Its result is not
    // needed, because the last line checks whether the path is gone.
    if (deleteInstead) {
        ::remove(path.c_str());
    } else if (!MoveIntoTrash(path)) {
        return HalvornFileResult::kFailed;
    }
    return PathExists(path) ? HalvornFileResult::kFailed : HalvornFileResult::kDone;
}

// Takes three cases in turn: a symbolic link is made again, a file is linked or copied, a folder
// is created and filled by recursion. The first failure ends the whole copy, and what was created
// until then stays.
int CopyFolderTree(const std::string& from, const std::string& to, void* authorization)
{
    if (authorization)
        return HalvornFileResult::kFailed;  // privileged copies are refused

    struct stat linkStatus{};
    if (::lstat(from.c_str(), &linkStatus) == 0 && S_ISLNK(linkStatus.st_mode)) {
        std::vector<char> buffer(kLinkTargetMax);
        ssize_t length = ::readlink(from.c_str(), buffer.data(), buffer.size());
        if (length < 0 || static_cast<size_t>(length) >= buffer.size())
            return HalvornFileResult::kFailed;  // unreadable or cut short: never make a wrong link
        const std::string target(buffer.data(), static_cast<size_t>(length));
        // A relative target means what it means to the link: resolve it from the link's folder.
        const std::string resolved =
            (!target.empty() && target[0] == '/') ? target : JoinPath(FolderOf(from), target);
        struct stat targetStatus{};
        // Links to folders and links to other links are refused; a link to a file, or to nothing,
        // passes.
        if (IsFolder(resolved) ||
            (::lstat(resolved.c_str(), &targetStatus) == 0 && S_ISLNK(targetStatus.st_mode)))
            return HalvornFileResult::kFailed;
        // The link gets the text as it was read, not the resolved path, so a relative link keeps
        // its relative form and resolves from its new folder.
        if (::symlink(target.c_str(), to.c_str()) == 0)
            return HalvornFileResult::kDone;
        return errno == ENOENT ? HalvornFileResult::kSourceMissing
             : errno == EEXIST ? HalvornFileResult::kDestinationExists
                               : HalvornFileResult::kFailed;
    }

    if (!IsFolder(from)) {
        // A hard link shares the data with the source: a later write into one of them in place
        // shows in the other. Only the copy across volumes is independent.
        if (::link(from.c_str(), to.c_str()) == 0)
            return HalvornFileResult::kDone;
        switch (errno) {
        case ENOENT: return HalvornFileResult::kSourceMissing;
        case EEXIST: return HalvornFileResult::kDestinationExists;
        case EXDEV: return CopyBytes(from, to);
        default: return HalvornFileResult::kFailed;
        }
    }

    std::string toFolder, toName;
    SplitAtLastSlash(to, toFolder, toName);
    if (!CreateFolderPath(toFolder, toName, nullptr))
        return HalvornFileResult::kFailed;
    for (const std::string& name : ListFolderNames(from)) {
        // Without this the recursion would enter the folder itself and its parent.
        if (name == "." || name == "..")
            continue;
        int result = CopyFolderTree(JoinPath(from, name), JoinPath(to, name), nullptr);
        if (result != HalvornFileResult::kDone)
            return result;
    }
    return HalvornFileResult::kDone;
}

void ExecuteWithPrivileges(const std::string&, bool, HalvornAuthorization) {}

std::string TrashFolder()
{
    const std::string dataHome = UserDataHome();
    // A data home of "/" gives "/Trash" and not "//Trash". An empty data home gives an empty path,
    // which MoveIntoTrash refuses.
    return dataHome.empty() ? std::string() : (dataHome == "/" ? std::string() : dataHome) + "/Trash";
}

// Readers find either the old file or the complete new one, because the temporary file is renamed
// over path only after it was written, flushed and closed. On a failure before that the temporary
// file is removed and the old content stays.
bool WriteFileAtomically(const std::string& path, const void* bytes, size_t size)
{
    std::string tempPath;
    int fd = CreateUniqueBeside(path, tempPath);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, static_cast<const char*>(bytes), size);
    // The replacement takes over the permission bits of the regular file it replaces; otherwise it
    // would keep those the temporary file was created with.
    struct stat old{};
    if (ok && ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 07777);
    // Flushed before the rename, since a crash could otherwise leave the final name with
    // incomplete content.
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = ::rename(tempPath.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tempPath.c_str());
        return false;
    }
    SyncFolder(FolderOf(path));
    return true;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes)
{
    return WriteFileAtomically(path, bytes.data(), bytes.size());
}

// The empty file stays on disk to hold the name, so the caller has to rename or delete it. An
// empty result means that none could be created.
std::string CreateUniqueTempFileBeside(const std::string& finalPath)
{
    std::string tempPath;
    int fd = CreateUniqueBeside(finalPath, tempPath);
    if (fd < 0)
        return std::string();
    ::close(fd);
    return tempPath;
}

}  // namespace Halvorn::Platform
