// The state records and their messages: value comparison, text cleaning, and what survives the
// way to bytes and back.
#include <gtest/gtest.h>

#include <cmath>

#include "MessageText.h"
#include "StateRecords.h"

namespace {

// Runs the state records through comparison, cleaning, serialising and reading, with no model
// behind them. Two helpers feed the tests: SampleChunk builds a chunk with most parts filled, and
// Build supplies the identity that goes into it and that a read falls back on when the bytes name
// none. The chunk tests write to bytes and read back, so they check the writer and the reader
// together. The others work on single messages, where presence, order and exact float values
// decide the outcome.
Halvorn::PluginMetadata Build()
{
    Halvorn::PluginMetadata m;
    m.id = "tste";
    m.name = "Halvorn State Test Product";
    m.format = 0;
    return m;
}

// The two snapshots differ on purpose, so a read that mixed them up would show: snapshot 0 has
// "Mode" at 0.5 and bypass off, snapshot 1 has 0.5 + 1 * 0.25 = 0.75 and bypass on. The midi part
// is left unset. Each call builds a fresh chunk, so a test may change its own copy.
Halvorn::InternalChunk SampleChunk()
{
    Halvorn::InternalChunk chunk;
    chunk.active_state = 1;
    for (int s = 0; s < 2; ++s) {
        Halvorn::Snapshot snapshot;
        snapshot.preset_uuid = "preset-" + std::to_string(s);
        snapshot.process_state = std::make_unique<Halvorn::ProcessState>();
        Halvorn::ProcessDetails details;
        details.parameters = {{0, 0.25f, "Gain"}, {1, 0.5f + s * 0.25f, "Mode"}};
        details.num_params = 2;
        details.bypass = s == 1;
        details.active_program = 0;
        // The explicit length of 3 keeps the zero byte and the "b" after it; built from the bare
        // literal, the string would end at "a" and no longer test binary content.
        details.stored_state = std::string("a\0b", 3);
        snapshot.process_state->details = details;
        chunk.snapshots.push_back(std::move(snapshot));
    }
    chunk.visited = {true, false};
    Halvorn::PluginSettings settings;
    settings.window_size_x = 640;
    settings.window_size_y = 480;
    settings.show_west_panel = true;
    settings.meter_layout = {{"a", 1}, {"b", 2}};
    settings.calibration_flag = true;
    chunk.plugin_settings = settings;
    chunk.locked_state = Halvorn::LockedState {{3, 5}, {}};
    chunk.plugin_metadata = Build();
    return chunk;
}

}  // namespace

