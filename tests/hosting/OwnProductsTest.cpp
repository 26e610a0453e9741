// Our own four products hosted as modules: they load through the multiplexer, announce the
// private extension protocol, describe their parameters, process audio and round-trip their state.
#include <cmath>

#include "HostingTestSupport.h"

using namespace hostingtest;

namespace {

class OwnProductTest : public ::testing::TestWithParam<const char*>
{
protected:
    // slot stays -1 until LoadHostedPlugin has returned, so a test that stops at the missing file
    // unloads nothing. Unloading here, before the members are destroyed, keeps the pagetable and
    // owner alive for as long as the plug-in may use them.
    void TearDown() override
    {
        if (slot >= 0)
            mux.UnloadPlugin(slot, false);
    }

    CHalvornPluginMux mux{48000, 4, 2};
    CHalvornPluginPagetable pagetable;
    RecordingOwner owner;
    int32_t slot = -1;
};

}  // namespace

TEST_P(OwnProductTest, LoadsAsAHostedModule)
{
    const std::string path = std::string(HALVORN_PLUGIN_DIR) + "/" + GetParam() + ".so";
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    // Loading takes two steps: this call hands out a slot, and LoadPluginIntoSlot then loads the
    // effect into it and returns 1 on success.
    slot = mux.LoadHostedPlugin(path);
    CHalvornPluginLoadRequest request;
    request.iSlot = slot;
    request.sPath = path;
    request.iSampleRate = 48000;
    request.iBlockSize = 256;
    request.pxPagetable = &pagetable;
    request.pxOwner = &owner;
    ASSERT_EQ(mux.LoadPluginIntoSlot(request), 1);

    // The cast is unchecked, so it holds only while these products load as CHalvornPluginVST2.
    const bool announced = mux.Forward(slot, false, [](CHalvornPlugin& plugin) {
        return static_cast<CHalvornPluginVST2&>(plugin).HasPrivateExtensions();
    });
    EXPECT_TRUE(announced) << "our products answer \"hasHalvornExtensions\"";
    EXPECT_EQ(mux.GetVersionString(slot), "2.6.10");
    const int parameters = mux.GetParameterCountRaw(slot);
    ASSERT_GT(parameters, 0);
    EXPECT_FALSE(mux.GetParameterName(slot, 0, 64).empty());
    EXPECT_GE(mux.GetInputCount(slot), 2);
    EXPECT_EQ(mux.GetOutputCount(slot), 2);
    // With the protocol announced, the text-list answers are read as texts of the effect.
    EXPECT_EQ(mux.GetStringList(slot).size(), 2u);
    EXPECT_GE(mux.Forward(slot, 0, [](CHalvornPlugin& plugin) { return plugin.QueryEngineValue(); }), 1);

    // Audio goes through and stays finite.
    const int inputs = mux.GetInputCount(slot);
    // There are as many input buffers as the plug-in reports, all starting at zero. The sine goes
    // into the first two, so further inputs stay silent.
    std::vector<std::vector<float>> in(static_cast<size_t>(inputs), std::vector<float>(256));
    std::vector<std::vector<float>> out(2, std::vector<float>(256));
    std::vector<float*> inPtr, outPtr;
    for (auto& c : in)
        inPtr.push_back(c.data());
    for (auto& c : out)
        outPtr.push_back(c.data());
    double energy = 0.0;
    for (int block = 0; block < 40; ++block) {
        // The phase counts on from block to block, so the 1 kHz tone has no jumps: 40 blocks of
        // 256 make 10240 samples, about 213 ms at 48 kHz.
        for (int i = 0; i < 256; ++i)
            in[0][size_t(i)] = in[1][size_t(i)] = 0.25f * float(std::sin(2.0 * M_PI * 1000.0 * (block * 256 + i) / 48000.0));
        mux.Process(slot, inPtr.data(), outPtr.data(), 256, nullptr);
        for (float v : out[0]) {
            ASSERT_TRUE(std::isfinite(v));
            energy += double(v) * v;
        }
    }
    EXPECT_GT(energy, 0.0);

    // State: a changed parameter comes back with the saved state.
    ASSERT_TRUE(mux.HasChunks(slot));
    const float before = mux.GetParameter(slot, 0);
    const std::vector<uint8_t> saved = mux.GetState(slot);
    ASSERT_FALSE(saved.empty());
    // The new value lies at least 0.4 from the old one: 0.7 becomes 0.1 and 0.5 becomes 0.9. A
    // restore that did nothing would therefore miss the 1e-4 tolerance below.
    mux.SetExtendedValue(slot, 0, false, before > 0.5f ? 0.1f : 0.9f);
    EXPECT_NE(mux.GetParameter(slot, 0), before);
    mux.SetState(slot, saved);
    EXPECT_NEAR(mux.GetParameter(slot, 0), before, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Products, OwnProductTest,
                         ::testing::Values("BrackwenEQ", "BrackwenCompressor", "BrackwenOutput", "BrackwenInput"));
