// Third-party plug-ins from Debian's packages, hosted as modules through the multiplexer: they
// load through both entry names, report names and parameters, process audio with their expected
// effect, and round-trip their state. A package plug-in that is missing skips the test on a
// developer's machine and fails it under CI.
#include <cmath>
#include <optional>

#include "CHalvornOS.h"
#include "HostingTestSupport.h"

#include "ThirdPartyLeaks.h"

using namespace hostingtest;

namespace {

const char* kDpfEq = "/usr/lib/vst/3BandEQ-vst.so";                               // entry "main"
const char* kLspSideChainCompressor = "/usr/lib/vst/lsp-plugins/sc-compressor-stereo.so";  // VSTPluginMain
const char* kDragonflyRoom = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";           // entry "main"
const char* kLspLimiter = "/usr/lib/vst/lsp-plugins/limiter-stereo.so";             // latency from its first block

constexpr int kRate = 48000;
constexpr int kFrames = 512;

class RealPluginTest : public ::testing::Test
{
protected:
    void Load(const char* path, int32_t blockSize = kFrames)
    {
        slot = mux.LoadHostedPlugin(path);
        CHalvornPluginLoadRequest request;
        request.iSlot = slot;
        request.sPath = path;
        request.iSampleRate = kRate;
        request.iBlockSize = blockSize;
        request.pxPagetable = &pagetable;
        request.pxOwner = &owner;
        ASSERT_EQ(mux.LoadPluginIntoSlot(request), 1) << path;
    }
    void TearDown() override
    {
        if (slot >= 0)
            mux.UnloadPlugin(slot, false);
    }

    // RMS of output channel 0 over the second half of `seconds` of a sine on the main inputs
    // (amplitude `level`) and on the side-chain inputs (amplitude `sideLevel`), if any.
    double SineRms(double frequency, float level, float sideLevel = 0.0f, double seconds = 1.0)
    {
        const int inputs = mux.GetInputCount(slot);
        const int outputs = mux.GetOutputCount(slot);
        std::vector<std::vector<float>> in(static_cast<size_t>(inputs), std::vector<float>(kFrames));
        std::vector<std::vector<float>> out(static_cast<size_t>(outputs), std::vector<float>(kFrames));
        std::vector<float*> inPtr, outPtr;
        for (auto& c : in)
            inPtr.push_back(c.data());
        for (auto& c : out)
            outPtr.push_back(c.data());
        const long total = long(kRate * seconds);
        double squares = 0;
        long count = 0;
        for (long done = 0; done < total; done += kFrames) {
            for (int c = 0; c < inputs; ++c)
                for (int i = 0; i < kFrames; ++i)
                    in[size_t(c)][size_t(i)] = (c < 2 ? level : sideLevel) *
                                               float(std::sin(2.0 * M_PI * frequency * double(done + i) / kRate));
            mux.Process(slot, inPtr.data(), outPtr.data(), kFrames, nullptr);
            if (done >= total / 2) {
                for (float v : out[0])
                    squares += double(v) * v;
                count += kFrames;
            }
        }
        return std::sqrt(squares / double(count));
    }

    int FindParameter(const std::string& name)
    {
        for (int i = 0; i < mux.GetParameterCountRaw(slot); ++i)
            if (mux.GetParameterName(slot, i, 64) == name)
                return i;
        return -1;
    }

    std::optional<ThirdPartyLeaksIgnored> ignoreLeaks;  // ends after the plug-in is unloaded
    CHalvornPluginMux mux{kRate, 4, 2};
    CHalvornPluginPagetable pagetable;
    RecordingOwner owner;
    int32_t slot = -1;
};

double Db(double ratio)
{
    return 20.0 * std::log10(ratio);
}

}  // namespace

// A mapping or a preset names a sub-plug-in by its file. The plug-ins Debian installs are found
// that way with no setting at all, straight in a plug-in folder or in a folder below one, and the
// file found is the plug-in: it loads and answers as itself.
TEST_F(RealPluginTest, DebianPluginsAreFoundByTheirFileNameWithoutAnySetting)
{
    HALVORN_REQUIRE_PLUGIN(kDpfEq);
    HALVORN_REQUIRE_PLUGIN(kLspSideChainCompressor);
    HALVORN_REQUIRE_PLUGIN(kDragonflyRoom);
    // The machine's own plug-in folders, on purpose: the test main points the variables elsewhere.
    ScopedEnv vst("VST_PATH", std::nullopt);
    ScopedEnv lxvst("LXVST_PATH", std::nullopt);
    CHalvornOS os;
    const std::pair<const char*, const char*> rows[] = {
        {"3BandEQ-vst", kDpfEq},
        {"3BandEQ-vst.so", kDpfEq},
        {"sc-compressor-stereo", kLspSideChainCompressor},  // in /usr/lib/vst/lsp-plugins
        {"DragonflyRoomReverb-vst", kDragonflyRoom},         // in /usr/lib/lxvst
        {"no-such-plugin-vst", ""},
    };
    for (const auto& [name, path] : rows) {
        EXPECT_EQ(os->FindPluginBinary(name, HalvornPluginFormat::kVST), path) << name;
        // Map files name VST 2 sub-plug-ins with the package format, whose lookup goes on into
        // the VST 2 folders.
        EXPECT_EQ(os->FindPluginBinary(name, HalvornPluginFormat::kQLX), path) << name;
    }
    const std::string found = os->FindPluginBinary("3BandEQ-vst", HalvornPluginFormat::kQLX);
    Load(found.c_str());
    EXPECT_EQ(mux.GetParameterName(slot, 0, 64), "Low");
}

