/*
 * Reads preset files from the user and factory folders into one in-memory list, merges records
 * that share a UUID, and answers lookups and searches on that list. A load takes a ticket, reads
 * the folders without holding the list mutex, and then commits, so an older load cannot overwrite
 * a newer one. Reading also records which hosted modules the presets use; that set is narrowed to
 * the modules the model can run, and a search drops presets that need others. The preset list,
 * pack members and search results share one mutex, while page tables and clients each have their
 * own. Clients register through a ring and are called with no lock held.
 */
#include "CHalvornPresetDatabase.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <locale>
#include <memory>
#include <thread>

#include "CHalvornHWMapping.h"
#include "CHalvornModelWithEngine.h"
#include "CHalvornOS.h"
#include "CHalvornPresetPackRegistry.h"
#include "HalvornPresetPack.h"
#include "HalvornProduct.h"
#include "HalvornProductHooks.h"
#include "HalvornStateCapture.h"
#include "HalvornUtf8.h"

namespace Halvorn {

namespace {

constexpr const char* kLegacyPresetExtension = "halvornpreset";
constexpr const char* kSupportContact = "support@halvorn.example";
// Counts the UUID alone, without folder or extension: 128 characters pass and 129 are refused.
constexpr size_t kMaxPresetFileNameLength = 128;
// The top folder is depth 0 and the test is "greater than", so folders at depth 32 are still
// listed and those at depth 33 are not.
constexpr int kMaxUserFolderDepth = 32;
constexpr int32_t kMaxChangeCount = 1000000;

// A plain pointer that loads read without a lock, so it has to be set before a load starts. While
// it is null, legacy files are listed but yield no presets.
LegacyPresetFileReader g_pfnLegacyReader = nullptr;

// The locale's upper-casing of one UTF-16 unit (held in a wide character).
const std::ctype<wchar_t>& UpperCaseFacet()
{
    static const std::locale locale = [] {
        CHalvornOS os;
        // std::locale throws for a name the system does not have, so the candidates are tried in
        // turn and the catch moves on to the next. The classic locale is the last resort and needs
        // no installed data.
        for (const std::string& name : {os->GetLocaleName() + ".UTF-8", os->GetLocaleName(), std::string("C.UTF-8")}) {
            try {
                return std::locale(name.c_str());
            } catch (const std::exception&) {
            }
        }
        return std::locale::classic();
    }();
    // The facet belongs to the locale object. The reference stays valid because that locale is
    // static; with a local one it would dangle on return.
    return std::use_facet<std::ctype<wchar_t>>(locale);
}

// Decodes one UTF-8 sequence at text[i]; false for an invalid one.
bool DecodeUtf8(const std::string& text, size_t& i, char32_t& code)
{
    // The lead byte gives the number of continuation bytes and the top bits of the code. For the
    // bytes E2 82 AC, the lead E2 leaves 2 and asks for two more bytes.
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    if (lead < 0x80) {
        code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        code = lead & 0x1F;
        extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
        code = lead & 0x0F;
        extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
        code = lead & 0x07;
        extra = 3;
    } else {
        return false;
    }
    // Refuses a sequence cut off by the end of the text. A lone C3 at index 0 of a one-byte string
    // gives 0 + 1 >= 1.
    if (i + static_cast<size_t>(extra) >= text.size())
        return false;
    // Each continuation byte adds six bits: for E2 82 AC the code goes from 2 to 0x82 and then to
    // 0x20AC.
    for (int k = 1; k <= extra; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + size_t(k)]);
        if ((next & 0xC0) != 0x80)
            return false;
        code = (code << 6) | (next & 0x3F);
    }
    static const char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms, surrogates and codes past the Unicode range are invalid even when the bit
    // patterns fit. C0 80 decodes to 0, below the two-byte minimum of 0x80, and ED A0 80 decodes
    // to the surrogate 0xD800.
    if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return false;
    // The index moves only on success, so after a failure it still points at the offending lead
    // byte.
    i += size_t(extra) + 1;
    return true;
}

// The length must equal that of the prefix. A text shorter than the prefix compares unequal, so it
// needs no check of its own.
bool StartsWith(const std::string& text, const char* prefix, size_t length)
{
    return text.compare(0, length, prefix) == 0;
}

void ShowDuplicateUserPreset()
{
    CHalvornOS os;
    os.ShowMessage("Error!",
                   std::string("Two user presets with same ID found. Choosing the first found. Preset database "
                               "inconsistent. Please contact ") +
                       kSupportContact,
                   1, false);
}

}  // namespace

PresetFolders SystemPresetFolders()
{
    CHalvornOS os;
    PresetFolders folders;
    folders.product = ThisPluginMetadata().name;
    folders.user = os->GetUserPresetFolder(folders.product);
    folders.factory = os->GetFactoryPresetFolder(folders.product);
    folders.program = os->GetFactoryProgramFolder(folders.product);
    return folders;
}

