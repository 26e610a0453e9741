// The preset manager on a model and a database in temporary folders: the first load and search,
// save, load, delete to the Trash, the import decisions, metadata edits, the default preset, job
// results, and the threaded scenarios (several instances reloading at once; a stale load).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "../os/runtime/ManualMainThread.h"
#include "../state/StateModelFixture.h"
#include "CHalvornPresetJobManager.h"
#include "CHalvornPresetPackRegistry.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "PresetTestSupport.h"
#include "PresetInstance.h"
#include "platform/HalvornFileOps.h"
#include "runtime/CHalvornMainThread.h"

using namespace presettest;
using Halvorn::CHalvornPresetJobManager;

namespace {

bool Exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

std::vector<std::string> ListNames(const CHalvornModel& model)
{
    std::vector<std::string> names;
    for (const auto& m : model.GetListC())
        names.push_back(m.name);
    return names;
}

using Instance = ManagedInstance<CHalvornPresetJobManager>;

class PresetManagerTest : public ManualMainThread {
protected:
    void SetUp() override
    {
        ManualMainThread::SetUp();
        CHalvornPresetPackRegistry::Get().ClearForTests();
        TakeAlertTexts();
    }
    void TearDown() override
    {
        instance.reset();
        CHalvornPresetJobManager::SetThreadStartRefusedForTests(false);
        ManualMainThread::TearDown();
    }

    Instance& Start()
    {
        instance = std::make_unique<Instance>(database);
        EXPECT_TRUE(PumpUntil([&] { return database.IsLoaded() && !instance->manager.HasJobThread(); }));
        Main().Pump();
        return *instance;
    }
    // Waits for the reload and search that follow a change of preset files.
    void Settle(Instance& i)
    {
        EXPECT_TRUE(PumpUntil([&] { return !i.manager.HasJobThread(); }));
        for (int k = 0; k < 3; ++k) {
            Main().Pump();
            PumpUntil([&] { return !i.manager.HasJobThread(); });
        }
    }
    std::string UserFile(const std::string& uuid) const { return temp.folders.user + uuid + ".qrb"; }
    std::string TrashFile(const std::string& name) const
    {
        return Halvorn::Platform::TrashFolder() + "/files/" + name;
    }

    Halvorn::OS::CHalvornMainLock lock;
    TempFolders temp;
    Halvorn::CHalvornPresetDatabase database {temp.folders};
    std::unique_ptr<Instance> instance;
};

Halvorn::PresetMetadata Metadata(const std::string& uuid, const std::string& name)
{
    Halvorn::PresetMetadata metadata;
    metadata.uuid = uuid;
    metadata.name = name;
    metadata.user_preset = false;
    return metadata;
}

}  // namespace

TEST_F(PresetManagerTest, FirstLoadFillsTheModelsList)
{
    WritePack(UserFile("a"), MakePreset("a", "Alpha"));
    WritePack(UserFile("b"), MakePreset("b", "Beta"));
    Instance& i = Start();
    EXPECT_TRUE(PumpUntil([&] { return i.model.GetListC().size() == 2; }));
    EXPECT_EQ(i.model.GetPresetActionCode(), 6);

    // A search by name through the model's action.
    i.model.SendPresetAction1({"name:bet"});
    EXPECT_TRUE(PumpUntil([&] { return ListNames(i.model) == std::vector<std::string>{"Beta"}; }));
    i.model.SendPresetAction26({"user preset"});
    Settle(i);
    EXPECT_EQ(ListNames(i.model), std::vector<std::string>{"Beta"});
}

