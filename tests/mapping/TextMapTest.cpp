// The text form of controller maps: each completed block becomes one page table; every tag,
// line key and header key of the format, and texts the format does not define.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "FakeMapLookup.h"
#include "HalvornTextMap.h"

namespace {

using halvorn::test::FakeMapLookup;

std::vector<CHalvornPluginPagetable> Read(const std::string& text, int32_t format = 1, int32_t mode = 0)
{
    FakeMapLookup lookup;
    lookup.Install("Spring Verb");
    std::vector<CHalvornPluginPagetable> out;
    ReadTextMap(text, format, mode, "entry.txt", lookup, out);
    return out;
}

const char* kHeader = "PluginID: sprv\nPluginName: \"Spring Verb\"\nPluginType: Other\n";

TEST(TextMap, ADefaultBlockWithoutLinesGivesOneEmptyPageTable)
{
    auto pages = Read(std::string(kHeader) + "MapStart<Default>\nMapEnd\n");
    ASSERT_EQ(pages.size(), 1u);
    const auto& p = pages[0];
    EXPECT_EQ(p.m_sPluginId, "sprv");
    EXPECT_EQ(p.m_sPluginName, "Spring Verb");
    EXPECT_EQ(p.m_sMapName, "Default");
    EXPECT_EQ(p.m_sDisplayName, "Spring Verb");
    EXPECT_EQ(p.m_sDisplayNameShort, "Spring Verb");
    EXPECT_EQ(p.m_iMapType, 0);  // "Other" from the header
    EXPECT_EQ(p.m_sPluginPath, "/plugins/1/Spring Verb");
    EXPECT_EQ(p.m_sSourcePath, "entry.txt");
    EXPECT_EQ(p.m_iCollection, 0);
    EXPECT_TRUE(p.m_vxParameters.empty());
    EXPECT_TRUE(p.m_vxMeters.empty());
}

TEST(TextMap, TagsFillTheParameterRecord)
{
    auto pages = Read(std::string(kHeader) +
                      "MapStart<Default>\n"
                      "Decay <Control>(Knob1) <Min>(0.2) <Max>(0.8) <Squared> <KnobMode>(BIPOLAR) <DisplayName>(Decay "
                      "Time) <DisplayUnit>(s) <GuiQuantization>(5) <BypassValue>(0.25) <MidiCC>(74) "
                      "<VirtualInput>(2) <LeadOutcome>(ACTIVE) <LeadValue>(0.75) <FollowParam>(Gain,0.5|Drive) "
                      "<FollowSelf> <HiddenFromHost> <SubsystemIndex> <MidiChannel> <MidiCVGate> <MidiCVNote>\n"
                      "Mix=wet <MultiControl>(Knob2,GroupA) <CustomMin>(3)\n"
                      "Tone <Value>(0.5)\n"
                      "Mode <Control>(Knob3) <KnobMode>(bipolar) <CustomValue>(x) <Value>(abc) <LeadValue>(-0x1.8p1) "
                      "<FollowParam>(A,0x10|B,0xg)\n"
                      "MapEnd\n");
    ASSERT_EQ(pages.size(), 1u);
    const auto& v = pages[0].m_vxParameters;
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].m_sName, "Decay");
    EXPECT_EQ(v[0].m_sMapsTo, "Knob1");
    EXPECT_FLOAT_EQ(v[0].m_fMin, 0.2f);
    EXPECT_FLOAT_EQ(v[0].m_fMax, 0.8f);
    EXPECT_TRUE(v[0].m_bSquared);
    EXPECT_EQ(v[0].m_iKnobMode, 5);
    EXPECT_EQ(v[0].m_sDisplayName, "Decay Time");
    EXPECT_EQ(v[0].m_sDisplayUnit, "s");
    EXPECT_EQ(v[0].m_iGuiQuantization, 5);
    EXPECT_FLOAT_EQ(v[0].m_fBypassValue, 0.25f);
    EXPECT_EQ(v[0].m_iMidiCC, 74);
    EXPECT_EQ(v[0].m_iVirtualInput, 2);
    EXPECT_EQ(v[0].m_iLeadOutcome, 3);
    EXPECT_FLOAT_EQ(v[0].m_fLeadParamValue, 0.75f);
    ASSERT_EQ(v[0].m_vxLeaderParams.size(), 2u);
    EXPECT_EQ(v[0].m_vxLeaderParams[0], (HalvornLeaderParam{"Gain", 0.5f}));
    EXPECT_EQ(v[0].m_vxLeaderParams[1], (HalvornLeaderParam{"Drive", -1.0f}));
    EXPECT_TRUE(v[0].m_bFollowSelf && v[0].m_bHiddenFromHost && v[0].m_bIsSubsystemIndex);
    EXPECT_TRUE(v[0].m_bIsMidiChannel && v[0].m_bIsMidiCVGate && v[0].m_bIsMidiCVNote);
    EXPECT_EQ(v[0].m_iId, 0);

    // "Mix=wet": the name runs to the blank, "=" included.
    EXPECT_EQ(v[1].m_sName, "Mix=wet");
    EXPECT_EQ(v[1].m_sMapsTo, "Knob2");
    EXPECT_TRUE(v[1].m_bMultiControl);
    EXPECT_EQ(v[1].m_sMultiControlId, "GroupA");
    EXPECT_EQ(v[1].m_iCustomGroup, 3);
    EXPECT_TRUE(v[1].m_bIsCustomMin);

    // A value without a control is still a parameter (a fixed setting).
    EXPECT_EQ(v[2].m_sName, "Tone");
    EXPECT_TRUE(v[2].m_sMapsTo.empty());
    EXPECT_FLOAT_EQ(v[2].m_fValue, 0.5f);
    EXPECT_EQ(v[2].m_iId, 2);

    // Lower-case knob words are unknown; values that are no numbers read 0.
    EXPECT_EQ(v[3].m_iKnobMode, 0);
    EXPECT_EQ(v[3].m_iCustomGroup, 0);
    EXPECT_TRUE(v[3].m_bIsCustomValue);
    EXPECT_FLOAT_EQ(v[3].m_fValue, 0.0f);
    // Lead and leader values convert as std::stof does, hexadecimal numbers included.
    EXPECT_FLOAT_EQ(v[3].m_fLeadParamValue, -3.0f);
    ASSERT_EQ(v[3].m_vxLeaderParams.size(), 2u);
    EXPECT_EQ(v[3].m_vxLeaderParams[0], (HalvornLeaderParam{"A", 16.0f}));
    EXPECT_EQ(v[3].m_vxLeaderParams[1], (HalvornLeaderParam{"B", 0.0f}));
}

