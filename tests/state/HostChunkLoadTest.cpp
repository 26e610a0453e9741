// Loading a host chunk into a model: a saved chunk restores everything, and every malformed
// chunk is answered with its message and changes nothing. Saving follows the product's hooks.
#include <zstd.h>

#include <functional>
#include <limits>

#include "HalvornProductHooks.h"
#include "HostChunkFormat.h"
#include "StateModelFixture.h"
#include "TestGainModel.h"

using Halvorn::Data::Chunk::HostChunk;
using statetest::AlertTexts;
using statetest::Fingerprint;
using statetest::StateModel;

namespace {

// A model whose state differs from a fresh one in every part the chunk carries.
void Change(StateModel& model)
{
    model.SetParameterValue(0, 1, 0.125f);
    model.SetParameterValue(2, 1, 0.875f);
    model.SetBypass(true);
    model.SetSmoothBypass(true);
    // Comes before StoreMultistate so that the stored state carries this UUID too.
    model.SetCurrentPresetUUIDQuietly("preset-uuid");
    model.StoreMultistate(1);
    // Set after the store, so the live parameters are no longer those that were current when state
    // 1 was taken, and a load that mixed the two up would show.
    model.SetParameterValue(1, 1, 0.3f);
    model.SetWindowSize(900, 500);
    model.SetPanelsShown(true, false, true);
    model.SetMeterLayoutEntry("b", 2);
    model.SetMeterLayoutEntry("a", 1);
    model.SetCalibrationFlag(true);
    model.AssignMidiControllerRange(7, 2, true, 0.25f, 0.75f);
    model.SetLockedPluginParameters({1});
}

HostChunk Parse(const std::string& bytes)
{
    HostChunk chunk;
    chunk.ParseFromString(bytes);
    return chunk;
}

std::string Internal(const HostChunk& chunk)
{
    return Halvorn::DecompressHostChunkPayload(chunk).bytes;
}

// The chunk comes by value, so one header serves many rows. The setter replaces the data and the
// compression field together, while identifier, version and UUID stay as saved.
std::string WithInternal(HostChunk chunk, const Halvorn::Data::Chunk::InternalChunk& internal, bool compress = true)
{
    Halvorn::SetHostChunkPayload(&chunk, internal.SerializeAsString(), compress);
    return chunk.SerializeAsString();
}

// ERROR 3 means the payload could not be decompressed, ERROR 4 that it could but the internal
// chunk inside is unreadable or names an active state that does not exist.
const char* const kCorrupt3 = "WARNING: This project contains corrupt data and cannot be read by the plug-in. "
                              "Please contact support@halvorn.example. ERROR 3";
const char* const kCorrupt4 = "WARNING: This project contains corrupt data and cannot be read by the plug-in. "
                              "Please contact support@halvorn.example. ERROR 4";
// The product name in the middle comes from the chunk's own metadata, so it must match the name
// the rows below put there.
const char* const kOtherProduct =
    "WARNING: Cannot parse this data since it was saved using Mixdeck 1 Brackwen Limited EQ. Please verify that "
    "everything is installed correctly. If the problem persists, please contact support@halvorn.example.";
// Shown in two situations: a newer major version is refused with it, a newer minor version loads
// all the same.
const char* const kTooNew =
    "WARNING: This project is incompatible with the current version of the plug-in. It was saved with a version of "
    "the plug-in that is too new compared to what is currently running. Please make sure to update to the latest "
    "version or data will be lost.";

}  // namespace

