// Older preset files, bundles and multistates read into legacy preset records, the records'
// own editing rules, and the "zlib"-tagged blobs older chunks keep multistates in.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "LegacyChunkWriter.h"
#include "JsonText.h"
#include "LegacyPresetFile.h"

using namespace Halvorn;

namespace {

// The contexts are filled by position: the plug-in id a preset must carry to be accepted, whether
// the instance has extended features, and the hook called per preset, here none. Presets with the
// id "gghz" further down count as another plug-in's because they differ from "aret".
const LegacyPresetContext kEq {"aret", false, nullptr};
const LegacyPresetContext kEqExtended {"aret", true, nullptr};

// Tests that care only about the records leave the result out; those that check success or the
// warning pass an address. The list starts empty, so whatever comes back was put there by this one
// read.
std::vector<CHalvornLegacyPreset> Read(const std::string& json, LegacyPresetListResult* result = nullptr,
                                       const LegacyPresetContext& context = kEq)
{
    std::vector<CHalvornLegacyPreset> out;
    const LegacyPresetListResult r = ReadLegacyPresetText(out, json, context);
    if (result)
        *result = r;
    return out;
}

// One preset of the equaliser with extra fields.
std::string PresetJson(const std::string& presetFields)
{
    // The comma after the plug-in id is fixed, so the fields passed in must not be empty and must
    // not end in a comma. Either would make the JSON invalid, and the read would give no presets
    // for the wrong reason.
    return R"({"AssetType":"Preset","PresetList":[{"PluginID":"aret",)" + presetFields + "}]}";
}

// A list holding a list ... depth levels deep.
std::string Nested(int depth)
{
    // Nested(3) gives [[[]]], so the innermost list is empty. The depth must be at least 1, as 0
    // gives no text at all where a JSON value is needed.
    return std::string(size_t(depth), '[') + std::string(size_t(depth), ']');
}

// The levels PresetJson opens around a preset's fields: the file, the preset list, the preset.
constexpr int kLevelsAroundPresetFields = 3;

}  // namespace

// These are the values of a record no reader has touched. A record read from a file can differ
// where the field is absent: its rank and its sub system collection come out as 0, not 0.6 and -1,
// as the field rules test shows.
TEST(LegacyPresetRecord, AFreshRecordHoldsItsDefaults)
{
    CHalvornLegacyPreset r;
    EXPECT_EQ(r.m_iDifferenceFlag, 0);
    EXPECT_EQ(r.ParameterEntryCount(), 0u);
    // The index, collection, program and count fields start at -1, which keeps an unset field
    // apart from 0, a value that real slots and parameters use.
    EXPECT_EQ(r.m_iSubPluginIndex, -1);
    EXPECT_EQ(r.m_iSubSystemCollection, -1);
    EXPECT_EQ(r.m_iProgramCount, -1);
    EXPECT_EQ(r.m_iParameterCount, -1);
    EXPECT_EQ(r.m_iProgramNumber, -1);
    EXPECT_FLOAT_EQ(r.m_xMetadata.rank, 0.6f);
    EXPECT_EQ(r.m_xMetadata.test_preset_collection, "Test Presets");
    CHalvornLegacyMultistate m;
    EXPECT_FALSE(m.m_bDefault);
}

// The entry's place in the lists is fixed by the first time its index is set. Setting 4, 2, 4
// leaves the order 4, 2, with the last name "c" and value 0.3 in the first place, so an editing
// call must overwrite in place rather than erase and append.
TEST(LegacyPresetRecord, SettingAnIndexAgainReplacesItsEntry)
{
    CHalvornLegacyPreset r;
    r.SetParameter(4, "a", 0.1f);
    r.SetParameter(2, "b", 0.2f);
    r.SetParameter(4, "c", 0.3f);
    ASSERT_EQ(r.ParameterEntryCount(), 2u);
    EXPECT_EQ(r.m_viParameterIndices, (std::vector<int32_t> {4, 2}));
    EXPECT_EQ(r.m_vstrParameterNames[0], "c");
    EXPECT_FLOAT_EQ(r.m_vfParameterValues[0], 0.3f);
}

