// Process-wide objects that all plug-in instances of one process share, plus the per-file OS
// facade g_xOS that every source file including this header gets for itself. The shared
// objects are built once per process when the library is loaded and destroyed at exit (the
// worker queue is stopped and joined then). Take the named mutex where a comment says so.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "CHalvornOS.h"
#include "runtime/CHalvornWorkerQueue.h"

// The process-wide plug-in format type code: -1 until an instance factory or a settings store
// sets it (SetPluginFormatType of the plug-in core); hosted plug-ins are told it.
extern std::atomic<int32_t> g_iPluginFormatType;

// Side-chain support of the process: -1 until decided, then 0 or 1. It starts from the product's
// side-chain switch; an effect whose settings turn external side chains off clears it for the
// whole process. Written on the main thread, read on any thread (audio threads included).
extern std::atomic<int32_t> g_iSideChainSupport;

// Guards g_setShownMessages.
extern std::mutex g_mtxShownMessages;
// Keys (title, a blank, text) of messages shown only once per process; emptied when the last
// engine of the process is destroyed.
extern std::set<std::string> g_setShownMessages;

// The preset-pack sets (found, added, hidden) live in the process-wide registry of the plug-in
// core (CHalvornPresetPackRegistry), under that registry's own mutex.

// The default preset identifier shared by all instances (mirrors DEFAULT_PRESET_UUID). Read and
// written on the main thread only.
extern std::string g_sDefaultPresetUuid;

// The shape of the control-surface mapping's process-wide cache, keyed by plug-in name: read
// under the shared lock, written under the exclusive one. The mapping defines its instance,
// g_xSharedRegistry, with its own entry type; the state conversion likewise defines
// g_xCopiedSnapshot (a Halvorn::Snapshot) beside its type.
template <class TEntry>
struct CHalvornSharedRegistry {
    CHalvornSharedRegistry() { m_mapEntries.max_load_factor(1.0f); }
    std::shared_mutex m_mtx;
    std::unordered_map<std::string, TEntry> m_mapEntries;
};

// The background worker; created by its first user through Halvorn::OS::GetWorkerQueue.
extern std::unique_ptr<CHalvornWorkerQueue> g_pWorkerQueue;

namespace Halvorn {
// Whether the process has side-chain support; the product's switch while nothing has decided it.
bool ProcessSideChainSupport(bool bProductSwitch);

namespace OS {
// The process's worker queue, created on first use. Creation is guarded, so two first users on
// different threads get the same queue.
CHalvornWorkerQueue& GetWorkerQueue();
}  // namespace OS
}  // namespace Halvorn

// This source file's own facade.
static CHalvornOS g_xOS;