TEST_F(PresetManagerTest, SaveLoadAndDeleteToTheTrash)
{
    Instance& i = Start();
    i.model.SetParameterValue(0, 1, 0.2f);
    i.model.SetParameterValue(1, 1, 0.7f);
    // A record marked as factory still saves a user preset.
    i.model.SetLoadedPreset(Metadata("saved-1", "Mine"));
    ASSERT_TRUE(Exists(UserFile("saved-1")));
    Settle(i);
    EXPECT_EQ(ListNames(i.model), std::vector<std::string>{"Mine"});
    EXPECT_TRUE(database.GetPresetMetadata("saved-1").user_preset);

    // Loading brings the values back and marks the preset unchanged.
    i.model.SetParameterValue(0, 1, 0.9f);
    i.model.SetParameterValue(1, 1, 0.1f);
    i.model.SetCurrentPresetUUID("saved-1");
    EXPECT_FLOAT_EQ(i.model.GetParameterValue(0, 1), 0.2f);
    EXPECT_FLOAT_EQ(i.model.GetParameterValue(1, 1), 0.7f);
    EXPECT_EQ(i.model.GetCurrentPresetUUID(), "saved-1");
    EXPECT_FALSE(i.model.GetPresetModified());
    // The model compares its state with the preset through the manager.
    i.model.SetParameterValue(0, 1, 0.4f);
    i.model.ComparePresetState();
    EXPECT_TRUE(i.model.GetPresetModified());

    // Deleting moves the file to the freedesktop Trash and reloads.
    i.model.SendPresetAction4({"saved-1", "", "../escape"});
    EXPECT_FALSE(Exists(UserFile("saved-1")));
    EXPECT_TRUE(Exists(TrashFile("saved-1.qrb")));
    Settle(i);
    EXPECT_TRUE(i.model.GetListC().empty());
}

// A save from a metadata record and one from a text map each write one user preset under the
// UUID, move an older-format file of that UUID to the Trash, mark the preset unchanged and reload.
TEST_F(PresetManagerTest, SavesReplaceAnOlderFormatFileOfTheSameUuid)
{
    struct Case {
        const char* what;
        const char* uuid;
        std::function<void(CHalvornModel&)> save;
        const char* name;
    };
    const Case cases[] = {
        {"a metadata record", "from-record",
         [](CHalvornModel& m) { m.SetLoadedPreset(Metadata("from-record", "Record")); }, "Record"},
        {"a text map", "from-map",
         [](CHalvornModel& m) {
             m.SetPresetUUIDFromMetadata({{"UUID", {"from-map", "second"}}, {"PresetName", {"Map"}}});
         },
         "Map"},
    };
    Instance& i = Start();
    for (const Case& c : cases) {
        const std::string older = temp.folders.user + c.uuid + ".halvornpreset";
        WriteFile(older, "{}");
        i.model.SetPresetModified(true);
        c.save(i.model);
        EXPECT_FALSE(i.model.GetPresetModified()) << c.what;
        EXPECT_FALSE(Exists(older)) << c.what;
        EXPECT_TRUE(Exists(TrashFile(std::string(c.uuid) + ".halvornpreset"))) << c.what;
        Halvorn::PresetList read;
        ASSERT_EQ(Halvorn::LoadPresetPackFile(&i.model, UserFile(c.uuid), read), Halvorn::PresetPackResult::Ok)
            << c.what;
        ASSERT_EQ(read.size(), 1u) << c.what;
        EXPECT_EQ(read[0].metadata.name, c.name) << c.what;
        EXPECT_TRUE(read[0].metadata.user_preset) << c.what;
        Settle(i);
        EXPECT_EQ(database.GetPresetMetadata(c.uuid).name, c.name) << c.what;
    }
    EXPECT_FALSE(Exists(UserFile("second")));
}

TEST_F(PresetManagerTest, UnsafeUuidsNeverBecomePaths)
{
    Instance& i = Start();
    i.model.SetLoadedPreset(Metadata("../../outside", "Escape"));
    Settle(i);
    EXPECT_FALSE(Exists(temp.Root() + "/outside.qrb"));
    EXPECT_FALSE(Exists(temp.folders.user + "../../outside.qrb"));
    EXPECT_EQ(TakeAlertTexts(), std::vector<std::string>{"The preset could not be saved."});
    i.model.SetPresetUUIDFromMetadata({{"UUID", {"/etc/x"}}, {"PresetName", {"Bad"}}});
    Settle(i);
    EXPECT_EQ(TakeAlertTexts().size(), 1u);
    EXPECT_EQ(database.GetPresetCount(), 0u);
}

TEST_F(PresetManagerTest, AFailedSaveKeepsThePreviousFile)
{
    Instance& i = Start();
    i.model.SetParameterValue(0, 1, 0.3f);
    i.model.SetLoadedPreset(Metadata("keep", "Original"));
    Settle(i);
    const std::string before = ReadFile(UserFile("keep"));
    ASSERT_FALSE(before.empty());
    i.model.SetCurrentPresetUUID("keep");
    i.model.SetParameterValue(0, 1, 0.8f);
    i.model.ComparePresetState();
    ASSERT_TRUE(i.model.GetPresetModified());

    {
        FileSizeLimit full(16);
        i.model.SetLoadedPreset(Metadata("keep", "Changed"));
    }
    Settle(i);
    EXPECT_EQ(ReadFile(UserFile("keep")), before);
    EXPECT_TRUE(i.model.GetPresetModified());
    EXPECT_EQ(TakeAlertTexts(), std::vector<std::string>{"The preset could not be saved."});
}

