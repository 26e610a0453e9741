// The preset database on temporary folders: folder scan order and rules, repeated UUIDs,
// additional packs, lookups, the search with its prefixes and tag filters, client notices,
// pack deletion, the change counter and the refusal of stale loads.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "CHalvornOS.h"
#include "CHalvornPresetPackRegistry.h"
#include "HalvornProductHooks.h"
#include "PresetTestSupport.h"
#include "platform/HalvornFileOps.h"

using namespace presettest;

namespace {

// Keeps the order of the list, so a comparison with an expected vector also checks the order in
// which the presets were loaded, not only which ones are there.
std::vector<std::string> Names(const std::vector<Halvorn::PresetMetadata>& list)
{
    std::vector<std::string> names;
    for (const auto& m : list)
        names.push_back(m.name);
    return names;
}

// Runs one search and returns the names it found, in result order. Terms and filters come in by
// value because the database's search edits the terms it is given (a prefix is cut off the first
// one); the caller's vectors stay as they were.
std::vector<std::string> Search(Halvorn::CHalvornPresetDatabase& database, std::vector<std::string> terms,
                                 std::vector<std::string> filters = {})
{
    // Starts empty and is dropped afterwards: the callers of this helper look only at the results,
    // which the database keeps until they are read with GetSearchResults.
    std::vector<std::string> pending;
    database.Search(terms, filters, pending);
    return Names(database.GetSearchResults().second);
}

// Counts its calls in a plain int, which is enough because the tests that use it notify on their
// own thread.
class CountingClient : public Halvorn::CHalvornPresetDatabaseClient {
public:
    void StartReadyJob() override { ++told; }
    int told = 0;
};

// Gives each test a database of its own over fresh temporary folders. The pack registry is reached
// through Get() and outlives the test, so it has to be emptied by hand on both sides.
class PresetDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CHalvornPresetPackRegistry::Get().ClearForTests();
        // The returned texts are thrown away on purpose: RepeatedUuids expects exactly one alert
        // after its load, and alerts left from an earlier test would spoil that count.
        TakeAlertTexts();
    }
    void TearDown() override { CHalvornPresetPackRegistry::Get().ClearForTests(); }

    // Must stay declared above the database: members are built in declaration order and the
    // database is built from temp.folders. They are destroyed in reverse, so the folders also
    // outlast the database.
    TempFolders temp;
    Halvorn::CHalvornPresetDatabase database {temp.folders};
};

}  // namespace