// The separator is " ### " with both of its spaces, so "A ###B" stays one name. Empty text still
// gives one empty name, not an empty list, and a bare separator gives two. Joining must give back
// the text that was split in each case.
TEST(LegacyPresetRecord, CustomNamesSplitAndJoinAtTheSeparator)
{
    const struct {
        std::string text;
        std::vector<std::string> names;
        std::string joined;
    } cases[] = {
        {"A ### B", {"A", "B"}, "A ### B"},
        {" ### ", {"", ""}, " ### "},
        {"A ###B", {"A ###B"}, "A ###B"},
        {"", {""}, ""},
        {"M ### p1 ### p2", {"M", "p1", "p2"}, "M ### p1 ### p2"},
    };
    for (const auto& c : cases) {
        CHalvornLegacyPreset r;
        r.SetCustomNames(c.text);
        EXPECT_EQ(r.m_vstrCustomNames, c.names) << c.text;
        EXPECT_EQ(r.GetCustomNamesText(), c.joined) << c.text;
    }
}

// The fields use mixed spellings, such as "UUID" beside "programNumber", and each must reach its
// own member of the record or its metadata.
TEST(LegacyPresetFile, IdentityAndMetadataAreTakenOver)
{
    const auto presets = Read(PresetJson(
        R"("PluginName":"Longreach","PluginVersion":"2.6.10","Description":"d","PresetName":"Warm","UUID":"u1",
           "Collection":"c","Category":7,"Color":3,"ImageChecksum":"img","Tags":["b","a","b"],"StoredState":"AAEC",
           "programNumber":4,"subSystemCollection":3,"Rank":1.7)"));
    ASSERT_EQ(presets.size(), 1u);
    const CHalvornLegacyPreset& r = presets[0];
    EXPECT_EQ(r.m_strPluginId, "aret");
    // The stored name is replaced on reading: "Longreach" comes out as "Twinstack". The match is
    // on the whole name and is case sensitive, since the field rules test keeps "Longreach2" and
    // "longreach" as they are.
    EXPECT_EQ(r.m_strPluginName, "Twinstack");
    EXPECT_EQ(r.m_strPluginVersion, "2.6.10");
    EXPECT_EQ(r.m_xMetadata.description, "d");
    EXPECT_EQ(r.m_xMetadata.preset_name, "Warm");
    EXPECT_EQ(r.m_xMetadata.uuid, "u1");
    EXPECT_EQ(r.m_xMetadata.collection, "c");
    EXPECT_EQ(r.m_xMetadata.category, 7);
    EXPECT_EQ(r.m_xMetadata.colour, 3);
    EXPECT_EQ(r.m_xMetadata.image_checksum, "img");
    // Tags keep the file's order and their duplicates, so they must not be passed through a set or
    // sorted.
    EXPECT_EQ(r.m_xMetadata.tags, (std::vector<std::string> {"b", "a", "b"}));
    // "AAEC" is base64 for the bytes 0, 1, 2. The expected string needs its explicit length of 3,
    // because a plain literal would end at the leading zero byte and compare as empty.
    EXPECT_EQ(r.m_vStoredState, std::string("\x00\x01\x02", 3));
    EXPECT_EQ(r.m_iProgramNumber, 4);
    EXPECT_EQ(r.m_iSubSystemCollection, 3);
    // A rank of 1.7 is limited to 1. The rank is held twice, in the metadata and in the record
    // itself, and both copies must get the limited value.
    EXPECT_FLOAT_EQ(r.m_xMetadata.rank, 1.0f);
    EXPECT_FLOAT_EQ(r.m_fRank, 1.0f);
}

// Ranks below 0 become 0, and a rank given as text or left out also reads as 0. Collection 14 is
// kept, while 15, -1 and a text value all become 0, so a number outside the accepted range is
// replaced, not limited to the nearest valid one.
TEST(LegacyPresetFile, FieldRulesFollowTheirTables)
{
    const struct {
        const char* fields;
        std::string name;
        float rank;
        int32_t collection;
    } cases[] = {
        {R"("PluginName":"Longreach2","Rank":-0.5,"sub_system_collection":14)", "Longreach2", 0.0f, 14},
        {R"("PluginName":"longreach","Rank":0.25,"sub_system_collection":15)", "longreach", 0.25f, 0},
        {R"("PluginName":"X","Rank":"NaN","sub_system_collection":0)", "X", 0.0f, 0},
        {R"("PluginName":"X","Rank":-0.0,"sub_system_collection":0)", "X", 0.0f, 0},
        {R"("PluginName":"X","sub_system_collection":"QLX_COLLECTION_NONE")", "X", 0.0f, 0},
        {R"("PluginName":"X","sub_system_collection":-1)", "X", 0.0f, 0},
    };
    for (const auto& c : cases) {
        const auto presets = Read(PresetJson(c.fields));
        ASSERT_EQ(presets.size(), 1u) << c.fields;
        EXPECT_EQ(presets[0].m_strPluginName, c.name) << c.fields;
        EXPECT_FLOAT_EQ(presets[0].m_xMetadata.rank, c.rank) << c.fields;
        // EXPECT_FLOAT_EQ takes -0.0 and 0.0 as equal, so the sign needs its own check. The row
        // with rank -0.0 would otherwise pass with the sign still set, in either of the two
        // copies.
        EXPECT_FALSE(std::signbit(presets[0].m_xMetadata.rank)) << c.fields;
        EXPECT_FALSE(std::signbit(presets[0].m_fRank)) << c.fields;
        EXPECT_EQ(presets[0].m_iSubSystemCollection, c.collection) << c.fields;
    }
}

// This form spells entries as objects with named fields. Repeated indices follow opposite rules:
// for parameters the last entry wins, so index 4 ends at 0.2, while for external parameters the
// first wins, so index 4 keeps 1.
TEST(LegacyPresetFile, TheTypedFormGivesParametersExternalParametersAndSubModules)
{
    const auto presets = Read(PresetJson(R"("type":"Diff","parameters":[{"Index":4,"Value":0.1,"Name":"a"},
        {"Index":4,"Value":0.2,"Name":"b"},{"Index":1,"Value":0.3}],
        "external_parameters":[{"index":4,"value":1},{"index":4,"value":2}],
        "extended_features":[{"Index":12,"Value":0.5}],
        "submodules":[{"PluginName":"SubModule12","SubPlugIndex":3,"PluginID":"xyz","MapFile":"map",
                       "chunk":"AQI=","CustomNames":{"Module":"M","Parameter":["p1","p2"]}},
                      {"PluginName":"abc","SubPlugIndex":3}])"));
    ASSERT_EQ(presets.size(), 1u);
    const CHalvornLegacyPreset& r = presets[0];
    EXPECT_EQ(r.m_iDifferenceFlag, 1);
    EXPECT_EQ(r.m_viParameterIndices, (std::vector<int32_t> {4, 1}));
    EXPECT_FLOAT_EQ(r.m_vfParameterValues[0], 0.2f);
    EXPECT_EQ(r.m_mExternalParameters, (std::map<int32_t, int32_t> {{4, 1}}));
    EXPECT_EQ(r.ExtendedFeatureEntryCount(), 0u);  // the instance has no extended features
    ASSERT_EQ(r.m_vSubModules.size(), 2u);
    // The number at the end of "SubModule12" takes precedence over its "SubPlugIndex" of 3. The
    // second sub-module is called "abc", which carries no number, so there the field's 3 is used.
    EXPECT_EQ(r.m_vSubModules[0].m_iSubPluginIndex, 12);
    EXPECT_EQ(r.m_vSubModules[0].m_strPluginId, "xyz");
    EXPECT_EQ(r.m_vSubModules[0].m_strMapFile, "map");
    // "AQI=" is base64 for the two bytes 1 and 2.
    EXPECT_EQ(r.m_vSubModules[0].m_vStoredState, "\x01\x02");
    EXPECT_EQ(r.m_vSubModules[0].GetCustomNamesText(), "M ### p1 ### p2");
    EXPECT_EQ(r.m_vSubModules[1].m_iSubPluginIndex, 3);

    // Read with extended features switched on, the same kind of entry is kept. The type here is
    // "diff" in lower case, which leaves the difference flag at 0, so only the exact spelling
    // "Diff" sets it.
    const auto extended = Read(PresetJson(R"("type":"diff","extendedFeatures":[{"Index":12,"Value":0.5}])"), nullptr,
                               kEqExtended);
    ASSERT_EQ(extended.size(), 1u);
    EXPECT_EQ(extended[0].m_iDifferenceFlag, 0);
    EXPECT_EQ(extended[0].m_viExtendedFeatureIndices, std::vector<int32_t> {12});
}

// With "ParameterData" present, the typed "parameters" list is passed over, so its value 0.9 for
// index 0 appears nowhere. Entries here are positional lists of index, value and name, and items
// that are missing or of the wrong type must fall back to 0 or empty text without dropping the
// entry.
TEST(LegacyPresetFile, TheGenericFormWinsOverTheTypedFields)
{
    const auto presets = Read(PresetJson(R"("parameters":[{"Index":0,"Value":0.9}],
        "ParameterData":{"Type":"Diff","Parameters":[[2,0.25,"Gain"],[3],["x",0.5,7],[1e40,1e40,"big"]],
          "ExternalParameters":[[5,2.9],[5,7],[]],
          "Submodules":[{"SubModule7":{"SubPlugIndex":2,"PluginID":"sub","MapFile":"m","Chunk":"!!notbase64",
                                        "CustomNames":{"Module":"Mod","Parameter":["a",3]},"Other":1}},
                        {"short":{"SubPlugIndex":"text"}}]},
        "ExtendedFeaturesParameterData":{"ExtendedFeaturesParameters":[[11,0.75,"ext"]]})"),
                              nullptr, kEqExtended);
    ASSERT_EQ(presets.size(), 1u);
    const CHalvornLegacyPreset& r = presets[0];
    EXPECT_EQ(r.m_iDifferenceFlag, 1);
    // The 0 in third place comes from the index "x", since text reads as 0. The index 1e40 does
    // not fit 32 bits and is held at the largest int32_t, 2147483647.
    ASSERT_EQ(r.m_viParameterIndices, (std::vector<int32_t> {2, 3, 0, 2147483647}));
    EXPECT_FLOAT_EQ(r.m_vfParameterValues[0], 0.25f);
    EXPECT_EQ(r.m_vstrParameterNames[0], "Gain");
    EXPECT_FLOAT_EQ(r.m_vfParameterValues[1], 0.0f);  // a short list reads 0 and empty text
    // 1e40 is beyond the largest float, about 3.4e38, so the value becomes infinity. Unlike the
    // index, it is not held at a limit, so code that uses these values has to expect infinity.
    EXPECT_TRUE(std::isinf(r.m_vfParameterValues[3]));
    // The first [5,2.9] wins over [5,7], and 2.9 is cut to 2, not rounded to 3. The empty list
    // still makes an entry, with index and value both 0.
    EXPECT_EQ(r.m_mExternalParameters, (std::map<int32_t, int32_t> {{5, 2}, {0, 0}}));
    ASSERT_EQ(r.m_vSubModules.size(), 2u);
    EXPECT_EQ(r.m_vSubModules[0].m_strPluginName, "SubModule7");
    EXPECT_EQ(r.m_vSubModules[0].m_iSubPluginIndex, 7);  // the name's tail wins over "SubPlugIndex"
    // Text that is not base64 gives an empty state and leaves the rest of the sub-module in place.
    EXPECT_TRUE(r.m_vSubModules[0].m_vStoredState.empty());
    // The 3 among the parameter names is not text and reads as an empty name. It keeps its place,
    // which is why the joined text ends in a separator.
    EXPECT_EQ(r.m_vSubModules[0].GetCustomNamesText(), "Mod ### a ### ");
    // This sub-module has no number in its name and text in "SubPlugIndex", so neither source
    // gives an index and 0 is left.
    EXPECT_EQ(r.m_vSubModules[1].m_iSubPluginIndex, 0);
    EXPECT_EQ(r.m_viExtendedFeatureIndices, std::vector<int32_t> {11});
    EXPECT_EQ(r.m_vstrExtendedFeatureNames[0], "ext");
}

// In the generic form the sub-module's name is the key of its object, not a field. Both digits of
// "SubModule12" must be taken, giving 12 and not 1 or 2.
TEST(LegacyPresetFile, AGenericSubModuleNameOfTenCharactersCarriesItsSlot)
{
    const auto presets = Read(PresetJson(
        R"("ParameterData":{"Submodules":[{"SubModule12":{"SubPlugIndex":3}},{"SubModuleXY":{"SubPlugIndex":4}}]})"));
    ASSERT_EQ(presets.size(), 1u);
    ASSERT_EQ(presets[0].m_vSubModules.size(), 2u);
    EXPECT_EQ(presets[0].m_vSubModules[0].m_iSubPluginIndex, 12);
    EXPECT_EQ(presets[0].m_vSubModules[1].m_iSubPluginIndex, 4);  // no number in the tail: the field's index
}

// The fourth preset belongs to the right plug-in again, yet it must not be read. The foreign
// preset ends the read and is not merely skipped, and the two presets read before it are kept
// although the result reports failure.
TEST(LegacyPresetFile, ABundleStopsAtThePresetOfAnotherPlugin)
{
    const std::string bundle = R"({"PresetList":[{"PluginID":"aret","UUID":"1"},{"PluginID":"aret","UUID":"2"},
        {"PluginID":"gghz","UUID":"3","PluginName":"Mixdeck 1 Brackwen Limited Compressor"},{"PluginID":"aret"}]})";
    LegacyPresetListResult result;
    auto presets = Read(bundle, &result);
    EXPECT_FALSE(result.ok);
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets[1].m_xMetadata.uuid, "2");
    // The warning is built from the foreign preset's own UUID and plug-in name.
    EXPECT_EQ(result.warning,
              "WARNING: Invalid preset found. Preset with UUID 3 was saved using Mixdeck 1 Brackwen Limited "
              "Compressor.");

    // The product hook hears of each preset read, in order, and of none after the foreign one.
    std::vector<std::string> heard;
    // The hook goes on a copy, because kEq is constant and shared by the other tests.
    LegacyPresetContext context = kEq;
    context.onPresetRead = [&heard](const std::shared_ptr<CHalvornLegacyPreset>& record) {
        heard.push_back(record->m_xMetadata.uuid);
    };
    Read(bundle, &result, context);
    EXPECT_EQ(heard, (std::vector<std::string> {"1", "2"}));

    std::string withoutUuid = bundle;
    // The 11 characters removed are "UUID":"3", with its trailing comma, so the JSON stays valid.
    // Without a UUID the read still stops and fails, but it gives no warning, so callers cannot
    // take an empty warning as success.
    withoutUuid.replace(withoutUuid.find(R"("UUID":"3",)"), 11, "");
    presets = Read(withoutUuid, &result);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.warning.empty());
    EXPECT_EQ(presets.size(), 2u);
}