// Decides whether a UUID may serve as a file name. With no slash in the accepted set and no
// leading dot, the name cannot point to another folder, be "." or "..", or make a hidden file.
// Dots further on are accepted, as in "a.b".
bool IsSafePresetFileName(const std::string& uuid)
{
    if (uuid.empty() || uuid.size() > kMaxPresetFileNameLength || uuid[0] == '.')
        return false;
    return std::all_of(uuid.begin(), uuid.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    });
}

// Returns an empty string for a UUID that cannot name a file, which callers have to test before
// using the path. No separator is inserted, so the folder must end in one: "/u/" and "a1" with the
// extension "halvornpreset" give "/u/a1.halvornpreset".
std::string PresetFilePath(const std::string& folder, const std::string& uuid, const char* extension)
{
    if (!IsSafePresetFileName(uuid))
        return std::string();
    return folder + uuid + "." + extension;
}

std::string ToUpperUTF8(const std::string& text)
{
    std::string upper;
    ToUpperUTF8(text, upper);
    return upper;
}

// Writes into the caller's buffer so that a loop can reuse its capacity. The two arguments must be
// different strings: on the non-ASCII path the output is cleared before the input is read.
void ToUpperUTF8(const std::string& text, std::string& upper)
{
    // Plain ASCII, the common case, needs no locale.
    upper.assign(text);
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        for (char& c : upper)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return;
    }
    // The facet maps one character to one character, so a letter whose capital form is two letters
    // cannot grow. The UTF-8 length may still change, which is why the text is rebuilt rather than
    // edited in place.
    const std::ctype<wchar_t>& facet = UpperCaseFacet();
    upper.clear();
    size_t i = 0;
    while (i < text.size()) {
        char32_t code = 0;
        if (!DecodeUtf8(text, i, code)) {
            // One invalid sequence returns the whole text as it came, including ASCII letters
            // already converted: "ab" followed by the byte FF stays "ab" and FF.
            upper.assign(text);
            return;
        }
        // Characters outside the Basic Multilingual Plane stay as they are.
        if (code < 0x10000)
            code = static_cast<char32_t>(facet.toupper(static_cast<wchar_t>(code)));
        HalvornAppendUtf8(upper, static_cast<uint32_t>(code));
    }
}

void SetLegacyPresetFileReader(LegacyPresetFileReader reader)
{
    g_pfnLegacyReader = reader;
}

LegacyPresetFileReader GetLegacyPresetFileReader()
{
    return g_pfnLegacyReader;
}

CHalvornPresetDatabase::CHalvornPresetDatabase(PresetFolders folders) : m_xFolders(std::move(folders)) {}

// The system folders are asked for once, on the first call, and stay fixed for the life of the
// process.
CHalvornPresetDatabase& CHalvornPresetDatabase::ProcessDatabase()
{
    // Lives until the bundle is unloaded; every manager (and its job thread) is gone by then.
    static CHalvornPresetDatabase database(SystemPresetFolders());
    return database;
}

std::string CHalvornPresetDatabase::UserPresetPath(const std::string& uuid, const char* extension) const
{
    return PresetFilePath(m_xFolders.user, uuid, extension);
}

// Handles only the preset pack named after the UUID in the user folder; a legacy file is left
// alone. False means that the UUID cannot name a file or that no such file exists.
bool CHalvornPresetDatabase::TrashUserPresetFile(const std::string& uuid) const
{
    const std::string path = UserPresetPath(uuid, kPresetPackExtension);
    CHalvornOS os;
    if (path.empty() || !os->PathExists(path))
        return false;
    os->MoveToTrash(path, nullptr, false);
    return true;
}

// ---- Loading --------------------------------------------------------------------------------------

bool CHalvornPresetDatabase::Load(const CHalvornModelWithEngine* model, const std::atomic<bool>* stop)
{
    // The ticket is drawn before any file is read, so the order of tickets is the order in which
    // loads began, not the order in which they end.
    const uint64_t ticket = BeginLoad();
    PresetList presets = ReadFolders(model, stop);
    // A stopped read returns a partial list, so the flag is checked again here and that list is
    // dropped instead of committed.
    if (stop && stop->load()) {
        AbandonLoad();
        return false;
    }
    CommitLoad(ticket, std::move(presets), model);
    return true;
}

// Ends a load without a result. If some load has committed before, its list is still in place and
// the database counts as loaded again; otherwise the first load is reset. The change count moves
// in both cases.
void CHalvornPresetDatabase::AbandonLoad()
{
    bool committed = false;
    {
        std::lock_guard<std::mutex> lock(m_xMutex);
        // Zero stands for "nothing committed yet", so a ticket has to be above zero to be
        // accepted.
        committed = m_uCommittedTicket > 0;
    }
    if (committed)
        m_bLoaded.exchange(true);
    else
        ResetFirstLoad();
    BumpChangeCount();
}