TEST_F(PresetManagerTest, ImportAsksAndWritesWithPictures)
{
    WritePack(UserFile("present"), MakePreset("present", "Already Here"));
    Instance& i = Start();
    Halvorn::CHalvornPresetImageStore::Get().ClearForTests();
    const std::string key = Halvorn::CHalvornPresetImageStore::Get().AddPresetImage({9, 8, 7});
    Halvorn::PresetList exported;
    exported.push_back(MakePreset("present", "Imported Copy"));
    exported.push_back(MakePreset("fresh", "Fresh"));
    exported[1].metadata.image_key = key;
    const std::string pack = temp.Root() + "/export.qrb";
    ASSERT_TRUE(Halvorn::SavePresetPackFile(exported, pack));
    Halvorn::CHalvornPresetImageStore::Get().ClearForTests();

    i.model.SendPresetAction16(pack);
    EXPECT_EQ(i.model.GetPresetActionCode(), 17);
    EXPECT_EQ(i.model.GetListK(), (std::vector<std::string>{"present", "fresh"}));
    EXPECT_EQ(i.model.GetListL(), (std::vector<std::string>{"present"}));
    EXPECT_EQ(Halvorn::CHalvornPresetImageStore::Get().GetPresetImage(key), (std::vector<uint8_t>{9, 8, 7}));

    // New UUIDs for the presets already present: the existing file stays as it was.
    const std::string existing = ReadFile(UserFile("present"));
    i.model.SendPresetAction18();
    EXPECT_EQ(i.model.GetPresetActionCode(), 20);
    EXPECT_EQ(ReadFile(UserFile("present")), existing);
    EXPECT_TRUE(Exists(UserFile("fresh")));
    Settle(i);
    EXPECT_EQ(database.GetPresetCount(), 3u);

    // Replacing overwrites it.
    i.model.SendPresetAction16(pack);
    i.model.SendPresetAction19();
    Settle(i);
    EXPECT_EQ(database.GetPresetMetadata("present").name, "Imported Copy");
    Halvorn::CHalvornPresetImageStore::Get().ClearForTests();
}

// Kind 28 forgets the UUIDs an import left pending, so the next search hands none of them to the
// model; without it, the search hands over those it did not find.
TEST_F(PresetManagerTest, ForgottenImportUuidsAreNotHandedOnByTheNextSearch)
{
    WritePack(UserFile("here"), MakePreset("here", "Here"));
    Instance& i = Start();
    Halvorn::PresetList exported;
    exported.push_back(MakePreset("here", "Here Again"));
    exported.push_back(MakePreset("new-1", "New One"));
    const std::string pack = temp.Root() + "/pending.qrb";
    ASSERT_TRUE(Halvorn::SavePresetPackFile(exported, pack));
    const struct {
        const char* name;
        bool forget;
        std::vector<std::string> handedOn;
    } cases[] = {
        {"kept", false, {"new-1"}},
        {"forgotten with kind 28", true, {}},
    };
    for (const auto& c : cases) {
        i.model.SendPresetAction16(pack);
        ASSERT_EQ(i.model.GetListK(), (std::vector<std::string>{"here", "new-1"})) << c.name;
        i.model.SendPresetAction28({"stale"}, false);
        if (c.forget)
            i.model.SendPresetAction28({}, true);
        i.model.SendPresetAction1({});
        Settle(i);
        EXPECT_EQ(i.model.GetListI(), c.handedOn) << c.name;
    }
}

