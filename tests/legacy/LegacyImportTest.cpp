// The older formats applied to a model: an older binary chunk imported for the current program
// and for the bank, its stored states and extended features; legacy preset records captured from
// and applied to the model; their conversion into process states, snapshots and presets; and
// older preset files read from disk. The model has three parameters, two stored states and no
// engine (engine defaults read 0); the product's default program is 0.2, 0.4, 0.6.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "HalvornLegacyIdentities.h"
#include "HalvornLegacyImport.h"
#include "HalvornProduct.h"
#include "HalvornProductHooks.h"
#include "HalvornSubModuleChunk.h"
#include "HostChunkFormat.h"
#include "LegacyChunkWriter.h"
#include "OtherProductChunks.h"
#include "Project.h"
#include "StateModelFixture.h"

using namespace Halvorn;
using legacytest::ChunkWriter;
using statetest::StateModel;

// Gives a reference to the product record itself, so a test changes it in place and must put back
// what it changed, or the tests after it run with another product.
HalvornProductInfo& LegacyProductForTests();

namespace {

// Serves both as the product line written by Head and as the name the reader expects; the two have
// to agree for a chunk to be taken.
const char* const kProduct = "Halvorn Legacy Test Product";
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Parses bytes for model and applies them; false when the parse refuses them.
bool Import(StateModel& model, const std::string& bytes, bool bank, int32_t target = 1)
{
    CHalvornLegacyChunkReader reader(kProduct, kLegacyVersionText);
    // The layout to expect is taken from the model, so the same bytes can be read differently for
    // a model with extended features and one without.
    if (!reader.Parse(bytes.data(), static_cast<int32_t>(bytes.size()), LegacyChunkFormatOf(model)))
        return false;
    reader.ApplyToModel(model, bank, target);
    return true;
}

// Reads the three parameters from row 1, the same number that Import passes as its default target
// and that the record tests pass to ApplyToModel.
std::vector<float> Current(const StateModel& model)
{
    return {model.GetParameterValue(0, 1), model.GetParameterValue(1, 1), model.GetParameterValue(2, 1)};
}

// Reads the stored program table and not the current values, so a bank import can be checked apart
// from what is now playing.
std::vector<float> Program(const StateModel& model, int32_t p)
{
    return {model.GetProgramValue(p, 0), model.GetProgramValue(p, 1), model.GetProgramValue(p, 2)};
}

// Gives an empty vector when a link of the chain is missing, so a snapshot without details fails
// the comparison with a readable message and does not crash the test.
std::vector<float> SnapshotValues(const Snapshot* snapshot)
{
    std::vector<float> values;
    if (snapshot && snapshot->process_state && snapshot->process_state->details)
        for (const Parameter& p : snapshot->process_state->details->parameters)
            values.push_back(p.value);
    return values;
}

}  // namespace

TEST(LegacyChunkImport, TheCurrentProgramTakesTheStoredValuesAndDefaultsForTheRest)
{
    const struct {
        const char* name;
        std::vector<float> stored;
        std::vector<float> expected;
        bool surplus;
    } cases[] = {
        {"two values", {0.3f, 0.7f}, {0.3f, 0.7f, 0.0f}, false},
        {"no value", {-1.0f, 0.5f, -0.7f}, {0.2f, 0.5f, 0.6f}, false},
        {"out of range", {kNaN, 1e30f, -0.2f}, {0.2f, 1.0f, 0.0f}, false},
        {"more than the model has", {0.1f, 0.2f, 0.3f, 0.4f}, {0.1f, 0.2f, 0.3f}, true},
    };
    for (const auto& c : cases) {
        // A new model per case keeps the surplus flag and the values of one case out of the next.
        StateModel model;
        ASSERT_TRUE(Import(model, ChunkWriter().Head(kProduct, c.stored).bytes, false)) << c.name;
        EXPECT_EQ(Current(model), c.expected) << c.name;
        EXPECT_EQ(model.GetChunkSurplus(), c.surplus) << c.name;
    }
}