// Success with no presets is the answer for unreadable text, and only a foreign preset makes a
// read fail. One bad value, such as an object where the name should be, costs the whole file and
// not just its preset, while unknown keys are ignored.
TEST(LegacyPresetFile, TextThatIsNotAPresetFileGivesNoPresetsAndSuccess)
{
    const struct {
        const char* name;
        std::string text;
        size_t presets;
    } cases[] = {
        {"empty object", "{}", 0},
        {"syntax error", R"({"PresetList":[{"PluginID":"aret"})", 0},
        {"not JSON", "\x01\x02zlib", 0},
        {"wrong type", R"({"PresetList":"aret"})", 0},
        {"number for text", R"({"PresetList":[{"PluginID":"aret","PresetName":{"a":1}}]})", 0},
        {"invalid UTF-8", "{\"PresetList\":[{\"PluginID\":\"aret\",\"PresetName\":\"\xff\xfe\"}]}", 0},
        {"unknown keys at every level", R"({"Extra":{"a":[1,2]},"PresetList":[{"PluginID":"aret","More":[{}]}]})", 1},
        {"first letter in lower case", R"({"PresetList":[{"PluginID":"aret","presetName":"x"}]})", 1},
        {"deep nesting inside a sound preset",
         PresetJson(R"("PresetName":"n","ParameterData":{"Parameters":)" + Nested(5000) + "}"), 0},
    };
    for (const auto& c : cases) {
        LegacyPresetListResult result;
        const auto presets = Read(c.text, &result);
        EXPECT_TRUE(result.ok) << c.name;
        EXPECT_EQ(presets.size(), c.presets) << c.name;
        if (!presets.empty()) {
            // In one of the rows that give a preset the name is spelled "presetName". It must be
            // treated as an unknown key, so the name stays empty.
            EXPECT_TRUE(presets[0].m_xMetadata.preset_name.empty()) << c.name;
        }
    }
}

