// The preset manager's file dialogs end to end, with scripted dialog answers and every file in
// temporary folders: import (a good pack, a broken file, a path that does not exist), export of
// one preset and of a bundle, and preset pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../os/runtime/ManualMainThread.h"
#include "../presets/PresetInstance.h"
#include "../presets/PresetTestSupport.h"
#include "../state/StateModelFixture.h"
#include "CHalvornPresetDialogManager.h"
#include "CHalvornPresetPackRegistry.h"
#include "HalvornProduct.h"
#include "HalvornProductHooks.h"
#include "../state/StateTestProduct.h"
#include "Halvorn.Data.LegacyPreset.pb.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "platform/HalvornDialogs.h"
#include "runtime/CHalvornMainThread.h"
#include "runtime/CHalvornOSMacAsyncService.h"

using namespace presettest;
using Halvorn::CHalvornPresetDialogManager;
using Halvorn::Platform::FileDialogShown;

namespace {

using Instance = ManagedInstance<CHalvornPresetDialogManager>;

// Gives the current day in local time, not UTC, as year, month and day joined by dashes, because
// the expected bundle file name is built from it and compared as text. The ten characters and
// their closing zero fit the 32-byte buffer, and localtime_r fills the caller's own struct instead
// of a shared one.
std::string Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof(text), "%Y-%m-%d", &local);
    return text;
}

// Runs the manager with the main thread under manual control, so work queued for it waits until a
// test pumps. The dialog script, the shown dialogs, the alert texts, the pack registry and the
// image store live outside the fixture, which is why SetUp empties them before a test begins.
class PresetDialogs : public ManualMainThread {
protected:
    void SetUp() override
    {
        ManualMainThread::SetUp();
        CHalvornPresetPackRegistry::Get().ClearForTests();
        Halvorn::Platform::ClearFileDialogScript();
        // Taking the record also empties it. The result is dropped so that a later count covers
        // only the dialogs the test itself opened.
        Halvorn::Platform::TakeShownFileDialogs();
        Halvorn::CHalvornPresetImageStore::Get().ClearForTests();
        TakeAlertTexts();
    }
    void TearDown() override
    {
        // The manager and its model must go while the base fixture is still set up. Left to the
        // member destructors, this would happen only after ManualMainThread::TearDown had run.
        instance.reset();
        Halvorn::Platform::ClearFileDialogScript();
        ManualMainThread::TearDown();
    }
    // Returns once the database has loaded and no job thread is left, with one more pump for what
    // was queued by then. Packs that the first load should find have to be written before this
    // call. The new instance is built before the assignment drops the old one, so a test that
    // starts twice resets instance first, or two would share the database for a moment.
    Instance& Start()
    {
        instance = std::make_unique<Instance>(database);
        EXPECT_TRUE(PumpUntil([&] { return database.IsLoaded() && !instance->manager.HasJobThread(); }));
        Main().Pump();
        return *instance;
    }
    // Alternates between draining the main-thread queue and waiting for the job thread to end.
    // Either side can leave work for the other, so one round may not be enough; three rounds
    // follow such a chain that far.
    void Settle()
    {
        for (int k = 0; k < 3; ++k) {
            Main().Pump();
            PumpUntil([&] { return !instance->manager.HasJobThread(); });
        }
    }
    // Asks for a dialog through the model's preset action and answers it with path.
    std::vector<FileDialogShown> Answer(void (CHalvornPresetActions::*request)(), const std::string& path)
    {
        // The answer has to be scripted before the request is made, since the dialog takes it
        // while the request is being handled.
        Halvorn::Platform::ScriptFileDialogAnswer(path);
        (instance->model.*request)();
        // The script is cleared only after everything has settled. Clearing matters when no dialog
        // opens, as with an empty selection: the unused answer would otherwise be taken by the
        // next dialog. An empty returned list means that no dialog was shown.
        Settle();
        Halvorn::Platform::ClearFileDialogScript();
        return Halvorn::Platform::TakeShownFileDialogs();
    }
    // No separator is added between folder and UUID, so the folder string has to end with one.
    // Outside adds its own slash, and its files lie beside the preset folders, where only a dialog
    // answer leads to them.
    std::string UserFile(const std::string& uuid) const { return temp.folders.user + uuid + ".qrb"; }
    std::string Outside(const std::string& name) const { return temp.Root() + "/" + name; }
    std::vector<std::string> UserFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(temp.folders.user))
            names.push_back(entry.path().filename().string());
        // A directory iterator promises no order, so the names are sorted to let two listings be
        // compared as whole vectors.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Members are destroyed in reverse order: the instance before the database it uses, the
    // database before the temporary folders it was given, and the lock last. Moving a declaration
    // changes that order, and database needs temp to be constructed before it.
    Halvorn::OS::CHalvornMainLock lock;
    TempFolders temp;
    Halvorn::CHalvornPresetDatabase database {temp.folders};
    std::unique_ptr<Instance> instance;
};

}  // namespace