// Loading a preset keeps a locked parameter's value; afterwards the locks are suspended again and
// the preset reads as unchanged.
TEST_F(PresetManagerTest, LoadingKeepsALockedParameterAndSuspendsTheLocksAgain)
{
    WritePack(UserFile("locks"), MakePreset("locks", "Locks", {0.2f, 0.7f, 0.4f}));
    Instance& i = Start();
    i.model.SetParameterValue(0, 1, 0.9f);
    i.model.SetParameterValue(1, 1, 0.1f);
    ASSERT_TRUE(i.model.SetPluginParameterLocked(0, true));
    ASSERT_TRUE(i.model.GetLocksSuspended());
    i.model.SetCurrentPresetUUID("locks");
    EXPECT_FLOAT_EQ(i.model.GetParameterValue(0, 1), 0.9f);  // locked
    EXPECT_FLOAT_EQ(i.model.GetParameterValue(1, 1), 0.7f);
    EXPECT_FLOAT_EQ(i.model.GetParameterValue(2, 1), 0.4f);
    EXPECT_EQ(i.model.GetCurrentPresetUUID(), "locks");
    EXPECT_TRUE(i.model.GetLocksSuspended());
    EXPECT_FALSE(i.model.GetPresetModified());
}

TEST_F(PresetManagerTest, ImportOfABrokenFileOffersNothing)
{
    Instance& i = Start();
    const std::string path = temp.Root() + "/broken.qrb";
    WriteFile(path, "garbage");
    i.model.SendPresetAction16(path);
    EXPECT_TRUE(i.model.GetListK().empty());
    EXPECT_TRUE(i.model.GetListL().empty());
    i.model.SendPresetAction16(temp.Root() + "/missing.qrb");
    EXPECT_TRUE(i.model.GetListK().empty());
    // Importing what was read (nothing) writes nothing.
    i.model.SendPresetAction19();
    Settle(i);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(temp.folders.user))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 0u);
}

// Older preset files (".halvornpreset" and ".halvornbundle", exactly so) are read with the older
// reader: every preset of this product becomes a candidate, and a file with a preset that cannot
// be read offers none, also those before it.
TEST_F(PresetManagerTest, ImportOfAnOlderFileOffersEveryPresetOrNone)
{
    Instance& i = Start();
    const std::string id = Halvorn::ThisPluginMetadata().id;
    const std::string two = R"({"PresetList":[{"PluginID":")" + id + R"(","UUID":"o1","PresetName":"One"},)" +
                            R"({"PluginID":")" + id + R"(","UUID":"o2","PresetName":"Two"}]})";
    const std::string foreign = R"({"PresetList":[{"PluginID":")" + id + R"(","UUID":"o1","PresetName":"One"},)" +
                                R"({"PluginID":"aret","UUID":"o3","PluginName":"Other Product"}]})";
    struct Case {
        const char* file;
        std::string text;
        std::vector<std::string> candidates;
    };
    const Case cases[] = {
        {"old.halvornbundle", two, {"o1", "o2"}},
        {"old.halvornpreset", two, {"o1", "o2"}},
        {"foreign.halvornbundle", foreign, {}},
        {"upper.HALVORNBUNDLE", two, {}},  // not an older file: read as a pack, which it is not
    };
    // The product's reader of older files, as the product registers it.
    const Halvorn::LegacyPresetFileReader reader = Halvorn::GetLegacyPresetFileReader();
    Halvorn::SetLegacyPresetFileReader(&Halvorn::ReadLegacyPresetsAsPresets);
    for (const Case& c : cases) {
        const std::string path = temp.Root() + "/" + c.file;
        WriteFile(path, c.text);
        i.model.SendPresetAction17({"stale"}, {});
        i.model.SendPresetAction16(path);
        EXPECT_EQ(i.model.GetListK(), c.candidates) << c.file;
        EXPECT_TRUE(i.model.GetListL().empty()) << c.file;
        TakeAlertTexts();
    }
    Halvorn::SetLegacyPresetFileReader(reader);
}

TEST_F(PresetManagerTest, MetadataEditsOfAFactoryPresetWriteMetadataOnly)
{
    WriteFile(temp.folders.factory + kProduct + ".qrb", PackOf(MakePreset("f", "Factory", {0.6f})));
    Instance& i = Start();
    Halvorn::PresetMetadata edit = database.GetPresetMetadata("f");
    edit.tags = {"favourite"};
    edit.name = "Renamed";
    i.model.SendPresetAction21({edit});
    EXPECT_EQ(database.GetPresetMetadata("f").tags, (std::set<std::string>{"favourite"}));
    EXPECT_EQ(database.GetPresetMetadata("f").name, "Renamed");
    Halvorn::PresetList written;
    ASSERT_EQ(Halvorn::LoadPresetPackFile(nullptr, UserFile("f"), written), Halvorn::PresetPackResult::Ok);
    EXPECT_FALSE(written[0].process_state);
    EXPECT_TRUE(database.GetPreset("f", nullptr).process_state);

    // A text-map edit of the name; the next load lends it to the factory preset.
    i.model.SendPresetAction22({{{"UUID", {"f"}}, {"PresetName", {"Again"}}, {"Rank", {"0.5"}}, {"Type", {"Meta Data Only"}}}});
    database.Load(nullptr);
    EXPECT_EQ(database.GetPresetMetadata("f").name, "Again");
    EXPECT_FALSE(database.GetPresetMetadata("f").user_preset);
}

