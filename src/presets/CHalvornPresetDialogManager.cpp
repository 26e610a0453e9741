/*
 * Turns the model's preset actions into file dialogs, and the paths those dialogs return into
 * imports, exported packs and preset pictures. OnNotify picks a Show method; the dialog's static
 * completion hands its path to PostDialogResult, which queues a code and the path on the model's
 * hub and has the main thread pump it. HandleDialogResult then unpacks the message and runs the
 * matching step. The request objects are built once in the constructor and reused, so folders and
 * names set on them last until replaced. The hooks at the end let the effect create and destroy
 * this manager.
 */
#include "CHalvornPresetDialogManager.h"

#include <ctime>
#include <utility>

#include "CHalvornEffect.h"
#include "CHalvornFileInfo.h"
#include "CHalvornModelWithEngine.h"
#include "CHalvornOS.h"
#include "CHalvornSettingDefinition.h"
#include "CHalvornSettingsStore.h"
#include "HalvornProduct.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "HalvornPresetPack.h"
#include "HalvornProductHooks.h"
#include "HalvornProgramFile.h"
#include "HalvornStateCapture.h"
#include "runtime/CHalvornMainThread.h"

namespace Halvorn {

namespace {

// These four values must agree with what the model's GetPresetActionCode answers, since OnNotify
// compares nothing else to choose a dialog.
constexpr int32_t kShowImageDialogCode = 10;
constexpr int32_t kShowImportDialogCode = 12;
constexpr int32_t kShowExportDialogCode = 13;
constexpr int32_t kShowWeftExportDialogCode = 32;
// Shares one number range with kImportFileChosen and kImageChosen: HandleDialogResult tells the
// results apart by this value alone.
constexpr int32_t kExportPathChosen = 2;
constexpr const char* kCreatorSetting = "PRESET_COLLECTION_PRESET_CREATOR_NAME";

using FileType = CHalvornOSFileDialogFileType;

// The owner goes to the completion as a plain pointer, so a request must not outlive the manager
// that made it; the manager holds its requests in unique_ptrs for that reason.
std::unique_ptr<CHalvornFileDialogRequest> MakeRequest(CHalvornFileDialogRequest::Completion completion, void* owner,
                                                       int32_t mode, const std::string& title,
                                                       CHalvornFileDialogRequest::FileTypeList types, bool hidden,
                                                       const std::string& folder, const std::string& fileName)
{
    auto request = std::make_unique<CHalvornFileDialogRequest>(std::move(completion), owner, mode);
    request->SetTitle(title);
    request->SetFileTypes(types);
    request->SetExtensionHidden(hidden);
    request->SetFolder(folder);
    request->SetFileName(fileName);
    return request;
}

std::string LocalDate()
{
    // localtime_r fills a local struct, so no static buffer is shared with other threads of the
    // host. The text is ten characters for a four-digit year, well inside the 32 bytes.
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof(text), "%Y-%m-%d", &local);
    return text;
}

std::string FolderOf(const std::string& path)
{
    return CHalvornFileInfo(path, CHalvornFileInfo::kKindFile).GetFolder();
}

}  // namespace