TEST(HostChunkLoad, ASavedChunkRestoresEveryPartInAFreshModel)
{
    // Each model with an engine: smooth bypass is the flag of the engine's current circuit model.
    StateModel source;
    CHalvornEngine sourceEngine(0, source.GetFormatSettingsRecord(), 0, &enginetest::MakeTestRigBay);
    source.AttachEngine(&sourceEngine);
    Change(source);
    ASSERT_TRUE(sourceEngine.GetSmoothBypass());
    const std::string bytes = Halvorn::SaveHostChunk(source);
    const HostChunk chunk = Parse(bytes);
    EXPECT_EQ(chunk.identifier(), "50534252204368756E6B7320344C49464521");
    EXPECT_EQ(chunk.data_compression(), HostChunk::HOST_CHUNK_INTERNAL_COMPRESSION_ZSTANDARD);
    EXPECT_EQ(chunk.uuid().size(), 36u);
    EXPECT_NE(Parse(Halvorn::SaveHostChunk(source)).uuid(), chunk.uuid());  // a new UUID per save

    StateModel target;
    CHalvornEngine targetEngine(0, target.GetFormatSettingsRecord(), 0, &enginetest::MakeTestRigBay);
    target.AttachEngine(&targetEngine);
    // The restored states are announced once, as loaded states.
    EXPECT_EQ(statetest::MultistateKindsSeen(target, [&] { ASSERT_TRUE(Halvorn::LoadHostChunk(bytes, target)); }),
              std::vector<int32_t> {2});
    EXPECT_TRUE(AlertTexts().empty());
    EXPECT_EQ(Fingerprint(target), Fingerprint(source));
    EXPECT_FLOAT_EQ(target.GetParameterValue(2, 1), 0.875f);
    EXPECT_TRUE(target.GetBypass());
    EXPECT_TRUE(targetEngine.GetSmoothBypass());
    EXPECT_EQ(target.GetCurrentPresetUUID(), "preset-uuid");
    EXPECT_EQ(target.GetVisitedMultistates(), (std::vector<bool> {true, true}));
    ASSERT_NE(target.GetMultistateSnapshot(1), nullptr);
    EXPECT_EQ(target.GetInstanceSettings().iWindowSizeX, 900);
    EXPECT_TRUE(target.GetInstanceSettings().bCalibrationFlag);
    EXPECT_EQ(target.GetMidiController(2), 7);
    EXPECT_EQ(target.GetLockedPluginParameters(true), (std::set<int32_t> {1}));
    // Each engine was declared after its model and is destroyed before it, so the models let go of
    // them first.
    source.AttachEngine(nullptr);
    target.AttachEngine(nullptr);
}

TEST(HostChunkLoad, UncompressedChunksOfFormatFiveLoadTheSameWay)
{
    PluginFormatSettings format = statetest::Format();
    format.iFormatCode = 5;
    StateModel source(format);
    Change(source);
    const std::string bytes = Halvorn::SaveHostChunk(source);
    const HostChunk chunk = Parse(bytes);
    EXPECT_EQ(chunk.data_compression(), HostChunk::HOST_CHUNK_INTERNAL_COMPRESSION_NONE);
    // Not given format 5: how to read the payload follows from the chunk's own compression field,
    // not from the format of the model that reads it.
    StateModel target;
    ASSERT_TRUE(Halvorn::LoadHostChunk(bytes, target));
    EXPECT_EQ(Fingerprint(target), Fingerprint(source));
}

