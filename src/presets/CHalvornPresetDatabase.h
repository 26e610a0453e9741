// The store of presets that every instance of a process shares: the presets found in the user
// and factory preset folders, lookups by UUID, the last search's results, which additional preset
// pack each preset belongs to, and the preset managers to tell when a load has finished.
//
// The folders are given to the constructor; the products' database (ProcessDatabase) uses the
// system's own preset folders, tests use temporary ones.
//
// Threads and locks. Loads and searches run on the preset managers' job threads, lookups on
// their callers' threads. The main mutex guards the records, the search results, the pack
// members and the module sets; it is held for each lookup, each search and the final exchange of
// a load, never while files are read. A second, leaf mutex guards the client lists, and no mutex
// of the database is held while a client is called: a client's ready job joins that client's
// job thread, which may be waiting for the main mutex. Lock order: main mutex, then the
// process-wide preset-pack registry's mutex.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "CHalvornFileInfo.h"
#include "CHalvornPluginPagetable.h"
#include "HalvornPreset.h"
#include "runtime/CHalvornRingBufferIndex.h"

class CHalvornModelWithEngine;

namespace Halvorn {

// Where a database finds its presets. Folder texts end with "/".
struct PresetFolders {
    std::string user;      // user presets, searched recursively
    std::string factory;   // factory presets and additional packs, with the sub-folder "test"
    std::string program;   // the product's program file
    std::string product;   // the product display name: names the factory pack and the program file
};

// The folders of this product on this system.
PresetFolders SystemPresetFolders();

// A user preset's file: the folder, the UUID and the extension. Empty when the UUID is not a
// plain, bounded file-name component (see IsSafePresetFileName).
std::string PresetFilePath(const std::string& folder, const std::string& uuid, const char* extension);
// A preset UUID becomes a file name only when it is 1 to 128 characters of letters, digits, "-",
// "_" and "." and does not start with ".": it can then name neither a folder nor a hidden file.
bool IsSafePresetFileName(const std::string& uuid);

// Upper-cases UTF-8 text with the user's locale; text that is not valid UTF-8 stays as it is.
std::string ToUpperUTF8(const std::string& text);
// The same into a buffer the caller keeps (its capacity is reused).
void ToUpperUTF8(const std::string& text, std::string& upper);

// What the database calls on a preset manager.
class CHalvornPresetDatabaseClient {
public:
    virtual ~CHalvornPresetDatabaseClient() = default;
    // Starts the job that tells the manager the database is ready.
    virtual void StartReadyJob() = 0;
};

// The older preset-file reader (".halvornpreset" and ".halvornbundle"), supplied by the code
// that reads that format: appends the presets of the file to out and answers whether the file
// was read. Without a reader such files yield no presets.
using LegacyPresetFileReader = bool (*)(const std::string& path, const CHalvornModelWithEngine* model,
                                        PresetList& out);
void SetLegacyPresetFileReader(LegacyPresetFileReader reader);
LegacyPresetFileReader GetLegacyPresetFileReader();
// The products' reader: every record of an older file converted into a current preset.
bool ReadLegacyPresetsAsPresets(const std::string& path, const CHalvornModelWithEngine* model, PresetList& out);

class CHalvornPresetDatabase {
public:
    explicit CHalvornPresetDatabase(PresetFolders folders);
    CHalvornPresetDatabase(const CHalvornPresetDatabase&) = delete;
    CHalvornPresetDatabase& operator=(const CHalvornPresetDatabase&) = delete;

    // The products' database, on the system's folders; lives until the process exits.
    static CHalvornPresetDatabase& ProcessDatabase();

    const PresetFolders& GetFolders() const { return m_xFolders; }
    std::string UserPresetPath(const std::string& uuid, const char* extension) const;
    // Moves the user's preset-pack file of the UUID to the Trash; false when there is none.
    bool TrashUserPresetFile(const std::string& uuid) const;