// Text nested deeper than any real file is refused before the parser sees it: the parser's time
// grows faster than linearly with the depth (minutes for a small file nested 100,000 deep).
// Brackets inside texts are not nesting.
TEST(LegacyPresetFile, TextNestedBeyondTheBoundIsRefusedAtOnce)
{
    // The depth here counts only the lists. The "ParameterData" object and the three levels around
    // the preset's fields come on top.
    const auto parameters = [](int depth) {
        return PresetJson(R"("PresetName":"n","ParameterData":{"Parameters":)" + Nested(depth) + "}");
    };
    // Objects under an unknown key of the preset, the deepest at the given level.
    const auto objects = [](int depth, const std::string& fields = std::string()) {
        // The depth counts from the start of the file. For depth 5 the loop opens two objects,
        // since three levels are already open, and two closing braces follow the innermost 1. A
        // depth below 3 would turn the closing count into a huge size.
        std::string text;
        for (int i = kLevelsAroundPresetFields; i < depth; ++i)
            text += R"({"x":)";
        return PresetJson(R"("PresetName":"n",)" + fields + R"("Extra":)" + text + "1" +
                          std::string(size_t(depth - kLevelsAroundPresetFields), '}'));
    };
    // The rows at the bound and one level beyond fix the limit exactly: kMaxJsonNestingDepth
    // itself is accepted. The rows with brackets in a text check that the depth scan follows
    // quotes and backslashes, as counting those brackets would refuse a sound file or let the
    // depth drop too low.
    const struct {
        const char* name;
        std::string text;
        size_t presets;
    } cases[] = {
        {"objects at the bound", objects(kMaxJsonNestingDepth), 1},
        {"objects one level beyond", objects(kMaxJsonNestingDepth + 1), 0},
        {"parameter lists 100,000 deep", parameters(100000), 0},
        {"a bundle whose second preset nests beyond the bound",
         R"({"PresetList":[{"PluginID":"aret","PresetName":"n"},{"PluginID":"aret","Extra":)" + Nested(100000) + "}]}",
         0},
        {"brackets inside a text", PresetJson(R"("PresetName":"n","Description":")" + Nested(100000) + R"(")"), 1},
        {"an escaped quote does not end a text",
         PresetJson(R"("PresetName":"n","Description":"\")" + Nested(100000) + R"(")"), 1},
        {"closing brackets inside a text do not lower the depth",
         objects(kMaxJsonNestingDepth + 1, R"("Description":"}}}}}}}}]]]]",)"), 0},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        LegacyPresetListResult result;
        const auto presets = Read(c.text, &result);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(result.ok) << c.name;
        // This has to be an ASSERT, because the name check below reads presets[0].
        ASSERT_EQ(presets.size(), c.presets) << c.name;
        if (c.presets == 1) {
            EXPECT_EQ(presets[0].m_xMetadata.preset_name, "n") << c.name;
        }
        // The texts are built before the clock starts, so the limit covers the read alone. A
        // refusal that came only after parsing would give the right count of presets and still
        // fail here.
        EXPECT_LT(seconds, 0.5) << c.name;
    }
}