TEST_F(PresetDatabaseTest, ScanReadsUserFolderRecursivelyAndFactoryFolderFlat)
{
    ::mkdir((temp.folders.user + "sub").c_str(), 0755);
    ::mkdir((temp.folders.factory + "other").c_str(), 0755);
    ::mkdir((temp.folders.factory + "test").c_str(), 0755);
    WritePack(temp.folders.user + "u1.qrb", MakePreset("u1", "User One"));
    WritePack(temp.folders.user + "sub/u2.qrb", MakePreset("u2", "User Two"));
    // From here to broken.qrb, no file may give a preset: the extension in capitals, a further
    // suffix after it, another plug-in's id, a preset without process state, and bytes that are no
    // pack. The exact comparisons of the name list below would show any of them.
    WritePack(temp.folders.user + "u3.QRB", MakePreset("u3", "Upper Case"));
    WritePack(temp.folders.user + "u4.qrb.bak", MakePreset("u4", "Backup"));
    WritePack(temp.folders.user + "u5.qrb", MakePreset("u5", "Foreign", {0.5f}, "zzzz"));
    Halvorn::Preset metadataOnly = MakePreset("u6", "No State");
    metadataOnly.process_state.reset();
    WritePack(temp.folders.user + "u6.qrb", metadataOnly);
    WriteFile(temp.folders.user + "broken.qrb", "not a pack");
    // A pipe under a preset's name is not read (reading it would wait forever).
    ASSERT_EQ(::mkfifo((temp.folders.user + "pipe.qrb").c_str(), 0644), 0);
    Halvorn::PresetList factory;
    factory.push_back(MakePreset("f1", "Factory One"));
    factory.push_back(MakePreset("f2", "Factory Two"));
    // In the factory folder itself the pack carrying the product's name is the main one; its
    // presets are expected in pack order.
    WriteFile(temp.folders.factory + kProduct + ".qrb", Halvorn::SavePresetPack(factory));
    // Must not be listed: unlike the user folder, the factory folder is not searched through its
    // subfolders.
    WritePack(temp.folders.factory + "other/f3.qrb", MakePreset("f3", "Nested Factory"));
    // The one exception to the flat factory scan: "test/" with a pack named after the product is
    // read too, and its presets come after the factory ones.
    WritePack(temp.folders.factory + "test/" + kProduct + ".qrb", MakePreset("t1", "Test One"));
    // A link back to the user folder: scanned once, not forever.
    ASSERT_EQ(::symlink(temp.folders.user.c_str(), (temp.folders.user + "sub/loop").c_str()), 0);

    database.Load(nullptr);
    EXPECT_TRUE(database.IsLoaded());
    std::vector<std::string> names = Names(database.GetAllMetadata());
    // User presets come first, but the two files are met in whatever order the folder lists them,
    // so these two names are sorted before comparing. The rest has a fixed order and is compared
    // as it stands.
    std::vector<std::string> user(names.begin(), names.begin() + 2);
    std::sort(user.begin(), user.end());
    EXPECT_EQ(user, (std::vector<std::string>{"User One", "User Two"}));
    EXPECT_EQ(std::vector<std::string>(names.begin() + 2, names.end()),
              (std::vector<std::string>{"Factory One", "Factory Two", "Test One"}));
    EXPECT_TRUE(database.GetPresetMetadata("u1").user_preset);
    EXPECT_FALSE(database.GetPresetMetadata("f1").user_preset);
    // An unknown UUID is no error: the lookup returns a preset whose UUID is empty, and callers
    // have to test for that.
    EXPECT_EQ(database.GetPreset("missing", nullptr).metadata.uuid, "");
}

TEST_F(PresetDatabaseTest, RepeatedUuids)
{
    // Two user files with one UUID: the first stays, one alert.
    Halvorn::Preset edited = MakePreset("same", "User Copy", {0.9f});
    edited.metadata.tags = {"mine"};
    edited.metadata.rank = 0.8f;
    // The same UUID is used three times in this test: twice in the user folder and once in the
    // factory pack.
    WritePack(temp.folders.user + "a.qrb", edited);
    ::mkdir((temp.folders.user + "z").c_str(), 0755);
    WritePack(temp.folders.user + "z/b.qrb", edited);
    // The factory preset of that UUID takes the user's edited fields and keeps its own state.
    Halvorn::PresetList factory;
    factory.push_back(MakePreset("same", "Factory Original", {0.1f}));
    factory.push_back(MakePreset("f2", "Factory Two"));
    WriteFile(temp.folders.factory + kProduct + ".qrb", Halvorn::SavePresetPack(factory));

    database.Load(nullptr);
    // Only the clash between the two user files raises an alert. A user copy of a factory preset
    // is the normal result of editing one and stays silent.
    EXPECT_EQ(TakeAlertTexts().size(), 1u);
    const std::vector<Halvorn::PresetMetadata> all = database.GetAllMetadata();
    // Four presets were written, but three share a UUID and become one entry, leaving "same" and
    // "f2".
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].uuid, "same");
    EXPECT_EQ(all[0].name, "User Copy");
    EXPECT_EQ(all[0].tags, (std::set<std::string>{"mine"}));
    // The merged entry shows the user's name and tags but still counts as a factory preset.
    EXPECT_FALSE(all[0].user_preset);
    const Halvorn::Preset merged = database.GetPreset("same", nullptr);
    // 0.1 is the factory value; the user copy's 0.9 is not taken over, as only metadata is merged.
    EXPECT_FLOAT_EQ(merged.process_state->details->parameters[0].value, 0.1f);
}