TEST(TextMap, MetersAndParametersAreNumberedApart)
{
    auto pages = Read(std::string(kHeader) +
                      "MapStart<Default>\n"
                      "A <Control>(K1)\n"
                      "Level <Meter>(OutMeter)\n"
                      "B <Control>(K2)\n"
                      "Gain <Control>(Gain) <Meter>(Level)\n"
                      "Hidden <MeterNotMapped>\n"
                      "MapEnd\n");
    ASSERT_EQ(pages.size(), 1u);
    const auto& p = pages[0].m_vxParameters;
    const auto& m = pages[0].m_vxMeters;
    ASSERT_EQ(p.size(), 3u);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(p[0].m_iId, 0);
    EXPECT_EQ(p[1].m_iId, 1);
    EXPECT_EQ(p[2].m_iId, 2);
    EXPECT_EQ(m[0].m_iId, 0);
    EXPECT_EQ(m[0].m_sName, "Level");
    EXPECT_EQ(m[0].m_sMeterSource, "OutMeter");
    EXPECT_TRUE(m[0].m_bIsMeter);
    // One line, both records: the parameter takes the name; the meter reads the line's first
    // parentheses.
    EXPECT_EQ(p[2].m_sName, "Gain");
    EXPECT_EQ(p[2].m_sMapsTo, "Gain");
    EXPECT_EQ(m[1].m_sName, "");
    EXPECT_EQ(m[1].m_sMeterSource, "Gain");
    EXPECT_EQ(m[1].m_iId, 1);
    EXPECT_TRUE(m[2].m_bIsMeter);
    EXPECT_TRUE(m[2].m_sMeterSource.empty());
}

