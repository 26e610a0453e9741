// The map loader and its process-wide cache: which folder entries become map files, the order of
// the page tables, parse errors, the cache's reuse and its refusal to keep a half-done search,
// the plug-in information of bundles, and the queries on a finished mapping.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "CHalvornHWMapping.h"
#include "FakeMapLookup.h"
#include "JsonText.h"
#include "Halvorn.File.PluginInfo.pb.h"
#include "TempHome.h"

namespace {

using halvorn::test::FakeMapLookup;

// An output stream creates no folders and reports nothing here when it fails to open, so the
// parent folders are made first. The stream is a temporary: the file is closed at the end of the
// statement, before a mapping reads it. Binary mode keeps the bytes of serialized messages
// unchanged.
void Write(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Gives a map file with one map and one parameter. The arguments go into the JSON unescaped, so
// they must hold no quotes or backslashes.
std::string JsonMap(const std::string& id, const std::string& name, const std::string& layer = "Default")
{
    return R"({"maps":[{"pluginId":")" + id + R"(","pluginName":")" + name + R"(","mapName":")" + layer +
           R"(","parameters":[{"name":"Gain","mapsTo":"Knob1"}]}]})";
}

// The text form of the map that JsonMap writes, with the layer fixed to Default. The format is in
// neither form: the loader takes it from the name of the file.
std::string TextMap(const std::string& id, const std::string& name)
{
    return "PluginID: " + id + "\nPluginName: \"" + name + "\"\nMapStart<Default>\nGain <Control>(Knob1)\nMapEnd\n";
}

// Names the map file that a bundle keeps in Contents/Resources, without its extension: the tests
// find it as ControlMap.json and as ControlMap.txt.
class BaseNameSource : public IHalvornHWMapSource
{
public:
    std::string GetMapFileBaseName() override { return "ControlMap"; }
    void GetSubSystems(const PluginFormatSettings&, std::vector<CHalvornHWSubSystem>& out) override
    {
        // Appends to the caller's list instead of replacing it, so the slot joins whatever else
        // the mapping collects there.
        out.emplace_back("src1", "Source Slot", "G", 3, lookup);
    }
    FakeMapLookup lookup;
};

// Gives each test an empty cache, its own folder tree and a lookup in which the plug-ins used by
// the maps count as installed.
class MappingLoader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The cache belongs to the process, not to a mapping. Page tables left by an earlier test
        // would otherwise answer for this one without its files being read.
        CHalvornHWMapping::ClearCacheForTests();
        root = halvorn::test::MakeTempFolder("halvorn-maps");
        // The package folder comes first, the ApolloMaps folder second. Just the first is created
        // below; the second appears when a test writes a file into it.
        folders = {root + "/QLX", root + "/ApolloMaps"};
        std::filesystem::create_directories(folders.m_sPackageFolder);
        // Each name is installed for formats 1, 7 and 9, so a map is never dropped because its
        // plug-in is missing in the format that the file name selects.
        for (const char* name : {"Alpha", "Beta", "Gamma", "Delta", "Uad One", "Vst Three", "Apollo"}) {
            lookup.Install(name, 1);
            lookup.Install(name, 7);
            lookup.Install(name, 9);
        }
        lookup.installFolders[9] = root;  // exists: format 9 maps count
    }
    void TearDown() override
    {
        // Clears again for tests outside this fixture that run later in the same process; the
        // cached tables name files that are about to be removed.
        CHalvornHWMapping::ClearCacheForTests();
        halvorn::test::RemoveTree(root);
    }
    // Puts key and format into one string per page table, in table order, so that a single
    // comparison covers which maps were kept, their order and their format.
    std::vector<std::string> Ids(const CHalvornHWMapping& m)
    {
        std::vector<std::string> ids;
        for (const auto& p : m.GetPagetables())
            ids.push_back(p.m_sPluginId + "/" + std::to_string(p.m_iFormat));
        return ids;
    }
    std::string root;
    HWMapFolders folders;
    FakeMapLookup lookup;
};