TEST_F(RealPluginTest, DpfEqualiserCutsItsLowBand)
{
    HALVORN_REQUIRE_PLUGIN(kDpfEq);
    Load(kDpfEq);
    EXPECT_EQ(mux.GetInputCount(slot), 2);
    EXPECT_EQ(mux.GetOutputCount(slot), 2);
    ASSERT_EQ(mux.GetParameterCountRaw(slot), 6);
    EXPECT_EQ(mux.GetParameterName(slot, 0, 64), "Low");
    EXPECT_EQ(mux.GetParameterLabel(slot, 0, 64), "dB");
    EXPECT_FALSE(mux.HasChunks(slot));

    const double flat = SineRms(60.0, 0.5f);
    EXPECT_NEAR(flat, 0.5 / std::sqrt(2.0), 0.05);
    mux.SetExtendedValue(slot, 0, false, 0.0f);
    EXPECT_FLOAT_EQ(mux.GetParameter(slot, 0), 0.0f);
    EXPECT_LT(Db(SineRms(60.0, 0.5f) / flat), -8.0);
    EXPECT_NEAR(Db(SineRms(5000.0, 0.5f) / flat), 0.0, 1.5);

    // Without program chunks its state is its parameter values: saved and restored whole.
    const std::vector<uint8_t> saved = mux.GetState(slot);
    ASSERT_FALSE(saved.empty());
    mux.SetExtendedValue(slot, 0, false, 0.5f);
    EXPECT_NEAR(Db(SineRms(60.0, 0.5f) / flat), 0.0, 1.5);
    mux.SetState(slot, saved);
    EXPECT_FLOAT_EQ(mux.GetParameter(slot, 0), 0.0f);
    EXPECT_LT(Db(SineRms(60.0, 0.5f) / flat), -8.0);
    EXPECT_EQ(mux.GetState(slot), saved);
}

TEST_F(RealPluginTest, LspSideChainCompressorListensToItsSideChain)
{
    HALVORN_REQUIRE_PLUGIN(kLspSideChainCompressor);
    ignoreLeaks.emplace();
    Load(kLspSideChainCompressor);
    EXPECT_EQ(mux.GetInputCount(slot), 4) << "two main and two side-chain inputs";
    EXPECT_EQ(mux.GetOutputCount(slot), 2);
    EXPECT_GT(mux.GetParameterCountRaw(slot), 20);
    const int type = FindParameter("sct");
    ASSERT_GE(type, 0);
    // Find the side-chain type that listens to the external inputs.
    bool external = false;
    for (float v = 0.0f; v <= 1.0f && !external; v += 0.125f) {
        mux.SetExtendedValue(slot, type, false, v);
        external = mux.GetParameterDisplay(slot, type, 64).rfind("Ext", 0) == 0;
    }
    ASSERT_TRUE(external) << mux.GetParameterDisplay(slot, type, 64);

    // A quiet main signal passes unchanged while the side chain is silent, and is pushed down when
    // the side chain is loud.
    const double quiet = SineRms(1000.0, 0.1f, 0.0f);
    const double ducked = SineRms(1000.0, 0.1f, 1.0f);
    EXPECT_NEAR(Db(quiet / (0.1 / std::sqrt(2.0))), 0.0, 1.0);
    EXPECT_LT(Db(ducked / quiet), -6.0);
}

TEST_F(RealPluginTest, LspCompressorStateRoundTrips)
{
    HALVORN_REQUIRE_PLUGIN(kLspSideChainCompressor);
    ignoreLeaks.emplace();
    Load(kLspSideChainCompressor);
    ASSERT_TRUE(mux.HasChunks(slot));
    const int ratio = FindParameter("cr");
    ASSERT_GE(ratio, 0);
    mux.SetExtendedValue(slot, ratio, false, 0.8f);
    const std::string display = mux.GetParameterDisplay(slot, ratio, 64);
    const std::vector<uint8_t> saved = mux.GetState(slot);
    ASSERT_FALSE(saved.empty());

    mux.SetExtendedValue(slot, ratio, false, 0.1f);
    EXPECT_NE(mux.GetParameterDisplay(slot, ratio, 64), display);
    mux.SetState(slot, saved);
    SineRms(1000.0, 0.1f, 0.0f, 0.05);
    EXPECT_EQ(mux.GetParameterDisplay(slot, ratio, 64), display);
    EXPECT_NEAR(mux.GetParameter(slot, ratio), 0.8f, 1e-3f);
}