// "<Meter>" takes its value from the whole line: its first parentheses, or without a "(" the line
// from its start; a line whose meter value is not empty declares a meter.
TEST(TextMap, AMeterTakesItsValueFromTheWholeLine)
{
    const struct {
        const char* line;
        const char* name;
        const char* source;
    } cases[] = {
        {"Level <Meter>", "Level", "Level <Meter>"},
        {"Level <Meter>(Out", "Level", "Out"},
        {"(In) Level <Meter>", "(In)", "In"},
    };
    // Every row is checked on its own: a row that fails does not hide the rows after it.
    for (const auto& c : cases) {
        auto pages = Read(std::string("PluginName: \"P\"\nMapStart<Default>\n") + c.line + "\nMapEnd\n");
        EXPECT_EQ(pages.size(), 1u) << c.line;
        if (pages.size() != 1u || pages[0].m_vxMeters.size() != 1u) {
            ADD_FAILURE() << c.line << ": no single meter";
            continue;
        }
        const CHalvornParamMapValue& meter = pages[0].m_vxMeters[0];
        EXPECT_EQ(meter.m_sName, c.name) << c.line;
        EXPECT_TRUE(meter.m_bIsMeter) << c.line;
        EXPECT_EQ(meter.m_sMeterSource, c.source) << c.line;
        EXPECT_TRUE(pages[0].m_vxParameters.empty()) << c.line;
    }
}

TEST(TextMap, FileAndBlockKeys)
{
    auto pages = Read(
        "PluginID: sprv\nPluginName: \"Spring Verb\"\nPluginType: EQ\nPluginAutoMakeup: 1.5\n"
        "PluginVoltrixLatencyInSeconds:\n0.25\nPluginVoltrixInputNormalling: 1\nPluginVoltrixOutputNormalling: 0.2\n"
        "PluginExternalThreshold: 1\nPluginLinearGainInput: 2\n"
        "MapStart<Default>\n"
        "PluginDisplayName \"Spring\"\n"
        "PluginDisplayNameShort \"Spr\"\n"
        "PluginDoFakeGRMeter true\n"
        "PluginSupportsDryWet true\n"
        "PluginLinearGainOutput: 3\n"
        "MapEnd\n"
        "PluginLinearGainInput: 4\n"
        "MapStart<Output> PluginDisplayType <Comp>\n"
        "PluginDisplayNameShort \"Only short\"\n"
        "MapEnd\n");
    ASSERT_EQ(pages.size(), 2u);
    const auto& a = pages[0];
    EXPECT_EQ(a.m_sDisplayName, "Spring");
    EXPECT_EQ(a.m_sDisplayNameShort, "Spr");
    EXPECT_EQ(a.m_iMapType, 5);
    EXPECT_FLOAT_EQ(a.m_fAutoMakeup, 1.5f);
    EXPECT_FLOAT_EQ(a.m_fVoltrixLatencySeconds, 0.25f);  // the number may stand on the next line
    EXPECT_TRUE(a.m_bUseVoltrixInputNormalling);
    EXPECT_FALSE(a.m_bUseVoltrixOutputNormalling);
    EXPECT_FLOAT_EQ(a.m_fExternalThreshold, 1.0f);
    EXPECT_FLOAT_EQ(a.m_fLinearGainInput, 2.0f);
    EXPECT_FLOAT_EQ(a.m_fLinearGainOutput, 3.0f);  // in the block: this block only
    EXPECT_TRUE(a.m_bDoFakeGRMeter);
    EXPECT_TRUE(a.m_bSupportsDryWet);

    const auto& b = pages[1];
    EXPECT_EQ(b.m_sMapName, "Output");
    EXPECT_EQ(b.m_iMapType, 6);                      // the block's own display type
    EXPECT_EQ(b.m_sDisplayName, "Spring Verb");      // only the short name was given
    EXPECT_EQ(b.m_sDisplayNameShort, "Only short");
    EXPECT_FLOAT_EQ(b.m_fLinearGainInput, 4.0f);     // set between the blocks
    EXPECT_FLOAT_EQ(b.m_fLinearGainOutput, 1.0f);
    EXPECT_TRUE(b.m_bDoFakeGRMeter);                 // file state: inherited from the first block
    EXPECT_TRUE(b.m_bSupportsDryWet);

    // Header numbers read as the stream's float extraction reads them: a value too small for a
    // float is 0, and an exponent without digits is no number, so the value is dropped.
    auto tiny = Read("PluginLinearGainInput: 1e-50\nPluginAutoMakeup: 1.5e+\nPluginVoltrixLatencyInSeconds: 2e\n"
                     "MapStart<D>\nMapEnd\n");
    ASSERT_EQ(tiny.size(), 1u);
    EXPECT_EQ(tiny[0].m_fLinearGainInput, 0.0f);
    EXPECT_EQ(tiny[0].m_fAutoMakeup, 0.0f);
    EXPECT_EQ(tiny[0].m_fVoltrixLatencySeconds, 0.0f);
}