TEST_F(PresetDatabaseTest, AdditionalPacksFollowTheRegistry)
{
    // The three presets cover the three ways into the list: p1 needs its collection to be added in
    // the registry, p2 is flagged to appear without that, and p3 has no collection, so it is not
    // listed at any step here.
    Halvorn::PresetList pack;
    pack.push_back(MakePreset("p1", "Pack One"));
    pack.back().metadata.collection = "Extra";
    pack.push_back(MakePreset("p2", "Pack Auto"));
    pack.back().metadata.collection = "Extra";
    pack.back().add_automatically = true;
    pack.push_back(MakePreset("p3", "No Collection"));
    WriteFile(temp.folders.factory + "Extra.qrb", Halvorn::SavePresetPack(pack));

    database.Load(nullptr);
    // Loading makes the pack known to the registry and records its members, even though p1 is not
    // listed yet. That is how a pack can be offered before it is added.
    EXPECT_EQ(Names(database.GetAllMetadata()), (std::vector<std::string>{"Pack Auto"}));
    EXPECT_TRUE(CHalvornPresetPackRegistry::Get().IsKnown("Extra"));
    EXPECT_EQ(database.GetPackMembers("Extra").count("p1"), 1u);

    // A registry change shows in the list after the next load, hence the Load after Add and again
    // after Hide.
    ASSERT_TRUE(CHalvornPresetPackRegistry::Get().Add("Extra"));
    database.Load(nullptr);
    EXPECT_EQ(Names(database.GetAllMetadata()), (std::vector<std::string>{"Pack One", "Pack Auto"}));
    // Hiding takes away p1 but not p2, whose automatic flag holds whatever the registry says.
    ASSERT_TRUE(CHalvornPresetPackRegistry::Get().Hide("Extra"));
    database.Load(nullptr);
    EXPECT_EQ(Names(database.GetAllMetadata()), (std::vector<std::string>{"Pack Auto"}));

    // Removing the pack moves the user copies of its presets to the Trash, once.
    WritePack(temp.folders.user + "p1.qrb", MakePreset("p1", "Edited"));
    // An empty name and a name no pack has must pass without disturbing the real removal after
    // them. That one works from the members recorded by the last load, which is why p1 is found
    // although its user copy was written later.
    database.DeleteGroupFiles("");
    database.DeleteGroupFiles("Unknown");
    database.DeleteGroupFiles("Extra");
    EXPECT_NE(::access((temp.folders.user + "p1.qrb").c_str(), F_OK), 0);
    EXPECT_TRUE(database.GetPackMembers("Extra").empty());
}

