// The four products as a host sees them through the VST 2 entry: what they export, what the
// entry does for a host that is too old, their identities, channels, pins and capability answers,
// and all four living side by side in one process.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "Halvorn.Data.General.pb.h"
#include "ProductFixture.h"

using namespace halvorn::test;

namespace {

// Checks each row of AllProducts against the real plug-in file. Most tests load the library, build
// a HostInstance on it, stop if no effect came back, and then compare dispatcher answers with the
// row. The library is declared before the host, so the host is destroyed first. ExportedSymbols
// works from outside instead, reading what nm prints about the file, and returns an empty set if
// the command can't be started. The last test keeps all the products loaded together.
std::set<std::string> ExportedSymbols(const std::string& path)
{
    std::set<std::string> symbols;
    // The quotes keep a path with spaces in one piece. Messages from nm are dropped, so a file it
    // can't read shows up as an empty set.
    const std::string command = "nm -D --defined-only '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return symbols;
    char line[1024];
    while (std::fgets(line, sizeof(line), pipe)) {
        // Each width in the sscanf format is one less than its array, leaving room for the closing
        // zero.
        char address[64], type[8], name[900];
        if (std::sscanf(line, "%63s %7s %899s", address, type, name) == 3)
            symbols.insert(name);
    }
    pclose(pipe);
    return symbols;
}

class EachProduct : public ::testing::TestWithParam<ProductCase>
{
};

}  // namespace

TEST_P(EachProduct, ExportsOnlyThePluginEntry)
{
    const std::set<std::string> symbols = ExportedSymbols(ProductPath(GetParam().name));
    // Comparing whole sets fails on an extra symbol as well as on a missing one, and also when nm
    // gave no output.
    EXPECT_EQ(symbols, std::set<std::string>({"VSTPluginMain"}));
}

TEST_P(EachProduct, HostThatAnswersNoVersionGetsNoEffect)
{
    auto library = LoadProduct(GetParam().name);
    vsthost::HostInstance::Options options;
    options.version = 0;
    vsthost::HostInstance host(*library, options);
    EXPECT_FALSE(host.Valid());
    // Nothing else was asked of the host once it answered 0.
    EXPECT_EQ(host.Calls().size(), 1u);
}

TEST_P(EachProduct, IdentifiesItselfToTheHost)
{
    const ProductCase& product = GetParam();
    auto library = LoadProduct(product.name);
    vsthost::HostInstance host(*library, {});
    ASSERT_TRUE(host.Valid());
    vst2::AEffect* effect = host.Effect();
    EXPECT_EQ(effect->magic, vst2::kEffectMagic);
    EXPECT_EQ(effect->uniqueID, FourCC(product.uniqueId));
    EXPECT_EQ(effect->numPrograms, 1);
    EXPECT_EQ(effect->numInputs, product.inputs);
    EXPECT_EQ(effect->numOutputs, product.outputs);
    EXPECT_TRUE(effect->flags & vst2::effFlagsCanReplacing);
    EXPECT_TRUE(effect->flags & vst2::effFlagsProgramChunks);
    EXPECT_FALSE(effect->flags & vst2::effFlagsHasEditor);
    EXPECT_FALSE(effect->flags & vst2::effFlagsCanDoubleReplacing);
    EXPECT_EQ(host.EffectText(vst2::effGetVendorString), "Halvorn");
    EXPECT_EQ(host.EffectText(vst2::effGetProductString), product.productString);
    // The answer 0 means the products offer no name through this opcode. The temporary array lives
    // until the whole statement ends, so the pointer is valid during the call.
    EXPECT_EQ(host.Dispatch(vst2::effGetEffectName, 0, 0, std::array<char, 256>{}.data()), 0);
    EXPECT_EQ(host.Dispatch(vst2::effGetVendorVersion), 2610);
    EXPECT_EQ(host.Dispatch(vst2::effGetVstVersion), vst2::kVstVersion);

    char program[64] = {};
    EXPECT_EQ(host.Dispatch(vst2::effGetProgramNameIndexed, 0, 0, program), 1);
    EXPECT_STREQ(program, "Default");
    // Index 1 is the first one past the single program.
    EXPECT_EQ(host.Dispatch(vst2::effGetProgramNameIndexed, 1, 0, program), 0);
}

