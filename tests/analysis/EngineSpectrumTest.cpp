// The engine's spectrum taps on the real analyser: a sine at the input reads its level at its
// bin through the engine's request path.
#include <gtest/gtest.h>

#include "CHalvornEngine.h"
#include "CHalvornFFT.h"
#include "ProbeTestKit.h"
#include "TestGainModel.h"

using namespace enginetest;

TEST(EngineSpectrumTaps, ASineAtTheInputReadsItsLevelAtItsBin)
{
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
    const double dFull = 20.0 * std::log10(4095.0 / 4.0 / 2048.0);
    EXPECT_NEAR(vSpectrum[0], dFull, 0.05);
    EXPECT_NEAR(vSpectrum[4], dFull - 6.0206, 0.05);   // the second channel, half as loud
    EXPECT_EQ(vSpectrum[3], 0.0f);                       // wholly past the last bin
    // The same request again does not set the analysers up anew (which would empty them).
    EXPECT_EQ(xEngine.GetTapMode(), 3);
}