TEST(ParameterComparison, QuantisesToTheStepCountBeforeComparing)
{
    struct Case {
        float a, b;
        int steps;
        int expected;
    };
    // With 3 steps the pairs fit bands of one third: 0.4 and 0.6 share the middle band and compare
    // equal, while 0.3 and 0.34 lie on either side of 1/3 and give 6. Step counts of 1 and -1
    // compare with a small tolerance instead, where 0.00009 apart is equal and 0.0001 is not.
    // Values outside 0..1 count as the nearest end, so 1.3 equals 1.0 and 1e30 survives the
    // scaling.
    const Case cases[] = {
        {0.4f, 0.6f, 3, 0},        {0.3f, 0.34f, 3, 6},       {0.5f, 0.50009f, 1, 0},   {0.5f, 0.5001f, 1, 6},
        {0.5f, 0.50009f, -1, 0},   {-1.0f, 0.0f, -1, 0},      {1.3f, 1.0f, -1, 0},      {0.5f, 0.5f, 1000, 0},
        {0.0f, 0.0011f, 1001, 6},  {0.0f, 0.0004f, 1001, 0},  {1e30f, 1.0f, 5, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Halvorn::CompareParameters({2, c.a, {}}, {2, c.b, {}}, c.steps), c.expected)
            << c.a << " vs " << c.b << " with " << c.steps << " steps";
    // A different parameter index gives the same 6 as a different value, even though both values
    // here are 0.5.
    EXPECT_EQ(Halvorn::CompareParameters({1, 0.5f, {}}, {2, 0.5f, {}}, -1), 6);
}

TEST(MessageText, ReplacesEveryByteThatIsNotPartOfValidUtf8)
{
    struct Case {
        std::string in, out;
    };
    // U+FFFD, the replacement character, in its three UTF-8 bytes.
    const std::string r = "\xEF\xBF\xBD";
    // One replacement stands for each bad byte, not for each bad sequence, so a three-byte
    // surrogate becomes three of them. The literal "a\xFF" "b" is split because the hex escape
    // would otherwise take the "b" as a further digit. A zero byte is valid UTF-8 and stays.
    const Case cases[] = {
        {"plain", "plain"},
        {"gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F"},
        {"\xF0\x9F\x8E\xB5 note", "\xF0\x9F\x8E\xB5 note"},
        {"a\xFF" "b", "a" + r + "b"},
        {"\xC0\xAF", r + r},                 // over-long form
        {"\xED\xA0\x80", r + r + r},         // surrogate
        {"cut \xE2\x82", "cut " + r + r},    // sequence cut at the end
        {"\xF4\x90\x80\x80", r + r + r + r}, // beyond U+10FFFF
        {std::string("nul\0ok", 6), std::string("nul\0ok", 6)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Halvorn::Protocol::CleanUtf8(c.in), c.out);
}

TEST(InternalChunkBytes, KeepEverythingThroughAWriteAndARead)
{
    const Halvorn::InternalChunk read =
        Halvorn::InternalChunkFromBytes(Halvorn::SerializeInternalChunk(SampleChunk()), false, Build());
    // A failed read may leave the optional parts empty, so the test stops here before it
    // dereferences them.
    ASSERT_TRUE(read.parsed);
    EXPECT_EQ(read.active_state, 1);
    ASSERT_EQ(read.snapshots.size(), 2u);
    EXPECT_EQ(read.snapshots[1].preset_uuid, "preset-1");
    const Halvorn::ProcessDetails& d = *read.snapshots[1].process_state->details;
    ASSERT_EQ(d.parameters.size(), 2u);
    // Exact comparison works because 0.75 has an exact float representation and is written without
    // rounding.
    EXPECT_EQ(d.parameters[1].value, 0.75f);
    EXPECT_EQ(d.parameters[1].name, "");  // names never travel
    EXPECT_TRUE(d.bypass);
    EXPECT_EQ(d.stored_state, std::string("a\0b", 3));
    EXPECT_EQ(read.visited, (std::vector<bool> {true, false}));
    EXPECT_EQ(read.plugin_settings->window_size_x, 640);
    EXPECT_EQ(read.plugin_settings->meter_layout.size(), 2u);
    EXPECT_TRUE(read.plugin_settings->calibration_flag);
    EXPECT_EQ(read.locked_state->plugin_parameters, (std::set<int32_t> {3, 5}));
    // SampleChunk never sets this part, and the read does not invent it.
    EXPECT_FALSE(read.midi.has_value());
    EXPECT_EQ(read.plugin_metadata->id, "tste");
}

TEST(InternalChunkBytes, TextThatIsNotUtf8IsCleanedSoTheChunkStaysReadable)
{
    Halvorn::InternalChunk chunk = SampleChunk();
    // Two bad bytes in a row, so two replacement characters are expected between "bad" and "uuid".
    // The three edits reach a snapshot, a list entry in the settings and the metadata, because
    // each of these texts has to be cleaned on its own way out.
    chunk.snapshots[0].preset_uuid = "bad\xFF\xFEuuid";
    chunk.plugin_settings->meter_layout.push_back({"meter\xC0", 3});
    chunk.plugin_metadata->name = "\x80name";
    const Halvorn::InternalChunk read =
        Halvorn::InternalChunkFromBytes(Halvorn::SerializeInternalChunk(chunk), false, Build());
    ASSERT_TRUE(read.parsed);
    EXPECT_EQ(read.snapshots[0].preset_uuid, "bad\xEF\xBF\xBD\xEF\xBF\xBDuuid");
    EXPECT_EQ(read.plugin_settings->meter_layout.back().name, "meter\xEF\xBF\xBD");
    EXPECT_EQ(read.plugin_metadata->name, "\xEF\xBF\xBDname");
}

TEST(InternalChunkBytes, NegativeZeroIsWrittenAsPositiveZero)
{
    Halvorn::InternalChunk negative = SampleChunk();
    Halvorn::InternalChunk positive = SampleChunk();
    // The two zeros compare equal as floats but differ in their sign bit, so only a comparison of
    // the written bytes can show that the sign is dropped. Without that, two equal states could
    // serialise differently.
    negative.snapshots[0].process_state->details->parameters[0].value = -0.0f;
    positive.snapshots[0].process_state->details->parameters[0].value = 0.0f;
    EXPECT_EQ(Halvorn::SerializeInternalChunk(negative), Halvorn::SerializeInternalChunk(positive));
}

TEST(InternalChunkBytes, AbsentPartsReadAsThisBuildsIdentityOrStayAbsent)
{
    struct Case {
        const char* what;
        std::string bytes;
        bool parsed;
    };
    // Empty input is a complete protobuf message with no fields set, so it parses. The garbage
    // bytes all have the continuation bit set and never finish a tag. In the truncated case the
    // length byte 0x10 announces 16 bytes, but only one follows.
    const Case cases[] = {
        {"empty bytes", "", true},
        {"garbage", "\xFF\xFF\xFF\xFF", false},
        {"truncated field", "\x12\x10\x0A", false},
    };
    for (const Case& c : cases) {
        const Halvorn::InternalChunk read = Halvorn::InternalChunkFromBytes(c.bytes, false, Build());
        EXPECT_EQ(read.parsed, c.parsed) << c.what;
        EXPECT_TRUE(read.snapshots.empty()) << c.what;
        // The fallback identity is filled in only after a successful parse; a failed one leaves
        // the metadata absent, which is why the id is read under the condition below.
        EXPECT_EQ(read.plugin_metadata.has_value(), c.parsed) << c.what;
        if (c.parsed) {
            EXPECT_EQ(read.plugin_metadata->id, "tste") << c.what;
        }
    }
}

TEST(ProcessStateMessages, BoundTheCollectionAndDropTheSignalChain)
{
    Halvorn::Data::ProcessState::ProcessState message;
    auto* host = message.mutable_process_details()->mutable_qlx_host_details();
    // The cast lets a number past the last accepted collection, 14, into the message, as a damaged
    // state could; reading turns it into 0, no collection.
    host->set_collection_id(static_cast<Halvorn::Data::Qlx::Collection>(15));
    // Calling the mutable accessor is enough to mark the field as present, even with nothing in
    // it. The record does not carry it, so it is gone when the state is written again.
    host->mutable_signal_chain_info();
    const Halvorn::ProcessState state = Halvorn::ProcessStateFromMessage(message, true);
    EXPECT_EQ(state.details->host_details->collection_id, 0);
    EXPECT_FALSE(Halvorn::ProcessStateToMessage(state).process_details().qlx_host_details().has_signal_chain_info());
    ASSERT_TRUE(state.extended_features.has_value());  // a model with extended features gets a list
    EXPECT_TRUE(state.extended_features->empty());
    EXPECT_FALSE(Halvorn::ProcessStateFromMessage(message, false).extended_features.has_value());
}

TEST(LockedStateMessages, CollapseDuplicatesAndWriteInAscendingOrder)
{
    Halvorn::Data::LockedState::LockedState message;
    // Out of order and with a repeat: the set turns 5, 3, 5 into 3, 5, and so two entries are
    // written, not three.
    for (int i : {5, 3, 5})
        message.add_locked_plugin_parameters(i);
    const Halvorn::LockedState state = Halvorn::LockedStateFromMessage(message);
    EXPECT_EQ(state.plugin_parameters, (std::set<int32_t> {3, 5}));
    const auto written = Halvorn::LockedStateToMessage(state);
    ASSERT_EQ(written.locked_plugin_parameters_size(), 2);
    EXPECT_EQ(written.locked_plugin_parameters(0), 3);
    EXPECT_EQ(written.locked_plugin_parameters(1), 5);
}

namespace {

// Builds macros 1 and 2, each with one follower mapping that holds a single point. Only the
// point's macro value varies between calls, so two results differ in nothing else.
Halvorn::Data::ParameterMapping::ParameterMappingInfo TwoMacros(float point)
{
    Halvorn::Data::ParameterMapping::ParameterMappingInfo info;
    for (int id : {1, 2}) {
        auto* macro = info.add_macro_parameters();
        macro->set_macro_id(id);
        auto* mapping = macro->mutable_processing_info()->add_follower_mappings();
        mapping->set_follower_param(id);
        auto* p = mapping->add_mapping_points();
        p->set_macro_parameter_value(point);
        p->set_mapped_value(0.5f);
        macro->mutable_metadata()->set_name("macro");
    }
    return info;
}

}  // namespace

TEST(MacroLists, CompareByPositionAndExactFloats)
{
    auto swapped = TwoMacros(0.25f);
    // The same two macros with their places exchanged; matching them by id would call the lists
    // equal, matching by position does not.
    swapped.mutable_macro_parameters()->SwapElements(0, 1);
    struct Case {
        const char* what;
        Halvorn::Data::ParameterMapping::ParameterMappingInfo a, b;
        bool equal;
    };
    // The rows follow plain float equality. The next float above 0.25 is only about 0.00000003
    // away and still counts as different, unlike in the parameter comparison with its tolerance.
    // NaN is unequal to itself, and the two zeros are equal.
    const Case cases[] = {
        {"same lists", TwoMacros(0.25f), TwoMacros(0.25f), true},
        {"other order", TwoMacros(0.25f), swapped, false},
        {"one float step apart", TwoMacros(0.25f), TwoMacros(std::nextafter(0.25f, 1.0f)), false},
        {"NaN points", TwoMacros(NAN), TwoMacros(NAN), false},
        {"zero and negative zero", TwoMacros(0.0f), TwoMacros(-0.0f), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Halvorn::EqualMacros(c.a, c.b), c.equal) << c.what;
}

TEST(MacroLists, AMacroWithoutMetadataIsWrittenWithAnEmptyOne)
{
    Halvorn::Data::ProcessState::ProcessState message;
    // The macro is added with neither processing info nor metadata, so both parts found below were
    // supplied on the way through the record.
    message.mutable_process_details()->mutable_parameter_mapping_details()->mutable_mapping_info()->add_macro_parameters();
    const auto written = Halvorn::ProcessStateToMessage(Halvorn::ProcessStateFromMessage(message, false));
    const auto& macro = written.process_details().parameter_mapping_details().mapping_info().macro_parameters(0);
    // Presence has to be asked for explicitly: reading an unset protobuf submessage yields a
    // default instance, so checking the name alone would pass either way.
    EXPECT_TRUE(macro.has_processing_info());
    ASSERT_TRUE(macro.has_metadata());
    EXPECT_TRUE(macro.metadata().has_control_color());
    EXPECT_EQ(macro.metadata().name(), "");
}