// Counts of -1 stand for the model's own two programs of three values. With two values per
// program, program 1 starts at stored value 2 and gets 0.3 and 0.4, then 0.0 for the parameter the
// chunk has no column for. Places that the counts promise but the chunk does not hold take the
// default program, so {0.1, -1.0} gives 0.1, 0.4, 0.6 and then 0.2, 0.4, 0.6.
TEST(LegacyChunkImport, ABankFillsTheProgramTable)
{
    const struct {
        const char* name;
        int32_t programs;
        int32_t perProgram;
        std::vector<float> stored;
        std::vector<float> program0;
        std::vector<float> program1;
        bool surplus;
    } cases[] = {
        {"the model's own counts", -1, -1, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, {0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}, false},
        {"fewer values per program", 2, 2, {0.1f, 0.2f, 0.3f, 0.4f}, {0.1f, 0.2f, 0.0f}, {0.3f, 0.4f, 0.0f}, false},
        {"more programs and values", 3, 4, std::vector<float>(12, 0.5f), {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, true},
        {"counts beyond the stored values", 2, 3, {0.1f, -1.0f}, {0.1f, 0.4f, 0.6f}, {0.2f, 0.4f, 0.6f}, false},
        {"counts of the int32 range", 0x7fffffff, 0x7fffffff, {0.9f}, {0.9f, 0.4f, 0.6f}, {0.2f, 0.4f, 0.6f}, true},
        {"negative counts", -5, -3, {0.9f}, {0.8f, 0.8f, 0.8f}, {0.8f, 0.8f, 0.8f}, false},
    };
    // Two cases guard the arithmetic: counts of 0x7fffffff, whose product does not fit an int32,
    // still place the one stored value and report a surplus, and counts of -5 and -3 write nothing
    // at all, so the table keeps its 0.8.
    for (const auto& c : cases) {
        StateModel model;
        model.SetProgramCount(2);
        // 0.8 is neither a stored value nor a default of these cases, so a table entry the import
        // left alone can be told from one it filled.
        for (int p = 0; p < 2; ++p)
            for (int i = 0; i < 3; ++i)
                model.SetProgramValue(p, i, 0.8f);
        ChunkWriter w;
        // The chunk ends after the two counts; the fields that follow them in the layout may be
        // absent.
        w.Head(kProduct, c.stored).Int(c.programs).Int(c.perProgram);
        ASSERT_TRUE(Import(model, w.bytes, true)) << c.name;
        EXPECT_EQ(Program(model, 0), c.program0) << c.name;
        EXPECT_EQ(Program(model, 1), c.program1) << c.name;
        EXPECT_EQ(model.GetChunkSurplus(), c.surplus) << c.name;
    }
}

TEST(LegacyChunkImport, SingleValuesAndSettingsReachTheModel)
{
    StateModel model;
    ChunkWriter w;
    // The leading word is 1234 instead of the writer's usual 7, so the check below cannot pass on
    // a value that just happens to be common. The counts of -1 leave the program layout to the
    // model.
    w.Head(kProduct, {0.5f}, 1234).Tail(-1, -1, true, "", "preset-uuid", 900, 700);
    // Four 0x80000001 words stand where sections 0x80000002 to 0x80000005 would be, so that the
    // impulse responses, section 0x80000006, come at their place in the order.
    w.Marker(0x80000001u).Marker(0x80000001u).Marker(0x80000001u).Marker(0x80000001u);
    w.ImpulseResponses({"room"}, {{0.5f}}).Rest(3, {});
    ASSERT_TRUE(Import(model, w.bytes, false));
    EXPECT_EQ(model.GetCurrentPresetUUID(), "preset-uuid");
    EXPECT_EQ(model.GetWindowSize(), std::make_pair(900, 700));
    EXPECT_EQ(model.GetLegacyLeadingValue(), 1234);
    EXPECT_EQ(model.GetDefaultProgramNumber(), 3);
    EXPECT_EQ(model.GetImpulseResponseNames(), std::vector<std::string> {"room"});
    EXPECT_FALSE(model.GetBypass());  // the older bypass word is not applied
}

TEST(LegacyChunkImport, WithoutStoredStatesEveryStateIsBuiltFromTheModel)
{
    StateModel model;
    // The states the import stores are announced once, as loaded states.
    EXPECT_EQ(statetest::MultistateKindsSeen(
                  model, [&] { ASSERT_TRUE(Import(model, ChunkWriter().Head(kProduct, {0.3f, 0.7f, 0.1f}).bytes, false)); }),
              std::vector<int32_t> {2});
    EXPECT_EQ(model.GetCurrentMultistate(), 0);
    // State 0 is the current one and holds the values just imported; state 1 was not part of the
    // chunk and holds the default program. For the same reason only state 0 counts as visited.
    EXPECT_EQ(SnapshotValues(model.GetMultistateSnapshot(0)), (std::vector<float> {0.3f, 0.7f, 0.1f}));
    EXPECT_EQ(SnapshotValues(model.GetMultistateSnapshot(1)), (std::vector<float> {0.2f, 0.4f, 0.6f}));
    EXPECT_EQ(model.GetVisitedMultistates(), (std::vector<bool> {true, false}));
}

// A model that notes the engine load flag, the values set while it was on, and the state images.
class LoadFlagModel : public StateModel {
public:
    // Notes the switch without passing it on to StateModel; the values set later are judged by
    // flagOn.
    void SetEngineLoadFlag(bool on) override
    {
        flags.push_back(on);
        flagOn = on;
    }
    float SetParameterValue(int32_t index, int32_t row, float value) override
    {
        // Counted before the value is handed on, so a set made with the flag on is noticed even if
        // the base class changes or drops the value.
        setWhileOn += flagOn ? 1 : 0;
        return StateModel::SetParameterValue(index, row, value);
    }
    void SetStateImage(int32_t state, const std::vector<uint8_t>& bytes) override
    {
        // The state number is noted before the base class sees it, so calls for a state the model
        // does not have are listed as well.
        images.push_back(state);
        StateModel::SetStateImage(state, bytes);
    }
    std::vector<bool> flags;
    // Starts as on, so a value written before the flag is first switched off is counted in
    // setWhileOn.
    bool flagOn = true;
    int setWhileOn = 0;
    std::vector<int32_t> images;
};

// A state built from the model gets its image set, and set to empty; a state that came from a
// stored blob does not. So no blobs give calls for states 0 and 1, one blob leaves a call for
// state 1, and two blobs give none.
TEST(LegacyChunkImport, RunsWithTheEngineLoadFlagOffAndStatesBuiltFromTheModelKeepAnImage)
{
    const std::string state0 =
        legacytest::TaggedBlob(legacytest::MultistateJson("lgcy", {0.7f, 0.8f, 0.9f}, "state-0-uuid", false));
    const struct {
        const char* name;
        std::vector<std::string> blobs;  // none: the chunk stores no states
        std::vector<int32_t> images;
    } cases[] = {
        {"no stored states", {}, {0, 1}},
        {"one stored state", {state0}, {1}},
        {"both stored", {state0, state0}, {}},
    };
    for (const auto& c : cases) {
        for (bool bank : {false, true}) {
            LoadFlagModel model;
            // State 1 starts with an old image, so the check for an empty one below shows that the
            // import replaced it. The list is cleared afterwards because this call was noted too.
            model.SetStateImage(1, {1, 2, 3});
            model.images.clear();
            ChunkWriter w;
            w.Head(kProduct, {0.3f, 0.3f, 0.3f});
            // Without blobs the chunk stops after the values. That differs from a state section
            // with a count of zero, which this table does not write.
            if (!c.blobs.empty())
                w.Tail(-1, -1, false, "", "").States(0, c.blobs);
            ASSERT_TRUE(Import(model, w.bytes, bank)) << c.name;
            // Exactly one switch off and one back on, in that order, for a program as well as for
            // a bank; an engine flag left off would make this list one entry long.
            EXPECT_EQ(model.flags, (std::vector<bool> {false, true})) << c.name;
            EXPECT_EQ(model.setWhileOn, 0) << c.name;
            EXPECT_EQ(model.images, c.images) << c.name;
            for (int32_t k : c.images)
                EXPECT_TRUE(model.GetStateImage(k).empty()) << c.name << " " << k;
        }
    }
    // Outside the model's states no image is kept.
    LoadFlagModel model;
    // The model has two states, so 2 is the first number past the end and -1 lies before the
    // start. Both calls are ignored and read back as empty.
    model.SetStateImage(2, {1});
    model.SetStateImage(-1, {1});
    EXPECT_TRUE(model.GetStateImage(2).empty());
    EXPECT_TRUE(model.GetStateImage(-1).empty());
}

// Applying a record directly follows the same rule as a chunk import: the flag goes off, the
// values are set, the flag comes back on. The record holds parameter 0 alone, so the other two
// take the engine default 0.0.
TEST(LegacyPresetModel, ARecordIsAppliedWithTheEngineLoadFlagOff)
{
    LoadFlagModel model;
    CHalvornLegacyPreset record;
    record.m_pModel = &model;
    record.SetParameter(0, "P0", 0.3f);
    record.ApplyToModel(1);
    EXPECT_EQ(model.flags, (std::vector<bool> {false, true}));
    EXPECT_EQ(model.setWhileOn, 0);
    EXPECT_EQ(Current(model), (std::vector<float> {0.3f, 0.0f, 0.0f}));
}

// The chunk's own values win over the blob of the active state. With state 1 active its unreadable
// blob does no harm, because that state is filled from the model, and state 0 comes from its blob.
// An active index of 5 or -3 falls back to state 0, whose readable blob is then passed over in
// favour of 0.3, 0.3, 0.3. Three blobs for two states raise the surplus flag.
TEST(LegacyChunkImport, StoredStatesBecomeSnapshotsAndTheActiveOneIsTheModel)
{
    const std::string state0 =
        legacytest::TaggedBlob(legacytest::MultistateJson("lgcy", {0.7f, 0.8f, 0.9f}, "state-0-uuid", false));
    const struct {
        const char* name;
        int32_t active;
        std::vector<std::string> blobs;
        int32_t current;
        bool surplus;
    } cases[] = {
        {"second state active", 1, {state0, "not a multistate"}, 1, false},
        {"active index beyond the states", 5, {state0, ""}, 0, false},
        {"negative active index", -3, {state0, ""}, 0, false},
        {"more states than the model has", 1, {state0, "", ""}, 1, true},
    };
    for (const auto& c : cases) {
        StateModel model;
        ChunkWriter w;
        w.Head(kProduct, {0.3f, 0.3f, 0.3f}).Tail(-1, -1, false, "", "").States(c.active, c.blobs);
        ASSERT_TRUE(Import(model, w.bytes, false)) << c.name;
        EXPECT_EQ(model.GetCurrentMultistate(), c.current) << c.name;
        EXPECT_EQ(model.GetChunkSurplus(), c.surplus) << c.name;
        // The live state is compared with the chunk's 0.3 values, which differ from the blob's
        // 0.7, 0.8 and 0.9, so the source of the values shows.
        const Snapshot* live = model.GetMultistateSnapshot(c.current);
        EXPECT_EQ(SnapshotValues(live), (std::vector<float> {0.3f, 0.3f, 0.3f})) << c.name;
        // The blob of state 0 can be seen in a snapshot only where another state is active; in the
        // other cases the live values have taken its place.
        if (c.current == 1) {
            const Snapshot* first = model.GetMultistateSnapshot(0);
            ASSERT_TRUE(first) << c.name;
            EXPECT_EQ(SnapshotValues(first), (std::vector<float> {0.7f, 0.8f, 0.9f})) << c.name;
            EXPECT_EQ(first->preset_uuid, "state-0-uuid") << c.name;
            EXPECT_TRUE(first->process_state->details->translated_from_old_format) << c.name;
            // A state restored from a readable blob counts as visited, just as the active one
            // does.
            EXPECT_EQ(model.GetVisitedMultistates(), (std::vector<bool> {true, true})) << c.name;
        }
    }
}

TEST(LegacyChunkImport, ExtendedFeaturesOfTheCurrentProgramAreCompletedWithDefaults)
{
    // Format(true) gives a model with extended features; the plain StateModel of the other tests
    // has none and would ignore this section.
    StateModel model(statetest::Format(true));
    // 0.125 does not occur in the chunk, so it marks the entries completed from the defaults.
    for (int i = 0; i < 20; ++i)
        model.SetExtendedDefaultValue(i, 0.125f);
    ChunkWriter w;
    // One 0x80000001 word stands in the place of the stored states, section 0x80000002, and the
    // extended features, section 0x80000003, follow it.
    w.Head(kProduct, {0.5f}).Tail(-1, -1, false, "", "").Marker(0x80000001u);
    w.ExtendedFeatures(true, false, true, {0.1f, 0.2f, 0.3f, kNaN, 0.5f}, {{"meter", 2}});
    statetest::Recorder recorder(model);
    ASSERT_TRUE(Import(model, w.bytes, false));
    EXPECT_FLOAT_EQ(model.GetExtendedValue(0), 0.1f);
    EXPECT_FLOAT_EQ(model.GetExtendedValue(4), 0.5f);
    EXPECT_FLOAT_EQ(model.GetExtendedValue(3), 0.0f);  // not a number: the value stays
    // The chunk has five values, so entries 5 to 19 are completed from the defaults. Entry 3 was
    // present but not a number, and is therefore not completed: it keeps the 0.0 it had.
    for (int i = 5; i < 20; ++i)
        EXPECT_FLOAT_EQ(model.GetExtendedValue(i), 0.125f) << i;
    EXPECT_EQ(model.GetPanelsShown(), (std::vector<bool> {true, false, true}));
    EXPECT_EQ(model.GetMeterLayoutValue("meter"), 2);
    // One notice covers the whole set of values; a notice per value would be counted here as
    // twenty or so.
    EXPECT_EQ(recorder.Count(ModelFlags::kExtendedValues), 1);
    EXPECT_FALSE(model.GetChunkSurplus());
}

// The 50 values are divided by the two programs, 25 for each. Program 1 therefore begins at value
// 25, which is 0.25, and its entry 19 is value 44, which is 0.44. The model keeps 20 per program,
// so the last five of each share have no place and raise the surplus flag.
TEST(LegacyChunkImport, ExtendedFeaturesOfABankAreSplitPerProgram)
{
    StateModel model(statetest::Format(true));
    model.SetProgramCount(2);
    model.SetExtendedValueCount(20);
    std::vector<float> values;
    // Value i is i / 100, so a wrong offset can be read straight from the failing number.
    for (int i = 0; i < 50; ++i)
        values.push_back(static_cast<float>(i) / 100.0f);
    ChunkWriter w;
    // Spelled out field by field: two programs of one value, bypass off, no stored state, an empty
    // UUID line, a zero word and a window size of 0 by 0, then the word in place of the states.
    w.Head(kProduct, {0.5f}).Int(2).Int(1).Int(0).Int(0).Line("").Int(0).Int(0).Int(0).Marker(0x80000001u);
    w.ExtendedFeatures(false, false, false, values, {});
    ASSERT_TRUE(Import(model, w.bytes, true));
    EXPECT_FLOAT_EQ(model.GetExtendedProgramValue(0, 19), 0.19f);
    EXPECT_FLOAT_EQ(model.GetExtendedProgramValue(1, 0), 0.25f);
    EXPECT_FLOAT_EQ(model.GetExtendedProgramValue(1, 19), 0.44f);
    EXPECT_TRUE(model.GetChunkSurplus());
}

TEST(LegacyChunkImport, WithoutExtendedFeaturesPanelsAndMetersOfTheChunkAreIgnored)
{
    StateModel model;
    const std::vector<bool> panels = model.GetPanelsShown();
    ChunkWriter w;
    w.Head(kProduct, {0.5f}).Tail(-1, -1, false, "", "").Marker(0x80000001u);
    // The panels are written as the opposite of what the model shows, so applying even one of them
    // would be seen.
    w.ExtendedFeatures(!panels[0], !panels[1], !panels[2], {0.9f}, {{"meter", 2}});
    ASSERT_TRUE(Import(model, w.bytes, false));
    EXPECT_EQ(model.GetPanelsShown(), panels);
    // -1 is what the model answers for a meter that has no layout value, so the entry of the chunk
    // was not stored.
    EXPECT_EQ(model.GetMeterLayoutValue("meter"), -1);
}

// Tries the prefixes of a valid chunk from the empty one upwards. For as long as Parse refuses
// them, the model must keep its fingerprint even though ApplyToModel is called. The loop ends at
// the first accepted prefix, since the later parts of a chunk are optional.
TEST(LegacyChunkImport, ARefusedChunkChangesNothing)
{
    StateModel model;
    // Moves the model away from its starting values, so a refused chunk that reset it to its
    // defaults would change the fingerprint.
    model.SetParameterValue(0, 1, 0.9f);
    const std::string before = statetest::Fingerprint(model);
    const std::string good = ChunkWriter().Head(kProduct, {0.1f}).Tail(1, 1, false, "xy", "uuid").bytes;
    for (size_t n = 0; n < good.size(); ++n) {
        CHalvornLegacyChunkReader reader(kProduct, kLegacyVersionText);
        if (reader.Parse(good.data(), static_cast<int32_t>(n), LegacyChunkFormatOf(model)))
            break;  // from here on the prefixes are chunks
        reader.ApplyToModel(model, false, 1);  // a refused record is never applied
        EXPECT_EQ(statetest::Fingerprint(model), before) << n;
    }
}

// The result is shaped by the product's three parameters and not by the record's entries.
// Parameter 1 comes from the record with its name, parameters 0 and 2 are filled from the default
// program as 0.2 and 0.6 with no name, and index 12 is dropped because the product has no such
// parameter.
TEST(LegacyPresetConversion, AProcessStateHoldsOneParameterPerProductParameter)
{
    StateModel model;
    CHalvornLegacyPreset record;
    record.SetParameter(1, "Gain", 0.75f);
    record.SetParameter(12, "Beyond", 0.5f);
    record.m_vStoredState = "engine";
    const auto state = ConvertLegacyPresetToProcessState(record, &model);
    ASSERT_TRUE(state->details);
    const ProcessDetails& d = *state->details;
    ASSERT_EQ(d.parameters.size(), 3u);
    EXPECT_EQ(d.parameters[0].index, 0);
    EXPECT_FLOAT_EQ(d.parameters[0].value, 0.2f);
    EXPECT_TRUE(d.parameters[0].name.empty());
    EXPECT_FLOAT_EQ(d.parameters[1].value, 0.75f);
    EXPECT_EQ(d.parameters[1].name, "Gain");
    EXPECT_FLOAT_EQ(d.parameters[2].value, 0.6f);
    EXPECT_EQ(d.num_params, 3);
    EXPECT_EQ(d.stored_state, "engine");
    EXPECT_TRUE(d.translated_from_old_format);
    EXPECT_FALSE(d.bypass);
    // A record holds no program for the state to name, so -1 is stored in its place.
    EXPECT_EQ(d.active_program, -1);
    EXPECT_FALSE(state->extended_features);
}

TEST(LegacyPresetConversion, RepeatedIndicesTakeTheFirstOrTheLastEntry)
{
    CHalvornLegacyPreset record;
    // The three lists run in parallel: entry k of each belongs together. They are filled directly
    // here to get the same index twice.
    record.m_viParameterIndices = {2, 2};
    record.m_vfParameterValues = {0.1f, 0.9f};
    record.m_vstrParameterNames = {"first", "last"};
    // Without the difference flag the first entry for an index wins, with it the last one. Both
    // rounds pass no model, which the conversion accepts.
    for (int32_t flag : {0, 1}) {
        record.m_iDifferenceFlag = flag;
        const auto state = ConvertLegacyPresetToProcessState(record, nullptr);
        EXPECT_EQ(state->details->parameters[2].name, flag ? "last" : "first");
    }
}

// A model without extended features and no model at all both drop the entry; a model that has them
// keeps it under its own index, 12, and not under its position, 0.
TEST(LegacyPresetConversion, ExtendedFeaturesGoOnlyToAModelThatHasThem)
{
    CHalvornLegacyPreset record;
    record.SetExtendedFeature(12, "x", 0.5f);
    StateModel plain;
    StateModel extended(statetest::Format(true));
    EXPECT_FALSE(ConvertLegacyPresetToProcessState(record, &plain)->extended_features);
    EXPECT_FALSE(ConvertLegacyPresetToProcessState(record, nullptr)->extended_features);
    const auto state = ConvertLegacyPresetToProcessState(record, &extended);
    ASSERT_TRUE(state->extended_features);
    ASSERT_EQ(state->extended_features->size(), 1u);
    EXPECT_EQ((*state->extended_features)[0].index, 12);
}

// Most metadata is carried over as it is, but not everything: category 5 becomes 0, and the
// repeated tag "b" is stored once because the tags become a set. No model is given, and the
// parameter list still has the product's three entries.
TEST(LegacyPresetConversion, APresetCarriesMetadataIdentityAndState)
{
    CHalvornLegacyPreset record;
    record.m_strPluginId = "lgcy";
    record.m_strPluginName = "Twinstack";
    record.m_strPluginVersion = "2.6.10";
    record.m_xMetadata.uuid = "u";
    record.m_xMetadata.preset_name = "Warm";
    record.m_xMetadata.collection = "Mine";
    record.m_xMetadata.category = 5;
    record.m_xMetadata.colour = 2;
    record.m_xMetadata.rank = 0.3f;
    record.m_xMetadata.image_checksum = "img";
    record.m_xMetadata.tags = {"b", "a", "b"};
    auto preset = ConvertLegacyPresetToPreset(record, nullptr);
    EXPECT_EQ(preset->metadata.uuid, "u");
    EXPECT_EQ(preset->metadata.name, "Warm");
    EXPECT_EQ(preset->metadata.collection, "Mine");
    EXPECT_EQ(preset->metadata.category, 0);
    EXPECT_EQ(preset->metadata.colour, 2);
    EXPECT_FLOAT_EQ(preset->metadata.rank, 0.3f);
    EXPECT_EQ(preset->metadata.image_key, "img");
    EXPECT_FALSE(preset->metadata.user_preset);
    EXPECT_EQ(preset->metadata.tags, (std::set<std::string> {"a", "b"}));
    EXPECT_EQ(preset->plugin.id, "lgcy");
    EXPECT_EQ(preset->plugin.name, "Twinstack");
    EXPECT_EQ(preset->plugin.version, "2.6.10");
    ASSERT_TRUE(preset->process_state.details);
    EXPECT_EQ(preset->process_state.details->parameters.size(), 3u);

    // This tag changes the collection of the converted preset: "Mine" is replaced by "Test
    // Presets".
    record.m_xMetadata.tags.push_back("HALVORN: TEST PRESET");
    EXPECT_EQ(ConvertLegacyPresetToPreset(record, nullptr)->metadata.collection, "Test Presets");
}

TEST(LegacyPresetModel, InitFromModelTakesTheDefaultProgramNotTheCurrentValues)
{
    StateModel model(statetest::Format(true));
    // 0.99 differs from the default program's 0.2, so the check on the values below shows which of
    // the two was captured.
    model.SetParameterValue(0, 1, 0.99f);
    CHalvornLegacyMultistate record;
    record.InitFromModel(&model);
    EXPECT_TRUE(record.m_bDefault);
    EXPECT_EQ(record.m_strPluginId, "lgcy");
    EXPECT_EQ(record.m_strPluginName, kProduct);
    EXPECT_EQ(record.m_strPluginVersion, "2.6.10");
    EXPECT_EQ(record.m_iDifferenceFlag, 0);
    EXPECT_EQ(record.m_vfParameterValues, (std::vector<float> {0.2f, 0.4f, 0.6f}));
    EXPECT_EQ(record.m_vstrParameterNames, (std::vector<std::string> {"P0", "P1", "P2"}));
    // Ten entries are captured, numbered 10 to 19, although the model has 20 extended values.
    ASSERT_EQ(record.ExtendedFeatureEntryCount(), 10u);
    EXPECT_EQ(record.m_viExtendedFeatureIndices.front(), 10);
    EXPECT_EQ(record.m_viExtendedFeatureIndices.back(), 19);

    CHalvornLegacyPreset unbound;
    // A null model is accepted and leaves the record without an identity.
    unbound.InitFromModel(nullptr);
    EXPECT_TRUE(unbound.m_strPluginId.empty());
}

TEST(LegacyPresetModel, UnderAnotherProductsDifferenceCodeOnlyTheChangedParametersAreKept)
{
    // The test product takes each code of the fixed list in turn (none of them is a code of ours):
    // the record is a difference record and keeps only parameter 0, the one away from the default
    // program, with the default program's value.
    HalvornProductInfo& product = LegacyProductForTests();
    // Kept so that the product gets its own code back after the loop. The loop uses EXPECT and not
    // ASSERT, which would leave the function before the line that restores it.
    const int32_t ownId = product.uniqueId;
    for (const char* code : kLegacyDifferencePluginIds) {
        SCOPED_TRACE(code);
        EXPECT_EQ(std::string(code).size(), 4u);
        // Ours: the four products and the test products.
        for (const char* ours : {"aret", "gghz", "lwmw", "jpjf", "lgcy", "test", "prjt", "surf", "cnvt", "mult"})
            EXPECT_STRNE(ours, code);
        // The code is packed with its first character in the highest byte. The casts to uint8_t
        // keep a character above 127 from spreading its sign into the other bytes.
        product.uniqueId = (int32_t(uint8_t(code[0])) << 24) | (int32_t(uint8_t(code[1])) << 16) |
                           (int32_t(uint8_t(code[2])) << 8) | int32_t(uint8_t(code[3]));
        StateModel model(statetest::Format(true));
        // Only the first of these differs from the default program of 0.2, 0.4, 0.6, so a
        // difference record has one entry to keep.
        model.SetParameterValue(0, 1, 0.99f);
        model.SetParameterValue(1, 1, 0.4f);
        model.SetParameterValue(2, 1, 0.6f);
        CHalvornLegacyMultistate record;
        record.InitFromModel(&model);
        EXPECT_EQ(record.m_strPluginId, code);
        EXPECT_EQ(record.m_iDifferenceFlag, 1);
        EXPECT_EQ(record.m_viParameterIndices, (std::vector<int32_t> {0}));
        EXPECT_EQ(record.m_vstrParameterNames, (std::vector<std::string> {"P0"}));
        EXPECT_EQ(record.m_vfParameterValues, (std::vector<float> {0.2f}));
        EXPECT_TRUE(record.m_vSubModules.empty());
    }
    product.uniqueId = ownId;
}

// A complete record is filled up while it is applied: the missing parameter 2 gets the engine
// default 0.0 instead of keeping 0.9, 7.0 is limited to 1.0, and the record itself grows from two
// entries to three. A difference record is read against the default program instead: parameters 0
// and 2 become 0.2 and 0.6, and the record keeps its single entry.
TEST(LegacyPresetModel, ApplyingACompleteRecordCompletesItWithTheEngineDefaults)
{
    StateModel model;
    model.SetParameterValue(2, 1, 0.9f);
    CHalvornLegacyPreset record;
    record.m_pModel = &model;
    record.SetParameter(0, "P0", 0.3f);
    record.SetParameter(1, "P1", 7.0f);
    record.ApplyToModel(1);
    EXPECT_EQ(Current(model), (std::vector<float> {0.3f, 1.0f, 0.0f}));
    EXPECT_EQ(record.ParameterEntryCount(), 3u);
    EXPECT_FALSE(model.GetChunkSurplus());

    CHalvornLegacyPreset difference;
    difference.m_pModel = &model;
    difference.m_iDifferenceFlag = 1;
    difference.SetParameter(1, "P1", 0.9f);
    difference.ApplyToModel(1);
    EXPECT_EQ(Current(model), (std::vector<float> {0.2f, 0.9f, 0.6f}));
    EXPECT_EQ(difference.ParameterEntryCount(), 1u);
}

// At most eleven entries are stored. The surplus flag is already up with eleven, though the
// eleventh value still arrives; a twelfth is not stored, and value 11 stays 0.0.
TEST(LegacyPresetModel, ExtendedFeatureEntriesBeyondElevenAreSurplus)
{
    const struct {
        int entries;
        bool surplus;
    } cases[] = {{3, false}, {11, true}, {12, true}};
    for (const auto& c : cases) {
        StateModel model(statetest::Format(true));
        for (int i = 0; i < 20; ++i)
            model.SetExtendedDefaultValue(i, 0.125f);
        CHalvornLegacyPreset record;
        record.m_pModel = &model;
        for (int k = 0; k < c.entries; ++k)
            record.SetExtendedFeature(k, "", 0.5f);
        record.ApplyToModel(1);
        EXPECT_EQ(model.GetChunkSurplus(), c.surplus) << c.entries;
        // Looks at the last entry that should have arrived: value 2 for three entries, value 10
        // for eleven and for twelve.
        EXPECT_FLOAT_EQ(model.GetExtendedValue(std::min(c.entries, 11) - 1), 0.5f) << c.entries;
        if (c.entries == 12) {
            EXPECT_FLOAT_EQ(model.GetExtendedValue(11), 0.0f);
        }
        if (c.entries == 3) {
            for (int i = 13; i < 20; ++i)
                EXPECT_FLOAT_EQ(model.GetExtendedValue(i), 0.125f) << i;
        }
    }
    // A model without extended features has no place for them, so a single entry is enough to
    // raise the surplus flag.
    StateModel plain;
    CHalvornLegacyPreset record;
    record.m_pModel = &plain;
    record.SetExtendedFeature(10, "", 0.5f);
    record.ApplyToModel(1);
    EXPECT_TRUE(plain.GetChunkSurplus());
}

// The position of an entry decides about the surplus, its index about where the value goes. In the
// first case index 7 stands second and is ignored, so parameter 1 is completed with 0.0. In the
// last case the fourth entry lies past the three parameters and raises the flag, while the first
// three are applied as usual.
TEST(LegacyPresetModel, OnlyEntriesPastTheParameterCountAreSurplus)
{
    // An index outside the table inside the first count entries is ignored, not surplus.
    const struct {
        const char* name;
        std::vector<std::pair<int32_t, float>> entries;
        std::vector<float> current;
        bool surplus;
    } cases[] = {
        {"index beyond the table", {{0, 0.3f}, {7, 0.4f}, {2, 0.5f}}, {0.3f, 0.0f, 0.5f}, false},
        {"negative index", {{-1, 0.4f}, {1, 0.6f}, {2, 0.7f}}, {0.0f, 0.6f, 0.7f}, false},
        {"a fourth entry", {{0, 0.3f}, {1, 0.4f}, {2, 0.5f}, {5, 0.6f}}, {0.3f, 0.4f, 0.5f}, true},
    };
    for (const auto& c : cases) {
        StateModel model;
        CHalvornLegacyPreset record;
        record.m_pModel = &model;
        for (const auto& entry : c.entries)
            record.SetParameter(entry.first, "", entry.second);
        record.ApplyToModel(1);
        EXPECT_EQ(Current(model), c.current) << c.name;
        EXPECT_EQ(model.GetChunkSurplus(), c.surplus) << c.name;
    }
}

// ApplyDefaultValues writes the first ten extended entries into the current values and leaves the
// model's extended defaults at 0.125. Entry 10 is not stored, and no notice for extended values is
// sent.
TEST(LegacyPresetModel, DefaultValuesStoreExtendedFeaturesAsValuesQuietly)
{
    StateModel model(statetest::Format(true));
    for (int i = 0; i < 20; ++i)
        model.SetExtendedDefaultValue(i, 0.125f);
    CHalvornLegacyPreset record;
    record.m_pModel = &model;
    // The values rise by 0.01 from entry to entry, so two entries that changed places would be
    // noticed.
    for (int k = 0; k < 12; ++k)
        record.SetExtendedFeature(k, "", 0.5f + 0.01f * static_cast<float>(k));
    statetest::Recorder recorder(model);
    record.ApplyDefaultValues();
    for (int i = 0; i < 10; ++i) {
        EXPECT_FLOAT_EQ(model.GetExtendedValue(i), 0.5f + 0.01f * static_cast<float>(i)) << i;
        EXPECT_FLOAT_EQ(model.GetExtendedDefaultValue(i), 0.125f) << i;
    }
    EXPECT_FLOAT_EQ(model.GetExtendedValue(10), 0.0f);  // ten entries at most
    EXPECT_FALSE(recorder.Saw(ModelFlags::kExtendedValues));
}

// As a difference record it supplies the default for parameter 2, 0.9; parameter 0 is not in it
// and takes the default program's 0.2.
TEST(LegacyPresetModel, DefaultValuesComeFromTheRecord)
{
    StateModel model;
    CHalvornLegacyPreset record;
    record.m_pModel = &model;
    record.m_iDifferenceFlag = 1;
    record.SetParameter(2, "", 0.9f);
    record.ApplyDefaultValues();
    EXPECT_FLOAT_EQ(model.GetStoredDefaultValue(0), 0.2f);
    EXPECT_FLOAT_EQ(model.GetStoredDefaultValue(2), 0.9f);
}

TEST(LegacyPresetFileOnDisk, PresetsOfThisProductAreReadAndOthersWarned)
{
    const std::string path = std::string(std::getenv("HOME")) + "/bundle.halvornbundle";
    // The stream is a temporary that ends with this statement, so the file is written out and
    // closed before it is read below.
    std::ofstream(path) << R"({"PresetList":[{"PluginID":"lgcy","UUID":"1","PresetName":"Mine"},
        {"PluginID":"aret","UUID":"2","PluginName":"Mixdeck 1 Brackwen Limited EQ"}]})";
    (void)statetest::AlertTexts();
    std::vector<CHalvornLegacyPreset> presets;
    // The result is false because of the preset from the other product, yet the preset of this
    // product has been read and stays in the list.
    EXPECT_FALSE(ReadLegacyPresetFile(presets, path, nullptr));
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_EQ(presets[0].m_xMetadata.preset_name, "Mine");
    EXPECT_EQ(statetest::AlertTexts(), std::vector<std::string> {
        "WARNING: Invalid preset found. Preset with UUID 2 was saved using Mixdeck 1 Brackwen Limited EQ."});

    presets.clear();
    // A file that does not exist is not counted as a failure: the result is true and the list
    // stays empty.
    EXPECT_TRUE(ReadLegacyPresetFile(presets, path + ".missing", nullptr));
    EXPECT_TRUE(presets.empty());
}

