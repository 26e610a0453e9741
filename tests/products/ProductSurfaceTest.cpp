// Each product's parameters as a host sees them through the VST 2 entry: count, names for the
// different name lengths hosts ask for, unit labels, the texts of the default values, step
// properties, the values of the default program, the event answer, controller-side automation and
// a MIDI controller assignment arriving with the host chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "Halvorn.Data.Chunk.pb.h"
#include "HostChunkFormat.h"
#include "ProductFixture.h"

using namespace halvorn::test;

namespace {

// Holds the expected parameter list of each product and runs it against live instances. A row's
// position is the parameter index the host uses, so the tests walk rows and indices together. Some
// tests only read names, texts, steps and defaults. Others change values through SetParameter,
// MIDI events or the host chunk, then read the parameter back or look at the calls the host
// received, which EditOpcodes reduces to the automation and edit-gesture opcodes.
constexpr int32_t kSetParameterFromController = -5971;

struct ParameterRow {
    const char* name;
    const char* shortName;  // what a host that allows 8 characters sees
    const char* label;
    const char* display;  // text of the default value
    int32_t flags;        // getParameterProperties flags
    float step;           // float step when flags has kVstParameterUsesFloatStep
    float defaultValue;   // the default program's value
};

struct ProductSurface {
    const char* product;
    std::vector<ParameterRow> rows;
};

// The tests compare the flags for equality, so a row states the complete value: 0 means neither a
// switch nor a float step.
constexpr int32_t kSwitch = vst2::kVstParameterIsSwitch;
constexpr int32_t kStepped = vst2::kVstParameterUsesFloatStep;

const std::vector<ProductSurface>& Surfaces()
{
    // A stepped row's step is 1 divided by the number of intervals, and its default is a whole
    // number of steps. Low Frequency has step 1/6, so seven positions, and its default 0.666667 is
    // four steps up. Release has step 1/20, and its default 0.1 is two steps up, the third
    // position, which reads "3". The gains have 30 intervals, so 0.5 is 15 steps up, the middle,
    // and reads "0.0".
    static const std::vector<ProductSurface> surfaces = {
        {"BrackwenEQ",
         {
             {"Low Type", "Low Type", "", "Cut", kStepped, 1.0f / 2, 1.0f},
             {"Low Frequency", "Low Freq", "", "150 Hz", kStepped, 1.0f / 6, 0.666667f},
             {"Low Gain", "Low Gain", "dB", "0.0", kStepped, 1.0f / 30, 0.5f},
             {"Low Mid Frequency", "LM Freq", "", "1.2 kHz", kStepped, 1.0f / 7, 0.571429f},
             {"Low Mid Gain", "LM Gain", "dB", "0.0", kStepped, 1.0f / 30, 0.5f},
             {"High Mid Frequency", "HM Freq", "", "3.6 kHz", kStepped, 1.0f / 7, 0.571429f},
             {"High Mid Gain", "HM Gain", "dB", "0.0", kStepped, 1.0f / 30, 0.5f},
             {"High Type", "HighType", "", "Cut", kStepped, 1.0f / 2, 1.0f},
             {"High Frequency", "HighFreq", "", "10 kHz", kStepped, 1.0f / 7, 0.571429f},
             {"High Gain", "HighGain", "dB", "0.0", kStepped, 1.0f / 30, 0.5f},
         }},
        {"BrackwenCompressor",
         {
             {"Ext/Int Sidechain", "Ext/Int", "", "External", kSwitch, 0.0f, 1.0f},
             {"Threshold", "Thres", "dB", "+0.0", 0, 0.0f, 0.5f},
             {"Attack", "Attack", "", "2", kStepped, 1.0f / 10, 0.1f},
             {"Comp. Mode", "CompMode", "", "Comp 1", kStepped, 1.0f / 2, 0.0f},
             {"Release", "Release", "", "3", kStepped, 1.0f / 20, 0.1f},
         }},
        {"BrackwenOutput",
         {
             {"Drive", "Drive", "", "OFF", 0, 0.0f, 0.0f},
             {"Drive Character", "DrveChar", "", "0.0", 0, 0.0f, 0.5f},
         }},
        {"BrackwenInput",
         {
             {"Low Cut", "LC", "", "Out", kStepped, 1.0f / 10, 0.0f},
             {"High Cut", "HC", "", "Out", kStepped, 1.0f / 10, 1.0f},
         }},
    };
    return surfaces;
}

vsthost::HostInstance::Options HostNamed(const std::string& productString)
{
    vsthost::HostInstance::Options options;
    options.productString = productString;
    return options;
}

std::vector<int32_t> EditOpcodes(const vsthost::HostInstance& host)
{
    // Keeps the order in which the calls arrived, so a caller can check the sequence and not just
    // the presence of a gesture.
    std::vector<int32_t> out;
    for (const auto& call : host.Calls())
        if (call.opcode == vst2::audioMasterAutomate || call.opcode == vst2::audioMasterBeginEdit ||
            call.opcode == vst2::audioMasterEndEdit)
            out.push_back(call.opcode);
    return out;
}

void ProcessOneBlock(vsthost::HostInstance& host)
{
    // The input is silence, since new vectors are zeroed. The 128 frames match the block size the
    // tests give to Start.
    Buffers buffers(host.Effect()->numInputs, host.Effect()->numOutputs, 128);
    host.Process(buffers.inPtr.data(), buffers.outPtr.data(), 128);
}

class ProductSurfaceTest : public ::testing::TestWithParam<ProductSurface>
{
};

}  // namespace