    // ---- Loading ------------------------------------------------------------------------------
    // The whole load: BeginLoad, ReadFolders, CommitLoad. When stop (if given) is raised, the load
    // ends before the next file and takes nothing (AbandonLoad); the answer is whether it ran to
    // its end.
    bool Load(const CHalvornModelWithEngine* model, const std::atomic<bool>* stop = nullptr);
    // Marks the database as loading and answers the load's ticket.
    uint64_t BeginLoad();
    // Reads every folder into a new list; no lock is held while files are read. Stops before the
    // next file once stop (if given) is raised.
    PresetList ReadFolders(const CHalvornModelWithEngine* model, const std::atomic<bool>* stop = nullptr);
    // Ends a load that was stopped: the records stay as they were and count as loaded when a load
    // was ever taken; the preset change counter moves on, so the other instances load again at
    // their next search, and when no load was ever taken, the next manager starts the first load.
    void AbandonLoad();
    // Makes the list the database's records unless a load that began later has committed
    // already (its records are newer); answers whether the list was taken. Marks the database
    // loaded either way, after the usable modules have been brought up to date for the model.
    bool CommitLoad(uint64_t ticket, PresetList presets, const CHalvornModelWithEngine* model = nullptr);

    std::vector<CHalvornFileInfo> ScanUserPresetFolder(const std::string& folder) const;
    std::vector<CHalvornFileInfo> ScanFactoryPresetFolder(const std::string& folder) const;
    void ReadPresetFiles(const std::vector<CHalvornFileInfo>& files, PresetList& presets, bool user,
                         const CHalvornModelWithEngine* model, const std::atomic<bool>* stop = nullptr);
    void AddPreset(Preset&& preset, PresetList& presets, const CHalvornModelWithEngine* model) const;
    // Writes the user presets of each other product the product names (ScansOtherProductPresets)
    // into this product's user folder, one pack per preset, and moves that product's user folder
    // to the Trash.
    void MigrateOtherProductPresets(const CHalvornModelWithEngine* model);

    bool IsLoaded() const { return m_bLoaded.load(); }
    // The first manager of the process starts the first load: true for exactly one caller,
    // until ResetFirstLoad (a first load that could not start leaves it to the next manager).
    bool ClaimFirstLoad() { return !m_bLoadStarted.exchange(true); }
    void ResetFirstLoad() { m_bLoadStarted.store(false); }

    // ---- Lookups (each under the main mutex) --------------------------------------------------
    // A copy of the first preset with the UUID, made for the model; an empty record when none.
    Preset GetPreset(const std::string& uuid, const CHalvornModelWithEngine* model) const;
    PresetMetadata GetPresetMetadata(const std::string& uuid) const;
    // Replaces the first record with the preset's UUID, in place; false when there is none.
    bool ReplacePreset(const Preset& preset, const CHalvornModelWithEngine* model);
    size_t GetPresetCount() const;
    std::vector<PresetMetadata> GetAllMetadata() const;

    // ---- Search -------------------------------------------------------------------------------
    // Filters the records by terms (the first may start with "NAME:", "DESC:", "DESCRIPTION:",
    // "TAG:", "TAGS:" or "COLLECTION:"; it is written back without it) and whole-tag filters;
    // removes the UUID of every result from pending once.
    void Search(std::vector<std::string>& terms, const std::vector<std::string>& tagFilters,
                std::vector<std::string>& pending);
    std::pair<std::set<std::string>, std::vector<PresetMetadata>> GetSearchResults() const;
    std::vector<PresetMetadata> CopySearchResults() const;

    // ---- Clients ------------------------------------------------------------------------------
    // A registration waits in a lock-free ring until the next NotifyClients takes it into the
    // registered clients. A client registered while the database is loaded is told at once;
    // every registered client is told by each NotifyClients. Main thread only.
    static constexpr int32_t kRegistrationSlots = 10000;  // one always stays free
    void RegisterClient(CHalvornPresetDatabaseClient* client);
    // Pushes one registration into the ring; false (nothing pushed) when the ring is full.
    bool PostJob(CHalvornPresetDatabaseClient* client);
    void NotifyClients();
    // After this the database never calls the client again, also when its registration still
    // waits in the ring.
    void UnregisterClient(CHalvornPresetDatabaseClient* client);
    size_t GetCancelledRegistrationCount() const;

