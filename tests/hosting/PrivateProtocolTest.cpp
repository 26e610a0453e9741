// The hosting side of the private extension protocol against the recorder: which code each
// operation sends, with which arguments, and what it makes of the answer; and what happens with a
// plug-in that does not speak the protocol, or answers its codes with numbers of its own.
#include "Halvorn.Interface.Hub.pb.h"
#include "HostingTestSupport.h"

using namespace hostingtest;
using namespace vst2;

class PrivateProtocolTest : public RecorderFixture
{
protected:
    // Returns the single call recorded since the last ClearCalls, so the state has to be cleared
    // right before the operation under test. With no calls or several, the expectation fails but
    // the test goes on; an empty Call stands in when there is none, which avoids reading past the
    // end of the list.
    recorder::Call Only()
    {
        const std::vector<recorder::Call> calls = State().Calls();
        EXPECT_EQ(calls.size(), 1u);
        return calls.empty() ? recorder::Call{} : calls[0];
    }
};

TEST_F(PrivateProtocolTest, OwnPluginsAnswerEveryCode)
{
    // The variable is set before the recorder is loaded and keeps its value until the test ends.
    ScopedEnv own("HALVORN_RECORDER_PRIVATE", "1");
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    CHalvornPluginVST2& plugin = *Plugin();
    ASSERT_TRUE(plugin.HasPrivateExtensions());
    recorder::RecorderState& state = State();
    EXPECT_EQ(plugin.GetVersionString(), "1.2.3") << "our own version numbers read major.minor.patch";

    // One row holds what the effect should receive (code, value, opt) and the number the host
    // should make of its answer. Integers and flags are compared as doubles, so that one table
    // fits all the return types.
    struct NumberCase {
        const char* name;
        int32_t code;
        intptr_t value;
        float opt;
        double result;
        std::function<double()> run;
    };
    // Most answers depend on the argument, so a wrong index shows in the result too: parameter 2
    // gives 102 steps and text 4 gives 1004. For the state comparison the value is the text's
    // length, 4 for "rec1" and 3 for "abc", and the flag travels in opt as 1 or 0.
    const std::vector<NumberCase> numbers = {
        {"meter", -5999, 3, 0.0f, 3.25, [&] { return double(plugin.GetMeterValue(3, false)); }},
        {"meter numbering", -5999, 3, 1.0f, 13.25, [&] { return double(plugin.GetMeterValue(3, true)); }},
        {"model flag", -5995, 0, 0.0f, 1, [&] { return double(plugin.QueryModelFlag()); }},
        {"step count", -5989, 2, 0.0f, 102, [&] { return double(mux->QueryParameterValue(slot, 2)); }},
        {"stepped", -5988, 1, 0.0f, 1, [&] { return double(mux->QueryParameterFlag(slot, 1)); }},
        {"parameter text", -5987, 4, 0.0f, 1004, [&] { return double(plugin.QueryParameterText(4, nullptr)); }},
        {"to display", -5984, 1, 0.5f, 50, [&] { return double(mux->ValueToDisplayNumber(slot, 1, 0.5f)); }},
        {"from display", -5985, 1, 50.0f, 0.5, [&] { return double(mux->DisplayNumberToValue(slot, 1, 50.0f)); }},
        {"side chain", -5983, 0, 0.0f, 1, [&] { return double(mux->HasSideChainInput(slot)); }},
        {"visible", -5972, 0, 0.0f, 2, [&] { return double(mux->GetVisibleParameterCount(slot)); }},
        {"first typed", -5963, 0, 0.0f, 1, [&] { return double(mux->GetFirstTypedParameter(slot)); }},
        {"engine flag", -5962, 3, 0.0f, 1, [&] { return double(mux->QueryEngineFlag(slot, 3)); }},
        {"engine flag 0", -5962, 0, 0.0f, 0, [&] { return double(mux->QueryEngineFlag(slot, 0)); }},
        {"engine flag -2", -5962, -2, 0.0f, 0, [&] { return double(mux->QueryEngineFlag(slot, -2)); }},
        {"engine value", -5961, 0, 0.0f, 7, [&] { return double(plugin.QueryEngineValue()); }},
        {"engine latency", -5960, 0, 0.0f, 33, [&] { return double(mux->GetEngineLatency(slot)); }},
        {"extra switch", -5957, 0, 0.0f, 1, [&] { return double(plugin.HasExtraFeatureSwitch()); }},
        {"state equals", -5959, 4, 1.0f, 1, [&] { return double(mux->StateEquals(slot, "rec1", true)); }},
        {"state differs", -5959, 3, 0.0f, 0, [&] { return double(mux->StateEquals(slot, "abc", false)); }},
    };
    for (const NumberCase& c : numbers) {
        // Clearing before each run leaves just that operation's call for Only to return.
        state.ClearCalls();
        EXPECT_NEAR(c.run(), c.result, 1e-6) << c.name;
        const recorder::Call call = Only();
        EXPECT_EQ(call.opcode, effVendorSpecific) << c.name;
        EXPECT_EQ(call.index, c.code) << c.name;
        EXPECT_EQ(call.value, c.value) << c.name;
        EXPECT_EQ(call.opt, c.opt) << c.name;
    }

    // These operations return nothing, so just the call is checked. hasPtr tells whether an
    // address was passed along, not which one.
    struct SendCase {
        const char* name;
        int32_t code;
        intptr_t value;
        bool hasPtr;
        float opt;
        std::function<void()> run;
    };
    // Its content does not matter; it only supplies an address that is not null.
    int shared = 0;
    // In the last row 1.7 arrives as 1.0, so a parameter value is limited to the top of its range
    // before it is sent.
    const std::vector<SendCase> sends = {
        {"model parameter", -5998, 6, false, 0.0f, [&] { plugin.SetModelParameterValue(6, 0.5f); }},
        {"shared block", -5993, 4, true, 0.0f, [&] { plugin.SetSharedBlock(4, &shared); }},
        {"shared pointer", -5992, 0, true, 0.0f, [&] { plugin.SetSharedPointer(&shared); }},
        {"model data A", -5991, 12, true, 0.0f, [&] { plugin.SetModelDataA(&shared, 12); }},
        {"model data B", -5990, 13, true, 0.0f, [&] { plugin.SetModelDataB(&shared, 13); }},
        {"enabled", -5970, 1, false, 0.0f, [&] { plugin.SetEnabled(true); }},
        {"disabled", -5970, 0, false, 0.0f, [&] { plugin.SetEnabled(false); }},
        {"editor", -5968, 0, false, 0.0f, [&] { mux->NotifyEditor(slot); }},
        {"parameter value", -5964, 2, false, 1.0f, [&] { plugin.SendParameterValue(2, 1.7f); }},
    };
    for (const SendCase& c : sends) {
        state.ClearCalls();
        c.run();
        const recorder::Call call = Only();
        EXPECT_EQ(call.index, c.code) << c.name;
        EXPECT_EQ(call.value, c.value) << c.name;
        EXPECT_EQ(call.hasPtr, c.hasPtr) << c.name;
        EXPECT_EQ(call.opt, c.opt) << c.name;
    }
}