TEST_P(ProductSurfaceTest, ParametersReadAsTabled)
{
    const ProductSurface& surface = GetParam();
    auto library = LoadProduct(surface.product);
    vsthost::HostInstance host(*library, {});
    ASSERT_TRUE(host.Valid());
    // Must stop the test on a mismatch, because the loop below uses the row count as the range of
    // valid parameter indices.
    ASSERT_EQ(host.Effect()->numParams, static_cast<int32_t>(surface.rows.size()));

    for (size_t i = 0; i < surface.rows.size(); ++i) {
        const ParameterRow& row = surface.rows[i];
        const int32_t index = static_cast<int32_t>(i);
        SCOPED_TRACE(row.name);
        EXPECT_EQ(host.ParameterName(index), row.name);
        EXPECT_EQ(host.ParameterLabel(index), row.label);
        // Shows the default only because nothing has set a parameter on this instance yet.
        EXPECT_EQ(host.ParameterDisplay(index), row.display);
        // The comparison allows four units in the last place, about 0.00000024 for values between
        // 0.5 and 1. The tabled 0.666667 is about 0.00000033 away from 4/6, so the six-digit
        // decimal can't be replaced by the exact fraction here.
        EXPECT_FLOAT_EQ(host.GetParameter(index), row.defaultValue);
        EXPECT_EQ(host.Dispatch(vst2::effCanBeAutomated, index), 1);

        vst2::VstParameterProperties properties {};
        properties.flags = 0x40;  // whatever the host had there is replaced
        ASSERT_EQ(host.Dispatch(vst2::effGetParameterProperties, index, 0, &properties), 1);
        EXPECT_EQ(properties.flags, row.flags);
        // Normal, small and large steps are all expected to be the same single position. Other
        // rows carry 0 as their step, and it isn't compared.
        if (row.flags & kStepped) {
            EXPECT_FLOAT_EQ(properties.stepFloat, row.step);
            EXPECT_FLOAT_EQ(properties.smallStepFloat, row.step);
            EXPECT_FLOAT_EQ(properties.largeStepFloat, row.step);
        }
        EXPECT_STREQ(properties.label, row.name);
        // The VST 2 field has 8 bytes including the closing zero, so 7 characters remain: "Low
        // Freq" arrives as "Low Fre", while "LM Freq" fits whole.
        EXPECT_EQ(std::string(properties.shortLabel), std::string(row.shortName).substr(0, 7));
    }

    // Just past the table the host gets nothing.
    const int32_t count = host.Effect()->numParams;
    // The index equal to the count is the first invalid one, 10 for the equaliser. The answer -1
    // lies outside the 0 to 1 range, so it can't be taken for a parameter value.
    EXPECT_FLOAT_EQ(host.GetParameter(count), -1.0f);
    vst2::VstParameterProperties properties {};
    EXPECT_EQ(host.Dispatch(vst2::effGetParameterProperties, count, 0, &properties), 0);
    EXPECT_EQ(host.Dispatch(vst2::effCanBeAutomated, count), 0);

    char program[64] = {};
    EXPECT_EQ(host.Dispatch(vst2::effGetProgramNameIndexed, 0, 0, program), 1);
    EXPECT_STREQ(program, "Default");
}