namespace {
// The hook lambda captures nothing, so it leaves its notes here. The list outlives a test and has
// to be cleared before the hooks are installed.
std::vector<std::string> g_legacyPresetHookCalls;
}  // namespace

// A product's hook gets each preset of this product the reader has read, in file order and
// before the copy that is kept; the preset of another plug-in and those after it never reach it.
TEST(LegacyPresetFileOnDisk, EachReadPresetReachesTheProductHook)
{
    const std::string path = std::string(std::getenv("HOME")) + "/hooked.halvornbundle";
    std::ofstream(path) << R"({"PresetList":[{"PluginID":"lgcy","UUID":"1","PresetName":"One"},
        {"PluginID":"lgcy","UUID":"2","PresetName":"Two"},
        {"PluginID":"aret","UUID":"3","PresetName":"Foreign"},
        {"PluginID":"lgcy","UUID":"4","PresetName":"Four"}]})";
    Product::ProductHookTable hooks;
    hooks.pfnOnLegacyPresetLoaded = [](const std::shared_ptr<CHalvornLegacyPreset>& record) {
        g_legacyPresetHookCalls.push_back(record->m_xMetadata.uuid + " " + record->m_xMetadata.preset_name);
        // Changing the record inside the hook shows the order of the steps: the ending can only
        // turn up in the kept presets if the copy is made after the hook has run.
        record->m_xMetadata.preset_name += " (seen)";
    };
    g_legacyPresetHookCalls.clear();
    Product::InstallProductHooks(&hooks);
    std::vector<CHalvornLegacyPreset> presets;
    const bool ok = ReadLegacyPresetFile(presets, path, nullptr);
    // The hooks are removed before the checks, because a failing ASSERT leaves the function at
    // once and would leave them installed for the tests that follow.
    Product::InstallProductHooks(nullptr);
    EXPECT_FALSE(ok);
    // Reading stops at the foreign third preset, so "Four" reaches neither the hook nor the list,
    // although it belongs to this product.
    EXPECT_EQ(g_legacyPresetHookCalls, (std::vector<std::string> {"1 One", "2 Two"}));
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets[0].m_xMetadata.preset_name, "One (seen)");
    EXPECT_EQ(presets[1].m_xMetadata.preset_name, "Two (seen)");
}