namespace {

// The state test product with Weft packs (the product hook) and, when asked, the Weft export
// switch, for one scope.
class WeftProduct
{
public:
    explicit WeftProduct(bool weftExport)
    {
        // The hook must be in the table before the table's address is handed out. Both the product
        // record and the installed hooks point at this member, so the object has to outlive every
        // use of them and must not be copied or moved.
        m_xHooks.pfnSupportsWeftPacks = [] { return true; };
        statetest::StateTestProductForChange().productHooks = &m_xHooks;
        statetest::StateTestProductForChange().weftExport = weftExport;
        Halvorn::Product::InstallProductHooks(&m_xHooks);
    }
    // Takes back both pointers before the table they refer to disappears, and switches the Weft
    // export off so that later tests see the plain product again.
    ~WeftProduct()
    {
        Halvorn::Product::InstallProductHooks(nullptr);
        statetest::StateTestProductForChange().productHooks = nullptr;
        statetest::StateTestProductForChange().weftExport = false;
    }

private:
    Halvorn::Product::ProductHookTable m_xHooks;
};

}  // namespace

TEST_F(PresetDialogs, TheRequestsAreMadeOnceWithTheirTitlesTypesAndStartFolders)
{
    const std::string home = std::getenv("HOME");
    for (bool weft : {false, true}) {
        SCOPED_TRACE(weft ? "with Weft packs" : "without Weft packs");
        // Declared inside the loop, the product lasts for one pass. It has to be in place before
        // Start, because the manager builds its requests according to what the product supports.
        std::unique_ptr<WeftProduct> product = weft ? std::make_unique<WeftProduct>(true) : nullptr;
        instance.reset();
        Instance& i = Start();
        struct Case {
            const CHalvornFileDialogRequest* request;
            const char* title;
            int32_t mode;
            std::vector<std::string> extensions;
            bool hidden;
            std::string fileName;
        };
        // The types are compared as a whole vector, so order and repeats count: qrb is expected
        // twice, and wft comes last and only with Weft packs.
        std::vector<std::string> importTypes = {"halvornpreset", "halvornbundle", "qrb", "qrb"};
        if (weft)
            importTypes.push_back("wft");
        // The request pointers belong to this manager, so the table is filled after Start and used
        // up before the instance is reset. Mode 0 appears with the requests that open a file, mode
        // 1 with those that save one.
        std::vector<Case> cases = {
            {i.manager.GetSelectImageDialog(), "Select Preset Image", 0, {"png"}, false, ""},
            {i.manager.GetExportPresetDialog(), "Export User Preset", 1, {"qrb"}, true, ""},
            {i.manager.GetExportBundleDialog(), "Export Preset Bundle", 1, {"qrb"}, true,
             Halvorn::ThisPluginMetadata().name + " Preset Bundle " + Today()},
            {i.manager.GetImportDialog(), "Import User Presets", 0, importTypes, false, ""},
        };
        if (weft)
            cases.push_back({i.manager.GetExportWeftDialog(), "Export Weft Pack", 1, {"wft"}, true, "Weft Pack Name"});
        else
            EXPECT_EQ(i.manager.GetExportWeftDialog(), nullptr);
        for (const Case& c : cases) {
            ASSERT_NE(c.request, nullptr) << c.title;
            EXPECT_EQ(c.request->GetTitle(), c.title);
            EXPECT_EQ(c.request->GetMode(), c.mode) << c.title;
            std::vector<std::string> extensions;
            for (const auto& type : c.request->GetFileTypes())
                extensions.push_back(type->GetExtension());
            EXPECT_EQ(extensions, c.extensions) << c.title;
            EXPECT_EQ(c.request->GetExtensionHidden(), c.hidden) << c.title;
            EXPECT_EQ(c.request->GetFileName(), c.fileName) << c.title;
            // No dialog has been answered yet, so the requests still start in the home folder.
            // Once a file is chosen the folder follows it, as the import and export tests check.
            EXPECT_EQ(c.request->GetFolder(), home) << c.title;
        }
        // A factory preset is a Weft preset in a product with Weft packs.
        Halvorn::PresetMetadata factory;
        factory.user_preset = false;
        EXPECT_STREQ(Halvorn::GetPresetKindText(Halvorn::GetPresetKind(factory)), weft ? "Weft" : "Factory Preset");
        // The instance has to end before the product does at the close of this pass, since its
        // hook table goes away with it.
        instance.reset();
    }
}