// Bundles and the Apollo map give format 1, a UADMXMap_ name gives 9 and a VST3MXMap_ name gives
// 7. Upper case sorts before lower case, so UADACMap_apollo comes before the UADMXMap_ entries,
// and UADMXMap_VST3MXMap_both before UADMXMap_one.
TEST_F(MappingLoader, EntriesBecomeMapFilesInNameOrder)
{
    const std::string& pkg = folders.m_sPackageFolder;
    Write(pkg + "/Alpha.qlx/Contents/Resources/ControlMap.json", JsonMap("alph", "Alpha"));
    Write(pkg + "/Beta.qlx/Contents/Resources/other.txt", "");  // no map of its own:
    Write(pkg + "/Beta MXMap.json", JsonMap("beta", "Beta"));   // the surface map beside it
    Write(pkg + "/Gamma.qlx/Contents/Resources/ControlMap.json", JsonMap("gamm", "Gamma"));
    Write(pkg + "/Gamma MXMap.json", JsonMap("WRONG", "Gamma"));  // its own map wins
    Write(pkg + "/Delta.qlx/Contents/Resources/ControlMap.txt", TextMap("delt", "Delta"));
    Write(pkg + "/UADMXMap_one.json", JsonMap("uad1", "Uad One"));
    // With the UADMXMap_ prefix the JSON form counts and the text form does not, while the
    // VST3MXMap_ text map on the next line is read.
    Write(pkg + "/UADMXMap_two.txt", TextMap("SKIPPED", "Uad One"));
    Write(pkg + "/VST3MXMap_three.txt", TextMap("vst3", "Vst Three"));
    // The name carries both markers; the expected both/9 shows that the UAD one decides the
    // format.
    Write(pkg + "/UADMXMap_VST3MXMap_both.json", JsonMap("both", "Uad One"));
    Write(pkg + "/UADACMap_apollo.json", JsonMap("SKIPPED", "Apollo"));  // read from ApolloMaps
    Write(folders.m_sApolloMapsFolder + "/UADACMap_apollo.json", JsonMap("apol", "Apollo"));

    CHalvornHWMapping mapping(new BaseNameSource, lookup, folders);
    // Sorted entry names: "Alpha.qlx", "Beta MXMap.json" (a bundle-rule entry whose surface map
    // does not exist), "Beta.qlx", ...
    EXPECT_EQ(Ids(mapping), (std::vector<std::string>{"alph/1", "beta/1", "delt/1", "gamm/1", "apol/1", "both/9",
                                                      "uad1/9", "vst3/7"}));
}

TEST_F(MappingLoader, WithoutAnApolloMapsFolderThoseMapsAreSkippedNotReadFromTheWorkingFolder)
{
    // The entry in the package folder merely names the map, whose content is read from the
    // ApolloMaps folder. That folder is never created here, so even this valid file yields no page
    // table.
    Write(folders.m_sPackageFolder + "/UADACMap_apollo.json", JsonMap("apol", "Apollo"));
    CHalvornHWMapping mapping(nullptr, lookup, folders);
    EXPECT_TRUE(mapping.GetPagetables().empty());
}

TEST_F(MappingLoader, AJsonSyntaxErrorPrintsOneLineAndTheSearchGoesOn)
{
    // The text ends inside the array, which makes it a syntax error. Alpha sorts before Beta, so
    // the broken file is met first and the Beta map shows that the search continued.
    Write(folders.m_sPackageFolder + "/Alpha MXMap.json", "{\"maps\": [");
    Write(folders.m_sPackageFolder + "/Beta MXMap.json", JsonMap("beta", "Beta"));
    // A surface map beside a bundle is reached through the bundle's own entry, so both bundles
    // must exist. The file x has no meaning; writing it creates the folder.
    Write(folders.m_sPackageFolder + "/Alpha.qlx/x", "");
    Write(folders.m_sPackageFolder + "/Beta.qlx/x", "");
    // The constructor does the search, so the capture has to start before the mapping is built.
    testing::internal::CaptureStderr();
    CHalvornHWMapping mapping(nullptr, lookup, folders);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Ids(mapping), (std::vector<std::string>{"beta/1"}));
    // A search from the end that may match at position 0 alone is a test for a prefix. The
    // parser's own message follows the prefix and is left open.
    EXPECT_EQ(err.rfind("HWMAP: Failed parsing \"" + folders.m_sPackageFolder + "/Alpha MXMap.json\", error message: ", 0),
              0u)
        << err;
    // One newline in total also rules out extra lines from the JSON library's own logging.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// A map file nested deeper than any real one is refused before it is parsed, with the same one