// A chunk that is not strict base64 does not spoil the file: the read succeeds and the sub-module
// is kept, with an empty stored state. "AQI=" decodes to the bytes 1 and 2. Line breaks, blanks,
// missing or extra padding and data after the padding are not tolerated, and neither is a number
// in place of a text.
TEST(LegacyPresetFileOnDisk, SubModuleChunksAreStrictBase64)
{
    const struct {
        // Holds the value as it stands in the file, quotes included, which is how the last case
        // can put in a bare number.
        const char* chunk;  // JSON value
        std::string bytes;
    } cases[] = {
        {R"("AQI=")", "\x01\x02"},
        {R"("AQ==")", "\x01"},
        {R"("AAEC")", std::string("\x00\x01\x02", 3)},
        {R"("AA\nEC")", ""},  // a line break
        {R"("AA EC")", ""},   // a blank
        {R"("AAE")", ""},     // padding missing
        {R"("A===")", ""},    // too much padding
        {R"("AQ=A")", ""},    // data after padding
        {R"("!!notbase64")", ""},
        {"123", ""},  // not a text
    };
    const std::string path = std::string(std::getenv("HOME")) + "/chunk.halvornpreset";
    for (const auto& c : cases) {
        // Opening the stream truncates the file, so the text of the previous case is gone although
        // the path is the same.
        std::ofstream(path) << R"({"PresetList":[{"PluginID":"lgcy","ParameterData":{"Submodules":[{"SubModule1":{"Chunk":)"
                            << c.chunk << "}}]}}]}";
        std::vector<CHalvornLegacyPreset> presets;
        ASSERT_TRUE(ReadLegacyPresetFile(presets, path, nullptr)) << c.chunk;
        ASSERT_EQ(presets.size(), 1u) << c.chunk;
        ASSERT_EQ(presets[0].m_vSubModules.size(), 1u) << c.chunk;
        EXPECT_EQ(presets[0].m_vSubModules[0].m_vStoredState, c.bytes) << c.chunk;
    }
}