// A metadata edit of a UUID the database does not hold (it was still loading, or the file came
// after the load) leaves the file byte for byte and says so: it used to write a record without
// a state over it, which the next load dropped, so the preset was lost.
TEST_F(PresetManagerTest, AMetadataEditOfAnUnknownUuidLeavesItsFileAsItWas)
{
    Instance& i = Start();
    WritePack(UserFile("keep-me"), MakePreset("keep-me", "Kept", {0.4f}));
    WriteFile(temp.folders.user + "keep-me.halvornpreset", "{}");
    const std::string before = ReadFile(UserFile("keep-me"));
    TakeAlertTexts();
    for (const char* type : {"User Preset", "Meta Data Only"}) {
        i.model.SendPresetAction22({{{"UUID", {"keep-me"}}, {"PresetName", {"Renamed"}}, {"Rank", {"0.5"}},
                                     {"Type", {type}}}});
        EXPECT_EQ(ReadFile(UserFile("keep-me")), before) << type;
        EXPECT_TRUE(Exists(temp.folders.user + "keep-me.halvornpreset")) << type;
        EXPECT_EQ(TakeAlertTexts(), std::vector<std::string> {"The preset could not be saved."}) << type;
    }
    database.Load(nullptr);
    const Halvorn::Preset kept = database.GetPreset("keep-me", nullptr);
    ASSERT_TRUE(kept.process_state);
    EXPECT_EQ(kept.metadata.name, "Kept");
    EXPECT_FLOAT_EQ(kept.process_state->details->parameters[0].value, 0.4f);
}

TEST_F(PresetManagerTest, RenamingAUserPresetKeepsItsState)
{
    WritePack(UserFile("u"), MakePreset("u", "Old Name", {0.4f}));
    Instance& i = Start();
    Halvorn::PresetMetadata edit = database.GetPresetMetadata("u");
    edit.name = "New Name";
    i.model.SendPresetAction21({edit});
    database.Load(nullptr);
    EXPECT_EQ(database.GetPresetMetadata("u").name, "New Name");
    const Halvorn::Preset renamed = database.GetPreset("u", nullptr);
    ASSERT_TRUE(renamed.process_state);
    EXPECT_FLOAT_EQ(renamed.process_state->details->parameters[0].value, 0.4f);
}

TEST_F(PresetManagerTest, DefaultPresetBecomesTheModelsDefaults)
{
    WritePack(UserFile("d"), MakePreset("d", "Default", {0.11f, 0.22f, 0.33f}));
    WritePack(UserFile("e"), MakePreset("e", "Other"));
    Instance& i = Start();
    ASSERT_TRUE(PumpUntil([&] { return i.model.GetListC().size() == 2; }));
    // The list marks the default preset's entry, and only that one.
    auto matched = [&] {
        std::vector<std::string> uuids;
        for (const auto& m : i.model.GetListC())
            if (m.match)
                uuids.push_back(m.uuid);
        return uuids;
    };
    EXPECT_EQ(matched(), std::vector<std::string>{});
    i.model.SetDefaultPresetUUID("d");
    EXPECT_FLOAT_EQ(i.model.GetStoredDefaultValue(2), 0.33f);
    EXPECT_EQ(matched(), std::vector<std::string>{"d"});
    i.model.SetDefaultPresetUUID("d");  // a second time clears it
    EXPECT_EQ(CHalvornModelWithEngine::GetDefaultPresetText(), "");
    EXPECT_EQ(matched(), std::vector<std::string>{});

    // Deleting the default user preset clears the default.
    i.model.SetDefaultPresetUUID("d");
    i.model.SendPresetAction4({"d"});
    EXPECT_EQ(CHalvornModelWithEngine::GetDefaultPresetText(), "");
}

