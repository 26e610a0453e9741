// Process-wide mutexes named by a text (a plug-in path). Each name gets its own mutex on first use
// and keeps it for the life of the process, so two loads of one plug-in file never overlap,
// whichever instance or thread starts them, while loads of different files run side by side.
#pragma once

#include <mutex>
#include <string>

namespace Halvorn::Hosting {

// Makes sure a mutex exists for the name.
void EnsureNamedMutex(const std::string& sName);

// The name's mutex, locked; it is released when the returned lock ends. The registry's own lock is
// not held while this waits, so waiting for one name never holds up another.
std::unique_lock<std::mutex> LockNamedMutex(const std::string& sName);

}  // namespace Halvorn::Hosting