// An export into a ".wft" file of a product with Weft packs and the Weft export switch makes the
// presets a collection named after the file, moves the user's own copies to the Trash and reloads
// the presets; without the switch, or into a ".qrb" file, the presets go out as they are.
TEST_F(PresetDialogs, AWeftPackExportMakesACollectionAndTrashesTheUserCopies)
{
    struct Case {
        const char* name;
        bool weftExport;
        const char* file;
        const char* collection;
        bool userCopyKept;
    };
    // Weft packs are supported in all three cases; only the export switch and the file extension
    // vary. The first case has both and becomes a collection, and each of the others lacks one of
    // the two.
    const Case cases[] = {
        {"a Weft pack", true, "My Pack.wft", "My Pack", false},
        {"a preset file of the Weft product", true, "plain.qrb", "", true},
        {"a Weft pack without the export switch", false, "Other.wft", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, because the first one moves the file out of the user folder.
        WritePack(UserFile("a"), MakePreset("a", "Alpha", {0.1f}));
        WeftProduct product(c.weftExport);
        instance.reset();
        database.ResetFirstLoad();  // each instance loads the folders anew
        Instance& i = Start();
        ASSERT_TRUE(PumpUntil([&] { return !database.GetPresetMetadata("a").uuid.empty(); }));
        i.model.SetListO({"a"});
        const std::string target = Outside(c.file);
        std::vector<FileDialogShown> shown = Answer(&CHalvornPresetActions::SendPresetAction32, target);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, "Export Weft Pack");
        Halvorn::PresetList read;
        // The exported file is read back from disk, so the collection is checked as written and
        // not as the model holds it.
        ASSERT_EQ(Halvorn::LoadPresetPackFile(&i.model, target, read), Halvorn::PresetPackResult::Ok);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].metadata.collection, c.collection);
        EXPECT_EQ(std::filesystem::exists(UserFile("a")), c.userCopyKept);
        // The reload finds what the user folder now holds.
        EXPECT_TRUE(PumpUntil([&] { return database.GetPresetMetadata("a").uuid.empty() != c.userCopyKept; }));
        instance.reset();
    }
}