TEST_F(PresetManagerTest, AddingAndRemovingAPackRescansAndTrashesItsCopies)
{
    Halvorn::Preset packed = MakePreset("p1", "Pack Preset");
    packed.metadata.collection = "Extra";
    WritePack(temp.folders.factory + "Extra.qrb", packed);
    Instance& i = Start();
    EXPECT_EQ(database.GetPresetCount(), 0u);

    i.model.AddPresetPack("Extra");
    EXPECT_TRUE(PumpUntil([&] { return ListNames(i.model) == std::vector<std::string>{"Pack Preset"}; }));

    // The user's edited copy of the pack's preset goes to the Trash with the pack.
    WritePack(UserFile("p1"), MakePreset("p1", "Edited Copy"));
    i.model.RemoveAddedPresetPack("Extra");
    EXPECT_FALSE(Exists(UserFile("p1")));
    EXPECT_TRUE(Exists(TrashFile("p1.qrb")));
    EXPECT_TRUE(PumpUntil([&] { return i.model.GetListC().empty(); }));
}

TEST_F(PresetManagerTest, JobResultsAreTheManagersOwn)
{
    Instance& i = Start();
    auto post = [&](int64_t function, size_t size) {
        auto envelope = std::make_unique<Halvorn::Interface::Hub::Message>();
        envelope->set_function_id(function);
        envelope->set_payload_bin(CHalvornPresetJobManager::MakeJobResultPayload(1, "x").substr(0, size) +
                                  std::string(size > 516 ? size - 516 : 0, '\0'));
        HubMessage message(std::unique_ptr<google::protobuf::Message>(std::move(envelope)));
        return i.manager.HandleJobResult(&message);
    };
    const int32_t id = i.manager.GetSubscriptionId();
    EXPECT_TRUE(post(id, 516));
    EXPECT_FALSE(post(id, 515));
    EXPECT_FALSE(post(id, 517));
    EXPECT_FALSE(post(id + 1, 516));
    const std::string payload = CHalvornPresetJobManager::MakeJobResultPayload(7, std::string(600, 'p'));
    EXPECT_EQ(payload.size(), 516u);
    EXPECT_EQ(payload[515], '\0');

    // Without a controller face a result is dropped and remembered; attaching searches afresh.
    i.model.RemoveController(&i.manager);
    EXPECT_FALSE(post(id, 516));
    EXPECT_TRUE(i.manager.IsResultPending());
    i.model.SendPresetAction6({});
    i.model.AddController(&i.manager);
    EXPECT_TRUE(PumpUntil([&] { return i.model.GetPresetActionCode() == 28 || i.model.GetPresetActionCode() == 6; }));
}

TEST_F(PresetManagerTest, AFirstLoadThatCannotStartIsLeftToTheNextManager)
{
    WritePack(UserFile("a"), MakePreset("a", "Alpha"));
    CHalvornPresetJobManager::SetThreadStartRefusedForTests(true);
    auto first = std::make_unique<Instance>(database);
    CHalvornPresetJobManager::SetThreadStartRefusedForTests(false);
    EXPECT_FALSE(database.IsLoaded());
    Instance second(database);
    EXPECT_TRUE(PumpUntil([&] { return second.model.GetListC().size() == 1 && first->model.GetListC().size() == 1; }));
    first.reset();
    PumpUntil([&] { return !second.manager.HasJobThread(); });
}

namespace {

// An older-format reader that takes 50 ms a file, as a large or hostile file may.
std::atomic<int> g_slowFilesRead {0};
bool SlowLegacyReader(const std::string&, const CHalvornModelWithEngine*, Halvorn::PresetList&)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ++g_slowFilesRead;
    return true;
}

}  // namespace

// Closing an instance while its load is busy stops the load before its next file instead of
// waiting for all of them; the database takes nothing of the stopped load, and the next manager
// starts the first load again.
TEST_F(PresetManagerTest, ClosingAnInstanceStopsItsBusyLoadBetweenFiles)
{
    constexpr int kFiles = 100;  // 5 s to read them all
    for (int k = 0; k < kFiles; ++k)
        WriteFile(temp.folders.user + "slow" + std::to_string(k) + ".halvornpreset", "{}");
    WritePack(UserFile("a"), MakePreset("a", "Alpha"));
    const Halvorn::LegacyPresetFileReader reader = Halvorn::GetLegacyPresetFileReader();
    Halvorn::SetLegacyPresetFileReader(&SlowLegacyReader);
    g_slowFilesRead = 0;
    auto closing = std::make_unique<Instance>(database);
    EXPECT_TRUE(PumpUntil([&] { return g_slowFilesRead.load() > 0; }));
    const auto start = std::chrono::steady_clock::now();
    closing.reset();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("closing during a load of %d files of 50 ms each: %.1f ms, after %d files\n", kFiles, ms,
                g_slowFilesRead.load());
    EXPECT_LT(ms, 1000.0);
    EXPECT_LT(g_slowFilesRead.load(), kFiles);
    EXPECT_FALSE(database.IsLoaded());
    EXPECT_EQ(database.GetPresetCount(), 0u);

    Halvorn::SetLegacyPresetFileReader(nullptr);
    Instance& next = Start();
    EXPECT_TRUE(PumpUntil([&] { return next.model.GetListC().size() == 1; }));
    Halvorn::SetLegacyPresetFileReader(reader);
}