// A product decides through its hooks whether the chunk is compressed and whether it carries the
// internal state at all; the chunk written follows its answers.
TEST(HostChunkSave, TheProductsHooksDecideCompressionAndThePayload)
{
    namespace P = Halvorn::Product;
    struct Case {
        const char* what;
        // A null hook leaves the decision to the built-in answer, which compresses format 1 and
        // not format 5.
        bool (*compress)(int32_t);
        bool (*omit)();
        int32_t formatCode;
        HostChunk::Compression expected;
        bool carriesState;
    };
    // The two hooks are independent. An omitted state that is compressed is still a zstd frame, of
    // nothing, and decompresses to no bytes with code 0.
    const Case cases[] = {
        {"built-in answers", nullptr, nullptr, 1, HostChunk::HOST_CHUNK_INTERNAL_COMPRESSION_ZSTANDARD, true},
        {"built-in answers, format 5", nullptr, nullptr, 5, HostChunk::HOST_CHUNK_INTERNAL_COMPRESSION_NONE, true},
        {"never compress", [](int32_t) { return false; }, nullptr, 1, HostChunk::HOST_CHUNK_INTERNAL_COMPRESSION_NONE,
         true},
        {"compress format 5 too", [](int32_t) { return true; }, nullptr, 5,
         HostChunk::HOST_CHUNK_INTERNAL_COMPRESSION_ZSTANDARD, true},
        {"omit the state", nullptr, [] { return true; }, 1, HostChunk::HOST_CHUNK_INTERNAL_COMPRESSION_ZSTANDARD,
         false},
        {"omit the state uncompressed", [](int32_t) { return false; }, [] { return true; }, 1,
         HostChunk::HOST_CHUNK_INTERNAL_COMPRESSION_NONE, false},
    };
    for (const Case& c : cases) {
        PluginFormatSettings format = statetest::Format();
        format.iFormatCode = c.formatCode;
        StateModel source(format);
        Change(source);
        P::ProductHookTable hooks;
        hooks.pfnCompressHostChunk = c.compress;
        hooks.pfnOmitInternalChunk = c.omit;
        P::InstallProductHooks(&hooks);
        const std::string bytes = Halvorn::SaveHostChunk(source);
        // Taken out right after the save, before this row's table goes out of scope, so that the
        // load below and the next row's set-up run on the built-in answers.
        P::InstallProductHooks(nullptr);
        const HostChunk chunk = Parse(bytes);
        EXPECT_EQ(chunk.data_compression(), c.expected) << c.what;
        const Halvorn::HostChunkPayload payload = Halvorn::DecompressHostChunkPayload(chunk);
        EXPECT_EQ(payload.code, 0) << c.what;
        EXPECT_EQ(payload.bytes.empty(), !c.carriesState) << c.what;
        StateModel target;
        const std::string fresh = Fingerprint(target);
        ASSERT_TRUE(Halvorn::LoadHostChunk(bytes, target)) << c.what;
        EXPECT_TRUE(AlertTexts().empty()) << c.what;
        EXPECT_EQ(Fingerprint(target), c.carriesState ? Fingerprint(source) : fresh) << c.what;
    }
}