// Clears the loaded flag for the whole time of the read, so a client registering meanwhile is not
// started at once. Every load begun here has to finish in CommitLoad or AbandonLoad, which deal
// with the flag again.
uint64_t CHalvornPresetDatabase::BeginLoad()
{
    m_bLoaded.exchange(false);
    return m_uNextTicket.fetch_add(1);
}

// Reads each source folder as user presets, writes each preset as a pack of its own into this
// product's user folder, and then moves the source folder to the Trash.
void CHalvornPresetDatabase::MigrateOtherProductPresets(const CHalvornModelWithEngine* model)
{
    CHalvornOS os;
    for (const std::string& product : Product::OtherProductPresetSources()) {
        const std::string folder = os->GetUserPresetFolder(product);
        // This product's own folder is never a source: it would end in the Trash.
        if (folder.empty() || folder == m_xFolders.user || !os->IsFolder(folder))
            continue;
        PresetList found;
        // No stop flag is passed, so a stop request cannot leave the folder half read just before
        // it goes to the Trash.
        ReadPresetFiles(ScanUserPresetFolder(folder), found, true, model);
        for (const Preset& preset : found) {
            const std::string path = PresetFilePath(m_xFolders.user, preset.metadata.uuid, kPresetPackExtension);
            if (path.empty())
                continue;  // a UUID that cannot name a file
            PresetList one;
            one.emplace_back(preset, model);
            SavePresetPackFile(one, path);
        }
        os->MoveToTrash(folder, nullptr, false);
    }
}

// The order matters: migration comes first so that its new files are found by the user scan, and
// user presets are read before factory ones because AddPreset lets a factory record take over
// fields from a record already in the list.
PresetList CHalvornPresetDatabase::ReadFolders(const CHalvornModelWithEngine* model, const std::atomic<bool>* stop)
{
    CHalvornOS os;
    if (Product::ScansOtherProductPresets())
        MigrateOtherProductPresets(model);
    PresetList presets;
    ReadPresetFiles(ScanUserPresetFolder(m_xFolders.user), presets, true, model, stop);
    ReadPresetFiles(ScanFactoryPresetFolder(m_xFolders.factory), presets, false, model, stop);
    const std::string test =
        m_xFolders.factory + (!m_xFolders.factory.empty() && m_xFolders.factory.back() == '/' ? "" : "/") + "test";
    // The factory scan does not enter subfolders, so the test folder needs a scan of its own.
    if (os->IsFolder(test))
        ReadPresetFiles(ScanFactoryPresetFolder(test), presets, false, model, stop);
    // Records without a process state go last, after merging: a user copy that lacks one can still
    // pass its edited fields on to the factory preset with the same UUID.
    presets.erase(std::remove_if(presets.begin(), presets.end(), [](const Preset& p) { return !p.process_state; }),
                  presets.end());
    return presets;
}

// Puts a finished list in place unless a later load got there first. If loads 1 and 2 overlap and
// 2 commits first, load 1 arrives with 1 > 2 false, its list is refused and the function returns
// false.
bool CHalvornPresetDatabase::CommitLoad(uint64_t ticket, PresetList presets, const CHalvornModelWithEngine* model)
{
    bool taken = false;
    {
        std::lock_guard<std::mutex> lock(m_xMutex);
        if (ticket > m_uCommittedTicket) {
            m_vPresets.swap(presets);
            m_uCommittedTicket = ticket;
            taken = true;
        }
    }
    // Called after the mutex is released because it takes the same non-recursive mutex itself. It
    // comes before the loaded flag is raised, so that whoever sees the flag finds the usable
    // modules already updated.
    UpdateUsableModules(model);
    m_bLoaded.exchange(true);
    return taken;  // the replaced (or refused) records are destroyed here, outside the mutex
}

std::vector<CHalvornFileInfo> CHalvornPresetDatabase::ScanUserPresetFolder(const std::string& folder) const
{
    CHalvornOS os;
    std::vector<CHalvornFileInfo> files;
    std::set<std::pair<dev_t, ino_t>> visited;
    // Each folder is entered once, whatever links lead to it, and never deeper than the limit.
    std::function<void(const std::string&, int)> scan = [&](const std::string& path, int depth) {
        struct stat status {};
        // stat follows links, so a linked folder has the device and inode of its target and is
        // recognised as visited. A missing folder fails here and gives an empty list.
        if (depth > kMaxUserFolderDepth || ::stat(path.c_str(), &status) != 0 ||
            !visited.emplace(status.st_dev, status.st_ino).second)
            return;
        for (const CHalvornFileInfo& entry : os->ListFolderEntries(path)) {
            // ".." has to be skipped by name, since it would lead the scan up and out of the
            // preset folder.
            if (entry.IsFolder() && entry.GetName() != "." && entry.GetName() != "..")
                scan(entry.GetPath(), depth + 1);
            else if (!entry.IsFolder() &&
                     (entry.GetExtension() == kLegacyPresetExtension || entry.GetExtension() == kPresetPackExtension))
                files.push_back(entry);
        }
    };
    scan(folder, 0);
    return files;
}