namespace {

// The sub-module configuration switched on for one test.
struct SubModulesOn {
    // The switch is global. Putting it in a constructor and destructor turns it off again even
    // when a failing ASSERT leaves the test early.
    SubModulesOn() { SetLegacySubModulesEnabled(true); }
    ~SubModulesOn() { SetLegacySubModulesEnabled(false); }
};

}  // namespace

TEST(LegacySubModules, ChunksAreHandedOverAsHostChunks)
{
    SubModulesOn on;
    const SubModuleIdentity identity {"sbmd", "Sub Module", "1.2.3"};
    // The product line of the chunk matches the identity's name, which the conversion needs to
    // read it as an older chunk of that module.
    const std::string older = ChunkWriter().Head("Sub Module", {0.25f, 0.5f}).bytes;
    const std::string converted = ConvertSubModuleChunk(older, identity);
    const auto host = ParseHostChunkBytes(converted);
    ASSERT_TRUE(host.has_value());
    // The converted chunk stores its payload uncompressed.
    EXPECT_EQ(host->data_compression(), Halvorn::Data::Chunk::HostChunk::HOST_CHUNK_INTERNAL_COMPRESSION_NONE);
    const InternalChunk chunk = InternalChunkFromBytes(DecompressHostChunkPayload(*host).bytes, false, PluginMetadata());
    ASSERT_TRUE(chunk.parsed);
    ASSERT_EQ(chunk.snapshots.size(), 1u);
    const ProcessDetails& details = *chunk.snapshots[0].process_state->details;
    // The count comes from the older chunk's two values; the identity says nothing about the
    // parameters of the module.
    EXPECT_EQ(details.num_params, 2);
    ASSERT_EQ(details.parameters.size(), 2u);
    EXPECT_FLOAT_EQ(details.parameters[1].value, 0.5f);
    EXPECT_TRUE(details.translated_from_old_format);
    // Id, name and version are those of the identity passed in, since the older chunk does not
    // hold the id.
    EXPECT_EQ(chunk.plugin_metadata->id, "sbmd");
    EXPECT_EQ(chunk.plugin_metadata->name, "Sub Module");
    EXPECT_EQ(chunk.plugin_metadata->version, "1.2.3");
    EXPECT_EQ(chunk.plugin_metadata->revision, "N/A");
    EXPECT_EQ(chunk.plugin_metadata->format, 1);

    // Passed unchanged: a host chunk already, a plug-in of the identity sets, and bytes that are
    // no older chunk.
    const std::string known = *LegacyPluginIdentifiers().begin();
    const struct {
        const char* what;
        std::string bytes;
        std::string pluginId;
    } unchanged[] = {
        {"a host chunk", converted, "sbmd"},
        {"a plug-in of the identity sets", older, known},
        {"bytes of the plug-in's own", std::string("\x01\x02\x03", 3), "sbmd"},
        {"nothing", "", "sbmd"},
    };
    // The converted chunk is among the inputs, so converting twice gives the same bytes as
    // converting once. The empty chunk comes back empty.
    for (const auto& c : unchanged)
        EXPECT_EQ(ConvertSubModuleChunk(c.bytes, {c.pluginId, "Sub Module", "1"}), c.bytes) << c.what;
}