TEST_P(ProductSurfaceTest, ParameterNamesFitTheHostsNameLength)
{
    const ProductSurface& surface = GetParam();
    auto library = LoadProduct(surface.product);
    struct Host {
        const char* productString;
        bool shortNames;
    };
    // Only the product string differs between these hosts, so it alone has to select the name
    // form. Short names may use all 8 characters here, one more than the short label in the
    // parameter properties.
    const Host hosts[] = {
        {"Maschine 2", true}, {"Komplete Kontrol", true}, {"Ardour", false}, {"Halvorn Test Host", false}};
    for (const Host& h : hosts) {
        // The product string is part of the options given at construction, so each host name needs
        // its own instance.
        vsthost::HostInstance host(*library, HostNamed(h.productString));
        ASSERT_TRUE(host.Valid()) << h.productString;
        for (size_t i = 0; i < surface.rows.size(); ++i) {
            const ParameterRow& row = surface.rows[i];
            EXPECT_EQ(host.ParameterName(static_cast<int32_t>(i)), h.shortNames ? row.shortName : row.name)
                << h.productString;
        }
    }
}

TEST_P(ProductSurfaceTest, ProgramFollowsTheHostAndNewInstancesStartAtTheDefaults)
{
    const ProductSurface& surface = GetParam();
    auto library = LoadProduct(surface.product);
    vsthost::HostInstance host(*library, {});
    ASSERT_TRUE(host.Valid());
    const int32_t count = host.Effect()->numParams;
    // 0.93 is no row's default and lies on none of the tabled steps. Getting it back unchanged
    // also shows that stepped parameters store what the host sent: a three-position type would
    // otherwise return 1.0.
    for (int32_t i = 0; i < count; ++i)
        host.SetParameter(i, 0.93f);
    // The host's changes went into the one program; loading it gives them back.
    host.Dispatch(vst2::effSetProgram, 0, 0);
    for (int32_t i = 0; i < count; ++i)
        EXPECT_FLOAT_EQ(host.GetParameter(i), 0.93f) << surface.rows[static_cast<size_t>(i)].name;

    // A fresh instance starts from the default program, whatever the first one did.
    vsthost::HostInstance fresh(*library, {});
    for (int32_t i = 0; i < count; ++i)
        EXPECT_FLOAT_EQ(fresh.GetParameter(i), surface.rows[static_cast<size_t>(i)].defaultValue);
}

TEST_P(ProductSurfaceTest, AcceptsEventLists)
{
    auto library = LoadProduct(GetParam().product);
    vsthost::HostInstance host(*library, {});
    ASSERT_TRUE(host.Valid());
    host.Start(44100.0f, 128);
    // A list with zero events is valid and must get the same answer as a filled one.
    vst2::VstEvents empty {};
    EXPECT_EQ(host.Dispatch(vst2::effProcessEvents, 0, 0, &empty), 1);
    vst2::VstMidiEvent note {};
    note.type = vst2::kVstMidiType;
    note.byteSize = sizeof(note);
    // 0x90 is a note-on for the first MIDI channel, followed by the note number and the velocity.
    // The cast is needed because the value exceeds the range of a signed char.
    note.midiData[0] = static_cast<char>(0x90);
    note.midiData[1] = 60;
    note.midiData[2] = 100;
    vst2::VstEvents events {};
    events.numEvents = 1;
    // The list stores pointers to a general event header and doesn't own the event, so the note
    // must stay in scope while the list is in use.
    events.events[0] = reinterpret_cast<vst2::VstEvent*>(&note);
    EXPECT_EQ(host.Dispatch(vst2::effProcessEvents, 0, 0, &events), 1);
    ProcessOneBlock(host);
    // A note is no controller: nothing moved.
    EXPECT_TRUE(EditOpcodes(host).empty());
    host.Stop();
}

