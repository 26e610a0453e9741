// What every hosted plug-in shares: the format choice, loads without a page table, the transport
// defaults, the owner link, the host-side threshold parameter and the dry path.
#include <cmath>

#include "HalvornSharedGlobals.h"
#include "CHalvornPluginVST3.h"
#include "HostingTestSupport.h"

using namespace hostingtest;

// The marker is ".vst3" in lower case anywhere in the path, not just as the ending: "/x/Foo.vst3x"
// and a library inside "/x.vst3/" count as VST 3, while "/x/My.VST3" does not. Anything else, the
// empty path included, falls to VST 2, so the factory still returns an object. None of these files
// needs to exist, as nothing is loaded here.
TEST(HostedPlugin, FormatIsChosenFromThePath)
{
    struct Case {
        const char* path;
        bool vst3;
    } cases[] = {
        {"/x/Foo.vst3", true}, {"/x/Foo.vst", false}, {"/x/Foo.vst3x", true}, {"/x/Foo.so", false},
        {"a", false},          {"", false},           {"/x/My.VST3", false}, {"/x.vst3/Contents/x86_64-linux/x.so", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsVst3Path(c.path), c.vst3) << c.path;
        auto plugin = CreateHostedPlugin(c.path, 3, nullptr, nullptr);
        ASSERT_NE(plugin, nullptr) << c.path;
        if (c.vst3)
            EXPECT_NE(dynamic_cast<CHalvornPluginVST3*>(plugin.get()), nullptr) << c.path;
        else
            EXPECT_NE(dynamic_cast<CHalvornPluginVST2*>(plugin.get()), nullptr) << c.path;
    }
}

TEST(HostedPlugin, NewPluginHasNeutralTransportAndNoOwner)
{
    // Slot 5 has no multiplexer and no owner. It is the number that must come back in the owner's
    // records below.
    CHalvornPluginVST2 plugin(5, nullptr, nullptr);
    EXPECT_EQ(plugin.GetTempo(), -1.0f);
    EXPECT_EQ(plugin.GetSongPosition(), -1.0);
    EXPECT_TRUE(plugin.IsPlaying());
    EXPECT_EQ(plugin.GetHostFormatType(), -1);
    EXPECT_EQ(plugin.SendToOwner("x", 1), -1);
    EXPECT_EQ(plugin.GetBlockSize(), 0);

    RecordingOwner owner;
    // The 0 that SendToOwner returns further down is this answer passed through. It can be told
    // from the -1 that stands for no owner or an empty block.
    owner.messageAnswer = 0;
    plugin.SetOwnerListener(&owner);
    g_iPluginFormatType.store(0);
    EXPECT_EQ(plugin.GetHostFormatType(), 0);
    EXPECT_EQ(plugin.SendToOwner("abc", 3), 0);
    EXPECT_EQ(plugin.SendToOwner("abc", 0), -1) << "an empty block is not handed on";
    // One message after two sends shows that the empty block was stopped before the owner was
    // called.
    ASSERT_EQ(owner.messages.size(), 1u);
    EXPECT_EQ(owner.messages[0], "abc");
    EXPECT_EQ(owner.messageSlots[0], 5);
    plugin.ReportParameterChange(2, 0.5f);
    ASSERT_EQ(owner.Reports().size(), 1u);
    EXPECT_EQ(owner.Reports()[0].slot, 5);
}

TEST(HostedPlugin, LoadWithoutPagetableGives7AndTouchesNothing)
{
    CHalvornPluginVST2 plugin(1, nullptr, nullptr);
    // The recorder path is the one other tests load from, so the 7 comes from the null page table
    // and not from the file. The effect and the bundle path must still be unset afterwards.
    EXPECT_EQ(plugin.LoadPlugin(RecorderPath(), 48000, false, 256, nullptr), 7);
    EXPECT_EQ(plugin.GetEffect(), nullptr);
    EXPECT_EQ(plugin.GetBundlePath(), "");
}

namespace {

// Only entry 1 of the three is virtual, so a test can tell the threshold parameter from its
// ordinary neighbours 0 and 2 and from indices outside the table.
CHalvornPluginPagetable ThresholdPagetable(float externalThreshold)
{
    CHalvornPluginPagetable table;
    table.m_fExternalThreshold = externalThreshold;
    table.m_vxParameters.resize(3);
    table.m_vxParameters[1].m_bIsVirtual = true;
    return table;
}

}  // namespace