TEST(TextMap, BlockEndsAndSearchModes)
{
    const std::string two = std::string(kHeader) +
                            "MapStart<Default>\nGain <Control>(K1) MapEnd\nLost <Control>(K2)\n"
                            "MapStart<Console> PluginDisplayType <UADConsole>\nMapEnd\n";
    auto pages = Read(two);
    ASSERT_EQ(pages.size(), 2u);
    // A line holding "MapEnd" ends the block and defines nothing; the line after it is outside.
    EXPECT_TRUE(pages[0].m_vxParameters.empty());
    EXPECT_EQ(pages[1].m_iMapType, 1);
    // Search mode 1 keeps console blocks only.
    auto consoles = Read(two, 1, 1);
    ASSERT_EQ(consoles.size(), 1u);
    EXPECT_EQ(consoles[0].m_sMapName, "Console");
    // A block the end of the text cuts off yields nothing.
    EXPECT_TRUE(Read(std::string(kHeader) + "MapStart<Default>\nGain <Control>(K1)\n").empty());
}

TEST(TextMap, FormatNineMarksParametersOnly)
{
    auto pages = Read(std::string(kHeader) + "MapStart<Default>\nA <Control>(K1)\nL <Meter>(M)\nMapEnd\n", 9);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].m_iFormat, 9);
    EXPECT_TRUE(pages[0].m_vxParameters[0].m_bUadFormat);
    EXPECT_FALSE(pages[0].m_vxMeters[0].m_bUadFormat);
}

TEST(TextMap, WindowsLineEndingsReadLikeUnixOnes)
{
    auto pages = Read("PluginID: sprv\r\nPluginName: \"Spring Verb\"\r\nMapStart<Default>\r\n"
                      "Gain <Control>(K1)\r\nTone=x <Value>(0.5)\r\nMapEnd\r\n");
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].m_vxParameters.size(), 2u);
    EXPECT_EQ(pages[0].m_sMapName, "Default");
    EXPECT_EQ(pages[0].m_vxParameters[0].m_sName, "Gain");
    EXPECT_EQ(pages[0].m_vxParameters[1].m_sName, "Tone=x");
}

TEST(TextMap, ModuleTypeNames)
{
    const std::pair<const char*, int32_t> cases[] = {
        {"Other", 0}, {"Dummy", 0}, {"VelmorixModule", 0}, {"Distortion", 0}, {"UADConsole", 1}, {"IN", 2},
        {"Mixdeck1PreAmp", 3}, {"Gate", 4}, {"EQ", 5}, {"Comp", 6}, {"OUT", 7}, {"Module", 8},
        {"RigBayModule", 9}, {"RigBayCabSubModule", 10}, {"TimbreworkVintageEq", 13},
        {"eq", -1}, {" EQ", -1}, {"EQ ", -1}, {"", -1}, {"UADDeskapp", 1}, {"Velmorix", -1},
    };
    for (const auto& [name, type] : cases)
        EXPECT_EQ(ModuleTypeFromName(name), type) << name;
}

