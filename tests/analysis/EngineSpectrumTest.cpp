// The engine's spectrum taps on the real analyser: a sine at the input reads its level at its
// bin through the engine's request path.
#include <gtest/gtest.h>

#include "CHalvornEngine.h"
#include "CHalvornFFT.h"
#include "ProbeTestKit.h"
#include "TestGainModel.h"

using namespace enginetest;

struct TapRequestCase
{
    const char* pszName;
    int32_t iSmoothing;
    float fAttack;
    bool bLevels;   // an attack clamped to 1 holds every bin where it started
};

class EngineSpectrumTaps : public ::testing::TestWithParam<TapRequestCase>
{
};

// A smoothing width or attack beyond the analyser's range is clamped there, so the analyser's
// own comparison finds every read of such a request different; the read still gets spectra.
INSTANTIATE_TEST_SUITE_P(Requests, EngineSpectrumTaps,
                         ::testing::Values(TapRequestCase{"InRange", 0, 0.0f, true}, TapRequestCase{"WidthAboveItsMaximum", 30, 0.0f, true},
                                           TapRequestCase{"WidthBelowItsMinimum", -3, 0.0f, true},
                                           TapRequestCase{"AttackAboveOne", 0, 1.5f, false}),
                         [](const ::testing::TestParamInfo<TapRequestCase>& i) { return std::string(i.param.pszName); });

TEST_P(EngineSpectrumTaps, ASineAtTheInputReadsItsLevelAtItsBin)
{
    const TapRequestCase& c = GetParam();
    HalvornRegisterSpectrumFactory(&HalvornMakeFFTAnalyser);
    PluginFormatSettings xSettings;
    CHalvornEngine xEngine(0, &xSettings, 0, &MakeTestRigBay);
    HalvornRegisterSpectrumFactory(nullptr);
    xEngine.SetHostChannels(2, 2);
    xEngine.SetSampleRate(48000);

    SpectrumTapSetting xRequest;
    xRequest.iNumValues = 4;
    xRequest.iMode = 3;   // both input channels
    xRequest.aiSetup[0] = 4096;
    xRequest.aiSetup[1] = 1;
    xRequest.aiSetup[2] = c.iSmoothing;
    xRequest.afSetup[0] = c.fAttack;
    xRequest.afSetup[3] = 3000.0f;
    xRequest.afSetup[4] = 60000.0f;
    std::vector<float> vSpectrum(8, 0.0f);
    EXPECT_FALSE(xEngine.ReadSpectrum(vSpectrum.data(), xRequest));   // configures; nothing yet

    const std::vector<float> vSine = probetest::Sine(1.0, 3000.0, 48000, 8192);
    const std::vector<float> vHalf = probetest::Sine(0.5, 3000.0, 48000, 8192);
    std::vector<float> vOutL(256), vOutR(256);
    bool bRead = false;
    for (size_t i = 0; i + 256 <= vSine.size() && !bRead; i += 256)
    {
        std::vector<float> vL(vSine.begin() + static_cast<std::ptrdiff_t>(i), vSine.begin() + static_cast<std::ptrdiff_t>(i + 256));
        std::vector<float> vR(vHalf.begin() + static_cast<std::ptrdiff_t>(i), vHalf.begin() + static_cast<std::ptrdiff_t>(i + 256));
        float* apIn[2] = {vL.data(), vR.data()};
        float* apOut[2] = {vOutL.data(), vOutR.data()};
        xEngine.Process(apIn, apOut, 256, nullptr, 0, 0, nullptr, nullptr);
        bRead = xEngine.ReadSpectrum(vSpectrum.data(), xRequest);
    }
    ASSERT_TRUE(bRead);
    EXPECT_EQ(xEngine.GetTapMode(), 3);
    if (!c.bLevels)
        return;
    const double dFull = 20.0 * std::log10(4095.0 / 4.0 / 2048.0);
    EXPECT_NEAR(vSpectrum[0], dFull, 0.05);
    EXPECT_NEAR(vSpectrum[4], dFull - 6.0206, 0.05);   // the second channel, half as loud
    EXPECT_EQ(vSpectrum[3], 0.0f);                       // wholly past the last bin
}