    // ---- Hosted modules -----------------------------------------------------------------------
    // Takes the page tables of the product's own mapping when the product hosts sub-plug-ins
    // (none otherwise); called when a preset manager attaches to its model.
    void UpdatePagetables(const CHalvornModelWithEngine* model);
    // The modules of the model's map that presets use and the model can use; kept as they were
    // when no preset uses a module. Called at the end of every load.
    void UpdateUsableModules(const CHalvornModelWithEngine* model);
    std::set<std::pair<std::string, std::string>> GetUsedModules() const;
    std::set<std::pair<std::string, std::string>> GetUsableModules() const;
    // With "<standard>" read as "Default": whether a page table of that key shows its module tag
    // (false without one), and its module-tag text (empty without one).
    bool IsModuleTagShown(const std::string& pluginId, const std::string& pagetable) const;
    std::string GetModuleTagText(const std::string& pluginId, const std::string& pagetable) const;

    // ---- Packs --------------------------------------------------------------------------------
    // Moves the user-folder copies of a removed pack's presets to the Trash and forgets the pack.
    void DeleteGroupFiles(const std::string& collection);
    std::unordered_set<std::string> GetPackMembers(const std::string& collection) const;

    // ---- Preset change counter ----------------------------------------------------------------
    // Raised by every manager that writes or removes preset files; runs 0 .. 1000000, then 0.
    int32_t GetChangeCount() const { return m_iChangeCount.load(); }
    int32_t BumpChangeCount();

private:
    using ModuleKey = std::pair<std::string, std::string>;  // plug-in id, page-table name

    void RecordPresetModules(const Preset& preset);

    PresetFolders m_xFolders;
    mutable std::mutex m_xMutex;
    PresetList m_vPresets;
    std::vector<PresetMetadata> m_vSearchResults;
    std::set<std::string> m_xResultModuleTags;
    // Hosted modules (sub-plug-ins) that presets use, and those this instance can use: the
    // single-model engine of these products hosts none, so the usable set stays empty and a
    // preset that lists a module is never a search result.
    std::set<ModuleKey> m_xUsableModules;
    std::set<ModuleKey> m_xUsedModules;
    // The page tables by (plug-in id, map name), under their own mutex (taken inside the main
    // one, never the other way round).
    mutable std::mutex m_xPagetablesMutex;
    std::map<ModuleKey, CHalvornPluginPagetable> m_xPagetables;
    std::unordered_map<std::string, std::unordered_set<std::string>> m_xPackMembers;
    uint64_t m_uCommittedTicket = 0;

    // The client lists change under their own mutex, which is never held while a client is
    // called; the ring has one producer (RegisterClient) and one consumer (NotifyClients).
    mutable std::mutex m_xClientsMutex;
    // The client NotifyClients is calling (null between calls) and on which thread; an
    // unregistration of that client waits for m_xCallEnded. The counter tells NotifyClients
    // whether any client was unregistered since it took its copy of the list.
    CHalvornPresetDatabaseClient* m_pCalledClient = nullptr;
    std::thread::id m_xCallingThread;
    std::condition_variable m_xCallEnded;
    uint64_t m_uUnregistrations = 0;
    std::vector<CHalvornPresetDatabaseClient*> m_vClients;
    std::vector<CHalvornPresetDatabaseClient*> m_vCancelledClients;
    CHalvornRingBufferIndex m_xRegistrationIndex {kRegistrationSlots};
    std::vector<CHalvornPresetDatabaseClient*> m_vRegistrationSlots =
        std::vector<CHalvornPresetDatabaseClient*>(kRegistrationSlots, nullptr);

    std::atomic<uint64_t> m_uNextTicket {1};
    std::atomic<bool> m_bLoaded {false};
    std::atomic<bool> m_bLoadStarted {false};
    std::atomic<int32_t> m_iChangeCount {0};
};

}  // namespace Halvorn