// line as any other parse error, whatever the depth.
TEST_F(MappingLoader, AMapNestedBeyondTheBoundIsRefusedLikeASyntaxError)
{
    // Reopens the map's object by cutting its last brace and adds nested arrays under an unknown
    // key. For depth 3 it appends ,"extra":[[]]} so the object and two arrays make three levels.
    const auto nested = [](int depth) {
        // The map's own object is the first level.
        std::string map = JsonMap("alph", "Alpha");
        return map.substr(0, map.size() - 1) + R"(,"extra":)" + std::string(size_t(depth - 1), '[') +
               std::string(size_t(depth - 1), ']') + "}";
    };
    // The first two rows stand on either side of the limit, so a bound that is off by one fails.
    // The last is deep enough to show that the refusal does not depend on the depth.
    const struct {
        const char* name;
        int depth;
        bool read;
    } cases[] = {
        {"at the bound", Halvorn::kMaxJsonNestingDepth, true},
        {"one level beyond", Halvorn::kMaxJsonNestingDepth + 1, false},
        {"100,000 levels deep", 100000, false},
    };
    for (const auto& c : cases) {
        // The first row fills the cache. Without this call the later rows would be answered from
        // it and their files never parsed.
        CHalvornHWMapping::ClearCacheForTests();
        Write(folders.m_sPackageFolder + "/Alpha MXMap.json", nested(c.depth));
        Write(folders.m_sPackageFolder + "/Alpha.qlx/x", "");
        testing::internal::CaptureStderr();
        CHalvornHWMapping mapping(nullptr, lookup, folders);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Ids(mapping), c.read ? std::vector<std::string> {"alph/1"} : std::vector<std::string> {}) << c.name;
        EXPECT_EQ(err.empty(), c.read) << c.name << ": " << err;
        // The wording separates a refusal by the nesting bound from an ordinary syntax error,
        // which would also leave the mapping empty and print a line.
        if (!c.read) {
            EXPECT_NE(err.find("nested deeper than"), std::string::npos) << c.name << ": " << err;
        }
    }
}

TEST_F(MappingLoader, TheCacheServesLaterMappingsAndKeepsNoHalfDoneSearch)
{
    // Key and plug-in name are the same word here. Each of the three files gives one page table,
    // so the number of reads can be compared with the number of tables.
    for (const char* n : {"Alpha", "Beta", "Gamma"})
        Write(folders.m_sPackageFolder + "/" + n + "MXMap_VST3MXMap_.txt", TextMap(n, n));
    std::atomic<int> reads{0};
    bool failSecond = true;
    // Throws on the second of three reads, when one map is already in hand and one is still to
    // come. That is the state in which a partly filled cache could be mistaken for a finished one.
    CHalvornHWMapping::FileReader reader = [&](const std::string& path, std::string* text) {
        if (++reads == 2 && failSecond)
            throw std::runtime_error("disk went away");
        std::ifstream in(path);
        *text = std::string(std::istreambuf_iterator<char>(in), {});
        return true;
    };
    EXPECT_THROW(CHalvornHWMapping(nullptr, lookup, folders, 0, {}, reader), std::runtime_error);

    failSecond = false;
    // The failed attempt has already counted two reads. Starting again from 0 makes the expected 3
    // mean that all files were read anew, the one that had succeeded included.
    reads = 0;
    CHalvornHWMapping first(nullptr, lookup, folders, 0, {}, reader);
    EXPECT_EQ(reads, 3) << "the failed search left a half-filled cache that was taken as complete";
    EXPECT_EQ(first.GetPagetables().size(), 3u);
    CHalvornHWMapping second(nullptr, lookup, folders, 0, {}, reader);
    EXPECT_EQ(reads, 3) << "a filled cache is copied without touching a file";
    EXPECT_EQ(second.GetPagetables().size(), 3u);
}

// A walk reads a bundle's own map only through the map source's base name: a walk without a
// source, cached first, does not answer for a mapping with one, nor the other way round.
TEST_F(MappingLoader, TheCacheAnswersOnlyMappingsWithTheSameMapSource)
{
    const std::string& pkg = folders.m_sPackageFolder;
    Write(pkg + "/Alpha.qlx/Contents/Resources/ControlMap.json", JsonMap("alph", "Alpha"));
    Write(pkg + "/Beta.qlx/Contents/Resources/other.txt", "");
    Write(pkg + "/Beta MXMap.json", JsonMap("beta", "Beta"));
    // No bundle has a map file called Other, and Alpha has no surface map beside it, so this
    // source finds the same single map as no source at all.
    struct OtherBaseName : BaseNameSource {
        std::string GetMapFileBaseName() override { return "Other"; }
    };
    // The rows run in this order on one cache, with no clearing in between. Each change of source
    // would expose an answer kept for the previous one, and the repeated rows show that returning
    // to a source gives its own list again.
    const struct {
        const char* name;
        std::function<IHalvornHWMapSource*()> source;
        std::vector<std::string> ids;
    } cases[] = {
        {"no source", [] { return nullptr; }, {"beta/1"}},
        {"base name ControlMap", [] { return new BaseNameSource; }, {"alph/1", "beta/1"}},
        {"base name ControlMap again", [] { return new BaseNameSource; }, {"alph/1", "beta/1"}},
        {"base name Other", [] { return new OtherBaseName; }, {"beta/1"}},
        {"no source again", [] { return nullptr; }, {"beta/1"}},
    };
    for (const auto& c : cases) {
        CHalvornHWMapping mapping(c.source(), lookup, folders);
        EXPECT_EQ(Ids(mapping), c.ids) << c.name;
    }
}