TEST_P(EachProduct, AnswersCapabilityQueries)
{
    const ProductCase& product = GetParam();
    auto library = LoadProduct(product.name);
    vsthost::HostInstance host(*library, {});
    ASSERT_TRUE(host.Valid());
    const bool sideChain = product.inputs == 4;
    struct Case {
        const char* text;
        intptr_t answer;
    };
    // By VST 2 convention 1 is yes, -1 is no and 0 is don't know. A well-formed but unsupported
    // channel count gets -1, even 99999999999, which doesn't fit in 32 bits, while text that only
    // resembles the pattern, such as "2in2outx" or "in2out", gets 0. The 0xBEEF0000 answers go
    // through int32_t because the top bit is set: the value is negative and keeps its sign when
    // widened to intptr_t.
    const Case cases[] = {
        {"receiveVstEvents", -1},
        {"receiveVstMidiEvent", -1},
        {"receiveVstTimeInfo", -1},
        {"bypass", 1},
        {"POWERCORE", 1},
        {"hasCockosExtensions", static_cast<int32_t>(0xBEEF0000u)},
        {"hasHalvornExtensions", 1},
        {"hasCockosViewAsConfig", static_cast<int32_t>(0xBEEF0000u)},
        {"MPE", -1},
        {"1in1out", 1},
        {"2in2out", 1},
        {"2in1out", -1},
        {"4in2out", sideChain ? 1 : -1},
        {"6in6out", -1},
        {"99999999999in2out", -1},
        {"2in2outx", 0},
        {"in2out", 0},
        {"sendVstEvents", 0},
    };
    for (const Case& c : cases) {
        // The dispatcher takes a pointer to writable memory, so the literal is copied into an
        // array first.
        char text[64];
        std::snprintf(text, sizeof(text), "%s", c.text);
        EXPECT_EQ(host.Dispatch(vst2::effCanDo, 0, 0, text), c.answer) << c.text;
    }
}

TEST_P(EachProduct, DescribesItsPins)
{
    const ProductCase& product = GetParam();
    auto library = LoadProduct(product.name);
    vsthost::HostInstance host(*library, {});
    ASSERT_TRUE(host.Valid());
    struct Pin {
        int32_t opcode;
        int index;
        const char* label;  // null: refused
        const char* shortLabel;
    };
    const bool sideChain = product.inputs == 4;
    // The side-chain rows change with the product. Without a side chain their label is null, and
    // the short label beside it is never compared. Indices 4 and -1 for inputs and 2 for outputs
    // test both ends of the range.
    const Pin pins[] = {
        {vst2::effGetInputProperties, 0, "Main Input 1", "Main 1"},
        {vst2::effGetInputProperties, 1, "Main Input 2", "Main 2"},
        {vst2::effGetInputProperties, 2, sideChain ? "Side Chain Input 1" : nullptr, "Side 1"},
        {vst2::effGetInputProperties, 3, sideChain ? "Side Chain Input 2" : nullptr, "Side 2"},
        {vst2::effGetInputProperties, 4, nullptr, nullptr},
        {vst2::effGetInputProperties, -1, nullptr, nullptr},
        {vst2::effGetOutputProperties, 0, "Main Output 1", "Main 1"},
        {vst2::effGetOutputProperties, 1, "Main Output 2", "Main 2"},
        {vst2::effGetOutputProperties, 2, nullptr, nullptr},
    };
    for (const Pin& pin : pins) {
        // Cleared for each pin, so no label from the previous one can satisfy the checks.
        vst2::VstPinProperties properties {};
        const intptr_t answer = host.Dispatch(pin.opcode, pin.index, 0, &properties);
        if (!pin.label) {
            EXPECT_EQ(answer, 0) << pin.index;
            continue;
        }
        ASSERT_EQ(answer, 1) << pin.index;
        EXPECT_STREQ(properties.label, pin.label);
        EXPECT_STREQ(properties.shortLabel, pin.shortLabel);
        EXPECT_EQ(properties.flags, vst2::kVstPinIsActive | vst2::kVstPinIsStereo);
        EXPECT_EQ(properties.arrangementType, vst2::kSpeakerArrStereo);
    }
}