TEST_F(PrivateProtocolTest, RecordsPassedByAddress)
{
    ScopedEnv own("HALVORN_RECORDER_PRIVATE", "1");
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    CHalvornPluginVST2& plugin = *Plugin();
    recorder::RecorderState& state = State();
    int a = 0, b = 0, c = 0;

    state.ClearCalls();
    float in[4] = {1, 2, 3, 4}, out[4] = {};
    const float params[2] = {0.1f, 0.2f};
    // The start value of -1 is a marker: reading 0 afterwards proves that the operation wrote the
    // result.
    float makeup = -1.0f;
    pagetable.m_fAutoMakeup = 0.0f;
    EXPECT_TRUE(plugin.CalculateDisplayDataDirect(out, in, 4, 9, params, &makeup));
    EXPECT_EQ(makeup, 0.0f);
    // The recorder answers with doubled input, so the last sample, 4, has to come back as 8 in the
    // caller's own output buffer.
    EXPECT_EQ(out[3], 8.0f);
    recorder::Call call = Only();
    EXPECT_EQ(call.index, -5997);
    ASSERT_EQ(call.record.size(), 4u);
    // The record starts with the input and then the output, the reverse of the order in the
    // method's parameters.
    EXPECT_EQ(call.record[0], reinterpret_cast<intptr_t>(in));
    EXPECT_EQ(call.record[1], reinterpret_cast<intptr_t>(out));
    // Two 32-bit fields are read as one 64-bit word: the count 4 in the low half and the mode 9 in
    // the high half, 0x900000004 together. This check relies on a little-endian 64-bit platform.
    EXPECT_EQ(call.record[2], (intptr_t(9) << 32) | 4) << "count then mode, 32 bits each";
    EXPECT_EQ(call.record[3], reinterpret_cast<intptr_t>(params));

    state.ClearCalls();
    EXPECT_TRUE(mux->QueryModelFlagWithArgs(slot, &a, &b, 5, &c));
    call = Only();
    EXPECT_EQ(call.index, -5994);
    ASSERT_EQ(call.record.size(), 5u);
    // Here too the first two addresses are swapped against the call: b comes first, then a. The 5
    // sits in the high half of the third word, whose low half is zero.
    EXPECT_EQ(call.record[0], reinterpret_cast<intptr_t>(&b));
    EXPECT_EQ(call.record[1], reinterpret_cast<intptr_t>(&a));
    EXPECT_EQ(call.record[2], intptr_t(5) << 32);
    EXPECT_EQ(call.record[3], 0);
    EXPECT_EQ(call.record[4], reinterpret_cast<intptr_t>(&c));

    state.ClearCalls();
    mux->SendModuleVersions(slot, &a, &b, 77);
    call = Only();
    EXPECT_EQ(call.index, -5977);
    EXPECT_EQ(call.record[0], reinterpret_cast<intptr_t>(&a));
    EXPECT_EQ(call.record[1], reinterpret_cast<intptr_t>(&b));
    // Only the low 32 bits hold the number, so the mask keeps the other half of the word out of
    // the comparison.
    EXPECT_EQ(call.record[2] & 0xffffffff, 77);

    state.ClearCalls();
    mux->SetStringList(slot, {"one", "two", "three"});
    call = Only();
    EXPECT_EQ(call.index, -5976);
    EXPECT_EQ(call.text, "one|two|three|");
    // The value carries the number of texts, not their total length.
    EXPECT_EQ(call.value, 3);
    EXPECT_EQ(call.record, (std::vector<intptr_t>{4, 4, 4}));
    state.ClearCalls();
    mux->SetStringList(slot, {});
    call = Only();
    EXPECT_EQ(call.index, -5976) << "an empty list is still sent";
    EXPECT_EQ(call.value, 0);

    EXPECT_EQ(mux->GetStringList(slot), (std::vector<std::string>{"first text", "second text"}));
    EXPECT_EQ(mux->GetInfoString(slot), "recorder info");
    EXPECT_EQ(mux->CreateProbe(slot), &state.probe);

    Halvorn::Interface::Hub::Message message;
    message.set_message_id(42);
    message.set_sub_plugin_index(3);
    state.ClearCalls();
    // The message travels as serialised bytes, with their number in value. The length is needed
    // because such bytes may contain zeros and cannot be treated as a terminated string.
    mux->SendHubMessage(slot, message);
    call = Only();
    EXPECT_EQ(call.index, -5978);
    Halvorn::Interface::Hub::Message received;
    ASSERT_TRUE(received.ParseFromString(call.text));
    EXPECT_EQ(received.message_id(), 42u);
    EXPECT_EQ(call.value, static_cast<intptr_t>(call.text.size()));
}