TEST_F(PresetDatabaseTest, SearchPrefixesTermsAndTagFilters)
{
    Halvorn::PresetList factory;
    factory.push_back(MakePreset("1", "Warm Vocal"));
    // "drums" stands only in the description, so a plain DRUM finds this preset while NAME:DRUM
    // does not.
    factory.back().metadata.description = "Bright drums";
    factory.back().metadata.tags = {"Vocals"};
    factory.push_back(MakePreset("2", "Drum Bus"));
    factory.back().metadata.collection = "Mixing";
    factory.push_back(MakePreset("3", "Tester"));
    // This tag sets the preset apart from the other factory ones: the term FACTORY finds the rest
    // of the pack but not Tester.
    factory.back().metadata.tags = {"HALVORN: TEST PRESET"};
    factory.push_back(MakePreset("4", "Ünïcode Über"));
    WriteFile(temp.folders.factory + kProduct + ".qrb", Halvorn::SavePresetPack(factory));
    WritePack(temp.folders.user + "5.qrb", MakePreset("5", "My Drum"));
    database.Load(nullptr);

    // Terms are given in capitals, as the search expects them; filters may be in any case.
    // Expected names are in list order, the user preset before the pack.
    struct Case {
        std::vector<std::string> terms;
        std::vector<std::string> filters;
        std::vector<std::string> expected;
    };
    // The rules behind the rows: a bare prefix restricts nothing. A prefix counts only at the
    // start of a term, so "DRUM COLLECTION:MIX" is looked up as literal text and finds nothing.
    // All terms must match, and they are not upper-cased by the search, so "bus" fails where "BUS"
    // finds Drum Bus. A filter must equal a whole tag apart from case: "user preset" matches,
    // "USER" does not. All filters must match as well, so "vocals" with "Factory Preset" leaves
    // Warm Vocal alone.
    const Case cases[] = {
        {{}, {}, {"My Drum", "Warm Vocal", "Drum Bus", "Tester", "Ünïcode Über"}},
        {{"NAME:"}, {}, {"My Drum", "Warm Vocal", "Drum Bus", "Tester", "Ünïcode Über"}},
        {{"TAGS:"}, {}, {"My Drum", "Warm Vocal", "Drum Bus", "Tester", "Ünïcode Über"}},
        {{"NAME:DRUM"}, {}, {"My Drum", "Drum Bus"}},
        {{"DRUM"}, {}, {"My Drum", "Warm Vocal", "Drum Bus"}},
        {{"DESC:BRIGHT"}, {}, {"Warm Vocal"}},
        {{"DESCRIPTION:DRUMS"}, {}, {"Warm Vocal"}},
        {{"COLLECTION:MIX"}, {}, {"Drum Bus"}},
        {{"DRUM COLLECTION:MIX"}, {}, {}},
        {{"TAG:VOCALS"}, {}, {"Warm Vocal"}},
        {{"FACTORY"}, {}, {"Warm Vocal", "Drum Bus", "Ünïcode Über"}},
        {{"DRUM", "bus"}, {}, {}},
        {{"DRUM", "BUS"}, {}, {"Drum Bus"}},
        {{"ÜBER"}, {}, {"Ünïcode Über"}},
        {{}, {"user preset"}, {"My Drum"}},
        {{}, {"USER"}, {}},
        {{}, {"vocals", "Factory Preset"}, {"Warm Vocal"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.terms.empty() ? std::string("<no terms>") : c.terms[0]);
        EXPECT_EQ(Search(database, c.terms, c.filters), c.expected);
    }

    // The first term loses its prefix; each result removes its UUID from the pending list once.
    std::vector<std::string> terms {"NAME:DRUM"};
    std::vector<std::string> pending {"5", "5", "1", "2"};
    database.Search(terms, {}, pending);
    EXPECT_EQ(terms[0], "DRUM");
    // The results are My Drum (5) and Drum Bus (2). One of the two "5" entries and the "2" are
    // removed; "1" was not found and stays, which leaves 5 and 1.
    EXPECT_EQ(pending, (std::vector<std::string>{"5", "1"}));
}

namespace {

// The reader below is a plain function and can hold no state of its own, so the paths it is given
// are collected here. The test clears the list before it loads.
std::vector<std::string> g_legacyFilesRead;

// Stands in for the reader of older files without opening anything. The number in the UUID is the
// count of calls so far, "legacy-1" for the first, so two files could not be taken for repeats of
// one preset.
bool RecordingLegacyReader(const std::string& path, const CHalvornModelWithEngine*, Halvorn::PresetList& out)
{
    g_legacyFilesRead.push_back(path);
    out.push_back(MakePreset("legacy-" + std::to_string(g_legacyFilesRead.size()), "Older"));
    return true;
}

}  // namespace

TEST_F(PresetDatabaseTest, AFileNamedOnlyByTheOlderExtensionGoesToTheTrashUnread)
{
    // The reader is a setting of the whole process. It is kept here and put back right after the
    // load, before the first ASSERT, so a failing check cannot leave the recording reader in place
    // for later tests.
    const Halvorn::LegacyPresetFileReader reader = Halvorn::GetLegacyPresetFileReader();
    Halvorn::SetLegacyPresetFileReader(&RecordingLegacyReader);
    g_legacyFilesRead.clear();
    // The name is nothing but the extension, with no stem before it.
    WriteFile(temp.folders.user + ".halvornpreset", "{}");
    WriteFile(temp.folders.user + "older.halvornpreset", "{}");
    database.Load(nullptr);
    Halvorn::SetLegacyPresetFileReader(reader);

    ASSERT_EQ(g_legacyFilesRead.size(), 1u);
    EXPECT_NE(g_legacyFilesRead[0].find("/older.halvornpreset"), std::string::npos) << g_legacyFilesRead[0];
    EXPECT_EQ(::access((temp.folders.user + ".halvornpreset").c_str(), F_OK), -1);
    EXPECT_EQ(::access((Halvorn::Platform::TrashFolder() + "/files/.halvornpreset").c_str(), F_OK), 0);
    EXPECT_EQ(::access((temp.folders.user + "older.halvornpreset").c_str(), F_OK), 0);
    // The one preset is the one the recording reader made up for older.halvornpreset.
    EXPECT_EQ(database.GetPresetCount(), 1u);
}

TEST_F(PresetDatabaseTest, MigrationMovesAnotherProductsUserPresetsHereFirst)
{
    CHalvornOS os;
    const std::string other = os->GetUserPresetFolder("Older Product");
    ASSERT_FALSE(other.empty());
    std::filesystem::create_directories(other + "sub");
    WritePack(other + "one.qrb", MakePreset("moved-1", "Moved One"));
    WritePack(other + "sub/two.qrb", MakePreset("moved-2", "Moved Two"));
    WritePack(other + "foreign.qrb", MakePreset("foreign", "Foreign", {0.5f}, "zzzz"));
    // The file's own name is harmless; the UUID is the problem. A migrated preset is saved under
    // its UUID, and "../escape" would lead out of the user folder.
    WritePack(other + "unsafe.qrb", MakePreset("../escape", "Unsafe"));

    // Off: nothing moves.
    database.Load(nullptr);
    EXPECT_EQ(database.GetPresetCount(), 0u);
    EXPECT_TRUE(os->IsFolder(other));

    // A product without a folder is passed over, and the product's own name in the list must not
    // send its own folder to the Trash, which is checked below.
    Halvorn::Product::SetOtherProductPresetMigration(true, {"Older Product", "Absent Product", kProduct});
    database.Load(nullptr);
    Halvorn::Product::SetOtherProductPresetMigration(false, {});
    // Files take their new names from the UUID, one.qrb becoming moved-1.qrb, and subfolders are
    // flattened: sub/two.qrb ends up directly in the user folder.
    EXPECT_EQ(::access((temp.folders.user + "moved-1.qrb").c_str(), F_OK), 0);
    EXPECT_EQ(::access((temp.folders.user + "moved-2.qrb").c_str(), F_OK), 0);
    EXPECT_EQ(::access((temp.folders.user + "foreign.qrb").c_str(), F_OK), -1);
    EXPECT_FALSE(os->IsFolder(other));  // in the Trash
    EXPECT_TRUE(os->IsFolder(temp.folders.user));
    std::vector<std::string> names = Search(database, {});
    std::sort(names.begin(), names.end());  // in the order the folder lists them
    EXPECT_EQ(names, (std::vector<std::string> {"Moved One", "Moved Two"}));
}

TEST_F(PresetDatabaseTest, ClientsAreToldAfterLoads)
{
    CountingClient early, late, gone;
    database.RegisterClient(&early);
    database.RegisterClient(&gone);
    // Nothing has been loaded yet, so registering alone brings no call.
    EXPECT_EQ(early.told, 0);
    database.UnregisterClient(&gone);
    database.Load(nullptr);
    database.NotifyClients();
    // Load and NotifyClients together make one call, not two.
    EXPECT_EQ(early.told, 1);
    database.RegisterClient(&late);
    // Registering once the database is loaded tells the client at once, so a late client does not
    // wait for the next load.
    EXPECT_EQ(late.told, 1);
    database.NotifyClients();
    EXPECT_EQ(early.told, 2);
    EXPECT_EQ(late.told, 2);
    EXPECT_EQ(gone.told, 0);
}

TEST_F(PresetDatabaseTest, RegistrationRing)
{
    CountingClient filler, gone;
    // 9999 registrations can wait; one slot always stays free.
    for (int i = 0; i < Halvorn::CHalvornPresetDatabase::kRegistrationSlots - 1; ++i)
        ASSERT_TRUE(database.PostJob(&filler));
    // A full ring refuses the job and returns false instead of overwriting a waiting registration.
    EXPECT_FALSE(database.PostJob(&filler));
    // Takes in all waiting registrations and so empties the ring for the second half.
    database.NotifyClients();

    // A registration waiting past the end of the slots is cancelled and never told.
    database.UnregisterClient(&filler);
    // After 9999 registrations the next slot is the last one, 9999. The two fillers take slots
    // 9999 and 0, which puts the next registration in slot 1, beyond the wrap.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(database.PostJob(&filler));
    ASSERT_TRUE(database.PostJob(&gone));
    database.UnregisterClient(&gone);
    // A cancelled registration keeps its place and is only counted; the next NotifyClients passes
    // over it and brings the count back to 0.
    EXPECT_EQ(database.GetCancelledRegistrationCount(), 1u);
    database.NotifyClients();
    EXPECT_EQ(gone.told, 0);
    EXPECT_EQ(database.GetCancelledRegistrationCount(), 0u);
}

TEST_F(PresetDatabaseTest, ChangeCounterWraps)
{
    EXPECT_EQ(database.GetChangeCount(), 0);
    EXPECT_EQ(database.BumpChangeCount(), 1);
    // One bump is already done, so the loop starts at 1 and adds 999,999 more to reach 1,000,000.
    // That is the highest value; the next bump gives 0. Code that watches the counter should
    // therefore test for a different value, not a larger one.
    for (int i = 1; i < 1000000; ++i)
        database.BumpChangeCount();
    EXPECT_EQ(database.GetChangeCount(), 1000000);
    EXPECT_EQ(database.BumpChangeCount(), 0);
}

TEST_F(PresetDatabaseTest, AStaleLoadNeverHidesANewerOne)
{
    // A load that began before a save ends after the load that began after it.
    const uint64_t older = database.BeginLoad();
    // Load's steps are called one by one here, so the overlap of two loads can be played out in a
    // fixed order without threads. This list is read before new.qrb exists.
    Halvorn::PresetList stale = database.ReadFolders(nullptr);
    WritePack(temp.folders.user + "new.qrb", MakePreset("new", "Just Saved"));
    database.Load(nullptr);
    // The number from BeginLoad tells the commit that a later load has already finished. It
    // returns false and drops the old list, which would have hidden the preset just saved.
    EXPECT_FALSE(database.CommitLoad(older, std::move(stale)));
    EXPECT_EQ(Names(database.GetAllMetadata()), (std::vector<std::string>{"Just Saved"}));
    EXPECT_TRUE(database.IsLoaded());
}

TEST(PresetFileNames, OnlyPlainBoundedComponentsBecomeFileNames)
{
    for (const char* good : {"0a1b2c3d-1111-4222-8333-444455556666", "Preset_1", "a.b"})
        EXPECT_TRUE(Halvorn::IsSafePresetFileName(good)) << good;
    // Refused are empty names, a leading dot, separators of either kind, control characters,
    // spaces and 129 characters. The last one needs its length of 3 spelled out: built from the
    // bare literal, the string would end at the zero byte and become "a", a good name.
    for (const std::string& bad : {std::string(), std::string("."), std::string(".."), std::string("../x"),
                                  std::string("a/b"), std::string(".hidden"), std::string("a\\b"),
                                  std::string("a\nb"), std::string("a b"), std::string(129, 'a'),
                                  std::string("a\0b", 3)})
        EXPECT_FALSE(Halvorn::IsSafePresetFileName(bad)) << bad;
    // An unsafe name gives an empty path, not a cleaned-up one, so callers must check for empty
    // before they write.
    EXPECT_EQ(Halvorn::PresetFilePath("/f/", "../../etc/x", "qrb"), "");
    EXPECT_EQ(Halvorn::PresetFilePath("/f/", "u", "qrb"), "/f/u.qrb");
}

TEST(PresetSearchText, UpperCasing)
{
    EXPECT_EQ(Halvorn::ToUpperUTF8("abc Xyz"), "ABC XYZ");
    // The bytes ff and fe cannot occur in UTF-8, and the whole text comes back as it was, "abc"
    // included. The literal is split because a, b and c are hex digits and would otherwise be read
    // as part of the \xfe escape.
    EXPECT_EQ(Halvorn::ToUpperUTF8("\xff\xfe" "abc"), "\xff\xfe" "abc");  // not UTF-8: unchanged
}

// Older preset files in the user folder are listed through the products' reader of that format;
// a file written for another plug-in gives nothing.
TEST_F(PresetDatabaseTest, OlderPresetFilesAreReadThroughTheOlderFormatReader)
{
    const Halvorn::LegacyPresetFileReader before = Halvorn::GetLegacyPresetFileReader();
    Halvorn::SetLegacyPresetFileReader(&Halvorn::ReadLegacyPresetsAsPresets);
    // The reader keeps a preset only if its PluginID is this plug-in's, so the id is put into the
    // text at run time.
    const std::string id = Halvorn::ThisPluginMetadata().id;
    WriteFile(temp.folders.user + "old.halvornpreset",
              R"({"AssetType":"Preset","PresetList":[{"PluginID":")" + id +
                  R"(","PresetName":"Old Warm","UUID":"old-1",)"
                  R"("ParameterData":{"Type":"Diff","Parameters":[[0,0.25,"Gain"]]}}]})");
    WriteFile(temp.folders.user + "other.halvornpreset",
              R"({"AssetType":"Preset","PresetList":[{"PluginID":"zzzz","PresetName":"Foreign","UUID":"old-2"}]})");
    database.Load(nullptr);
    Halvorn::SetLegacyPresetFileReader(before);
    EXPECT_EQ(Names(database.GetAllMetadata()), (std::vector<std::string>{"Old Warm"}));
    EXPECT_TRUE(database.GetPresetMetadata("old-1").user_preset);
    // The foreign preset left no entry, so the lookup gives metadata with an empty UUID.
    EXPECT_TRUE(database.GetPresetMetadata("old-2").uuid.empty());
}