CHalvornPresetDialogManager::CHalvornPresetDialogManager(CHalvornModelWithEngine& model,
                                                         CHalvornPresetDatabase& database)
    : CHalvornPresetJobManager(model, database), m_rDialogModel(model)
{
    CHalvornOS os;
    const std::string home = os->GetHomeFolder();
    const std::string product = ThisPluginMetadata().name;
    m_pSelectImageDialog =
        MakeRequest(&OnPresetImageChosen, this, CHalvornFileDialogRequest::kModeOpen, "Select Preset Image",
                    {std::make_shared<FileType>("png", "PNG image file")}, false, home, std::string());
    m_pExportPresetDialog =
        MakeRequest(&OnExportPathChosen, this, CHalvornFileDialogRequest::kModeSave, "Export User Preset",
                    {std::make_shared<FileType>("qrb", "Halvorn Preset file")}, true, home, std::string());
    // The suggested name is built once, here, and carries the date on which the manager was made;
    // ShowExportDialog sets a new name only on the one-preset request.
    m_pExportBundleDialog = MakeRequest(&OnExportPathChosen, this, CHalvornFileDialogRequest::kModeSave,
                                        "Export Preset Bundle",
                                        {std::make_shared<FileType>("qrb", "Halvorn Preset bundle")}, true, home,
                                        product + " Preset Bundle " + LocalDate());
    // Without Weft support m_pExportWeftDialog stays null, which ShowWeftExportDialog tests, and
    // the import dialog does not offer the "wft" type.
    const bool weft = Product::SupportsWeftPacks();
    if (weft)
        m_pExportWeftDialog =
            MakeRequest(&OnExportPathChosen, this, CHalvornFileDialogRequest::kModeSave, "Export Weft Pack",
                        {std::make_shared<FileType>("wft", "Halvorn Weft Pack")}, true, home, "Weft Pack Name");
    // "qrb" is listed twice because bundles and single presets share that extension and differ
    // only in the description shown.
    CHalvornFileDialogRequest::FileTypeList importTypes = {
        std::make_shared<FileType>("halvornpreset", "Halvorn Preset file"),
        std::make_shared<FileType>("halvornbundle", "Halvorn Preset bundle"),
        std::make_shared<FileType>("qrb", "Halvorn Preset bundle"),
        std::make_shared<FileType>("qrb", "Halvorn Preset file"),
    };
    if (weft)
        importTypes.push_back(std::make_shared<FileType>("wft", "Halvorn Weft Pack"));
    m_pImportDialog = MakeRequest(&OnImportFileChosen, this, CHalvornFileDialogRequest::kModeOpen,
                                  "Import User Presets", importTypes, false, home, std::string());

    // After the job manager's own filter, which joins the finished job first.
    m_pDialogSubscription =
        model.Subscribe([this](HubMessage* message, CHalvornModel*) { return HandleDialogResult(message); });
}

CHalvornPresetDialogManager::~CHalvornPresetDialogManager()
{
    // The token goes first, so a pump job still waiting finds it expired and leaves the hub alone.
    // The subscription follows, so that no result reaches HandleDialogResult once the requests it
    // uses are being destroyed.
    m_pAlive.reset();
    m_pDialogSubscription.reset();
    m_pExportWeftDialog.reset();
    m_pExportBundleDialog.reset();
    m_pExportPresetDialog.reset();
    m_pImportDialog.reset();
    m_pSelectImageDialog.reset();
}

bool CHalvornPresetDialogManager::OnNotify(int32_t flags)
{
    // The job manager sees every notification before the flags are tested. The test is for
    // equality, not for a bit, so a preset action combined with other flags opens no dialog.
    CHalvornPresetJobManager::OnNotify(flags);
    if (flags != CHalvornPresetActions::kPresetActionFlag)
        return true;
    // The flag says only that some preset action happened; which one is read back from the model.
    // Codes without a dialog end in the default case.
    switch (m_rDialogModel.GetPresetActionCode()) {
    case kShowImageDialogCode: ShowSelectImageDialog(); break;
    case kShowImportDialogCode: ShowImportDialog(); break;
    case kShowExportDialogCode: ShowExportDialog(); break;
    case kShowWeftExportDialogCode: ShowWeftExportDialog(); break;
    default: break;
    }
    return true;
}

// ---- Showing --------------------------------------------------------------------------------------

void CHalvornPresetDialogManager::ShowRequest(CHalvornFileDialogRequest* request)
{
    if (request == nullptr)
        return;
    // The dialogs of this system answer on the calling thread (no dialog thread is asked for).
    request->Show();
}

void CHalvornPresetDialogManager::ShowSelectImageDialog() { ShowRequest(m_pSelectImageDialog.get()); }

void CHalvornPresetDialogManager::ShowImportDialog() { ShowRequest(m_pImportDialog.get()); }

std::vector<Preset> CHalvornPresetDialogManager::CollectSelectedPresets() const
{
    std::vector<Preset> presets;
    // The model keeps the selected preset UUIDs in its quietly set list.
    for (const std::string& uuid : m_rDialogModel.GetListO()) {
        // Each lookup takes the database's mutex for itself and answers a copy, so callers may
        // change the presets freely. An unknown UUID yields an empty record, which the next test
        // drops: three selected UUIDs with one no longer in the database give two presets.
        Preset preset = GetDatabase().GetPreset(uuid, &m_rDialogModel);
        if (!preset.metadata.uuid.empty())
            presets.push_back(std::move(preset));
    }
    return presets;
}

void CHalvornPresetDialogManager::ShowExportDialog()
{
    if (!m_pExportPresetDialog)
        return;
    const std::vector<Preset> presets = CollectSelectedPresets();
    if (presets.empty())
        return;
    // The presets are only counted and named here. ExportPathChosen collects them again when the
    // path arrives, so it exports the selection of that moment.
    CHalvornFileDialogRequest* request = m_pExportBundleDialog.get();
    if (presets.size() == 1) {
        request = m_pExportPresetDialog.get();
        request->SetFileName(presets.front().metadata.name);
    }
    ShowRequest(request);
}