// Several instances on one database reload, search and tell each other at the same time; the
// notices are given with no database lock held, so nothing waits on itself.
TEST_F(PresetManagerTest, ManyInstancesReloadingTogetherFinish)
{
    for (int k = 0; k < 20; ++k)
        WritePack(UserFile("p" + std::to_string(k)), MakePreset("p" + std::to_string(k), "P" + std::to_string(k)));
    std::vector<std::unique_ptr<Instance>> instances;
    for (int k = 0; k < 4; ++k)
        instances.push_back(std::make_unique<Instance>(database));
    for (int round = 0; round < 10; ++round) {
        for (auto& i : instances) {
            i->manager.StartJobThread();
            i->model.SendPresetAction1({"P"});
        }
        Main().Pump();
    }
    // A preset saved meanwhile is seen by every instance once the dust settles.
    instances[0]->model.SetLoadedPreset(Metadata("late", "Late Save"));
    EXPECT_TRUE(PumpUntil([&] {
        for (auto& i : instances) {
            if (i->manager.HasJobThread())
                return false;
            if (i->model.GetListC().size() != 21)
                return false;
        }
        return true;
    }));
    instances.clear();
}

// A client whose ready job waits for another thread that needs the database's locks, as a
// manager's ready job waits (joins) for its own job thread while that thread searches: the
// database must tell its clients with none of its locks held.
TEST(PresetDatabaseThreads, ClientsAreToldWithNoDatabaseLockHeld)
{
    TempFolders temp;
    Halvorn::CHalvornPresetDatabase database(temp.folders);
    struct WaitingClient : Halvorn::CHalvornPresetDatabaseClient {
        explicit WaitingClient(Halvorn::CHalvornPresetDatabase& d) : database(d) {}
        void StartReadyJob() override
        {
            std::thread job([this] {
                std::vector<std::string> terms, pending;
                database.Search(terms, {}, pending);
                database.UnregisterClient(&other);
            });
            job.join();
            ++told;
        }
        Halvorn::CHalvornPresetDatabase& database;
        struct : Halvorn::CHalvornPresetDatabaseClient {
            void StartReadyJob() override {}
        } other;
        int told = 0;
    } client(database);
    database.RegisterClient(&client);
    database.RegisterClient(&client.other);
    database.Load(nullptr);
    auto done = std::async(std::launch::async, [&] { database.NotifyClients(); });
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "telling the clients deadlocked";
        std::abort();
    }
    EXPECT_EQ(client.told, 1);
}

// Two loads on two job threads overlap: the one that began before a preset was saved ends last.
// Its records are older and are discarded, so the saved preset stays visible.
TEST(PresetDatabaseThreads, AnOlderLoadEndingLastIsDiscarded)
{
    TempFolders temp;
    Halvorn::CHalvornPresetDatabase database(temp.folders);
    WritePack(temp.folders.user + "old.qrb", MakePreset("old", "Old"));
    std::promise<void> scanned, saved;
    std::thread older([&] {
        const uint64_t ticket = database.BeginLoad();
        Halvorn::PresetList presets = database.ReadFolders(nullptr);
        scanned.set_value();
        saved.get_future().wait();
        EXPECT_FALSE(database.CommitLoad(ticket, std::move(presets)));
    });
    ASSERT_EQ(scanned.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    WritePack(temp.folders.user + "new.qrb", MakePreset("new", "Just Saved"));
    std::thread newer([&] { database.Load(nullptr); });
    newer.join();
    saved.set_value();
    older.join();
    EXPECT_EQ(database.GetPresetCount(), 2u);
    EXPECT_EQ(database.GetPresetMetadata("new").name, "Just Saved");
}