TEST_F(PrivateProtocolTest, PluginsWithoutTheProtocolGetNoGatedCalls)
{
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    CHalvornPluginVST2& plugin = *Plugin();
    recorder::RecorderState& state = State();
    // Loading makes calls of its own, so they are cleared before the empty list is checked below.
    state.ClearCalls();
    EXPECT_EQ(plugin.GetMeterValue(1, true), 0.0f);
    // Without the protocol this flag reads as true, unlike the query with arguments, which gives
    // false.
    EXPECT_TRUE(plugin.QueryModelFlag());
    EXPECT_FALSE(plugin.QueryModelFlagWithArgs(nullptr, nullptr, 0, nullptr));
    plugin.SetModelParameterValue(1, 0.5f);
    float out[2] = {};
    float makeup = -1.0f;
    EXPECT_FALSE(plugin.CalculateDisplayDataDirect(out, out, 2, 0, nullptr, &makeup));
    EXPECT_TRUE(state.Calls().empty());

    // Codes that go to every effect are sent and give 0 when not understood.
    EXPECT_EQ(plugin.GetFirstTypedParameter(), 0);
    EXPECT_EQ(plugin.GetEngineLatency(), 0);
    EXPECT_EQ(plugin.GetVisibleParameterCount(), 0);
    EXPECT_EQ(plugin.QueryEngineValue(), 1);
    // Each of the four queries above has sent one call. The count is checked before the text
    // queries below, which would otherwise have to be included in it.
    EXPECT_EQ(state.Calls().size(), 4u);
    EXPECT_EQ(plugin.GetStringList(), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(plugin.GetInfoString(), "");
}

TEST_F(PrivateProtocolTest, AnswersOfOtherPluginsAreNeverUsedAsAddresses)
{
    // A third-party plug-in that answers every vendor-specific code with a number of its own.
    ScopedEnv bogus("HALVORN_RECORDER_BOGUS", "1");
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    // A number such as 0x1234 must not be followed as if it were the address of a text. The two
    // entries stay, but empty, as for a plug-in that does not know the code.
    EXPECT_EQ(mux->GetStringList(slot), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(mux->CreateProbe(slot), nullptr);
    EXPECT_EQ(Plugin()->QueryEngineValue(), 1) << "the integer it was to write stayed 1";
    EXPECT_EQ(mux->GetInfoString(slot), "");
    // The same kind of answer passes through unchanged where a plain number is expected.
    EXPECT_EQ(mux->GetEngineLatency(slot), 0x1234) << "numbers are still numbers";
}

TEST_F(PrivateProtocolTest, WithoutAnEffectEveryOperationIsNeutral)
{
    // The plug-in is built directly, without a multiplexer or a load, so its own handling of a
    // missing effect is tested and not the neutral answers of an empty slot.
    CHalvornPluginVST2 plugin(0, nullptr, nullptr);
    EXPECT_EQ(plugin.GetMeterValue(0, false), 0.0f);
    EXPECT_TRUE(plugin.QueryModelFlag());
    EXPECT_EQ(plugin.QueryEngineValue(), 1);
    EXPECT_FALSE(plugin.QueryEngineFlag(1));
    EXPECT_EQ(plugin.QueryParameterText(0, nullptr), -1);
    EXPECT_EQ(plugin.GetInputCount(), -1);
    EXPECT_EQ(plugin.GetOutputCount(), -1);
    EXPECT_EQ(plugin.GetVersionString(), "N/A");
    EXPECT_EQ(plugin.GetInfoString(), "");
    // With no effect the list has no entries at all, whereas a loaded effect without the protocol
    // gives two empty texts.
    EXPECT_TRUE(plugin.GetStringList().empty());
    EXPECT_TRUE(plugin.GetState().empty());
    EXPECT_FALSE(plugin.HasChunks());
    // The plug-in itself answers 0 here, while the multiplexer's raw count for an empty slot is
    // -1.
    EXPECT_EQ(plugin.GetParameterCount(), 0);
    EXPECT_EQ(plugin.GetLatency(), 0);
    EXPECT_EQ(plugin.CreateProbe(), nullptr);
    EXPECT_EQ(plugin.ValueToDisplayNumber(0, 0.5f), 0.0f);
    plugin.SetSampleRate(48000);
    plugin.SetState({1, 2, 3});
    // Both calls find nothing to close or unload, and the destructor still runs after them, so
    // each has to accept a plug-in that was never loaded.
    plugin.Close(false);
    plugin.UnloadBundle();
}