TEST(LegacyPresetFile, LongParameterListsAreCut)
{
    std::string list;
    // Each entry has its own index, so none replaces another. The count can therefore only come
    // down to the limit by cutting the 100 entries beyond it.
    for (int i = 0; i < kMaxLegacyParameterEntries + 100; ++i)
        list += (i ? "," : "") + std::string("[") + std::to_string(i) + ",0.5,\"\"]";
    const auto presets = Read(PresetJson(R"("ParameterData":{"Parameters":[)" + list + "]}"));
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_EQ(presets[0].ParameterEntryCount(), static_cast<size_t>(kMaxLegacyParameterEntries));
}

// A tagged blob is "zlib", then the size as 8 bytes with the lowest first, then the stream, so the
// header takes 12 bytes. Anything shorter, like the row of eleven bytes, is passed through
// unchanged. A stream that gives fewer bytes than declared is filled up with zeros, and one that
// gives more is refused.
TEST(LegacyTaggedBlob, BlobsInflateToTheirDeclaredSize)
{
    const std::string text = "{\"MultistateDefault\":true}";
    const struct {
        const char* name;
        std::string blob;
        bool inflates;
        std::string result;
    } cases[] = {
        {"untagged", "plain bytes", true, "plain bytes"},
        {"eleven bytes starting with zlib", "zlib\x01\x02\x03\x04\x05\x06\x07", true, "zlib\x01\x02\x03\x04\x05\x06\x07"},
        {"declared size 0", legacytest::TaggedBlob(text, 0), true, ""},
        {"exact size", legacytest::TaggedBlob(text), true, text},
        {"fewer bytes than declared", legacytest::TaggedBlob("abc", 5), true, std::string("abc\0\0", 5)},
        {"more bytes than declared", legacytest::TaggedBlob(text, 3), false, ""},
        {"negative size", legacytest::TaggedBlob(text, -1), false, ""},
        {"size beyond the limit", legacytest::TaggedBlob(text, 0x7fffffff), false, ""},
        // Sizes the bytes present cannot inflate to are refused before anything is allocated.
        {"16 MiB declared in 15 bytes", std::string("zlib\x00\x00\x00\x01\x00\x00\x00\x00\x78\x9c\x03", 15), false, ""},
        {"16 MiB declared for an empty stream",
         std::string("zlib\x00\x00\x00\x01\x00\x00\x00\x00\x78\x9c\x03\x00\x00\x00\x00\x01", 20), false, ""},
        {"stream cut short", legacytest::TaggedBlob(text).substr(0, 20), false, ""},
        {"not a zlib stream", std::string("zlib\x05\x00\x00\x00\x00\x00\x00\x00garbage", 19), false, ""},
    };
    for (const auto& c : cases) {
        const std::shared_ptr<std::string> inflated = InflateTaggedBlob(c.blob);
        // A null pointer means refusal, while a declared size of 0 gives a valid empty string.
        // Callers must test the pointer and not whether the text is empty.
        EXPECT_EQ(inflated != nullptr, c.inflates) << c.name;
        if (inflated && c.inflates) {
            EXPECT_EQ(*inflated, c.result) << c.name;
        }
    }
}

