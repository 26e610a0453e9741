/*
 * Turns the model's preset action codes into database and file operations, and brings the outcome
 * of background work back to the main thread. OnNotify picks a handler by action code. Saving,
 * deleting and importing end in Reload, which starts a load job, while metadata edits replace the
 * database entry directly and then write the file. A job finishes by posting a result code, and
 * HandleJobResult joins the thread before it publishes search results, starts a search or notifies
 * the database's clients. The subscription must exist before the first job, because its id is the
 * address on each result.
 */
#include "CHalvornPresetJobManager.h"

#include <cstdio>
#include <cstring>

#include "CHalvornEffect.h"
#include "CHalvornModelWithEngine.h"
#include "CHalvornOS.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "HalvornHostPresetList.h"
#include "HalvornPresetPack.h"
#include "HalvornProgramFile.h"
#include "HalvornStateCapture.h"

namespace Halvorn {

namespace {

constexpr int32_t kPresetActionFlag = CHalvornPresetActions::kPresetActionFlag;
constexpr const char* kLegacyPresetExtension = "halvornpreset";
constexpr const char* kLegacyBundleExtension = "halvornbundle";
constexpr const char* kMetadataOnlyType = "Meta Data Only";

// Shared by the managers of the whole process and read in StartJob just before a thread is
// created. A job that is already running is not affected.
std::atomic<bool> g_bThreadStartRefused {false};

// A missing key and a key with no values both give null, so callers need one test only. The
// pointer leads into the map and is valid only while that map lives and the entry is unchanged.
const std::string* FirstText(const PresetTextMap& map, const char* key)
{
    const auto it = map.find(key);
    return it != map.end() && !it->second.empty() ? &it->second.front() : nullptr;
}

}  // namespace

CHalvornPresetJobManager::CHalvornPresetJobManager(CHalvornModelWithEngine& model, CHalvornPresetDatabase& database)
    : m_rModel(model), m_rDatabase(database)
{
    // Comes before the first load is started: PostJobResult stamps the subscription's id on its
    // envelope from the job thread, and without a subscription that id would be -1.
    m_pSubscription = m_rModel.Subscribe([this](HubMessage* message, CHalvornModel*) { return HandleJobResult(message); });

    // Only the first manager of the process starts the first load; one that cannot start it
    // leaves it to the next manager rather than leaving every instance without presets.
    if (m_rDatabase.ClaimFirstLoad()) {
        StartJobThread();
        // StartJobThread returns nothing, so a thread that is not joinable is the sign that the
        // start failed. A job that has already finished still counts as joinable until it is
        // joined.
        if (!m_xJobThread.joinable())
            m_rDatabase.ResetFirstLoad();
    }
    m_rDatabase.RegisterClient(this);
    CHalvornOS os;
    os->CreateFolder(m_rDatabase.GetFolders().user);
    // The count as it stands now is taken as seen, so the first search input does not trigger a
    // load for changes made before this manager existed.
    m_iSeenChangeCount = m_rDatabase.GetChangeCount();
}

CHalvornPresetJobManager::~CHalvornPresetJobManager()
{
    // Goes first because the jobs capture this and use the database, the model and the
    // subscription id. Destroying a std::thread that is still joinable would also terminate the
    // process.
    StopJobThread();
    m_rDatabase.UnregisterClient(this);
    // Results still queued for the manager are no longer delivered.
    if (m_pSubscription)
        m_pSubscription->Detach();
}

void CHalvornPresetJobManager::SetThreadStartRefusedForTests(bool refused)
{
    g_bThreadStartRefused.store(refused);
}

int32_t CHalvornPresetJobManager::GetSubscriptionId() const
{
    return m_pSubscription ? m_pSubscription->GetId() : -1;
}

// ---- Observer and controller faces ------------------------------------------------------------------

void CHalvornPresetJobManager::OnAttached(CHalvornObservable*)
{
    m_bObserving = true;
    // The page tables of the hosted modules the presets may name.
    m_rDatabase.UpdatePagetables(&m_rModel);
}

void CHalvornPresetJobManager::OnAttached(CHalvornControllable*)
{
    m_bControlling = true;
    // A result that arrived while no controller face was attached was dropped: search afresh.
    if (m_bResultPending.load())
        StartReadyJob();
}

void CHalvornPresetJobManager::OnDetached()
{
    // Both faces share this callback; the base pointers tell which one is still attached. The
    // manager is being closed: a load need not run to its end.
    StopJobThread();
    m_bObserving = GetObservable() != nullptr;
    m_bControlling = GetControllable() != nullptr;
}

// ---- Database queries -------------------------------------------------------------------------------

PresetMetadata CHalvornPresetJobManager::GetPresetMetadata(const std::string& uuid) const
{
    return m_rDatabase.GetPresetMetadata(uuid);
}

// Hands the state over to the caller. The UUID is compared because GetPreset returns a Preset by
// value even when nothing fits; null therefore means either no such preset or a preset without a
// state. The explicit move is needed since a unique_ptr member cannot be copied into the return
// value.
std::unique_ptr<ProcessState> CHalvornPresetJobManager::FindPresetProcessState(const std::string& uuid) const
{
    Preset preset = m_rDatabase.GetPreset(uuid, &m_rModel);
    if (preset.metadata.uuid != uuid)
        return nullptr;
    return std::move(preset.process_state);
}

void CHalvornPresetJobManager::DeleteGroupFiles(const std::string& pack)
{
    m_rDatabase.DeleteGroupFiles(pack);
}

// ---- Jobs -------------------------------------------------------------------------------------------

void CHalvornPresetJobManager::JoinJobThread()
{
    if (m_xJobThread.joinable())
        m_xJobThread.join();
}

// The flag is cleared again only after the join. Clearing it earlier could let the running load
// miss the request, and leaving it set would stop the next load of this manager, which may still
// follow when just one face was detached.
void CHalvornPresetJobManager::StopJobThread()
{
    m_bStopJob.store(true);
    JoinJobThread();
    m_bStopJob.store(false);
}

// Joining first is what keeps the jobs to one at a time, and it is required: assigning to a
// std::thread that is still joinable terminates the process. The caller is blocked until the
// previous job has run to its end, since nothing here asks that job to stop.
template <class TJob>
bool CHalvornPresetJobManager::StartJob(TJob job)
{
    JoinJobThread();
    if (g_bThreadStartRefused.load())
        return false;
    try {
        m_xJobThread = std::thread(std::move(job));
    } catch (const std::exception&) {
        return false;  // no thread: the job does not run and no result arrives
    }
    return true;
}

void CHalvornPresetJobManager::StartJobThread()
{
    StartJob([this] {
        // A stopped load (the instance is closing) has nothing to report.
        if (m_rDatabase.Load(&m_rModel, &m_bStopJob))
            PostJobResult(kLoadFinished, std::string());
    });
}

// Takes the current terms, filters and pending UUIDs as they are, so input that came in while the
// database was loading is used by the search that follows. Only the first term is put in upper
// case; the others are passed on as entered.
void CHalvornPresetJobManager::StartSearchJob()
{
    // The inputs are copied here, on the main thread, so the job never reads what the main
    // thread may change meanwhile.
    std::vector<std::string> terms = m_vSearchTerms;
    if (!terms.empty())
        terms.front() = ToUpperUTF8(terms.front());
    // The lambda is mutable because its own copy of the pending list is moved out at the end. The
    // remainder is stored before the result is posted, so that once HandleJobResult has joined the
    // thread it can read the member without a lock.
    StartJob([this, terms = std::move(terms), filters = m_vTagFilters, pending = m_vPendingPresetUUIDs]() mutable {
        m_rDatabase.Search(terms, filters, pending);
        m_vSearchRemainder = std::move(pending);
        PostJobResult(kSearchFinished, std::string());
    });
}

// The job does no work of its own. Posting from a thread sends the request through the hub, so the
// search is started from HandleJobResult on the main thread rather than inside the caller.
void CHalvornPresetJobManager::StartReadyJob()
{
    StartJob([this] { PostJobResult(kDatabaseReady, std::string()); });
}

// Lays out the code as four bytes, lowest first, followed by the text. Code 5 gives the bytes 05
// 00 00 00. The size is the same for every result, and HandleJobResult relies on it to recognise
// one.
std::string CHalvornPresetJobManager::MakeJobResultPayload(int32_t code, const std::string& text)
{
    std::string payload(kResultPayloadSize, '\0');
    const uint32_t bits = static_cast<uint32_t>(code);
    for (int i = 0; i < 4; ++i)
        payload[size_t(i)] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    // 512 of the 516 bytes are left for the text. snprintf keeps one for the terminating zero, so
    // a text longer than 511 bytes is cut, and a shorter one is followed by the zeros the payload
    // was filled with.
    std::snprintf(&payload[4], kResultPayloadSize - 4, "%s", text.c_str());
    return payload;
}

// Runs on the job thread and must be the last thing a job does, because the receiver joins that
// thread as soon as it handles the message.
void CHalvornPresetJobManager::PostJobResult(int32_t code, const std::string& text)
{
    auto envelope = std::make_unique<Halvorn::Interface::Hub::Message>();
    envelope->set_function_id(GetSubscriptionId());
    envelope->set_payload_bin(MakeJobResultPayload(code, text));
    HubMessage message(std::unique_ptr<google::protobuf::Message>(std::move(envelope)));
    m_rModel.PostMessage(&message, true);
}

bool CHalvornPresetJobManager::HandleJobResult(HubMessage* message)
{
    const auto* envelope = dynamic_cast<const Halvorn::Interface::Hub::Message*>(GetOwnedMessage(message));
    // All three tests are needed: other messages pass through the same hub, the id separates this
    // manager's results from those of other subscribers, and the exact size guarantees that the
    // four code bytes can be read below.
    if (!envelope || envelope->function_id() != GetSubscriptionId() ||
        envelope->payload_bin().size() != kResultPayloadSize)
        return false;
    if (!m_bControlling) {
        m_bResultPending.exchange(true);
        return false;
    }
    // A job posts its result as its last step: this waits only for the thread's exit.
    JoinJobThread();

    const std::string& payload = envelope->payload_bin();
    uint32_t bits = 0;
    // Reverses MakeJobResultPayload: the bytes 03 00 00 00 give 3, a finished search. The cast to
    // unsigned char keeps a byte of 0x80 or more from being sign-extended and setting the higher
    // bits.
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<uint32_t>(static_cast<unsigned char>(payload[size_t(i)])) << (8 * i);
    switch (static_cast<int32_t>(bits)) {
    case kSearchFinished: {
        auto results = m_rDatabase.GetSearchResults();
        // The marks are set on this copy of the results at the moment of sending, so they follow
        // the default preset of now and not that of the time the search ran.
        MarkCurrentEntries(results.second);
        m_rModel.SetStringSet(results.first);
        m_rModel.SendPresetAction6(results.second);
        // Safe to read here because the join above has ended the thread that wrote it. The clear
        // afterwards gives the moved-from vector a definite empty state.
        m_vPendingPresetUUIDs = std::move(m_vSearchRemainder);
        m_vSearchRemainder.clear();
        m_rModel.SendPresetAction28(m_vPendingPresetUUIDs, false);
        m_vPendingPresetUUIDs.clear();
        break;
    }
    case kDatabaseReady:
        // A database that is not loaded gets no search.
        if (m_rDatabase.IsLoaded())
            StartSearchJob();
        break;
    case kLoadFinished:
        m_rDatabase.NotifyClients();
        break;
    default:
        // Dialog completions (import, export, picture) belong to the dialog code.
        break;
    }
    SendPresetListToHost(m_rModel);
    return true;
}

// ---- Shared steps -----------------------------------------------------------------------------------

void CHalvornPresetJobManager::MarkCurrentEntries(std::vector<PresetMetadata>& entries) const
{
    // Each entry's flag is written, not just the matching one, so a mark left from an earlier
    // default preset is removed.
    const std::string& marked = CHalvornModelWithEngine::GetDefaultPresetText();
    for (PresetMetadata& entry : entries)
        entry.match = entry.uuid == marked;
}

// Does nothing when the UUID yields no path or no such file exists, so callers may use it before
// every write without checking.
void CHalvornPresetJobManager::TrashLegacyUserPresetFile(const std::string& uuid) const
{
    const std::string path = m_rDatabase.UserPresetPath(uuid, kLegacyPresetExtension);
    CHalvornOS os;
    if (!path.empty() && os->PathExists(path))
        os->MoveToTrash(path, nullptr, false);
}

// The count returned by the bump is remembered as seen, so this manager's own change does not make
// its next search input load the database a second time.
void CHalvornPresetJobManager::BumpPresetChangeCounter()
{
    m_iSeenChangeCount = m_rDatabase.BumpChangeCount();
}

// True once per observed change, however many steps the count has moved: with 4 seen and a count
// of 6 it returns true and remembers 6, and the next call returns false.
bool CHalvornPresetJobManager::CheckPresetChangeCounter()
{
    const int32_t count = m_rDatabase.GetChangeCount();
    if (count == m_iSeenChangeCount)
        return false;
    m_iSeenChangeCount = count;
    return true;
}

// The bump lets other managers notice the change at their next search input, while this one loads
// at once. The call returns when the load has been started, so the database may still hold the old
// entries.
void CHalvornPresetJobManager::Reload()
{
    BumpPresetChangeCounter();
    StartJobThread();
}

// Sends the last search results again with fresh marks, without running a search or waiting for a
// job.
void CHalvornPresetJobManager::RefreshList()
{
    std::vector<PresetMetadata> results = m_rDatabase.CopySearchResults();
    MarkCurrentEntries(results);
    m_rModel.SendPresetAction6(results);
}

// The file is a preset pack holding a single preset. An empty path is how an unusable UUID shows
// up here, and nothing is written then.
bool CHalvornPresetJobManager::WriteUserPreset(const Preset& preset, const std::string& uuid)
{
    const std::string path = m_rDatabase.UserPresetPath(uuid, kPresetPackExtension);
    if (path.empty())
        return false;
    PresetList list;
    list.emplace_back(preset, &m_rModel);
    return SavePresetPackFile(list, path);
}

// Captures the state of the model as it is at the call. The metadata is left at its defaults for
// the caller to fill in.
Preset CHalvornPresetJobManager::NewUserPreset() const
{
    Preset preset;
    preset.plugin_metadata = ThisPluginMetadata();
    preset.process_state = std::make_unique<ProcessState>(CaptureProcessState(m_rModel));
    return preset;
}

// Takes the preset by value because it owns its state, so callers have to move it in. The reload
// runs after a failed write too, which brings the list back in line with the files on disk.
void CHalvornPresetJobManager::SaveUserPreset(Preset preset, const std::string& uuid)
{
    preset.metadata.user_preset = true;
    TrashLegacyUserPresetFile(uuid);
    if (WriteUserPreset(preset, uuid)) {
        if (m_bControlling)
            m_rModel.SetPresetModified(false);
    } else {
        // The previous file, if any, is as it was; the state stays marked as changed.
        ShowStateMessage("The preset could not be saved.");
    }
    Reload();
}

// ---- Preset actions ---------------------------------------------------------------------------------

bool CHalvornPresetJobManager::OnNotify(int32_t flags)
{
    // The flags are compared as a whole, so a notification that combines the preset flag with
    // others is passed over. The return value is true on every path.
    if (flags != kPresetActionFlag || !m_bObserving)
        return true;
    // Between the two detach steps of teardown there is nothing to write to.
    if (!m_bControlling)
        return true;
    switch (m_rModel.GetPresetActionCode()) {
    case 1:
        m_vSearchTerms = m_rModel.GetListA();
        OnSearchInput();
        break;
    case 26:
        m_vTagFilters = m_rModel.GetListB();
        OnSearchInput();
        break;
    case 2: SaveFromMetadata(); break;
    case 3: SaveFromTextMap(); break;
    case 4: DeletePresets(); break;
    case 5: LoadCurrentPreset(); break;
    case 16: ReadImportFile(); break;
    case 18: ImportWithNewUUIDs(); break;
    case 19: ImportPending(); break;
    case 21: EditMetadata(); break;
    case 22: EditTextMaps(); break;
    case 28: m_vPendingPresetUUIDs.clear(); break;
    case CHalvornPresetActions::kDefaultPresetCode: ApplyDefaultPreset(); break;
    default: break;  // answers, other observers' kinds and the dialogs
    }
    SendPresetListToHost(m_rModel);
    return true;
}

// If the database is not loaded and the count has not moved, nothing starts. The input is already
// stored in the members, where the next search job picks it up.
void CHalvornPresetJobManager::OnSearchInput()
{
    if (CheckPresetChangeCounter())
        StartJobThread();  // another instance changed preset files: the search follows the load
    else if (m_rDatabase.IsLoaded())
        StartSearchJob();
}

// The new preset supplies the plug-in data and the captured state; its metadata is replaced as a
// whole by the model's.
void CHalvornPresetJobManager::SaveFromMetadata()
{
    const PresetMetadata metadata = m_rModel.GetPresetMetadata();
    Preset preset = NewUserPreset();
    preset.metadata = metadata;
    SaveUserPreset(std::move(preset), metadata.uuid);
}

// The uuid pointer leads into texts, so the local copy of the map has to live until the save. Keys
// absent from the map leave their fields at the defaults set here.
void CHalvornPresetJobManager::SaveFromTextMap()
{
    const PresetTextMap texts = m_rModel.GetMetadataMap();
    const std::string* uuid = FirstText(texts, "UUID");
    Preset preset = NewUserPreset();
    preset.metadata = PresetMetadata();
    AssignPresetMetadataFromTextMap(&preset.metadata, texts);
    SaveUserPreset(std::move(preset), uuid ? *uuid : std::string());
}

void CHalvornPresetJobManager::DeletePresets()
{
    const std::vector<std::string> uuids = m_rModel.TakeListH();
    // A copy rather than a reference, because SetDefaultPresetUUID below may change the text while
    // the loop still compares against it.
    const std::string marked = CHalvornModelWithEngine::GetDefaultPresetText();
    CHalvornOS os;
    bool deleted = false;
    for (const std::string& uuid : uuids) {
        if (!IsSafePresetFileName(uuid))
            continue;
        const std::string path = m_rDatabase.UserPresetPath(uuid, kPresetPackExtension);
        os->MoveToTrash(os->PathExists(path) ? path : m_rDatabase.UserPresetPath(uuid, kLegacyPresetExtension),
                        nullptr, false);
        deleted = true;
        // The database still holds the entry here, since the reload comes after the loop. For a
        // preset that is not a user preset the file holds only edits, so the preset outlives it
        // and may stay the default.
        if (uuid == marked && m_rDatabase.GetPresetMetadata(uuid).user_preset)
            m_rModel.SetDefaultPresetUUID(std::string());
    }
    if (deleted)
        Reload();
}

void CHalvornPresetJobManager::LoadCurrentPreset()
{
    // The preset is a copy from the database. One without a state leaves the model untouched,
    // including its current preset UUID and its modified flag.
    const Preset preset = m_rDatabase.GetPreset(m_rModel.GetCurrentPresetUUID(), &m_rModel);
    if (!preset.process_state)
        return;
    // Locked parameters keep their values while the preset is applied.
    m_rModel.SetLocksSuspended(false);
    m_rModel.SetCurrentPresetUUIDQuietly(preset.metadata.uuid);
    ApplyProcessState(*preset.process_state, m_rModel);
    m_rModel.SetLocksSuspended(true);
    m_rModel.SetPresetModified(false);
}

// Only reads and reports; nothing is written until action 18 or 19. The earlier imports are
// dropped first, so a file that cannot be read is answered with empty lists. Legacy files are read
// into a separate list, which discards what a failed reader had collected. For a file with presets
// A and B where the database holds B, the model receives A and B as pending and B as present.
void CHalvornPresetJobManager::ReadImportFile()
{
    const std::string path = m_rModel.GetTextF();
    m_vPendingImports.clear();
    const std::string extension = CHalvornFileInfo(path, CHalvornFileInfo::kKindFile).GetExtension();
    if (extension == kLegacyPresetExtension || extension == kLegacyBundleExtension) {
        PresetList read;
        if (LegacyPresetFileReader reader = GetLegacyPresetFileReader())
            if (reader(path, &m_rModel, read))
                m_vPendingImports = std::move(read);
    } else {
        LoadPresetPackFile(&m_rModel, path, m_vPendingImports);
    }
    m_vPendingPresetUUIDs.clear();
    std::vector<std::string> present;
    for (const Preset& preset : m_vPendingImports) {
        const std::string& uuid = preset.metadata.uuid;
        if (!m_rDatabase.GetPresetMetadata(uuid).uuid.empty())
            present.push_back(uuid);
        m_vPendingPresetUUIDs.push_back(uuid);
    }
    m_rModel.SendPresetAction17(m_vPendingPresetUUIDs, present);
}

// Only presets whose UUID is already in the database get a new one, so existing presets are not
// overwritten. With A and B pending and B present, A keeps its UUID and B is renamed.
void CHalvornPresetJobManager::ImportWithNewUUIDs()
{
    CHalvornOS os;
    std::vector<std::string> uuids;
    for (Preset& preset : m_vPendingImports) {
        if (!m_rDatabase.GetPresetMetadata(preset.metadata.uuid).uuid.empty())
            preset.metadata.uuid = os->CreateUUIDString();
        uuids.push_back(preset.metadata.uuid);
    }
    m_rModel.SendPresetAction17(uuids, {});
    ImportPending();
}

// Presets keep their UUIDs, so one that matches an existing user preset replaces its file. A
// failed write is reported and the loop goes on with the rest; one reload then covers the whole
// batch.
void CHalvornPresetJobManager::ImportPending()
{
    // An imported UUID that is no plain file name (it came from outside) is replaced, so the
    // preset is kept under a name of our own.
    CHalvornOS os;
    for (Preset& preset : m_vPendingImports) {
        if (!IsSafePresetFileName(preset.metadata.uuid))
            preset.metadata.uuid = os->CreateUUIDString();
        TrashLegacyUserPresetFile(preset.metadata.uuid);
        if (!WriteUserPreset(preset, preset.metadata.uuid))
            ShowStateMessage("The preset could not be saved.");
    }
    Reload();
    m_rModel.SendPresetAction20();
}

// Rank, pinned and tags can be changed on any preset the database holds, the descriptive fields
// only where IsFactoryUserOrTestPreset allows it. An empty image key means no new picture, so the
// old one stays.
void CHalvornPresetJobManager::EditMetadata()
{
    for (const PresetMetadata& edit : m_rModel.GetListM()) {
        Preset preset = m_rDatabase.GetPreset(edit.uuid, &m_rModel);
        if (preset.metadata.uuid.empty())
            continue;
        PresetMetadata& metadata = preset.metadata;
        if (IsFactoryUserOrTestPreset(metadata)) {
            metadata.name = edit.name;
            metadata.description = edit.description;
            metadata.category = edit.category;
            metadata.colour = edit.colour;
            metadata.collection = edit.collection;
            if (!edit.image_key.empty())
                metadata.image_key = edit.image_key;
        }
        metadata.rank = edit.rank;
        metadata.pinned = edit.pinned;
        metadata.tags = edit.tags;
        // Must come before the state is dropped below: the database keeps the complete preset, and
        // only the file goes without a state.
        m_rDatabase.ReplacePreset(preset, &m_rModel);
        // A factory preset's edit is kept as a file of metadata only.
        if (!metadata.user_preset)
            preset.process_state.reset();
        TrashLegacyUserPresetFile(edit.uuid);
        RefreshList();
        WriteUserPreset(preset, edit.uuid);
    }
    // A hosting plug-in sees the edited list now (and again when the dispatch ends).
    SendPresetListToHost(m_rModel);
}

// The text-map form of EditMetadata. Only permitted keys are copied into edits, so a map with Rank
// and PresetName for a preset outside the factory, user and test kinds changes its rank alone.
void CHalvornPresetJobManager::EditTextMaps()
{
    for (const PresetTextMap& texts : m_rModel.GetListN()) {
        const std::string* uuidText = FirstText(texts, "UUID");
        // A map without a UUID names no preset and no file.
        if (!uuidText)
            continue;
        const std::string uuid = *uuidText;
        Preset preset = m_rDatabase.GetPreset(uuid, &m_rModel);
        PresetMetadata& metadata = preset.metadata;
        // A UUID the database does not hold (while it loads, for one) would be written as a record
        // without a state over whatever preset the file holds, and the next load would drop it:
        // the file stays as it is.
        if (metadata.uuid.empty()) {
            ShowStateMessage("The preset could not be saved.");
            continue;
        }
        PresetTextMap edits;
        for (const char* key : {"Rank", "Tags"})
            if (texts.count(key))
                edits[key] = texts.at(key);
        if (IsFactoryUserOrTestPreset(metadata))
            for (const char* key : {"PresetName", "Description", "Category", "Color", "Collection", "ImageKey"})
                if (texts.count(key))
                    edits[key] = texts.at(key);
        // The edits carry no UUID, so the assignment has none to set; restoring the old value
        // keeps the preset's identity whatever the assignment does to that field.
        const std::string keptUuid = metadata.uuid;
        AssignPresetMetadataFromTextMap(&metadata, edits);
        metadata.uuid = keptUuid;
        if (!metadata.uuid.empty())
            m_rDatabase.ReplacePreset(preset, &m_rModel);
        const std::string* type = FirstText(texts, "Type");
        if (!metadata.user_preset && type && *type == kMetadataOnlyType)
            preset.process_state.reset();
        TrashLegacyUserPresetFile(uuid);
        RefreshList();
        WriteUserPreset(preset, uuid);
    }
    SendPresetListToHost(m_rModel);
}

// The list is sent again even when no default is set, so that a mark from the previous default
// disappears from the view.
void CHalvornPresetJobManager::ApplyDefaultPreset()
{
    const std::string marked = CHalvornModelWithEngine::GetDefaultPresetText();
    if (!marked.empty())
        ApplyPresetAsDefaults(m_rDatabase.GetPreset(marked, &m_rModel), m_rModel);
    RefreshList();
}

// ---- Product hooks ----------------------------------------------------------------------------------

namespace {

// A model without an engine gets no manager. The caller owns the result and gives it back through
// DestroyProductPresetManager, which keeps new and delete in the same module.
CHalvornPresetManager* CreateProductPresetManager(CHalvornModel& model)
{
    auto* withEngine = dynamic_cast<CHalvornModelWithEngine*>(&model);
    if (!withEngine)
        return nullptr;
    return new CHalvornPresetJobManager(*withEngine, CHalvornPresetDatabase::ProcessDatabase());
}

void DestroyProductPresetManager(CHalvornPresetManager* manager)
{
    delete manager;
}

bool LoadProductProgramFile(CHalvornModelWithEngine& model, const std::string& uuid)
{
    return LoadProgramFile(model, uuid, CHalvornPresetDatabase::ProcessDatabase().GetFolders());
}

std::string ProductProgramPresetUuid(int32_t program)
{
    return GetDefaultProgramUuid(program, CHalvornPresetDatabase::ProcessDatabase().GetFolders());
}

}  // namespace

// Needed before instances are created or legacy files imported, since both go through the
// functions installed here.
void RegisterProductPresetHooks()
{
    CHalvornEffect::SetPresetManagerHooks(&CreateProductPresetManager, &DestroyProductPresetManager);
    SetLegacyPresetFileReader(&ReadLegacyPresetsAsPresets);
    HalvornPresetProgramHooks hooks;
    hooks.loadProgramFile = &LoadProductProgramFile;
    hooks.programPresetUuid = &ProductProgramPresetUuid;
    CHalvornModelWithEngine::SetPresetProgramHooks(hooks);
}

}  // namespace Halvorn