TEST(HostChunkLoad, MalformedChunksChangeNothingAndSayWhy)
{
    StateModel source;
    Change(source);
    const std::string good = Halvorn::SaveHostChunk(source);
    // The two helpers below start from this good chunk, so a row damages just what it names.
    const HostChunk header = Parse(good);
    Halvorn::Data::Chunk::InternalChunk internal;
    internal.ParseFromString(Internal(header));

    // Changes the internal chunk and packs it into a sound frame again, so the load gets past
    // decompression to the checks behind it.
    auto edited = [&](const std::function<void(Halvorn::Data::Chunk::InternalChunk&)>& edit) {
        Halvorn::Data::Chunk::InternalChunk copy = internal;
        edit(copy);
        return WithInternal(header, copy);
    };
    // Changes the outer message only. A bare set_data leaves the compression field at zstd, which
    // is why plain text counts as corrupt instead of as an uncompressed payload.
    auto framed = [&](const std::function<void(HostChunk&)>& edit) {
        HostChunk copy = header;
        edit(copy);
        return copy.SerializeAsString();
    };
    std::string announcing(header.data());
    // A zstd header announcing 1 << 40 bytes, lowest byte first, then an empty last block. The
    // lengths are spelled out because the literals contain zero bytes.
    announcing = std::string("\x28\xB5\x2F\xFD\xE0", 5) + std::string("\x00\x00\x00\x00\x00\x01\x00\x00", 8) +
                 std::string("\x01\x00\x00", 3);

    struct Case {
        const char* what;
        std::string bytes;
        // What LoadHostChunk answers: whether the bytes are a host chunk at all, not whether they
        // were applied. A chunk refused with a message still answers true; bytes that are no chunk
        // answer false and raise no message.
        bool isHostChunk;
        std::vector<std::string> alerts;
    };
    // The saved chunk holds two states, so 0 and 1 are the valid active indices: 2 is the first
    // one past the end, and 0x7FFFFFFF would overflow if one were added to it.
    const Case cases[] = {
        {"random bytes", "\x13\x37 not a chunk", false, {}},
        {"empty bytes", "", false, {}},
        {"an identifier one character longer", framed([](HostChunk& c) { c.set_identifier(c.identifier() + "1"); }),
         false, {}},
        {"version 2.0.0", framed([](HostChunk& c) { c.mutable_chunk_version_number()->set_major(2); }), true,
         {kTooNew}},
        {"payload not a zstd frame", framed([](HostChunk& c) { c.set_data("not zstd"); }), true, {kCorrupt3}},
        {"payload announcing a terabyte", framed([&](HostChunk& c) { c.set_data(announcing); }), true, {kCorrupt3}},
        {"payload cut short", framed([](HostChunk& c) { c.set_data(c.data().substr(0, c.data().size() - 3)); }),
         true, {kCorrupt3}},
        {"internal chunk unreadable",
         framed([](HostChunk& c) { Halvorn::SetHostChunkPayload(&c, "\xFF\xFF\xFF", true); }), true, {kCorrupt4}},
        {"active state index negative", edited([](auto& m) { m.set_active_plugin_state(-1); }), true, {kCorrupt4}},
        {"active state index past the states", edited([](auto& m) { m.set_active_plugin_state(2); }), true,
         {kCorrupt4}},
        {"active state index huge", edited([](auto& m) { m.set_active_plugin_state(0x7FFFFFFF); }), true,
         {kCorrupt4}},
        {"another product's chunk", edited([](auto& m) {
             m.mutable_plugin_metadata()->set_id("aret");
             m.mutable_plugin_metadata()->set_name("Mixdeck 1 Brackwen Limited EQ");
         }),
         true, {kOtherProduct}},
        {"another product's chunk with more states than the model has", edited([](auto& m) {
             // Makes five states where the model has two. The only message expected is the one
             // about the product, so the surplus must not raise one of its own.
             for (int i = 0; i < 3; ++i)
                 *m.add_states() = m.states(0);
             m.mutable_plugin_metadata()->set_id("aret");
             m.mutable_plugin_metadata()->set_name("Mixdeck 1 Brackwen Limited EQ");
         }),
         true, {kOtherProduct}},
    };
    for (const Case& c : cases) {
        StateModel target;
        // A value of the target's own, so that a load that reset the model to its fresh state
        // would be noticed as well.
        target.SetParameterValue(1, 1, 0.6f);
        // Gives the history something to lose; the size of 0 checked at the end would otherwise
        // prove nothing.
        target.CaptureUndoSnapshot();
        const std::string before = Fingerprint(target);
        AlertTexts();
        EXPECT_EQ(Halvorn::LoadHostChunk(c.bytes, target), c.isHostChunk) << c.what;
        EXPECT_EQ(AlertTexts(), c.alerts) << c.what;
        EXPECT_EQ(Fingerprint(target), before) << c.what;
        EXPECT_EQ(target.GetUndoRedoSize(), 0) << c.what;  // the histories are emptied in every case
    }
}

TEST(HostChunkLoad, EveryCutOfAGoodChunkIsRefusedOrLeavesTheModelAlone)
{
    StateModel source;
    Change(source);
    const std::string good = Halvorn::SaveHostChunk(source);
    // The chunk's last field is its save's uuid, which a load does not need: the cut that drops
    // exactly that field leaves a whole chunk, which loads. Where that cut falls depends on how
    // far the state compresses, so it is left out of the walk.
    HostChunk withoutUuid = Parse(good);
    withoutUuid.clear_uuid();
    const size_t whole = withoutUuid.SerializeAsString().size();
    // Shows that the uuid field was there and its removal made the chunk shorter; otherwise the
    // length skipped in the loop would be the wrong one.
    ASSERT_LT(whole, good.size());
    // The walk starts at 0, the empty chunk, and stops short of the full length. A cut between two
    // fields is still a valid protobuf message, so there the refusal has to come from what the
    // chunk lacks.
    for (size_t length = 0; length < good.size(); length += 7) {
        if (length == whole)
            continue;
        StateModel target;
        const std::string before = Fingerprint(target);
        // The answer is not checked, as it depends on the cut: inside a field the bytes no longer
        // read as a chunk, while between fields they can be a chunk without its data.
        Halvorn::LoadHostChunk(good.substr(0, length), target);
        EXPECT_EQ(Fingerprint(target), before) << length;
    }
    AlertTexts();
}