TEST_F(MappingLoader, TwoThreadsBuildingTheFirstMappingsSearchOnce)
{
    Write(folders.m_sPackageFolder + "/VST3MXMap_a.txt", TextMap("a", "Alpha"));
    std::atomic<int> reads{0};
    CHalvornHWMapping::FileReader reader = [&](const std::string& path, std::string* text) {
        ++reads;
        // Keeps the first search running long enough for the other thread to arrive during it.
        // Without the pause the first could finish early and the second would just find a filled
        // cache.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(path);
        *text = std::string(std::istreambuf_iterator<char>(in), {});
        return true;
    };
    size_t sizes[2] = {0, 0};
    // Each thread writes its own element of sizes, and both are joined before the values are read,
    // so the array needs no lock. The read counter is shared and therefore atomic.
    std::thread a([&] { sizes[0] = CHalvornHWMapping(nullptr, lookup, folders, 0, {}, reader).GetPagetables().size(); });
    std::thread b([&] { sizes[1] = CHalvornHWMapping(nullptr, lookup, folders, 0, {}, reader).GetPagetables().size(); });
    a.join();
    b.join();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(sizes[0], 1u);
    EXPECT_EQ(sizes[1], 1u);
}

TEST_F(MappingLoader, WithoutMapsEveryMappingSearchesAgain)
{
    std::atomic<int> lists{0};
    // A local class cannot use the function's local variables, so it gets the counter through a
    // pointer, which must be set before the first mapping lists a folder.
    struct CountingLookup : FakeMapLookup {
        std::atomic<int>* count = nullptr;
        std::vector<std::string> ListFolderNames(const std::string& f) override
        {
            ++*count;
            return FakeMapLookup::ListFolderNames(f);
        }
    } counting;
    counting.count = &lists;
    CHalvornHWMapping a(nullptr, counting, folders);
    CHalvornHWMapping b(nullptr, counting, folders);
    // One listing for each mapping: an empty result is not taken as a filled cache, so maps added
    // later can still be found.
    EXPECT_EQ(lists, 2);
    EXPECT_TRUE(b.GetPagetables().empty());
    EXPECT_FALSE(b.HasPagetable("", "<standard>"));
    EXPECT_TRUE(b.GetPluginKeys().empty());
}

TEST_F(MappingLoader, BundlesCarryTheirPluginInformation)
{
    // The payload is serialized on its own and travels as bytes in the data field of the outer
    // message, so the reader has two messages to parse.
    Halvorn::File::PluginInfo::PluginInfoPayload payload;
    payload.mutable_meta_data()->set_id("alph");
    payload.mutable_meta_data()->set_version("1.2.3");
    auto* dep = payload.add_dependants();
    dep->set_plugin_id("dep1");
    Halvorn::File::PluginInfo::PluginInfoFile file;
    file.set_identifier(Halvorn::kPluginInfoIdentifier);
    file.mutable_version_number()->set_major(1);
    file.set_data(payload.SerializeAsString());
    const std::string bundle = folders.m_sPackageFolder + "/Alpha.qlx";
    Write(bundle + "/Contents/Resources/ControlMap.json", JsonMap("alph", "Alpha"));
    Write(bundle + "/Contents/Resources/PluginInfo.qrd", file.SerializeAsString());
    Write(folders.m_sPackageFolder + "/Beta.qlx/Contents/Resources/ControlMap.json", JsonMap("beta", "Beta"));
    // Not a valid plug-in information file, so the lookup for beta below has to answer false
    // although its bundle has a readable map.
    Write(folders.m_sPackageFolder + "/Beta.qlx/Contents/Resources/PluginInfo.qrd", "garbage");

    // The query for plug-in information is static and takes no mapping. It answers from what
    // building this one left in the process, so the mapping has to be built first.
    CHalvornHWMapping mapping(new BaseNameSource, lookup, folders);
    Halvorn::PluginInformationResult info;
    ASSERT_TRUE(CHalvornHWMapping::FindPluginInformation("alph", &info));
    EXPECT_EQ(info.metadata.version, "1.2.3");
    ASSERT_EQ(info.dependants.size(), 1u);
    EXPECT_EQ(info.dependants[0].plugin_id, "dep1");
    // The result pointer may be null when nothing is found.
    EXPECT_FALSE(CHalvornHWMapping::FindPluginInformation("beta", nullptr));
}