TEST(LegacyMultistate, TheFirstPresetOfAStoredMultistateFillsTheRecord)
{
    CHalvornLegacyMultistate record;
    record.m_vImage = "image";
    // The declared size is a round 400, so whatever room the JSON leaves is filled with zero
    // bytes. The reader has to accept the text in front of them.
    ConvertLegacyMultistate(record, legacytest::TaggedBlob(legacytest::MultistateJson("aret", {0.25f}, "u", true), 400),
                            kEq);
    EXPECT_EQ(record.m_xMetadata.uuid, "u");
    EXPECT_EQ(record.m_viParameterIndices, std::vector<int32_t> {0});
    EXPECT_TRUE(record.m_bDefault);
    // The image set before the call must be gone, so converting into a record that is already in
    // use does not leave the old image behind.
    EXPECT_TRUE(record.m_vImage.empty());

    // Empty list, another plug-in, a blob that does not inflate: the preset part stays.
    for (const std::string& bytes :
         {std::string(R"({"MultistateDefault":true})"), legacytest::MultistateJson("gghz", {0.5f, 0.5f}, "v", false),
          legacytest::TaggedBlob("{}", -7)}) {
        // Each case starts from a fresh copy of the filled record, so one case cannot hide what
        // another changed. The foreign multistate holds two parameters, so a count still at 1
        // shows that none of it was taken over.
        CHalvornLegacyMultistate same = record;
        ConvertLegacyMultistate(same, bytes, kEq);
        EXPECT_EQ(same.m_xMetadata.uuid, "u");
        EXPECT_EQ(same.ParameterEntryCount(), 1u);
    }
}

