// Linux file and folder operations behind the OS provider: open, rename, test, create, list,
// Trash (freedesktop layout), tree copy and atomic whole-file writes. Privileged operations are
// refused: no administrator authorisation is ever handed out and nothing runs as another user.
// All functions are stateless and callable from any thread; none changes the working folder.
#pragma once

#include <cstddef>
#include <string>

#include "HalvornPlatformServices.h"

namespace Halvorn::Platform {

// The provider's file operations (OpenInputFile ... ExecuteWithPrivileges) are declared in
// HalvornPlatformServices.h. Behaviour in brief:
// - CreateFolder creates every missing parent; true when something already exists (a file
//   counts) or the creation succeeded.
// - CreateFolderPath creates parent + "/" + name and missing ancestors (an empty parent is the
//   root); false when the folder already exists, and always with an authorisation.
// - ListFolderEntries / ListFolderNames give every entry, "." and ".." included, in name order
//   (bytewise); entries whose status cannot be read are left out of ListFolderEntries.
// - CreateAdminAuthorization answers null (as after a refused prompt); MoveToTrash,
//   CopyFolderTree and CreateFolderPath with an authorisation fail (3, 3, false) and
//   ExecuteWithPrivileges starts nothing. Nothing ever waits for a child process or changes the
//   process's working folder.
// - MoveToTrash moves into the freedesktop Trash (files/ and info/ below TrashFolder()), or
//   removes a file or an empty folder when bDeleteInstead is set: 0 done, 1 missing, 3 failed.
// - CopyFolderTree: a hard link (bytes across volumes), a symbolic link, or a folder tree:
//   0 done, 1 source missing, 2 destination exists, 3 failed.

// The freedesktop Trash folder of the user: $XDG_DATA_HOME/Trash when that is an absolute path,
// else $HOME/.local/share/Trash (no trailing "/").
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

}  // namespace Halvorn::Platform