// Lists one level only and takes preset packs alone, so legacy files in a factory folder are
// ignored.
std::vector<CHalvornFileInfo> CHalvornPresetDatabase::ScanFactoryPresetFolder(const std::string& folder) const
{
    CHalvornOS os;
    std::vector<CHalvornFileInfo> files;
    for (const CHalvornFileInfo& entry : os->ListFolderEntries(folder))
        if (!entry.IsFolder() && entry.GetExtension() == kPresetPackExtension)
            files.push_back(entry);
    return files;
}

// Loads each file into a temporary list, filters its presets, and hands the remaining ones to
// AddPreset. The user flag is set from the folder being read and overrides what the file says. A
// stop request is noticed between files, not within one.
void CHalvornPresetDatabase::ReadPresetFiles(const std::vector<CHalvornFileInfo>& files, PresetList& presets,
                                             bool user, const CHalvornModelWithEngine* model,
                                             const std::atomic<bool>* stop)
{
    CHalvornOS os;
    const std::string pluginCode = ThisPluginMetadata().id;
    for (const CHalvornFileInfo& file : files) {
        if (stop && stop->load())
            return;
        PresetList read;
        const bool legacy = file.GetExtension() == kLegacyPresetExtension;
        // A legacy file with nothing before its extension has no name to go by, so it is moved to
        // the Trash unread.
        if (legacy && file.GetBaseName().empty()) {
            os->MoveToTrash(file.GetPath(), nullptr, false);
            continue;
        }
        if (legacy || file.GetExtension() != kPresetPackExtension)
            if (LegacyPresetFileReader reader = g_pfnLegacyReader)
                reader(file.GetPath(), model, read);
        if (!legacy)
            LoadPresetPackFile(model, file.GetPath(), read);

        // Among factory files, the one named after the product holds the built-in presets; each
        // other name is treated as an additional pack, whose presets must pass the collection
        // checks below.
        const bool additionalPack = !user && file.GetBaseName() != m_xFolders.product;
        for (Preset& preset : read) {
            preset.metadata.user_preset = user;
            if (additionalPack) {
                const std::string& collection = preset.metadata.collection;
                if (collection.empty())
                    continue;
                // Presets marked to be added automatically skip the registry. The others are noted
                // as pack members before the added and hidden checks, so the member list also
                // covers presets that do not get into the database.
                if (!preset.add_automatically) {
                    CHalvornPresetPackRegistry& registry = CHalvornPresetPackRegistry::Get();
                    registry.RegisterPresetPack(collection);
                    {
                        std::lock_guard<std::mutex> lock(m_xMutex);
                        m_xPackMembers[collection].insert(preset.metadata.uuid);
                    }
                    if (!registry.IsPackAdded(collection) || registry.IsPackHidden(collection))
                        continue;
                }
            }
            if (preset.plugin_metadata.id != pluginCode)
                continue;
            // Recorded for each preset of this plug-in, even when AddPreset then turns it down as
            // a duplicate.
            RecordPresetModules(preset);
            AddPreset(std::move(preset), presets, model);
        }
    }
}

// Keeps UUIDs unique in the list. A second user preset is reported and dropped, while a factory
// preset replaces the earlier record and moves to the end of the list. The earlier record may
// itself come from a factory file; the same fields are then carried over.
void CHalvornPresetDatabase::AddPreset(Preset&& preset, PresetList& presets, const CHalvornModelWithEngine* model) const
{
    const std::string& uuid = preset.metadata.uuid;
    // An empty UUID is never looked up, so presets without one do not count as duplicates of each
    // other.
    auto earlier = uuid.empty() ? presets.end()
                                : std::find_if(presets.begin(), presets.end(),
                                               [&](const Preset& p) { return p.metadata.uuid == uuid; });
    if (earlier == presets.end()) {
        presets.emplace_back(preset, model);
        return;
    }
    if (preset.metadata.user_preset) {
        ShowDuplicateUserPreset();
        return;
    }
    // A user's edited copy of a factory preset lends the fields a user edits.
    const PresetMetadata& edited = earlier->metadata;
    // These three fields are carried over for each kind of preset; name, description, category,
    // colour and image only for the kinds tested below. The process state stays that of the newly
    // read preset.
    preset.metadata.rank = edited.rank;
    preset.metadata.pinned = edited.pinned;
    preset.metadata.tags = edited.tags;
    if (IsFactoryUserOrTestPreset(preset.metadata)) {
        preset.metadata.name = edited.name;
        preset.metadata.description = edited.description;
        preset.metadata.category = edited.category;
        preset.metadata.colour = edited.colour;
        preset.metadata.image_key = edited.image_key;
    }
    // Must follow the copying, because "edited" refers into the record erased here.
    presets.erase(earlier);
    presets.emplace_back(preset, model);
}