TEST_F(MappingLoader, Queries)
{
    // Two tables share the key eq and the layer Default, which shows which one answers. The table
    // for out has no Default layer, and most fields are left out so that their fallbacks show.
    Write(folders.m_sPackageFolder + "/VST3MXMap_1.json",
          R"({"maps":[
            {"pluginId":"eq","pluginName":"Alpha","mapName":"Default","displayName":"Alpha EQ",
             "displayNameShort":"AEQ","overrideParamMapTypeMaster":true,
             "parameters":[{"name":"Gain","mapsTo":"Knob1"}],"meters":[{"name":"Out"}]},
            {"pluginId":"eq","pluginName":"Beta","mapName":"Default","displayName":"Second"},
            {"pluginId":"eq","pluginName":"Alpha","mapName":"Output"},
            {"pluginId":"out","pluginName":"Gamma","mapName":"Output","displayName":"Gamma Out"}]})");
    CHalvornHWMapping m(nullptr, lookup, folders);
    // The name <standard> stands for the layer Default. The plug-in out has a single table for
    // Output, so the same question about it is answered with no.
    EXPECT_TRUE(m.HasPagetable("eq", "<standard>"));
    EXPECT_TRUE(m.HasPagetable("eq", "Default"));
    EXPECT_FALSE(m.HasPagetable("eq", "default"));
    EXPECT_FALSE(m.HasPagetable("eq", "standard"));
    EXPECT_FALSE(m.HasPagetable("EQ", "Default"));
    EXPECT_FALSE(m.HasPagetable("out", "<standard>"));
    EXPECT_EQ(m.GetPluginPath("out"), "/plugins/7/Gamma");
    EXPECT_EQ(m.GetDisplayName("eq", "<standard>", true), "Alpha EQ");  // the first table answers
    // The table for eq has its own short name. The one for out has none, so asking for the short
    // form there gives its full display name, Gamma Out.
    EXPECT_EQ(m.GetDisplayName("eq", "<standard>", false), "AEQ");
    EXPECT_EQ(m.GetDisplayName("out", "Output", false), "Gamma Out");
    EXPECT_EQ(m.GetDisplayName("none", "Output", true), "");
    EXPECT_TRUE(m.GetPagetableFlag("eq", "Default"));
    EXPECT_FALSE(m.GetPagetableFlag("eq", "Output"));
    EXPECT_EQ(m.GetParameterMaps("eq", "<standard>").size(), 1u);
    EXPECT_EQ(m.GetMeterMaps("eq", "<standard>").size(), 1u);
    EXPECT_TRUE(m.GetParameterMaps("eq", "Output").empty());
    EXPECT_EQ(m.GetPluginKeys(), (std::set<std::string>{"eq", "out"}));
    // Gives one layer for each key, taken from its first table: eq also has an Output table, but
    // Default comes first in the file.
    EXPECT_EQ(m.GetPluginMapNames(), (std::map<std::string, std::string>{{"eq", "Default"}, {"out", "Output"}}));

    PluginFormatSettings settings;
    // The built-in slots appear when the setting for extended features is on; a default settings
    // object leaves it off.
    EXPECT_TRUE(m.GetSubSystems(settings).empty());
    settings.bExtendedFeaturesSupport = 1;
    auto slots = m.GetSubSystems(settings);
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0].m_iListIndex, 0);
    EXPECT_EQ(slots[1].m_iListIndex, 1);
    // The slot of the map source comes first and the list is numbered as a whole, so the built-in
    // Output slot moves from index 1 to index 2.
    CHalvornHWMapping withSource(new BaseNameSource, lookup, folders);
    slots = withSource.GetSubSystems(settings);
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_EQ(slots[0].m_sPluginKey, "src1");
    EXPECT_EQ(slots[1].m_iListIndex, 1);
    EXPECT_EQ(slots[2].m_iListIndex, 2);
    EXPECT_EQ(slots[2].m_sLayer, "Output");
}

