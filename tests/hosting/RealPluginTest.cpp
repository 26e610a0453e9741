// Third-party plug-ins from Debian's packages, hosted as modules through the multiplexer: they
// load through both entry names, report names and parameters, process audio with their expected
// effect, and round-trip their state. A package plug-in that is missing skips the test on a
// developer's machine and fails it under CI.
#include <cmath>
#include <optional>

#include "HostingTestSupport.h"

#include "ThirdPartyLeaks.h"

using namespace hostingtest;

namespace {

const char* kDpfEq = "/usr/lib/vst/3BandEQ-vst.so";                               // entry "main"
const char* kLspSideChainCompressor = "/usr/lib/vst/lsp-plugins/sc-compressor-stereo.so";  // VSTPluginMain
const char* kDragonflyRoom = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";           // entry "main"

constexpr int kRate = 48000;
constexpr int kFrames = 512;

class RealPluginTest : public ::testing::Test
{
protected:
    void Load(const char* path)
    {
        slot = mux.LoadHostedPlugin(path);
        CHalvornPluginLoadRequest request;
        request.iSlot = slot;
        request.sPath = path;
        request.iSampleRate = kRate;
        request.iBlockSize = kFrames;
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
    EXPECT_TRUE(mux.GetState(slot).empty());

    const double flat = SineRms(60.0, 0.5f);
    EXPECT_NEAR(flat, 0.5 / std::sqrt(2.0), 0.05);
    mux.SetExtendedValue(slot, 0, false, 0.0f);
    EXPECT_FLOAT_EQ(mux.GetParameter(slot, 0), 0.0f);
    EXPECT_LT(Db(SineRms(60.0, 0.5f) / flat), -8.0);
    EXPECT_NEAR(Db(SineRms(5000.0, 0.5f) / flat), 0.0, 1.5);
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