// A stored multistate nested beyond the bound reads as text that does not parse, at once: the
// preset part stays and the default flag is cleared.
TEST(LegacyMultistate, AMultistateNestedBeyondTheBoundIsPassedOverAtOnce)
{
    const std::string inner = legacytest::MultistateJson("aret", {0.25f}, "u", true);
    // The opening brace of the inner JSON is dropped with substr(1) and replaced by one that
    // starts with the "Extra" key. The nested lists therefore come before the presets, and the
    // reader has to get past them to find "u".
    const auto nestedAt = [&](int depth) {
        // The multistate's own object is one level; the extra key's lists the rest.
        return legacytest::TaggedBlob(R"({"Extra":)" + Nested(depth - 1) + "," + inner.substr(1));
    };
    const struct {
        const char* name;
        std::string blob;
        bool read;
    } cases[] = {
        {"at the bound", nestedAt(kMaxJsonNestingDepth), true},
        {"one level beyond", nestedAt(kMaxJsonNestingDepth + 1), false},
        {"100,000 levels deep", nestedAt(100000), false},
        {"100,000 deep inside the parameter lists",
         legacytest::TaggedBlob(R"({"MultistateDefault":true,"PresetList":[{"PluginID":"aret","UUID":"u",)"
                                R"("ParameterData":{"Parameters":)" + Nested(100000) + "}}]}"),
         false},
    };
    for (const auto& c : cases) {
        CHalvornLegacyMultistate record;
        const auto start = std::chrono::steady_clock::now();
        ConvertLegacyMultistate(record, c.blob, kEq);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A fresh record has the flag off and no UUID, and the stored JSON sets both. The two
        // together show whether the text was read.
        EXPECT_EQ(record.m_bDefault, c.read) << c.name;
        EXPECT_EQ(record.m_xMetadata.uuid, c.read ? "u" : "") << c.name;
        EXPECT_LT(seconds, 0.5) << c.name;
    }
}