void CHalvornPresetDialogManager::ShowWeftExportDialog()
{
    if (!m_pExportWeftDialog || CollectSelectedPresets().empty())
        return;
    ShowRequest(m_pExportWeftDialog.get());
}

// ---- Completions ----------------------------------------------------------------------------------

void CHalvornPresetDialogManager::OnPresetImageChosen(const std::string& path, void* owner)
{
    if (owner)
        static_cast<CHalvornPresetDialogManager*>(owner)->PostDialogResult(kImageChosen, path);
}

void CHalvornPresetDialogManager::OnExportPathChosen(const std::string& path, void* owner)
{
    // One-preset, bundle and Weft requests all end here, and the result does not say which was
    // shown; ExportPathChosen goes by the path's extension. The cast is valid because the
    // constructor passes this very class as the owner.
    if (owner)
        static_cast<CHalvornPresetDialogManager*>(owner)->PostDialogResult(kExportPathChosen, path);
}

void CHalvornPresetDialogManager::OnImportFileChosen(const std::string& path, void* owner)
{
    if (owner)
        static_cast<CHalvornPresetDialogManager*>(owner)->PostDialogResult(kImportFileChosen, path);
}

void CHalvornPresetDialogManager::PostDialogResult(int32_t code, const std::string& path)
{
    // A dialog may answer while the model is still telling its observers about the request, and
    // a notification raised inside another is dropped: the result is queued and the main thread
    // pumps the hub afterwards.
    auto envelope = std::make_unique<Halvorn::Interface::Hub::Message>();
    // The manager's own subscription id is the address by which HandleDialogResult recognises the
    // message among others on the hub.
    envelope->set_function_id(GetSubscriptionId());
    envelope->set_payload_bin(MakeJobResultPayload(code, path));
    HubMessage message(std::unique_ptr<google::protobuf::Message>(std::move(envelope)));
    if (!m_rDialogModel.GetHub().PostMessage(&message, false))  // a full queue counts the loss
        return;
    // A job of the main thread, never run on the spot; it does nothing once the manager is gone.
    CHalvornModelHubBase* hub = &m_rDialogModel.GetHub();
    // The job holds a weak pointer because a shared one would keep the token alive past the
    // destructor and defeat the test. The plain hub pointer is used only after that test.
    Halvorn::OS::CHalvornMainThread::Get().Post([hub, alive = std::weak_ptr<int>(m_pAlive)] {
        if (alive.lock())
            hub->PumpMessages();
    });
}

// ---- Results --------------------------------------------------------------------------------------

bool CHalvornPresetDialogManager::HandleDialogResult(HubMessage* message)
{
    // The cast gives null for another message type, and the size must match exactly before any
    // byte is read. Whatever fails a test is answered with false.
    const auto* envelope = dynamic_cast<const Halvorn::Interface::Hub::Message*>(GetOwnedMessage(message));
    if (!envelope || envelope->function_id() != GetSubscriptionId() ||
        envelope->payload_bin().size() != kResultPayloadSize)
        return false;
    const std::string& payload = envelope->payload_bin();
    // The code is stored lowest byte first: 02 00 00 00 gives 2, an export path. Without the
    // unsigned char cast, a byte of 0x80 or more could be sign-extended and set all the higher
    // bits.
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<uint32_t>(static_cast<unsigned char>(payload[size_t(i)])) << (8 * i);
    // The text ends at its terminator, inside the fixed payload.
    const std::string text(payload.c_str() + 4);
    switch (static_cast<int32_t>(bits)) {
    case kImportFileChosen: ImportFileChosen(text); return true;
    case kExportPathChosen: ExportPathChosen(text); return true;
    case kImageChosen: PresetImageChosen(text); return true;
    default: return false;
    }
}

void CHalvornPresetDialogManager::ImportFileChosen(const std::string& path)
{
    CHalvornOS os;
    if (path.empty() || !os->PathExists(path))
        return;
    // Set before the import is tried, so the next import dialog starts in this folder even when
    // the file is refused.
    m_pImportDialog->SetFolder(FolderOf(path));
    // The model's import step reads the file (and refuses a broken one without changing anything)
    // and answers with the candidates; that answer's notification, raised inside this one, is
    // announced once more here, so the file is read once and the candidates are seen.
    m_rDialogModel.SendPresetAction16(path);
    if (GetObservable() != nullptr)
        m_rDialogModel.Notify(CHalvornPresetActions::kPresetActionFlag);
}