TEST_P(EachProduct, AcceptsOnlySupportedSpeakerArrangements)
{
    const ProductCase& product = GetParam();
    auto library = LoadProduct(product.name);
    vsthost::HostInstance host(*library, {});
    ASSERT_TRUE(host.Valid());
    const bool sideChain = product.inputs == 4;
    struct Case {
        int inputs, outputs;
        intptr_t answer;
    };
    // Mono and stereo are accepted by all products, four inputs only by one with a side chain. An
    // arrangement without inputs is refused.
    const Case cases[] = {{1, 1, 1}, {2, 2, 1}, {4, 2, sideChain ? 1 : 0}, {6, 6, 0}, {0, 2, 0}};
    for (const Case& c : cases) {
        vst2::VstSpeakerArrangement in {}, out {};
        in.numChannels = c.inputs;
        out.numChannels = c.outputs;
        // VST 2 passes the input arrangement in the integer argument and the output arrangement in
        // the pointer argument, hence the cast for one of them only.
        EXPECT_EQ(host.Dispatch(vst2::effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out), c.answer)
            << c.inputs << " in " << c.outputs << " out";
    }
}

TEST_P(EachProduct, ProcessesBlocksOfAnySize)
{
    const ProductCase& product = GetParam();
    auto library = LoadProduct(product.name);
    vsthost::HostInstance host(*library, {});
    ASSERT_TRUE(host.Valid());
    host.Start(48000.0f, 512);
    // The sizes go below, up to and beyond the 512 given to Start. Repeating 512 after the short
    // blocks checks that a normal block still works, and 0 checks an empty call.
    for (int frames : {512, 1, 37, 512, 0, 4096}) {
        // An empty vector may return a null data pointer, so the zero-frame call still gets one
        // sample per channel. That sample starts at zero and passes the finite check if left
        // alone.
        Buffers buffers(host.Effect()->numInputs, host.Effect()->numOutputs, std::max(frames, 1));
        for (auto& c : buffers.in)
            for (size_t i = 0; i < c.size(); ++i)
                c[i] = 0.25f * std::sin(0.05f * static_cast<float>(i));
        host.Process(buffers.inPtr.data(), buffers.outPtr.data(), frames);
        for (auto& c : buffers.out)
            for (float v : c)
                ASSERT_TRUE(std::isfinite(v));
    }
    host.Stop();
}

// The product name becomes the end of the test name, where googletest accepts no spaces or
// punctuation, so names in the table must be plain letters and digits.
INSTANTIATE_TEST_SUITE_P(Products, EachProduct, ::testing::ValuesIn(AllProducts()),
                         [](const auto& info) { return std::string(info.param.name); });

// All four products share one protocol library; loading them together must not register any
// message schema twice, and each instance must keep working beside the others.
TEST(AllProducts, CoexistInOneProcess)
{
    // Declared before the hosts so that, if an assertion leaves the test early, the instances are
    // still destroyed before their libraries.
    std::vector<std::unique_ptr<vsthost::PluginLibrary>> libraries;
    std::vector<std::unique_ptr<vsthost::HostInstance>> hosts;
    for (const ProductCase& product : AllProducts()) {
        libraries.push_back(LoadProduct(product.name));
        // Two instances per library also put copies of the same product side by side: four
        // products give eight hosts.
        for (int copy = 0; copy < 2; ++copy) {
            hosts.push_back(std::make_unique<vsthost::HostInstance>(*libraries.back(), vsthost::HostInstance::Options {}));
            ASSERT_TRUE(hosts.back()->Valid()) << product.name;
            hosts.back()->Start(44100.0f, 256);
        }
    }
    // Processing begins only after all the instances have been started, so each block runs with
    // the others alive.
    for (auto& host : hosts) {
        Buffers buffers(host->Effect()->numInputs, host->Effect()->numOutputs, 256);
        host->Process(buffers.inPtr.data(), buffers.outPtr.data(), 256);
    }
    // The messages of the shared library are usable from here as well.
    Halvorn::Data::General::VersionNumber version;
    version.set_major(1);
    Halvorn::Data::General::VersionNumber parsed;
    ASSERT_TRUE(parsed.ParseFromString(version.SerializeAsString()));
    EXPECT_EQ(parsed.major(), 1);
    // The effects run code from the libraries, so the instances must go first.
    hosts.clear();
    libraries.clear();
}