// Key and layer are compared each on its own, byte for byte: bytes moved from the end of one
// into the start of the other (a NUL among them) make another pair.
TEST_F(MappingLoader, KeyAndLayerMatchEachOnItsOwn)
{
    using namespace std::string_literals;
    // This constructor takes finished page tables, so no folder is searched and the keys can hold
    // bytes that are awkward in a map file.
    std::vector<CHalvornPluginPagetable> tables(2);
    // The s suffix keeps the whole literal. As a plain C string it would end at the NUL and the
    // key would be just a.
    tables[0].m_sPluginId = "a\0b"s;
    tables[0].m_sMapName = "c";
    tables[0].m_sDisplayName = "first";
    tables[1].m_sPluginId = "ab";
    tables[1].m_sMapName = "";
    tables[1].m_sDisplayName = "second";
    CHalvornHWMapping m(nullptr, lookup, tables);
    struct Row { std::string key, layer; const char* answer; };
    // The misses are pairs that a joined key would confuse. With a NUL as separator, a\0b with c
    // and a with b\0c both become a\0b\0c; with no separator, ab with nothing and a with b both
    // become ab.
    const Row rows[] = {
        {"a\0b"s, "c", "first"},
        {"a", "b\0c"s, ""},
        {"a\0"s, "bc", ""},
        {"a\0b"s, "c\0"s, ""},
        {"a\0bc"s, "", ""},
        {"ab", "", "second"},
        {"a", "b", ""},
        {"", "ab", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.key) + " / " + testing::PrintToString(row.layer));
        // An empty answer marks a pair that no table has, so the first character alone tells
        // whether a table is expected.
        EXPECT_EQ(m.HasPagetable(row.key, row.layer), *row.answer != '\0');
        EXPECT_EQ(m.GetDisplayName(row.key, row.layer, true), row.answer);
    }
}

// The four operations that a mapping passes on to its product's map source.
class ForwardingSource : public BaseNameSource
{
public:
    // The parameter and meter lists differ in length, so a mapping that passed one call on to the
    // other would be noticed.
    std::vector<CHalvornHWParameter> GetParameterList() override { return std::vector<CHalvornHWParameter>(2); }
    std::vector<CHalvornHWParameter> GetMeterList() override { return std::vector<CHalvornHWParameter>(1); }
    std::vector<std::vector<CHalvornHWSubSystem>> GetCollectionList() override
    {
        return {{CHalvornHWSubSystem("col", "Collection Slot", "G", 3, lookup)}};
    }
    std::map<int32_t, float> ResolveCustom(const std::string& name, int32_t target, float value) override
    {
        // Records the arguments and returns a changed value, so the test can check both
        // directions: what reached the source and what came back.
        calls.push_back(name + "/" + std::to_string(target));
        return {{target, value * 2.0f}};
    }
    std::vector<std::string> calls;
};

TEST_F(MappingLoader, TheFourForwardersPassArgumentsAndAnswersThroughToTheMapSource)
{
    auto* source = new ForwardingSource;
    CHalvornHWMapping withSource(source, lookup, std::vector<CHalvornPluginPagetable>());
    CHalvornHWMapping& mapping = withSource;  // through the class's virtual operations
    EXPECT_EQ(mapping.GetParameterList().size(), 2u);
    EXPECT_EQ(mapping.GetMeterList().size(), 1u);
    const auto collections = mapping.GetCollectionList();
    ASSERT_EQ(collections.size(), 1u);
    ASSERT_EQ(collections[0].size(), 1u);
    EXPECT_EQ(collections[0][0].m_sPluginKey, "col");
    // 0.25 times 2 is exactly 0.5 in binary floating point, so the maps can be compared for
    // equality.
    EXPECT_EQ(mapping.ResolveCustom("Drive", 7, 0.25f), (std::map<int32_t, float>{{7, 0.5f}}));
    EXPECT_EQ(source->calls, (std::vector<std::string>{"Drive/7"}));

    // Without a map source (every product of the family) each answers empty.
    CHalvornHWMapping none(nullptr, lookup, std::vector<CHalvornPluginPagetable>());
    EXPECT_TRUE(none.GetParameterList().empty());
    EXPECT_TRUE(none.GetMeterList().empty());
    EXPECT_TRUE(none.GetCollectionList().empty());
    EXPECT_TRUE(none.ResolveCustom("Drive", 7, 0.25f).empty());
}

}  // namespace