void CHalvornPresetDialogManager::ExportPathChosen(const std::string& path)
{
    if (path.empty())
        return;
    m_sLastPresetPath = path;
    const std::string folder = FolderOf(path);
    m_pExportPresetDialog->SetFolder(folder);
    m_pExportBundleDialog->SetFolder(folder);

    // A Weft pack export (a product with Weft packs and the Weft export switch, into a ".wft"
    // file) makes the presets a collection named after the file; the user's own copy of each goes
    // to the Trash, so the pack is what the reload then finds.
    const CHalvornFileInfo target(path, CHalvornFileInfo::kKindFile);
    const bool weftPack = Product::SupportsWeftPacks() && GetHalvornProduct().weftExport &&
                          target.GetExtension() == "wft";
    bool userFileRemoved = false;
    PresetList list;
    // The loop works on copies from the database, so the new collection and creator go into the
    // exported file and not into the records.
    for (Preset& preset : CollectSelectedPresets()) {
        if (weftPack) {
            // A target named "Dusk.wft" puts the presets into the collection "Dusk"; with any
            // other extension they keep the collection they had.
            preset.metadata.collection = target.GetBaseName();
            if (GetDatabase().TrashUserPresetFile(preset.metadata.uuid))
                userFileRemoved = true;
        }
        // Applies to every kind of export, not just Weft packs. Without a settings store the
        // preset keeps its own creator.
        if (CHalvornSettingsStore* store = m_rDialogModel.GetSettingsStore())
            preset.metadata.creator = store->FindPresetCollectionSetting(kCreatorSetting).GetString();
        // Must follow the changes above, since the list entry is built from the preset as it
        // stands now.
        list.emplace_back(preset, &m_rDialogModel);
    }
    // The selection may have become empty since the dialog was shown; no file is written then.
    if (list.empty())
        return;
    SavePresetPackFile(list, path);
    // Comes after the pack is written, so that the reload can find it. An export that moved no
    // user file to the Trash starts no job here.
    if (userFileRemoved)
        StartJobThread();
}

void CHalvornPresetDialogManager::PresetImageChosen(const std::string& path)
{
    CHalvornOS os;
    if (path.empty() || !os->PathExists(path))
        return;
    m_pSelectImageDialog->SetFolder(FolderOf(path));
    std::string bytes;
    // Cleared before reading, so a file that cannot be read leaves no earlier picture behind in
    // GetImageData.
    m_vImageData.clear();
    // A file larger than any picture the store takes is not read.
    if (!ReadWholeFile(path, kMaxPresetImageSize, &bytes))
        return;
    // The conversion to uint8_t keeps the bit pattern, so 0x89 stays 0x89 even where char is
    // signed.
    m_vImageData.assign(bytes.begin(), bytes.end());
    // Every PNG file starts with 0x89 "PNG".
    if (m_vImageData.size() >= 4 && m_vImageData[1] == 'P' && m_vImageData[2] == 'N' && m_vImageData[3] == 'G')
        m_rDialogModel.SendPresetAction11(CHalvornPresetImageStore::Get().AddPresetImage(m_vImageData));
}

// ---- Product hooks --------------------------------------------------------------------------------

namespace {

CHalvornPresetManager* CreateDialogPresetManager(CHalvornModel& model)
{
    // The hook receives the base model type; a model without an engine gets no manager, and the
    // caller must accept null. A manager that is made belongs to the caller until it is given to
    // DestroyDialogPresetManager.
    auto* withEngine = dynamic_cast<CHalvornModelWithEngine*>(&model);
    if (!withEngine)
        return nullptr;
    return new CHalvornPresetDialogManager(*withEngine, CHalvornPresetDatabase::ProcessDatabase());
}

void DestroyDialogPresetManager(CHalvornPresetManager* manager)
{
    // The virtual destructor makes this run the dialog manager's own teardown through the base
    // pointer; null is allowed.
    delete manager;
}

}  // namespace

void CHalvornPresetDialogManager::RegisterProductHooks()
{
    RegisterProductPresetHooks();
    // The two functions are set as a pair, because what one makes with new the other must delete.
    CHalvornEffect::SetPresetManagerHooks(&CreateDialogPresetManager, &DestroyDialogPresetManager);
}

}  // namespace Halvorn