// Adds the raw pairs of plug-in id and page table name, "<standard>" included, to a set that grows
// from load to load. Presets that host nothing add nothing.
void CHalvornPresetDatabase::RecordPresetModules(const Preset& preset)
{
    if (!preset.process_state || !preset.process_state->details || !preset.process_state->details->host_details)
        return;
    std::lock_guard<std::mutex> lock(m_xMutex);
    for (const auto& sub : preset.process_state->details->host_details->sub_plugins)
        m_xUsedModules.emplace(sub.plugin_id, sub.pagetable);
}

// ---- Hosted modules --------------------------------------------------------------------------------

namespace {

// Page tables and search requirements are keyed by "Default", while presets may store "<standard>"
// for the same table; any other name passes unchanged.
std::string StandardAsDefault(const std::string& pagetable)
{
    return pagetable == "<standard>" ? std::string("Default") : pagetable;
}

}  // namespace

// Builds the map with no lock held and only swaps it in under the mutex. Without sub-plug-in
// hosting the map is empty, so no module shows a tag.
void CHalvornPresetDatabase::UpdatePagetables(const CHalvornModelWithEngine* /*model*/)
{
    std::map<ModuleKey, CHalvornPluginPagetable> pagetables;
    const HalvornProductInfo& product = GetHalvornProduct();
    if (product.presetSubPluginHosting) {
        // The same mapping the product's multi-module engine is given: the product's own when it
        // makes one, else one built with the product's map source over the installed map files.
        const std::unique_ptr<CHalvornHWMapping> mapping(product.makeMultiEngineMapping
                                                             ? product.makeMultiEngineMapping()
                                                             : new CHalvornHWMapping(ProductHWMappingSource()));
        if (mapping)
            for (const CHalvornPluginPagetable& pagetable : mapping->GetPagetables())
                pagetables[ModuleKey(pagetable.m_sPluginId, pagetable.m_sMapName)] = pagetable;  // the later wins
    }
    // Declared after the map, so it is released first and the old page tables are destroyed
    // outside the mutex.
    std::lock_guard<std::mutex> lock(m_xPagetablesMutex);
    m_xPagetables.swap(pagetables);
}

// Keeps the modules that are used by presets, named in the model's map and reported usable by it.
// Without a model the names are empty, so the usable set is too and presets that need a module
// drop out of searches.
void CHalvornPresetDatabase::UpdateUsableModules(const CHalvornModelWithEngine* model)
{
    const std::map<std::string, std::string> names =
        model ? model->GetModuleMapNames() : std::map<std::string, std::string>();
    std::set<ModuleKey> used = GetUsedModules();
    // Search asks for "Default" where a preset says "<standard>", so that form has to be in the
    // set as well: a pair ("X", "<standard>") also adds ("X", "Default").
    for (const ModuleKey& module : std::set<ModuleKey>(used))
        if (module.second == "<standard>")
            used.emplace(module.first, "Default");
    // The previous set stays as it is; a preset that needs no module passes the test in Search
    // against any set.
    if (used.empty())
        return;
    std::set<ModuleKey> usable;
    for (const auto& name : names)
        if (used.count(name) != 0 && model->IsModuleUsable(name.first, name.second))
            usable.insert(name);
    std::lock_guard<std::mutex> lock(m_xMutex);
    m_xUsableModules.swap(usable);
}

std::set<std::pair<std::string, std::string>> CHalvornPresetDatabase::GetUsedModules() const
{
    std::lock_guard<std::mutex> lock(m_xMutex);
    return m_xUsedModules;
}

std::set<std::pair<std::string, std::string>> CHalvornPresetDatabase::GetUsableModules() const
{
    std::lock_guard<std::mutex> lock(m_xMutex);
    return m_xUsableModules;
}

// Search calls this and GetModuleTagText while it holds the list mutex. They lock only the page
// table mutex, and must never take the list mutex, which would deadlock.
bool CHalvornPresetDatabase::IsModuleTagShown(const std::string& pluginId, const std::string& pagetable) const
{
    std::lock_guard<std::mutex> lock(m_xPagetablesMutex);
    const auto found = m_xPagetables.find(ModuleKey(pluginId, StandardAsDefault(pagetable)));
    return found != m_xPagetables.end() && found->second.IsModuleTagShown();
}

std::string CHalvornPresetDatabase::GetModuleTagText(const std::string& pluginId, const std::string& pagetable) const
{
    std::lock_guard<std::mutex> lock(m_xPagetablesMutex);
    const auto found = m_xPagetables.find(ModuleKey(pluginId, StandardAsDefault(pagetable)));
    return found != m_xPagetables.end() ? found->second.GetModuleTagText() : std::string();
}

// ---- Lookups --------------------------------------------------------------------------------------

Preset CHalvornPresetDatabase::GetPreset(const std::string& uuid, const CHalvornModelWithEngine* model) const
{
    // The copy is made under the mutex, since the record could be replaced as soon as it is
    // released. An unknown UUID gives a default-constructed preset.
    std::lock_guard<std::mutex> lock(m_xMutex);
    for (const Preset& preset : m_vPresets)
        if (preset.metadata.uuid == uuid)
            return Preset(preset, model);
    return Preset();
}