// Every prefix and every single-bit change of a preset file and of a tagged multistate reads
// without a crash, and every record read keeps its parallel lists in step.
TEST(LegacyPresetFile, EveryPrefixAndEveryBitFlipIsHandled)
{
    // The preset fills each of the optional parts once, so that cutting or changing a byte can
    // strike parameters, external parameters, sub-modules, custom names, base64 text and extended
    // features.
    const std::string file = PresetJson(
        R"("PresetName":"p","Rank":0.5,"Tags":["t"],"StoredState":"AAEC","ParameterData":{"Type":"Diff",
        "Parameters":[[1,0.5,"a"]],"ExternalParameters":[[1,2]],"Submodules":[{"SubModule12":{"Chunk":"AQI=",
        "CustomNames":{"Module":"M","Parameter":["x"]}}}]},"ExtendedFeaturesParameterData":
        {"ExtendedFeaturesParameters":[[10,0.5,"e"]]})");
    const std::string blob = legacytest::TaggedBlob(legacytest::MultistateJson("aret", {0.5f, 0.25f}, "u", true));
    // Each index list is matched by a value list and a name list at the same positions, and code
    // that walks one by the length of another would run past its end if they differed. External
    // parameters need no check, being a map.
    const auto inStep = [](const CHalvornLegacyPreset& r) {
        return r.m_vfParameterValues.size() == r.ParameterEntryCount() &&
               r.m_vstrParameterNames.size() == r.ParameterEntryCount() &&
               r.m_vfExtendedFeatureValues.size() == r.ExtendedFeatureEntryCount() &&
               r.m_vstrExtendedFeatureNames.size() == r.ExtendedFeatureEntryCount();
    };
    size_t read = 0;
    for (const std::string* source : {&file, &blob}) {
        std::vector<std::string> variants;
        // The loop runs up to and including the full size, so the unchanged source is among the
        // variants, as is the empty text.
        for (size_t n = 0; n <= source->size(); ++n)
            variants.push_back(source->substr(0, n));
        for (size_t bit = 0; bit < source->size() * 8; ++bit) {
            std::string flipped = *source;
            // Bit 13, for example, is in byte 1 with the mask 1 << 5. A source of n bytes gives n
            // + 1 prefixes and 8n changed copies, so a longer source makes the test slower in
            // proportion.
            flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
            variants.push_back(flipped);
        }
        for (const std::string& bytes : variants) {
            // Extended features are switched on, as otherwise their lists would stay empty and the
            // check on them would prove nothing. Both sources go through both readers, so each
            // reader also meets bytes meant for the other.
            for (const CHalvornLegacyPreset& r : Read(bytes, nullptr, kEqExtended)) {
                EXPECT_TRUE(inStep(r));
                ++read;
            }
            CHalvornLegacyMultistate multistate;
            ConvertLegacyMultistate(multistate, bytes, kEqExtended);
            EXPECT_TRUE(inStep(multistate));
        }
    }
    // This guards against a loop that checks nothing: if no variant gave a preset, the checks on
    // single records would never have run.
    EXPECT_GT(read, 0u);
}