TEST(HostedPlugin, ThresholdParameterNeedsExternalThresholdAndVirtualEntry)
{
    CHalvornPluginVST2 plugin(1, nullptr, nullptr);
    CHalvornPluginPagetable off = ThresholdPagetable(0.0f);
    // The load fails (no such file) but the page table is already taken over.
    plugin.LoadPlugin("/nonexistent/x.so", 48000, false, 256, &off);
    // Runs one past both ends of the table (-1 and 3), which must answer false rather than index
    // into it.
    for (int i = -1; i < 4; ++i)
        EXPECT_FALSE(plugin.IsThresholdParameter(i)) << i;

    CHalvornPluginPagetable on = ThresholdPagetable(1.0f);
    plugin.LoadPlugin("/nonexistent/x.so", 48000, false, 256, &on);
    EXPECT_FALSE(plugin.IsThresholdParameter(0));
    EXPECT_TRUE(plugin.IsThresholdParameter(1));
    EXPECT_FALSE(plugin.IsThresholdParameter(3));
    EXPECT_FALSE(plugin.IsThresholdParameter(-1));

    // The threshold's texts come from the host, since no effect was loaded that could supply them.
    EXPECT_EQ(plugin.GetParameterName(1, 64), "Threshold");
    EXPECT_EQ(plugin.GetParameterLabel(1, 64), "dB");
    EXPECT_EQ(plugin.GetParameterStepCount(1), 0);
    EXPECT_FALSE(plugin.IsParameterStepped(1));
    // With g = 80x - 40 dB as the input gain, the display shows -g. The starting value 0.5 gives g
    // = 0 and so "-0.0"; 0 gives "40.0" and 1 gives "-40.0".
    EXPECT_EQ(plugin.GetParameterDisplay(1, 64), "-0.0") << "unity threshold keeps the sign of -0";
    EXPECT_EQ(plugin.GetParameterDisplayForValue(1, 64, 0.0f), "40.0");
    EXPECT_EQ(plugin.GetParameterDisplayForValue(1, 64, 1.0f), "-40.0");

    // Parsing inverts the display: x = (40 - dB) / 80, held within 0..1. "20" gives 20 / 80 =
    // 0.25, "50" would give -0.125 and becomes 0, and "-50" would give 1.125 and becomes 1. Text
    // without a number counts as 0 dB, hence 0.5, and still returns true.
    struct Parse {
        const char* text;
        float value;
    } parses[] = {{"50", 0.0f}, {"-50", 1.0f}, {"0", 0.5f}, {"not a number", 0.5f}, {"20", 0.25f}};
    for (const Parse& p : parses) {
        // Starts outside 0..1, so a parse that returns true without writing a value is caught.
        float value = -1.0f;
        EXPECT_TRUE(plugin.ParseParameterText(1, p.text, &value)) << p.text;
        EXPECT_FLOAT_EQ(value, p.value) << p.text;
    }

    EXPECT_FLOAT_EQ(plugin.GetThresholdInputGain(), 1.0f);
    plugin.SetExtendedValue(1, false, 0.75f);  // g = 20 dB
    EXPECT_FLOAT_EQ(plugin.GetThresholdValue(), 0.75f);
    // 20 dB is a factor of 10 on the way in and 0.1 on the way out, so the two gains cancel and
    // only the level the effect sees moves.
    EXPECT_NEAR(plugin.GetThresholdInputGain(), 10.0f, 1e-4f);
    EXPECT_NEAR(plugin.GetThresholdOutputGain(), 0.1f, 1e-6f);
    EXPECT_EQ(plugin.GetParameterDisplay(1, 64), "-20.0");

    // A VST 2 effect's gains are 10^(0.05 g) and 10^(0.05 (-g)) to the last bit (x = 0.004 gives
    // g = -39.68, where 0.05 g and g / 20 round apart).
    plugin.SetExtendedValue(1, false, 0.004f);
    // Kept in float and in this order of operations, because the next two checks compare exactly
    // and a double here could differ in the last bit.
    const float g = 80.0f * 0.004f - 40.0f;
    EXPECT_EQ(plugin.GetThresholdInputGain(), std::pow(10.0f, 0.05f * g));
    EXPECT_EQ(plugin.GetThresholdOutputGain(), std::pow(10.0f, 0.05f * -g));
    // Proves that the chosen value separates the two formulas. If they agreed here, the exact
    // checks above would pass with either one.
    EXPECT_NE(std::pow(10.0f, 0.05f * g), std::pow(10.0f, g / 20.0f));
}

class DryPathTest : public RecorderFixture
{
};