TEST_P(ProductSurfaceTest, HostAutomationIsNotSentBack)
{
    auto library = LoadProduct(GetParam().product);
    vsthost::HostInstance host(*library, {});
    ASSERT_TRUE(host.Valid());
    host.Start(44100.0f, 128);
    // Drops the calls made during creation and start, leaving only what the parameter change and
    // the block cause.
    host.ClearCalls();
    // Index 1 exists in every product, since the shortest lists have two rows.
    host.SetParameter(1, 0.8f);
    ProcessOneBlock(host);
    EXPECT_TRUE(EditOpcodes(host).empty());
    EXPECT_FLOAT_EQ(host.GetParameter(1), 0.8f);
    host.Stop();
}

// MIDI learn itself is started from the product's own interface, which no host reaches; the
// assignment it leaves behind travels in the host chunk, and from there a controller moves the
// parameter inside the host's edit gestures.
TEST_P(ProductSurfaceTest, AssignedControllerMovesTheParameterWithEditGestures)
{
    auto library = LoadProduct(GetParam().product);
    vsthost::HostInstance host(*library, {});
    ASSERT_TRUE(host.Valid());
    host.Start(44100.0f, 128);
    const int32_t index = 1;
    const int controller = 20;

    void* data = nullptr;
    // The plug-in writes the address of its own data into the pointer and returns the size. The
    // bytes are copied into a string below before anything else is asked of it.
    const intptr_t size = host.Dispatch(vst2::effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);
    auto chunk = Halvorn::ParseHostChunkBytes(std::string(static_cast<const char*>(data), static_cast<size_t>(size)));
    ASSERT_TRUE(chunk.has_value());
    // The chunk has two layers: an outer message and, inside it, a compressed payload that holds
    // the state as a second message. The edit below needs both opened, and both are packed again
    // afterwards.
    const Halvorn::HostChunkPayload payload = Halvorn::DecompressHostChunkPayload(*chunk);
    ASSERT_EQ(payload.code, 0);
    Halvorn::Data::Chunk::InternalChunk internal;
    ASSERT_TRUE(internal.ParseFromString(payload.bytes));
    // Adds to the state just read instead of building a new one, so the rest goes back as it came.
    auto* setting = internal.mutable_midi()->add_midi_cc_settings();
    setting->set_cc(controller);
    setting->set_parameter(index);
    // The range covers the whole parameter, so controller value 0 gives 0.0 and 127, the highest
    // MIDI value, gives 1.0.
    setting->set_rangestart(0.0f);
    setting->set_rangeend(1.0f);
    Halvorn::SetHostChunkPayload(&*chunk, internal.SerializeAsString(), true);
    // A named, non-const string gives a writable pointer that stays valid during the call.
    std::string bytes = chunk->SerializeAsString();
    ASSERT_EQ(host.Dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(bytes.size()), bytes.data()), 1);

    struct Move {
        int value;
        float expected;
    };
    // Tests both ends of the range. High Cut, parameter 1 of BrackwenInput, already defaults to
    // 1.0, yet the first move still has to produce a full gesture.
    for (const Move& move : {Move {127, 1.0f}, Move {0, 0.0f}}) {
        vst2::VstMidiEvent cc {};
        cc.type = vst2::kVstMidiType;
        cc.byteSize = sizeof(cc);
        // 0xB0 is a control change on the first MIDI channel. The next two bytes are the
        // controller number and its value.
        cc.midiData[0] = static_cast<char>(0xB0);
        cc.midiData[1] = static_cast<char>(controller);
        cc.midiData[2] = static_cast<char>(move.value);
        vst2::VstEvents events {};
        events.numEvents = 1;
        events.events[0] = reinterpret_cast<vst2::VstEvent*>(&cc);
        // Cleared for each move, so the second one is compared with its own three calls and not
        // with six.
        host.ClearCalls();
        ASSERT_EQ(host.Dispatch(vst2::effProcessEvents, 0, 0, &events), 1);
        ProcessOneBlock(host);
        EXPECT_FLOAT_EQ(host.GetParameter(index), move.expected) << move.value;
        // Exactly one automation call, enclosed by the begin and end of the edit. A missing,
        // repeated or reordered call fails.
        EXPECT_EQ(EditOpcodes(host), (std::vector<int32_t> {vst2::audioMasterBeginEdit, vst2::audioMasterAutomate,
                                                            vst2::audioMasterEndEdit}))
            << move.value;
    }
    host.Stop();
}

// The product name ends the test name, so it has to stay free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Products, ProductSurfaceTest, ::testing::ValuesIn(Surfaces()),
                         [](const auto& info) { return std::string(info.param.product); });
