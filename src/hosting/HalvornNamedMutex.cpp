/*
 * Keeps a table of mutexes by name. Both public calls share one lookup, which holds the table's
 * lock only while it finds or creates the entry.
 */
#include "HalvornNamedMutex.h"

#include <map>
#include <memory>

namespace Halvorn::Hosting {
namespace {

struct NamedMutexRegistry {
    std::mutex mtxRegistry;
    std::map<std::string, std::unique_ptr<std::mutex>> mapMutexes;
};

NamedMutexRegistry& Registry()
{
    // Built on the first call; if several threads arrive together, C++ lets one construct it while
    // the others wait.
    static NamedMutexRegistry s_xRegistry;
    return s_xRegistry;
}

std::mutex& FindOrCreate(const std::string& sName)
{
    NamedMutexRegistry& xRegistry = Registry();
    std::lock_guard<std::mutex> xLock(xRegistry.mtxRegistry);
    // Indexing the map adds a null entry for a new name, which is filled below.
    std::unique_ptr<std::mutex>& pxMutex = xRegistry.mapMutexes[sName];
    if (!pxMutex)
        pxMutex = std::make_unique<std::mutex>();
    // Entries are never removed, so the address stays valid after the registry lock is released.
    return *pxMutex;
}

}  // namespace

void EnsureNamedMutex(const std::string& sName)
{
    FindOrCreate(sName);
}

std::unique_lock<std::mutex> LockNamedMutex(const std::string& sName)
{
    std::mutex& mtxNamed = FindOrCreate(sName);
    return std::unique_lock<std::mutex>(mtxNamed);
}

}  // namespace Halvorn::Hosting