TEST_F(DryPathTest, CompressorModulesDelayTheDryCopyByTheLatency)
{
    // Set before the load and held for the whole test, so the recorder has its latency of 64
    // samples by the time the dry path is used.
    ScopedEnv latency("HALVORN_RECORDER_LATENCY", "64");
    pagetable.m_iMapType = CHalvornPlugin::kMapTypeCompressor;
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    CHalvornPluginVST2& plugin = *Plugin();

    std::vector<float> in0(32), in1(32), dry0(32), dry1(32);
    float* in[] = {in0.data(), in1.data()};
    float* dry[] = {dry0.data(), dry1.data()};
    std::vector<float> collected;
    // Block 1 covers samples 32 to 63, so its ones must appear at 96 to 127. Six blocks give 192
    // samples, enough to see silence on both sides.
    for (int block = 0; block < 6; ++block) {
        std::fill(in0.begin(), in0.end(), block == 1 ? 1.0f : 0.0f);
        std::fill(in1.begin(), in1.end(), block == 1 ? 1.0f : 0.0f);
        plugin.CopyDry(in, 32, dry);
        collected.insert(collected.end(), dry0.begin(), dry0.end());
        EXPECT_EQ(dry0, dry1);
    }
    // The ones entered at sample 32 and leave 64 samples later.
    for (size_t i = 0; i < collected.size(); ++i)
        EXPECT_EQ(collected[i], (i >= 96 && i < 128) ? 1.0f : 0.0f) << i;
}

TEST_F(DryPathTest, BlocksLongerThanTheLineAreStillDelayedByTheLatency)
{
    ScopedEnv latency("HALVORN_RECORDER_LATENCY", "64");
    pagetable.m_iMapType = CHalvornPlugin::kMapTypeCompressor;
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    CHalvornPluginVST2& plugin = *Plugin();
    // Block sizes around and far above the line's spare room, one impulse per block.
    for (int frames : {1025, 1026, 2051, 4096, 700}) {
        SCOPED_TRACE(frames);
        std::vector<float> in0(static_cast<size_t>(frames), 0.0f), in1(in0), dry0(in0), dry1(in0);
        std::vector<float> collected;
        for (int block = 0; block < 3; ++block) {
            std::fill(in0.begin(), in0.end(), 0.0f);
            // With 1025 frames the impulse enters at 1015 and leaves at 1079, which is sample 54
            // of the next block.
            in0[static_cast<size_t>(frames - 10)] = 1.0f;   // near the end: it leaves in the next block
            in1 = in0;
            float* in[] = {in0.data(), in1.data()};
            float* dry[] = {dry0.data(), dry1.data()};
            plugin.CopyDry(in, frames, dry);
            EXPECT_EQ(dry0, dry1);
            collected.insert(collected.end(), dry0.begin(), dry0.end());
        }
        int ones = 0;
        for (size_t i = 0; i < collected.size(); ++i) {
            // The test for i >= 64 comes first because i is unsigned and i - 64 would wrap round
            // for smaller values.
            const bool expected = i >= 64 && (i - 64) % static_cast<size_t>(frames) == static_cast<size_t>(frames - 10);
            EXPECT_EQ(collected[i], expected ? 1.0f : 0.0f) << i;
            ones += collected[i] == 1.0f;
        }
        // Of three impulses the first two come out within the three blocks; the third is still in
        // the line.
        EXPECT_GE(ones, 2);
        // Flush the line between block sizes.
        std::fill(in0.begin(), in0.end(), 0.0f);
        in1 = in0;
        float* in[] = {in0.data(), in1.data()};
        float* dry[] = {dry0.data(), dry1.data()};
        // Pushes out that third impulse. Left in, it would appear at sample 54 of the next size's
        // first block, where silence is expected. One block is enough, as even 700 frames exceed
        // the 64 of latency.
        plugin.CopyDry(in, frames, dry);
    }
}

TEST_F(DryPathTest, OtherModulesCopyTheInputUnchanged)
{
    ScopedEnv latency("HALVORN_RECORDER_LATENCY", "64");
    // Any map type other than the compressor's will do. The latency stays at 64, so an undelayed
    // copy shows that the module type decides, and the opposite signs would reveal swapped
    // channels.
    pagetable.m_iMapType = 3;
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    std::vector<float> in0(32, 0.5f), in1(32, -0.5f), dry0(32), dry1(32);
    float* in[] = {in0.data(), in1.data()};
    float* dry[] = {dry0.data(), dry1.data()};
    Plugin()->CopyDry(in, 32, dry);
    EXPECT_EQ(dry0, in0);
    EXPECT_EQ(dry1, in1);
}