TEST(HostChunkLoad, AcceptedVariantsLoad)
{
    StateModel source;
    Change(source);
    const HostChunk header = Parse(Halvorn::SaveHostChunk(source));
    Halvorn::Data::Chunk::InternalChunk internal;
    internal.ParseFromString(Internal(header));

    Halvorn::Data::Chunk::InternalChunk withoutMetadata = internal;
    // Without metadata there is no product id to compare, and the chunk counts as the product's
    // own.
    withoutMetadata.clear_plugin_metadata();
    Halvorn::Data::Chunk::InternalChunk withMacros = internal;
    auto* macro = withMacros.mutable_states(0)
                      ->mutable_process_state()
                      ->mutable_process_details()
                      ->mutable_parameter_mapping_details()
                      ->mutable_mapping_info()
                      ->add_macro_parameters();
    macro->set_macro_id(3);
    HostChunk minor = header;
    minor.mutable_chunk_version_number()->set_minor(1);
    Halvorn::Data::Chunk::InternalChunk moreStates = internal;
    *moreStates.add_states() = moreStates.states(0);
    // Built on the copy with a macro, since the entry at index 0 changed below has to exist
    // already.
    Halvorn::Data::Chunk::InternalChunk unboundedMacros = withMacros;
    {
        auto* info = unboundedMacros.mutable_states(0)
                         ->mutable_process_state()
                         ->mutable_process_details()
                         ->mutable_parameter_mapping_details()
                         ->mutable_mapping_info();
        auto* point =
            info->mutable_macro_parameters(0)->mutable_processing_info()->add_follower_mappings()->add_mapping_points();
        // NaN and infinity survive the trip through protobuf unchanged, so it is the load that has
        // to cope with them.
        point->set_macro_parameter_value(std::numeric_limits<float>::quiet_NaN());
        point->set_mapped_value(std::numeric_limits<float>::infinity());
        info->mutable_macro_parameters(0)->mutable_metadata()->mutable_control_color()->set_g(
            -std::numeric_limits<float>::infinity());
    }

    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> alerts;
    };
    const Case cases[] = {
        {"chunk without metadata", WithInternal(header, withoutMetadata), {}},
        {"uncompressed payload", WithInternal(header, internal, false), {}},
        {"macro mappings in a product without a macro set", WithInternal(header, withMacros), {}},
        {"version 1.1.0", minor.SerializeAsString(), {kTooNew}},
        {"more states than the model has: it takes those it has", WithInternal(header, moreStates), {}},
        {"macro points and colours that are not finite", WithInternal(header, unboundedMacros), {}},
    };
    for (const Case& c : cases) {
        StateModel target;
        AlertTexts();
        EXPECT_TRUE(Halvorn::LoadHostChunk(c.bytes, target)) << c.what;
        EXPECT_EQ(AlertTexts(), c.alerts) << c.what;
        // The value comes from Change and not from a fresh model, where this parameter reads 0.0,
        // so a load that answered true without applying anything fails here.
        EXPECT_FLOAT_EQ(target.GetParameterValue(2, 1), 0.875f) << c.what;
        EXPECT_EQ(target.GetLockedPluginParameters(true), (std::set<int32_t> {1})) << c.what;
    }
}

TEST(HostChunkLoad, AnEmptyPayloadChangesNothingButIsAccepted)
{
    HostChunk chunk = Halvorn::MakeHostChunkHeader("0123abcd-4567-4def-8123-456789abcdef");
    // No compression, so empty data is a valid payload of zero bytes; marked as zstd the same data
    // would be refused.
    Halvorn::SetHostChunkPayload(&chunk, "", false);
    StateModel target;
    target.SetParameterValue(0, 1, 0.7f);
    const std::string before = Fingerprint(target);
    EXPECT_TRUE(Halvorn::LoadHostChunk(chunk.SerializeAsString(), target));
    EXPECT_TRUE(AlertTexts().empty());
    EXPECT_EQ(Fingerprint(target), before);
}