namespace {
// Shared by both hook lambdas, which capture nothing; one list for the two also records the order
// in which they are called.
std::vector<std::string> g_subModuleHookCalls;
}  // namespace

// Each sub-module chunk read as an older chunk tells the product's hooks its preset name
// ("<standard>" when it has none) and its values; chunks passed unchanged tell them nothing.
TEST(LegacySubModules, ReadOlderChunksReachTheProductsHooks)
{
    SubModulesOn on;
    Product::ProductHookTable hooks;
    hooks.pfnOnChunkSubpluginPreset = [](const std::string& name) { g_subModuleHookCalls.push_back("preset " + name); };
    hooks.pfnOnChunkSubpluginParameters = [](const std::vector<float>& values) {
        std::string text = "values";
        for (float v : values)
            text += " " + std::to_string(v);
        g_subModuleHookCalls.push_back(text);
    };
    g_subModuleHookCalls.clear();
    Product::InstallProductHooks(&hooks);
    const std::string older = ChunkWriter().Head("Sub Module", {0.25f, 0.5f}).bytes;
    // Of the four calls the first two are read as older chunks. The third names a plug-in of the
    // identity sets and the fourth a product line that is not the module's name, so both pass
    // unchanged and call no hook.
    ConvertSubModuleChunk(older, {"sbmd", "Sub Module", "1", "Warm"});
    ConvertSubModuleChunk(older, {"sbmd", "Sub Module", "1", ""});
    ConvertSubModuleChunk(older, {*LegacyPluginIdentifiers().begin(), "Sub Module", "1", "Known"});
    ConvertSubModuleChunk(older, {"sbmd", "Another Module", "1", "Wrong product line"});
    Product::InstallProductHooks(nullptr);
    // Built with std::to_string as in the hook, so the two texts are formatted alike, for example
    // 0.250000.
    const std::string values = "values " + std::to_string(0.25f) + " " + std::to_string(0.5f);
    EXPECT_EQ(g_subModuleHookCalls,
              (std::vector<std::string>{"preset Warm", values, "preset <standard>", values}));
}

