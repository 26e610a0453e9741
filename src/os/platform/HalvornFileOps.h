// Linux file and folder operations behind the OS provider: open, rename, test, create, list,
// Trash (freedesktop layout), tree copy and atomic whole-file writes. Privileged operations are
// refused: no administrator authorisation is ever handed out and nothing runs as another user.
// All functions are stateless and callable from any thread; none changes the working folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace Halvorn::OS::Platform {

// Result codes of MoveToTrash and CopyFolderTree.
enum FileResult : int
{
    kFileDone = 0,
    kFileSourceMissing = 1,
    kFileDestinationExists = 2,
    kFileFailed = 3,
};

// One entry of a folder listing: the full path, kind 1 folder or 2 anything else, and for kind 2
// the low 32 bits of the size in bytes (-1 for folders).
struct FolderEntry
{
    std::string path;
    int32_t kind = 0;
    int32_t size = -1;
};

// Streams opened with mode plus the input (output) bit; a failed open sets the fail bit.
std::ifstream OpenInputFile(const std::string& path, std::ios_base::openmode mode);
std::ofstream OpenOutputFile(const std::string& path, std::ios_base::openmode mode);

bool RenameFile(const std::string& from, const std::string& to);  // replaces an existing file
bool PathExists(const std::string& path);                          // status readable, links followed
bool IsFolder(const std::string& path);

// Creates path with every missing parent; true when something already exists there (a file
// counts) or the creation succeeded.
bool CreateFolder(const std::string& path);

// Creates parent + "/" + name, creating missing ancestors first. An empty parent is the root.
// Fails when the folder already exists, and always with an authorisation (refused).
bool CreateFolderPath(const std::string& parent, const std::string& name, void* authorization);

// Every entry, "." and ".." included, in the order the file system gives them; entries whose
// status cannot be read are left out. An unreadable folder gives an empty list.
std::vector<FolderEntry> ListFolderEntries(const std::string& folder);
std::vector<std::string> ListFolderNames(const std::string& folder);

// Administrator rights are never granted here: CreateAdminAuthorization answers null, as after a
// refused prompt, and FreeAuthorization does nothing.
void* CreateAdminAuthorization();
void FreeAuthorization(void* authorization);

// Moves path to the user's Trash ($XDG_DATA_HOME/Trash, default ~/.local/share/Trash, with its
// files/ and info/ folders), or removes it (a file or an empty folder) when deleteInstead is set.
// 0 done, 1 path missing, 3 failed or an authorisation given (privileged runs are refused).
int MoveToTrash(const std::string& path, void* authorization, bool deleteInstead);

// Copies a file (hard link, or bytes across volumes), a symbolic link or a folder tree.
// 0 done, 1 source missing, 2 destination exists, 3 failed or an authorisation given.
int CopyFolderTree(const std::string& from, const std::string& to, void* authorization);

// Privileged runs are refused: nothing is started and nothing is waited for.
void ExecuteWithPrivileges(const std::string& toolPath, bool wait, void* authorization);

// The freedesktop Trash folder of the user (no trailing "/").
std::string TrashFolder();

// Writes bytes to a unique temporary file in the same folder, flushes it to disk and renames it
// over path. On any failure the temporary file is removed, the old file stays as it was and the
// answer is false. A new file gets the usual permissions (0666 less the umask); a replaced file
// keeps its permission bits.
bool WriteFileAtomically(const std::string& path, const void* bytes, size_t size);
bool WriteFileAtomically(const std::string& path, const std::string& bytes);

// For writers that stream: creates a new empty file with a unique name in the folder of
// finalPath and returns its path (empty on failure). Write it, close it, then RenameFile it onto
// finalPath; the old file is never deleted first.
std::string CreateUniqueTempFileBeside(const std::string& finalPath);

}  // namespace Halvorn::OS::Platform