TEST_F(PresetDialogs, AnImportedPackBecomesUserPresetsAndABrokenOrMissingFileChangesNothing)
{
    Instance& i = Start();
    const std::string pack = Outside("incoming.qrb");
    WritePack(pack, MakePreset("imported", "Imported"));

    std::vector<FileDialogShown> shown = Answer(&CHalvornPresetActions::SendPresetAction12, pack);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Import User Presets");
    EXPECT_EQ(i.model.GetListK(), std::vector<std::string>{"imported"});  // the candidates
    EXPECT_TRUE(i.model.GetListL().empty());                             // none present yet
    // The request now starts in the folder of the chosen file: incoming.qrb lies directly in the
    // temporary root.
    EXPECT_EQ(i.manager.GetImportDialog()->GetFolder(), temp.Root());
    i.model.SendPresetAction19();  // import
    Settle();
    EXPECT_TRUE(PumpUntil([&] { return !database.GetPresetMetadata("imported").uuid.empty(); }));
    // The imported file is named after the preset's UUID, not after the pack: incoming.qrb turns
    // into imported.qrb in the user folder.
    EXPECT_EQ(ReadFile(UserFile("imported")).empty(), false);

    // A broken file, a truncated pack and a path that does not exist: no candidates, no files.
    const std::vector<std::string> before = UserFiles();
    const std::string broken = Outside("broken.qrb");
    WriteFile(broken, "not a preset pack at all");
    const std::string packBytes = PackOf(MakePreset("cut", "Cut"));
    const std::string truncated = Outside("truncated.qrb");
    // Half of a valid pack starts with the right bytes and then breaks off, which a check of the
    // beginning alone would not notice.
    WriteFile(truncated, packBytes.substr(0, packBytes.size() / 2));
    for (const std::string& path : {broken, truncated}) {
        // A candidate is planted first, so an empty list afterwards shows that the unreadable file
        // replaced the old candidates. Without it, a list that nobody touched would pass too.
        i.model.SendPresetAction17({"stale"}, {});
        Answer(&CHalvornPresetActions::SendPresetAction12, path);
        EXPECT_TRUE(i.model.GetListK().empty()) << path;
        i.model.SendPresetAction19();
        Settle();
        EXPECT_EQ(UserFiles(), before) << path;
    }
    TakeAlertTexts();

    const std::string folderBefore = i.manager.GetImportDialog()->GetFolder();
    i.model.SendPresetAction17({"kept"}, {});
    // Unlike an unreadable file, a missing one leaves the earlier candidates in place, and the
    // start folder does not move to the folder named in the path.
    Answer(&CHalvornPresetActions::SendPresetAction12, Outside("missing/nothing.qrb"));
    EXPECT_EQ(i.manager.GetImportDialog()->GetFolder(), folderBefore);
    EXPECT_EQ(i.model.GetListK(), std::vector<std::string>{"kept"});
    // A cancelled dialog (empty answer) likewise.
    Answer(&CHalvornPresetActions::SendPresetAction12, "");
    EXPECT_EQ(i.model.GetListK(), std::vector<std::string>{"kept"});
    EXPECT_EQ(UserFiles(), before);
}