TEST_F(RealPluginTest, DragonflyRoomLeavesAReverbTailAndRoundTripsItsState)
{
    HALVORN_REQUIRE_PLUGIN(kDragonflyRoom);
    Load(kDragonflyRoom);
    EXPECT_EQ(mux.GetInputCount(slot), 2);
    EXPECT_EQ(mux.GetParameterName(slot, 0, 64), "Dry Level");
    const int decay = FindParameter("Decay");
    ASSERT_GE(decay, 0);

    // An impulse, then silence: the room answers for long after the input stopped.
    std::vector<float> in0(kFrames), in1(kFrames), out0(kFrames), out1(kFrames);
    float* in[] = {in0.data(), in1.data()};
    float* out[] = {out0.data(), out1.data()};
    double tail = 0.0;
    for (int block = 0; block < 40; ++block) {
        std::fill(in0.begin(), in0.end(), 0.0f);
        std::fill(in1.begin(), in1.end(), 0.0f);
        if (block == 0)
            in0[0] = in1[0] = 1.0f;
        mux.Process(slot, in, out, kFrames, nullptr);
        if (block >= 10)  // from about 100 ms on
            for (float v : out0)
                tail += double(v) * v;
    }
    EXPECT_GT(tail, 1e-6) << "a reverb tail long after the impulse";

    mux.SetExtendedValue(slot, decay, false, 0.5f);
    const std::string display = mux.GetParameterDisplay(slot, decay, 64);
    const std::vector<uint8_t> saved = mux.GetState(slot);
    ASSERT_FALSE(saved.empty());
    mux.SetExtendedValue(slot, decay, false, 0.1f);
    ASSERT_NE(mux.GetParameterDisplay(slot, decay, 64), display);
    mux.SetState(slot, saved);
    EXPECT_EQ(mux.GetParameterDisplay(slot, decay, 64), display);
}

TEST_F(RealPluginTest, LspLimiterLatencyAnnouncedFromItsFirstBlockIsFollowed)
{
    HALVORN_REQUIRE_PLUGIN(kLspLimiter);
    ignoreLeaks.emplace();
    pagetable.m_iMapType = CHalvornPlugin::kMapTypeCompressor;   // a module that runs a dry path
    Load(kLspLimiter);
    ASSERT_EQ(mux.GetLatency(slot), 0) << "the limiter reports no latency before it runs";
    std::vector<float> in0(kFrames, 0.0f), in1(in0), out0(in0), out1(in0), dry0(in0), dry1(in0);
    float* in[] = {in0.data(), in1.data()};
    float* out[] = {out0.data(), out1.data()};
    float* dry[] = {dry0.data(), dry1.data()};
    mux.Process(slot, in, out, kFrames, dry);
    const int32_t latency = mux.GetLatency(slot);
    ASSERT_GT(latency, 0) << "it announces its lookahead from its first block";
    ASSERT_LT(latency, kFrames);
    ASSERT_TRUE(mux.FollowLatencyChange(slot)) << "the announcement (audioMasterIOChanged) was taken";

    // The dry copy now comes out as late as the limiter's output.
    in0[0] = 1.0f;
    mux.Process(slot, in, out, kFrames, dry);
    int seen = -1;
    for (int i = 0; i < kFrames && seen < 0; ++i)
        if (dry0[static_cast<size_t>(i)] == 1.0f)
            seen = i;
    EXPECT_EQ(seen, latency);
}

TEST_F(RealPluginTest, LspPluginHearsOfALongerBlockBeforeItGetsOne)
{
    HALVORN_REQUIRE_PLUGIN(kLspSideChainCompressor);
    ignoreLeaks.emplace();
    Load(kLspSideChainCompressor, 64);
    mux.SetBlockSize(slot, 4096);
    constexpr int kLong = 4096;
    std::vector<std::vector<float>> in(4, std::vector<float>(kLong, 0.25f)), out(2, std::vector<float>(kLong));
    float* inPtr[] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
    float* outPtr[] = {out[0].data(), out[1].data()};
    // LSP warns on standard error when a block is longer than the one it was told of.
    testing::internal::CaptureStderr();
    for (int i = 0; i < 4; ++i)
        mux.Process(slot, inPtr, outPtr, kLong, nullptr);
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warnings.find("not enough buffer size"), std::string::npos) << warnings;
    for (float v : out[0])
        ASSERT_TRUE(std::isfinite(v));
}