PresetMetadata CHalvornPresetDatabase::GetPresetMetadata(const std::string& uuid) const
{
    std::lock_guard<std::mutex> lock(m_xMutex);
    for (const Preset& preset : m_vPresets)
        if (preset.metadata.uuid == uuid)
            return preset.metadata;
    return PresetMetadata();
}

// Swaps a copy into the place of the first record with the same UUID, so the list order is kept.
// False means there is no such record, and nothing is added. Search results hold their own
// metadata and show the change only after the next search.
bool CHalvornPresetDatabase::ReplacePreset(const Preset& preset, const CHalvornModelWithEngine* model)
{
    // Built before locking to keep the locked part short. After the swap it holds the old record,
    // which is destroyed once the mutex is free again.
    Preset copy(preset, model);
    std::lock_guard<std::mutex> lock(m_xMutex);
    for (Preset& record : m_vPresets)
        if (record.metadata.uuid == preset.metadata.uuid) {
            std::swap(record, copy);
            return true;
        }
    return false;
}

size_t CHalvornPresetDatabase::GetPresetCount() const
{
    std::lock_guard<std::mutex> lock(m_xMutex);
    return m_vPresets.size();
}

std::vector<PresetMetadata> CHalvornPresetDatabase::GetAllMetadata() const
{
    std::lock_guard<std::mutex> lock(m_xMutex);
    std::vector<PresetMetadata> all;
    all.reserve(m_vPresets.size());
    for (const Preset& preset : m_vPresets)
        all.push_back(preset.metadata);
    return all;
}

// ---- Search ---------------------------------------------------------------------------------------

void CHalvornPresetDatabase::Search(std::vector<std::string>& terms, const std::vector<std::string>& tagFilters,
                                    std::vector<std::string>& pending)
{
    // Held for the whole search, so records and usable modules cannot change midway. The terms are
    // compared with upper-cased texts and are not converted here, so the caller has to pass them
    // in upper case.
    std::lock_guard<std::mutex> lock(m_xMutex);
    m_vSearchResults.clear();
    m_xResultModuleTags.clear();

    bool inTags = true, inName = true, inDescription = true, inCollection = true;
    // A field prefix on the first term limits all terms to that field. With "TAG:BASS" and "WARM",
    // the first becomes "BASS" in the caller's own list and both are looked for in tags only.
    if (!terms.empty()) {
        std::string& first = terms.front();
        struct Prefix {
            const char* text;
            size_t length;
            int field;  // 0 name, 1 description, 2 tags, 3 collection
        };
        // The lengths are counted by hand and must match the texts. The colon keeps "DESC:" from
        // matching "DESCRIPTION:".
        static const Prefix kPrefixes[] = {{"NAME:", 5, 0}, {"DESC:", 5, 1}, {"DESCRIPTION:", 12, 1},
                                           {"TAG:", 4, 2},  {"TAGS:", 5, 2}, {"COLLECTION:", 11, 3}};
        for (const Prefix& prefix : kPrefixes)
            if (StartsWith(first, prefix.text, prefix.length)) {
                // A bare prefix such as "NAME:" leaves an empty term, which is found in every
                // name.
                first.erase(0, prefix.length);
                inName = prefix.field == 0;
                inDescription = prefix.field == 1;
                inTags = prefix.field == 2;
                inCollection = prefix.field == 3;
                break;
            }
    }
    const bool moduleTagsOff = GetHalvornProduct().presetModuleTagsOff;
    std::vector<std::string> filters;
    filters.reserve(tagFilters.size());
    for (const std::string& filter : tagFilters)
        filters.push_back(ToUpperUTF8(filter));

    // Each record's texts are upper-cased once per search (never kept between searches).
    std::vector<std::string> tags;
    std::string name, description, collection;
    for (const Preset& preset : m_vPresets) {
        const PresetMetadata& metadata = preset.metadata;
        // Hosted modules by plug-in id (the first sub-plug-in of an id counts); a preset needs
        // each of them, "<standard>" read as "Default", and each may bring a module tag.
        std::map<std::string, std::string> modules;
        if (preset.process_state && preset.process_state->details && preset.process_state->details->host_details)
            for (const auto& sub : preset.process_state->details->host_details->sub_plugins)
                if (!sub.plugin_id.empty())
                    modules.emplace(sub.plugin_id, sub.pagetable);
        std::set<ModuleKey> required;
        std::set<std::string> moduleTags;
        for (const auto& module : modules) {
            required.emplace(module.first, StandardAsDefault(module.second));
            if (!moduleTagsOff && IsModuleTagShown(module.first, module.second))
                moduleTags.insert(GetModuleTagText(module.first, module.second));
        }

        // The buffers keep their capacity from record to record.
        const PresetKind kind = GetPresetKind(metadata);
        // Must equal the number of entries written below, as it marks the end of the valid ones.
        // Two own tags, a kind other than Test and one module tag give 2 + 1 + 1 = 4.
        const size_t tagCount = metadata.tags.size() + (kind != PresetKind::Test ? 1 : 0) + moduleTags.size();
        if (tags.size() < tagCount)
            tags.resize(tagCount);
        size_t t = 0;
        for (const std::string& tag : metadata.tags)
            ToUpperUTF8(tag, tags[t++]);
        if (kind != PresetKind::Test)
            ToUpperUTF8(GetPresetKindText(kind), tags[t++]);
        for (const std::string& tag : moduleTags)
            ToUpperUTF8(tag, tags[t++]);
        // The buffer does not shrink. After a record with five tags, one with two leaves three old
        // texts behind this end, and searching up to tags.end() would match them.
        const auto tagsEnd = tags.begin() + static_cast<std::ptrdiff_t>(tagCount);
        // A field that is not searched keeps an old text in its buffer, which is harmless because
        // the match below tests the same flag first.
        if (inName)
            ToUpperUTF8(metadata.name, name);
        if (inDescription)
            ToUpperUTF8(metadata.description, description);
        if (inCollection)
            ToUpperUTF8(metadata.collection, collection);

        bool match = true;
        // Every term has to be found, each in at least one of the chosen fields and as a part of
        // the text.
        for (const std::string& term : terms) {
            const auto contains = [&term](const std::string& text) { return text.find(term) != std::string::npos; };
            if (!((inTags && std::any_of(tags.begin(), tagsEnd, contains)) || (inName && contains(name)) ||
                  (inDescription && contains(description)) || (inCollection && contains(collection)))) {
                match = false;
                break;
            }
        }
        // Filters compare with whole tags, not parts, and apply even when a prefix limits the
        // terms to another field. That is why the tags are prepared for each record.
        for (size_t f = 0; match && f < filters.size(); ++f)
            match = std::find(tags.begin(), tagsEnd, filters[f]) != tagsEnd;
        // std::includes needs both ranges in the same order, which two sets of the same key type
        // provide.
        if (!match || !std::includes(m_xUsableModules.begin(), m_xUsableModules.end(), required.begin(), required.end()))
            continue;
        m_xResultModuleTags.insert(moduleTags.begin(), moduleTags.end());
        m_vSearchResults.push_back(metadata);
        // A UUID found by this search is taken off the caller's list, so what remains there are
        // the presets that did not appear.
        const auto waiting = std::find(pending.begin(), pending.end(), metadata.uuid);
        if (waiting != pending.end())
            pending.erase(waiting);
    }
}