TEST_F(PresetDialogs, ExportWritesTheSelectedPresetsInOrderWithTheCreatorSetting)
{
    // Both packs lie in the user folder before Start, so the first load brings them into the
    // database, where the export looks up the selected UUIDs.
    WritePack(UserFile("a"), MakePreset("a", "Alpha", {0.1f}));
    WritePack(UserFile("b"), MakePreset("b", "Beta", {0.9f}));
    Instance& i = Start();
    ASSERT_TRUE(PumpUntil([&] { return !database.GetPresetMetadata("b").uuid.empty(); }));
    // The exported presets carry the creator setting as the store answers it (empty by default).
    const std::string creator =
        i.model.Store().FindPresetCollectionSetting("PRESET_COLLECTION_PRESET_CREATOR_NAME").GetString();

    // Nothing selected, or only UUIDs the database does not hold: no dialog.
    EXPECT_TRUE(Answer(&CHalvornPresetActions::SendPresetAction13, Outside("none.qrb")).empty());
    i.model.SetListO({"unknown"});
    EXPECT_TRUE(Answer(&CHalvornPresetActions::SendPresetAction13, Outside("none.qrb")).empty());

    // One preset: the one-preset request, named after the preset.
    i.model.SetListO({"b"});
    const std::string one = Outside("one.qrb");
    std::vector<FileDialogShown> shown = Answer(&CHalvornPresetActions::SendPresetAction13, one);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Export User Preset");
    EXPECT_EQ(shown[0].fileName, "Beta");
    Halvorn::PresetList read;
    ASSERT_EQ(Halvorn::LoadPresetPackFile(&i.model, one, read), Halvorn::PresetPackResult::Ok);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].metadata.creator, creator);

    // Two (and one unknown): the bundle request; one pack in selection order.
    i.model.SetListO({"b", "unknown", "a"});
    const std::string bundle = Outside("bundle.qrb");
    shown = Answer(&CHalvornPresetActions::SendPresetAction13, bundle);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Export Preset Bundle");
    EXPECT_EQ(shown[0].fileName, Halvorn::ThisPluginMetadata().name + " Preset Bundle " + Today());
    // The list is used a second time, so it is emptied to make the count cover the bundle alone.
    read.clear();
    ASSERT_EQ(Halvorn::LoadPresetPackFile(&i.model, bundle, read), Halvorn::PresetPackResult::Ok);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].metadata.uuid, "b");
    EXPECT_EQ(read[1].metadata.uuid, "a");
    EXPECT_EQ(i.manager.GetLastPresetPath(), bundle);
    EXPECT_EQ(i.manager.GetExportPresetDialog()->GetFolder(), temp.Root());
    EXPECT_EQ(i.manager.GetExportBundleDialog()->GetFolder(), temp.Root());

    // A cancelled export writes nothing.
    const std::string cancelled = Outside("cancelled.qrb");
    Answer(&CHalvornPresetActions::SendPresetAction13, "");
    EXPECT_TRUE(ReadFile(cancelled).empty());
}

TEST_F(PresetDialogs, APictureIsTakenOnlyWhenItIsAPng)
{
    Instance& i = Start();
    const std::string png = Outside("picture.png");
    // Eight signature bytes and the six of "pixels" make the 14 bytes expected from the image
    // store further down.
    WriteFile(png, std::string("\x89PNG\r\n\x1a\n", 8) + "pixels");
    struct Case {
        const char* name;
        std::string bytes;
    };
    // In a PNG signature the letters stand at offsets 1 to 3. The first sample has them one place
    // too early, the second ends before the G, and the last has no bytes to look at.
    const Case refused[] = {{"PNG at byte 0", "PNGxxxxx"}, {"three bytes", "\x89PN"}, {"empty", ""}};
    for (const Case& c : refused) {
        // The element's distance from the start of the array gives its index, so the names run
        // from refused-0 to refused-2. This works only because c is a reference into the array; a
        // copy would have an unrelated address.
        const std::string path = Outside(std::string("refused-") + std::to_string(&c - refused));
        WriteFile(path, c.bytes);
        i.model.SendPresetAction11("unchanged");
        Answer(&CHalvornPresetActions::SendPresetAction10, path);
        EXPECT_EQ(i.model.GetTextJ(), "unchanged") << c.name;
        // A refused picture still moves the start folder to where it was chosen.
        EXPECT_EQ(i.manager.GetSelectImageDialog()->GetFolder(), temp.Root()) << c.name;
    }

    halvorn::test::NotificationRecorder recorder;
    i.model.AddObserver(&recorder);
    Answer(&CHalvornPresetActions::SendPresetAction10, png);
    const std::string key = i.model.GetTextJ();
    EXPECT_EQ(key.size(), 32u);
    Answer(&CHalvornPresetActions::SendPresetAction10, png);
    // Choosing the same picture again gives the same key, so the text in the model does not
    // change.
    EXPECT_EQ(i.model.GetTextJ(), key);
    EXPECT_EQ(i.model.GetPresetActionCode(), 11);
    EXPECT_EQ(Halvorn::CHalvornPresetImageStore::Get().GetPresetImage(key).size(), 14u);
    // The recorder is a local, while the model lives on until TearDown, so it has to be taken off
    // before the test returns.
    i.model.RemoveObserver(&recorder);
    // Two requests, two answers.
    EXPECT_EQ(recorder.Count(CHalvornPresetActions::kPresetActionFlag), 4);
}