// Texts that do not follow the format: nothing is thrown, nothing is read past the text, and
// every value that cannot be read is dropped.
TEST(TextMap, MalformedTextsAreReadSafely)
{
    const std::string longLine(1 << 20, 'x');
    static const char kWithNul[] = "MapStart<D>\n\0 <Control>(K)\nMapEnd\n";
    const struct {
        const char* what;
        std::string text;
        size_t pages;
    } cases[] = {
        {"empty", "", 0},
        {"only blanks", " \n\t\r\n", 0},
        {"header number that is no number", "PluginAutoMakeup: loud\nMapStart<D>\nMapEnd\n", 1},
        {"threshold word", "PluginExternalThreshold: yes\nMapStart<D>\nMapEnd\n", 1},
        {"name without closing quote", "PluginName: \"Spring\nMapStart<D>\nMapEnd\n", 1},
        {"map name without >", "MapStart<Default\nMapEnd\n", 1},
        {"display type without >", "MapStart<D>\nPluginDisplayType <EQ\nMapEnd\n", 1},
        {"tag without parentheses", "MapStart<D>\nGain <Control>\nMapEnd\n", 1},
        {"tag without closing parenthesis", "MapStart<D>\nGain <Min>(0.5\nMapEnd\n", 1},
        {"huge and non-finite numbers", "MapStart<D>\nG <Value>(1e99) <Min>(nan) <Max>(inf) <MidiCC>(99999999999)\nMapEnd\n", 1},
        {"in-block gain that is no number", "MapStart<D>\nPluginLinearGainInput: x\nMapEnd\n", 1},
        {"leaders with empty items", "MapStart<D>\nG <Control>(K) <FollowParam>(||,|a,b,c)\nMapEnd\n", 1},
        {"a megabyte line", "MapStart<D>\n" + longLine + " <Control>(K)\nMapEnd\n", 1},
        {"a megabyte token", longLine, 0},
        {"NUL bytes", std::string(kWithNul, sizeof kWithNul - 1), 1},
        {"unterminated block", "MapStart<D>\nG <Control>(K)", 0},
        {"MapStart at the very end", "MapStart", 0},
    };
    for (const auto& c : cases) {
        auto pages = Read(c.text);
        EXPECT_EQ(pages.size(), c.pages) << c.what;
    }
    // Numbers as formatted stream extraction reads them: too large saturates, no number is 0.
    auto numbers = Read("MapStart<D>\nG <Value>(1e99) <Min>(nan) <Max>(inf) <MidiCC>(99999999999)\n"
                        "H <Value>(-1e40) <Min>(12abc) <Max>( +2.5) <MidiCC>(-99999999999) <VirtualInput>(7.9)\nMapEnd\n");
    ASSERT_EQ(numbers.size(), 1u);
    ASSERT_EQ(numbers[0].m_vxParameters.size(), 2u);
    EXPECT_EQ(numbers[0].m_vxParameters[0].m_fValue, std::numeric_limits<float>::max());
    EXPECT_FLOAT_EQ(numbers[0].m_vxParameters[0].m_fMin, 0.0f);
    EXPECT_FLOAT_EQ(numbers[0].m_vxParameters[0].m_fMax, 0.0f);
    EXPECT_EQ(numbers[0].m_vxParameters[0].m_iMidiCC, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(numbers[0].m_vxParameters[1].m_fValue, -std::numeric_limits<float>::max());
    EXPECT_FLOAT_EQ(numbers[0].m_vxParameters[1].m_fMin, 12.0f);
    EXPECT_FLOAT_EQ(numbers[0].m_vxParameters[1].m_fMax, 2.5f);
    EXPECT_EQ(numbers[0].m_vxParameters[1].m_iMidiCC, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(numbers[0].m_vxParameters[1].m_iVirtualInput, 7);
    auto leaders = Read("MapStart<D>\nG <Control>(K) <FollowParam>(||,|a,b,c)\nMapEnd\n");
    ASSERT_EQ(leaders.size(), 1u);
    const auto& l = leaders[0].m_vxParameters[0].m_vxLeaderParams;
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[2], (HalvornLeaderParam{"", -1.0f}));
    EXPECT_EQ(l[3], (HalvornLeaderParam{"a,b", -1.0f}));  // "c" is no number
}

}  // namespace