std::pair<std::set<std::string>, std::vector<PresetMetadata>> CHalvornPresetDatabase::GetSearchResults() const
{
    std::lock_guard<std::mutex> lock(m_xMutex);
    return {m_xResultModuleTags, m_vSearchResults};
}

std::vector<PresetMetadata> CHalvornPresetDatabase::CopySearchResults() const
{
    std::lock_guard<std::mutex> lock(m_xMutex);
    return m_vSearchResults;
}

// ---- Clients --------------------------------------------------------------------------------------

void CHalvornPresetDatabase::RegisterClient(CHalvornPresetDatabaseClient* client)
{
    if (!client)
        return;
    // A full ring drops the registration: the client is then told only here.
    PostJob(client);
    // Read after the client is in the ring. With the reverse order, a load that finished between
    // the two steps could miss the client in both places. A client may be started here and again
    // by NotifyClients.
    if (m_bLoaded.load())
        client->StartReadyJob();
}

bool CHalvornPresetDatabase::PostJob(CHalvornPresetDatabaseClient* client)
{
    int32_t start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    if (m_xRegistrationIndex.GetWriteRegions(1, &start1, &size1, &start2, &size2) < 1)
        return false;
    // The slot is filled before the index advances, because advancing is what makes the entry
    // visible to the reader.
    m_vRegistrationSlots[size_t(start1)] = client;
    m_xRegistrationIndex.AdvanceWriteIndex(1);
    return true;
}