// An older preset file of 48 KB nested 24,000 levels deep in its parameter lists once held the
// load for minutes. It is refused at once as text that does not parse; the folder's other
// presets load.
TEST_F(PresetDatabaseTest, AnOlderPresetFileNestedFarTooDeepIsPassedOverAtOnce)
{
    const Halvorn::LegacyPresetFileReader before = Halvorn::GetLegacyPresetFileReader();
    Halvorn::SetLegacyPresetFileReader(&Halvorn::ReadLegacyPresetsAsPresets);
    const std::string id = Halvorn::ThisPluginMetadata().id;
    // 24,000 opening and 24,000 closing brackets make the 48 KB. They balance, so the depth alone
    // is the reason for the refusal, not a broken structure.
    constexpr size_t kDepth = 24000;
    WriteFile(temp.folders.user + "deep.halvornpreset",
              R"({"AssetType":"Preset","PresetList":[{"PluginID":")" + id +
                  R"(","PresetName":"Deep","UUID":"deep-1","ParameterData":{"Parameters":)" +
                  std::string(kDepth, '[') + std::string(kDepth, ']') + "}}]}");
    // Shows that refusing the deep file does not end the scan of the folder.
    WritePack(temp.folders.user + "kept.qrb", MakePreset("kept", "Kept"));
    const auto start = std::chrono::steady_clock::now();
    database.Load(nullptr);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    Halvorn::SetLegacyPresetFileReader(before);
    std::printf("load with a 48 KB older preset file nested %zu deep: %.2f ms\n", kDepth, ms);
    // A wide limit, so a slow machine passes while a load that takes minutes fails.
    EXPECT_LT(ms, 1000.0);
    EXPECT_EQ(Names(database.GetAllMetadata()), (std::vector<std::string>{"Kept"}));
}