// With the switch off the state has no host details at all. With it on, a sub-module keeps its own
// index 2 and not its position 0, its map file becomes the pagetable, its stored state the chunk,
// and a pair {4, 9} becomes external index 4 and internal index 9.
TEST(LegacySubModules, BecomeSubPluginRecordsOnlyWithTheSubModuleConfiguration)
{
    StateModel model;
    CHalvornLegacyPreset record;
    record.SetParameter(0, "P0", 0.3f);
    CHalvornLegacyPreset sub;
    sub.m_iSubPluginIndex = 2;
    sub.m_strPluginId = "sbmd";
    sub.m_strMapFile = "Alt";
    sub.m_vStoredState = "own bytes";
    record.AddSubModule(sub);
    record.m_mExternalParameters = {{4, 9}};
    record.m_iSubSystemCollection = 3;

    EXPECT_FALSE(ConvertLegacyPresetToProcessState(record, &model)->details->host_details.has_value());
    // Declared after the first conversion on purpose: from here to the end of the test the switch
    // is on.
    SubModulesOn on;
    const auto state = ConvertLegacyPresetToProcessState(record, &model);
    ASSERT_TRUE(state->details->host_details.has_value());
    const QlxHostDetails& host = *state->details->host_details;
    ASSERT_EQ(host.sub_plugins.size(), 1u);
    EXPECT_EQ(host.sub_plugins[0].index, 2);
    EXPECT_EQ(host.sub_plugins[0].plugin_id, "sbmd");
    EXPECT_EQ(host.sub_plugins[0].pagetable, "Alt");
    EXPECT_EQ(host.sub_plugins[0].chunk, "own bytes");
    ASSERT_EQ(host.external_parameters.size(), 1u);
    EXPECT_EQ(host.external_parameters[0].external_index, 4);
    EXPECT_EQ(host.external_parameters[0].internal_index, 9);
    EXPECT_EQ(host.collection_id, 3);
}

namespace {

// A project that names collection 5 for its model.
class CollectionFiveProject : public Project {
public:
    int32_t GetProjectSetupValue(CHalvornModel*) override { return 5; }
};

// The legacy test product with two default sub-modules in its default program and, when asked,
// the project above; put back as it was at the end of the test.
struct ProductWithSubModules {
    explicit ProductWithSubModules(bool collectionFive = false)
    {
        HalvornProductInfo& product = LegacyProductForTests();
        // The stored state is built with an explicit length of 3, because its second byte is zero
        // and would otherwise end the text. The " ### " marks separate the module's name from its
        // custom names.
        product.defaultSubModules = {{"sbm0", "Map A", "Mod A ### a1 ### a2", std::string("\x01\x00\x02", 3)},
                                     {"sbm1", "", "Mod B", ""}};
        if (collectionFive)
            product.makeProject = [] { return std::unique_ptr<Project>(new CollectionFiveProject); };
    }
    // Puts back an empty list and no project maker, which also undoes the maker when the project
    // was not asked for.
    ~ProductWithSubModules()
    {
        LegacyProductForTests().defaultSubModules.clear();
        LegacyProductForTests().makeProject = nullptr;
    }
};

// Packs the first four characters with the first in the highest byte: "lgcy" gives 0x6C676379. The
// text must have at least four characters.
int32_t FourCC(const char* code)
{
    return (int32_t(uint8_t(code[0])) << 24) | (int32_t(uint8_t(code[1])) << 16) | (int32_t(uint8_t(code[2])) << 8) |
           int32_t(uint8_t(code[3]));
}

}  // namespace