// The import step answers with the candidates inside the path's own notification, where the
// observers cannot hear it; the manager announces the preset action once more, so they do, and
// the file is read once.
TEST_F(PresetDialogs, AChosenImportFileIsReadOnceAndItsCandidatesAreAnnouncedAgain)
{
    Instance& i = Start();
    const std::string pack = Outside("incoming.qrb");
    WritePack(pack, MakePreset("imported", "Imported"));
    // Notes the model's action code at the moment of each notification, because the flag is the
    // same for every preset action and could not tell them apart. A notification that combines
    // this flag with others is not recorded, as the comparison is exact.
    struct KindRecorder : CHalvornObserver {
        CHalvornModel* model = nullptr;
        std::vector<int32_t> kinds;
        bool OnNotify(int32_t flags) override
        {
            if (flags == CHalvornPresetActions::kPresetActionFlag)
                kinds.push_back(model->GetPresetActionCode());
            return true;
        }
    } recorder;
    // Set before the recorder is registered, since OnNotify uses the pointer without checking it.
    recorder.model = &i.model;
    i.model.AddObserver(&recorder);
    Answer(&CHalvornPresetActions::SendPresetAction12, pack);
    i.model.RemoveObserver(&recorder);
    // The dialog request, the path (already answered by the candidates), then the candidates.
    EXPECT_EQ(recorder.kinds, (std::vector<int32_t>{12, 17, 17}));
    EXPECT_EQ(i.model.GetListK(), std::vector<std::string>{"imported"});
}

namespace {

// An instance inside a hosting plug-in of the maker that counts the preset lists it sends up.
struct HostedServicedModel : ServicedModel {
    // Reads the message again from its bytes, so it need not know the concrete type it was given.
    // The payload is looked at only if that parse succeeds, and Is compares the type name without
    // unpacking the list.
    int32_t SendToHost(const google::protobuf::Message& message) override
    {
        Halvorn::Interface::Hub::Message envelope;
        if (envelope.ParseFromString(message.SerializeAsString()) &&
            envelope.payload().Is<Halvorn::Data::LegacyPreset::PluginPresetList>())
            ++lists;
        return 0;
    }
    int lists = 0;
};

using HostedInstance = ManagedInstance<CHalvornPresetDialogManager, HostedServicedModel>;

}  // namespace

TEST_F(PresetDialogs, MetadataEditsSendTheListToAHostingPluginAfterTheLastRecordAndAgainAtTheEnd)
{
    WritePack(UserFile("mine"), MakePreset("mine", "Mine"));
    // The fixture's instance has another model type, so Start cannot be used and its wait is
    // repeated here. As a local, this instance ends before TearDown.
    HostedInstance hosted(database);
    ASSERT_TRUE(PumpUntil([&] { return database.IsLoaded() && !hosted.manager.HasJobThread(); }));
    Main().Pump();
    ASSERT_FALSE(database.GetPresetMetadata("mine").uuid.empty());
    hosted.model.GetFormatSettingsRecord()->iFormatCode = 5;

    Halvorn::PresetMetadata edit = database.GetPresetMetadata("mine");
    edit.tags = {"edited"};
    // Start-up may already have sent lists, so the count begins anew before each edit.
    hosted.model.lists = 0;
    hosted.model.SendPresetAction21({edit});
    // Nothing is pumped between the edit and this check, so both sends have to happen inside the
    // call itself.
    EXPECT_EQ(hosted.model.lists, 2) << "after the last record, and by the dispatch";

    hosted.model.lists = 0;
    // This action takes edits as maps from a field name to a list of texts, so even the rank is
    // passed as text; the UUID entry selects the preset.
    hosted.model.SendPresetAction22({{{"UUID", {"mine"}}, {"PresetName", {"Again"}}, {"Rank", {"0.5"}}}});
    EXPECT_EQ(hosted.model.lists, 2) << "after the last map, and by the dispatch";
    EXPECT_EQ(database.GetPresetMetadata("mine").name, "Again");
}