TEST(HostChunkParse, ReadsARecordWithoutApplyingIt)
{
    StateModel source;
    Change(source);
    StateModel reader;
    const std::string before = Fingerprint(reader);
    const auto record = Halvorn::ParseHostChunk(Halvorn::SaveHostChunk(source), reader);
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(record->parsed);
    EXPECT_EQ(record->snapshots.size(), 2u);
    EXPECT_EQ(Fingerprint(reader), before);
    // No record comes back for bytes that are no chunk, and none for the corrupt payload below,
    // for which LoadHostChunk would answer true.
    EXPECT_FALSE(Halvorn::ParseHostChunk("garbage", reader).has_value());
    HostChunk bad = Halvorn::MakeHostChunkHeader("u");
    bad.set_data_compression(HostChunk::HOST_CHUNK_INTERNAL_COMPRESSION_ZSTANDARD);
    bad.set_data("xx");
    // Clears whatever the calls before raised, so the list below holds the one message of this
    // parse.
    AlertTexts();
    EXPECT_FALSE(Halvorn::ParseHostChunk(bad.SerializeAsString(), reader).has_value());
    EXPECT_EQ(AlertTexts(), std::vector<std::string> {kCorrupt3});
}

TEST(HostChunkLoad, VisitedFlagsAlwaysNumberTheModelsStatesAndAnEmptyStateListAppliesOnlyTheParts)
{
    StateModel source;
    Change(source);
    const HostChunk header = Parse(Halvorn::SaveHostChunk(source));
    Halvorn::Data::Chunk::InternalChunk internal;
    internal.ParseFromString(Internal(header));

    Halvorn::Data::Chunk::InternalChunk manyFlags = internal;
    // Added to the flags already saved, so there are over a thousand; the model keeps as many as
    // it has states, two.
    for (int i = 0; i < 1000; ++i)
        manyFlags.add_visited(true);
    StateModel target;
    ASSERT_TRUE(Halvorn::LoadHostChunk(WithInternal(header, manyFlags), target));
    EXPECT_EQ(target.GetVisitedMultistates(), (std::vector<bool> {true, true}));

    // The active index is left in place. With no states there is nothing it could point to, and
    // the load accepts that without the ERROR 4 that an index past a filled list gets.
    Halvorn::Data::Chunk::InternalChunk noStates = internal;
    noStates.clear_states();
    noStates.clear_visited();
    StateModel partsOnly;
    EXPECT_EQ(statetest::MultistateKindsSeen(partsOnly,
                                  [&] { ASSERT_TRUE(Halvorn::LoadHostChunk(WithInternal(header, noStates), partsOnly)); }),
              std::vector<int32_t> {});
    EXPECT_FLOAT_EQ(partsOnly.GetParameterValue(2, 1), 0.0f);  // parameters untouched
    EXPECT_EQ(partsOnly.GetInstanceSettings().iWindowSizeX, 900);
    EXPECT_EQ(partsOnly.GetMidiController(2), 7);
    EXPECT_EQ(partsOnly.GetLockedPluginParameters(true), (std::set<int32_t> {1}));
    EXPECT_TRUE(AlertTexts().empty());
}

TEST(HostChunkLoad, TextThatIsNotUtf8InTheModelStillGivesAReadableChunk)
{
    StateModel source;
    // 0xFF and 0xFE cannot occur in UTF-8. Each becomes one replacement character, the bytes EF BF
    // BD, so two of them follow the text further down.
    source.SetCurrentPresetUUIDQuietly("preset\xFF\xFE");
    // The layout's names go through the same replacement, so after the load the entry is looked up
    // under its changed name.
    source.SetMeterLayoutEntry("meter\xC0", 4);
    // Comes after the UUID is set, so the stored state has the invalid text too and is checked on
    // its own below.
    source.StoreMultistate(1);
    StateModel target;
    AlertTexts();
    ASSERT_TRUE(Halvorn::LoadHostChunk(Halvorn::SaveHostChunk(source), target));
    EXPECT_TRUE(AlertTexts().empty());
    EXPECT_EQ(target.GetCurrentPresetUUID(), "preset\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(target.GetMeterLayoutValue("meter\xEF\xBF\xBD"), 4);
    EXPECT_EQ(target.GetMultistateSnapshot(1)->preset_uuid, "preset\xEF\xBF\xBD\xEF\xBF\xBD");
}