TEST(LegacySubModules, ARecordFromTheModelCarriesTheDefaultProgramsSubModules)
{
    ProductWithSubModules product;
    // A record that held a sub-module before it is captured again.
    CHalvornLegacyPreset earlier;
    // Gives the old sub-module a name that the product's modules never get, so the names alone
    // show whether it survived.
    earlier.m_strPluginName = "Earlier";

    const struct {
        const char* what;
        bool on;
        const char* code;  // the product's plug-in code while the record is captured
        std::vector<std::string> names;  // the record's sub-modules afterwards
    } cases[] = {
        {"switched off", false, "lgcy", {"Earlier"}},
        {"switched on", true, "lgcy", {"SubModule0", "SubModule1"}},
        {"switched on, a difference record", true, kLegacyDifferencePluginIds[0], {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A code of the difference list turns the captured record into a difference record; "lgcy"
        // keeps it a complete one.
        LegacyProductForTests().uniqueId = FourCC(c.code);
        SetLegacySubModulesEnabled(c.on);
        StateModel model;
        CHalvornLegacyPreset record;
        record.AddSubModule(earlier);
        // Capturing treats the record's old sub-modules in three ways: with the switch off they
        // stay, with it on they are replaced by the product's two, and for a difference record
        // they are cleared and nothing is put in.
        record.InitFromModel(&model);
        // Switch and code go back before the checks, so a failing case cannot leave them changed
        // for the next one.
        SetLegacySubModulesEnabled(false);
        LegacyProductForTests().uniqueId = FourCC("lgcy");

        std::vector<std::string> names;
        for (const CHalvornLegacyPreset& sub : record.m_vSubModules)
            names.push_back(sub.m_strPluginName);
        EXPECT_EQ(names, c.names);
        // Only the case that captured the product's modules goes on to the details. The size is
        // tested first, since the list is empty for the difference record.
        if (names.size() != 2 || names[0] != "SubModule0")
            continue;
        const CHalvornLegacyPreset& first = record.m_vSubModules[0];
        const CHalvornLegacyPreset& second = record.m_vSubModules[1];
        EXPECT_EQ(first.m_strPluginId, "sbm0");
        EXPECT_EQ(first.m_strMapFile, "Map A");
        EXPECT_EQ(first.m_vStoredState, std::string("\x01\x00\x02", 3));
        // "Mod A ### a1 ### a2" is split at its marks into three names; "Mod B" has no mark and
        // gives one.
        EXPECT_EQ(first.m_vstrCustomNames, (std::vector<std::string> {"Mod A", "a1", "a2"}));
        EXPECT_EQ(first.m_iSubPluginIndex, 0);
        EXPECT_EQ(second.m_strPluginId, "sbm1");
        EXPECT_EQ(second.m_strMapFile, "");
        EXPECT_EQ(second.m_vStoredState, "");
        EXPECT_EQ(second.m_vstrCustomNames, (std::vector<std::string> {"Mod B"}));
        EXPECT_EQ(second.m_iSubPluginIndex, 1);
    }
}

// The sub-module switch stays off here, so the collection is captured without it. A product
// without a project of its own gives 0, one whose project answers 5 gives 5. The inner block ends
// the first model before the product is changed.
TEST(LegacySubModules, ARecordFromTheModelCarriesTheCollectionItsProjectNames)
{
    {
        StateModel model;
        CHalvornLegacyPreset record;
        record.InitFromModel(&model);
        EXPECT_EQ(record.m_iSubSystemCollection, 0);
    }
    ProductWithSubModules product(true);
    StateModel model;
    CHalvornLegacyPreset record;
    record.InitFromModel(&model);
    EXPECT_EQ(record.m_iSubSystemCollection, 5);
}

// An older chunk without stored states, imported where sub-modules are on: the states built from
// the model hold the default program's sub-modules and the project's collection as host details.
TEST(LegacySubModules, StatesBuiltFromTheModelHostTheDefaultProgramsSubModules)
{
    ProductWithSubModules product(true);
    SubModulesOn on;
    StateModel model;
    ASSERT_TRUE(Import(model, ChunkWriter().Head(kProduct, {0.3f, 0.7f, 0.1f}).bytes, false));
    // State 1 is the one the chunk said nothing about; it is built from the model's default
    // program and not from the imported values.
    const Snapshot* built = model.GetMultistateSnapshot(1);
    ASSERT_TRUE(built && built->process_state && built->process_state->details);
    ASSERT_TRUE(built->process_state->details->host_details.has_value());
    const QlxHostDetails& host = *built->process_state->details->host_details;
    ASSERT_EQ(host.sub_plugins.size(), 2u);
    EXPECT_EQ(host.sub_plugins[0].index, 0);
    EXPECT_EQ(host.sub_plugins[0].plugin_id, "sbm0");
    EXPECT_EQ(host.sub_plugins[0].pagetable, "Map A");
    EXPECT_EQ(host.sub_plugins[0].chunk, std::string("\x01\x00\x02", 3));
    EXPECT_EQ(host.sub_plugins[1].index, 1);
    EXPECT_EQ(host.sub_plugins[1].plugin_id, "sbm1");
    EXPECT_EQ(host.collection_id, 5);
}

// Three plug-in codes give a payload of their own message type, and "lgcy" gives none. The two
// that share a type store the custom names of each sub-module; the remaining one stores the
// program number.
TEST(LegacySubModules, OlderPresetsOfOtherProductsKeepTheirOwnStateAsPayload)
{
    StateModel model;
    CHalvornLegacyPreset named, unnamed;
    named.SetCustomNames("Mod ### a ### b");
    const struct {
        const char* pluginId;
        std::string typeName;  // empty: no payload
    } cases[] = {
        {kVoltrixPluginId, "Halvorn.Data.VoltrixChunk.VoltrixChunk"},
        {kVoltrixEffectPluginId, "Halvorn.Data.VoltrixChunk.VoltrixChunk"},
        {kRigBayPluginId, "Halvorn.Data.RigBayChunk.RigBayChunk"},
        {"lgcy", ""},
    };
    for (const auto& c : cases) {
        CHalvornLegacyPreset record;
        record.m_strPluginId = c.pluginId;
        record.m_iProgramNumber = 2;
        record.AddSubModule(named);
        record.AddSubModule(unnamed);
        // Before the switch is turned on, no payload is made for any of the codes.
        EXPECT_FALSE(ConvertLegacyPresetToProcessState(record, &model)->project_specific.has_value()) << c.pluginId;

        // Lives for one round of the loop, so the next round starts with the switch off again and
        // the check above it holds.
        SubModulesOn on;
        const auto state = ConvertLegacyPresetToProcessState(record, &model);
        ASSERT_EQ(state->project_specific.has_value(), !c.typeName.empty()) << c.pluginId;
        if (c.typeName.empty())
            continue;
        const google::protobuf::Any& payload = *state->project_specific;
        EXPECT_EQ(payload.type_url(), "type.googleapis.com/" + c.typeName) << c.pluginId;
        Halvorn::Data::VoltrixChunk::VoltrixChunk names;
        Halvorn::Data::RigBayChunk::RigBayChunk rig;
        // UnpackTo compares the type in the payload with that of its target and fails on a
        // mismatch, so this picks the branch for the message that was stored.
        if (payload.UnpackTo(&names) && c.typeName == names.GetTypeName()) {
            ASSERT_EQ(names.custom_names_size(), 2) << c.pluginId;
            EXPECT_EQ(names.custom_names(0).index(), 0);
            EXPECT_EQ(names.custom_names(0).names(), "Mod ### a ### b");
            EXPECT_EQ(names.custom_names(1).index(), 1);
            // The sub-module without names still has an entry with an empty text, which keeps the
            // entries in step with the sub-modules.
            EXPECT_EQ(names.custom_names(1).names(), "");
        } else {
            ASSERT_TRUE(payload.UnpackTo(&rig));
            EXPECT_EQ(rig.program_number(), 2);
        }
    }
}

TEST(LegacySubModules, TheImpulseLoaderKeepsItsResponsesAndTheRenamedModuleItsNewCode)
{
    SubModulesOn on;
    ChunkWriter w;
    // Eight values are stored, so the checks below can tell the loader, which keeps the first six,
    // from another module, which keeps all eight.
    w.Head("Loader", {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}).Tail(-1, -1, false, "", "");
    w.Marker(0x80000001u).Marker(0x80000001u).Marker(0x80000001u).Marker(0x80000001u);
    // Two groups for one name: the first has two samples, the second none.
    w.ImpulseResponses({"room.wav"}, {{0.5f, -0.25f}, {}}).Rest(1, {});
    const auto contents = [](const std::string& converted) {
        const auto host = ParseHostChunkBytes(converted);
        // Only notes the failure; the lambda then returns an empty chunk, and the ASSERT on the
        // number of snapshots ends the test before anything is read from it.
        EXPECT_TRUE(host.has_value());
        return host ? InternalChunkFromBytes(DecompressHostChunkPayload(*host).bytes, false, PluginMetadata())
                    : InternalChunk();
    };

    const InternalChunk loader = contents(ConvertSubModuleChunk(w.bytes, {kImpulseLoaderPluginId, "Loader", "1"}));
    ASSERT_EQ(loader.snapshots.size(), 1u);
    const ProcessState& state = *loader.snapshots[0].process_state;
    EXPECT_EQ(state.details->num_params, 6);
    ASSERT_EQ(state.details->parameters.size(), 6u);
    EXPECT_FLOAT_EQ(state.details->parameters[5].value, 0.6f);
    ASSERT_TRUE(state.project_specific.has_value());
    Halvorn::Data::OrvaneChunk::OrvaneChunk responses;
    ASSERT_TRUE(state.project_specific->UnpackTo(&responses));
    // The empty group is counted and stored too, so there are two entries although one name and
    // one group with samples exist.
    EXPECT_EQ(responses.data().nr_data_entries(), 2);
    ASSERT_EQ(responses.data().custom_data_size(), 2);
    EXPECT_EQ(responses.data().custom_data(0).data_size(), 2);
    EXPECT_FLOAT_EQ(responses.data().custom_data(0).data(1), -0.25f);
    ASSERT_EQ(responses.data().custom_paths_size(), 1);
    EXPECT_EQ(responses.data().custom_paths(0), "room.wav");
    EXPECT_EQ(loader.plugin_metadata->id, kImpulseLoaderPluginId);

    // Any other module keeps its parameters and carries no payload; the renamed one its new code.
    const InternalChunk plain = contents(ConvertSubModuleChunk(w.bytes, {"sbmd", "Loader", "1"}));
    ASSERT_EQ(plain.snapshots.size(), 1u);
    EXPECT_EQ(plain.snapshots[0].process_state->details->parameters.size(), 8u);
    EXPECT_FALSE(plain.snapshots[0].process_state->project_specific.has_value());
    const InternalChunk renamed = contents(ConvertSubModuleChunk(w.bytes, {kRenamedModulePluginId, "Loader", "1"}));
    ASSERT_TRUE(renamed.plugin_metadata.has_value());
    // The renamed module is read under its old code, and the converted chunk is stored under the
    // new one.
    EXPECT_EQ(renamed.plugin_metadata->id, kRenamedModuleNewPluginId);

    // Each entry keeps the sample count it was stored with: -1 stays -1, with no samples.
    ChunkWriter negative;
    negative.Head("Loader", {0.1f}).Tail(-1, -1, false, "", "");
    negative.Marker(0x80000001u).Marker(0x80000001u).Marker(0x80000001u).Marker(0x80000001u);
    // Written by hand because ImpulseResponses takes the counts from its vectors and cannot write
    // -1. The words are one name, two groups, the sizes 2 and -1, and then the two samples of the
    // first group.
    negative.Marker(0x80000006u).Int(1).Line("room.wav").Int(2).Int(2).Int(-1).Float(0.5f).Float(-0.25f);
    negative.Rest(1, {});
    const InternalChunk counted = contents(ConvertSubModuleChunk(negative.bytes, {kImpulseLoaderPluginId, "Loader", "1"}));
    ASSERT_EQ(counted.snapshots.size(), 1u);
    Halvorn::Data::OrvaneChunk::OrvaneChunk stored;
    ASSERT_TRUE(counted.snapshots[0].process_state->project_specific.has_value());
    ASSERT_TRUE(counted.snapshots[0].process_state->project_specific->UnpackTo(&stored));
    EXPECT_EQ(std::vector<int32_t>(stored.data().data_entries_size().begin(), stored.data().data_entries_size().end()),
              (std::vector<int32_t> {2, -1}));
    // The group with the count -1 still has its place in the list, with no samples in it, so sizes
    // and groups match up by position.
    ASSERT_EQ(stored.data().custom_data_size(), 2);
    EXPECT_EQ(stored.data().custom_data(0).data_size(), 2);
    EXPECT_EQ(stored.data().custom_data(1).data_size(), 0);
}