void CHalvornPresetDatabase::NotifyClients()
{
    // The list is taken under the clients mutex and each client is called with no lock held: a
    // ready job joins the client's job thread, which may be waiting for one of our mutexes or
    // unregister another client. The client being called is marked; an unregistration of that
    // client on another thread waits until its call is over, and a client unregistered before its
    // turn is passed over, so once UnregisterClient returns the client is never called again.
    std::vector<CHalvornPresetDatabaseClient*> clients;
    uint64_t unregistrations = 0;
    {
        std::lock_guard<std::mutex> lock(m_xClientsMutex);
        int32_t start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        while (m_xRegistrationIndex.GetReadRegions(1, &start1, &size1, &start2, &size2) == 1) {
            CHalvornPresetDatabaseClient* client = m_vRegistrationSlots[size_t(start1)];
            m_xRegistrationIndex.AdvanceReadIndex(1);
            // Each cancellation uses up one waiting registration of the same client and is then
            // removed, so a later registration of that client goes through.
            const auto cancelled = std::find(m_vCancelledClients.begin(), m_vCancelledClients.end(), client);
            if (cancelled != m_vCancelledClients.end())
                m_vCancelledClients.erase(cancelled);
            else
                m_vClients.push_back(client);
        }
        clients = m_vClients;
        // Remembers the count that belongs to this copy of the list. While it is unchanged nobody
        // has unregistered, and the lookup before each call can be skipped.
        unregistrations = m_uUnregistrations;
    }
    for (CHalvornPresetDatabaseClient* client : clients) {
        {
            std::lock_guard<std::mutex> lock(m_xClientsMutex);
            // If the ready job of client A unregisters client B, the count differs from the copy
            // and B is no longer in the list, so B is passed over.
            if (m_uUnregistrations != unregistrations &&
                std::find(m_vClients.begin(), m_vClients.end(), client) == m_vClients.end())
                continue;
            m_pCalledClient = client;
            m_xCallingThread = std::this_thread::get_id();
        }
        client->StartReadyJob();
        {
            std::lock_guard<std::mutex> lock(m_xClientsMutex);
            m_pCalledClient = nullptr;
        }
        // Wakes an UnregisterClient that waits for this call. The mark was cleared under the
        // mutex, so the waiting thread sees the new state when it tests its condition.
        m_xCallEnded.notify_all();
    }
}

// Must not be called with the list mutex held by a caller whose client call needs it, since it can
// block until a call under way has ended. Inside the client's own call it does not wait, as that
// would be waiting for itself.
void CHalvornPresetDatabase::UnregisterClient(CHalvornPresetDatabaseClient* client)
{
    std::unique_lock<std::mutex> lock(m_xClientsMutex);
    ++m_uUnregistrations;
    const auto registered = std::find(m_vClients.begin(), m_vClients.end(), client);
    if (registered != m_vClients.end())
        m_vClients.erase(registered);
    // A call of this client under way on another thread ends first (on the calling thread itself
    // the client unregisters from inside its own call).
    m_xCallEnded.wait(lock, [&] {
        return m_pCalledClient != client || m_xCallingThread == std::this_thread::get_id();
    });
    // A registration still waiting in the ring (in one or two spans) is cancelled.
    int32_t start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // Only looks at the waiting entries and does not advance the read index. An entry cannot be
    // taken out of the middle of the ring, so it is noted as cancelled and dropped when
    // NotifyClients reaches it.
    m_xRegistrationIndex.GetReadRegions(kRegistrationSlots, &start1, &size1, &start2, &size2);
    // Two spans occur when the waiting entries wrap round the end of the ring: (6, 2) and (0, 3)
    // cover slots 6, 7, 0, 1 and 2.
    for (const auto& span : {std::make_pair(start1, size1), std::make_pair(start2, size2)})
        for (int32_t i = span.first; i < span.first + span.second; ++i)
            if (m_vRegistrationSlots[size_t(i)] == client) {
                m_vCancelledClients.push_back(client);
                return;
            }
}

// Counts the cancellations whose ring entry NotifyClients has not reached yet.
size_t CHalvornPresetDatabase::GetCancelledRegistrationCount() const
{
    std::lock_guard<std::mutex> lock(m_xClientsMutex);
    return m_vCancelledClients.size();
}

// ---- Packs ----------------------------------------------------------------------------------------

void CHalvornPresetDatabase::DeleteGroupFiles(const std::string& collection)
{
    if (collection.empty())
        return;
    std::unordered_set<std::string> members;
    {
        std::lock_guard<std::mutex> lock(m_xMutex);
        const auto it = m_xPackMembers.find(collection);
        if (it == m_xPackMembers.end())
            return;
        // The members are taken out under the mutex and the files are moved after it is released,
        // so lookups do not wait for the disk. A second call finds nothing until a load records
        // the members again.
        members.swap(it->second);
        m_xPackMembers.erase(it);
    }
    // Trashes the packs named after the members in the user folder. The loaded list is not touched
    // here, so the records stay until it is next replaced.
    for (const std::string& uuid : members)
        TrashUserPresetFile(uuid);
}

std::unordered_set<std::string> CHalvornPresetDatabase::GetPackMembers(const std::string& collection) const
{
    std::lock_guard<std::mutex> lock(m_xMutex);
    const auto it = m_xPackMembers.find(collection);
    return it != m_xPackMembers.end() ? it->second : std::unordered_set<std::string>();
}

int32_t CHalvornPresetDatabase::BumpChangeCount()
{
    const int32_t current = m_iChangeCount.load();
    // The count runs up to 1000000 and starts again at 0: 999999 gives 1000000, and 1000000 gives
    // 0. A newer value can therefore be the smaller one, so compare for difference and not for
    // size.
    const int32_t next = current < kMaxChangeCount ? current + 1 : 0;
    m_iChangeCount.store(next);
    return next;
}

}  // namespace Halvorn
