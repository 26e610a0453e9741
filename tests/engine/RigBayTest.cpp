// The rig bay's neutral answers without a model and its product hooks; the denormal guard around
// the model's code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <xmmintrin.h>

#include "CHalvornEngine.h"
#include "TestGainModel.h"

using namespace enginetest;

TEST(RigBay, WithoutAModelEveryAnswerIsNeutral)
{
    // No model is ever adopted here, so GetParameter returns null and callers must check for it;
    // the setters and SetupModel simply have to return.
    CHalvornRigBay xBay;
    EXPECT_EQ(xBay.GetModelCount(), 0);
    EXPECT_EQ(xBay.GetParameter(0), nullptr);
    EXPECT_EQ(xBay.GetVisibleParameterCount(), 0);
    EXPECT_EQ(xBay.GetMeterCount(), 0);
    EXPECT_EQ(xBay.GetMeter(0), nullptr);
    EXPECT_TRUE(xBay.GetMeterValues().empty());
    EXPECT_EQ(xBay.GetParameterLabel(0, 8), "");
    EXPECT_EQ(xBay.GetParameterDisplay(0, 8), "");
    float f = 0.5f;
    EXPECT_FALSE(xBay.ParseParameterText(0, "1", f));
    xBay.SetParameterValue(0, 0.5f);
    xBay.SetHostChannels(2, 2);
    xBay.SetupModel();
    EXPECT_EQ(xBay.GetWarningText(), "");
    // The warning follows this flag alone, with or without a model; it is true by default, hence
    // the empty text above.
    xBay.m_bRateSupported = false;
    EXPECT_EQ(xBay.GetWarningText(), "WARNING: Sample rate not supported");
}

namespace
{
// A hook answers true to take over and false to leave the answer to the record. These hooks write
// their output before they decide, so the test also shows that the output of a declined hook is
// dropped: kMode gets an empty label, not "unit".
class CHookedRigBay : public CTestRigBay
{
public:
    CHookedRigBay() : CTestRigBay(44100, 0) {}
    bool HostParameterNameOverride(int iIndex, char* psz, int iMax) override
    {
        std::strcpy(psz, "unit");
        return iIndex == kLevel;
    }
    bool HostParameterDisplayOverride(int iIndex, char* psz, int iMax, float fValue) override
    {
        if (m_bPrintModeValue && iIndex == kMode)
        {
            // iMax counts characters without the terminator, while snprintf wants the full buffer
            // size.
            std::snprintf(psz, size_t(iMax) + 1, "%.2f", fValue);
            return true;
        }
        // Needs 129 bytes of room whatever length the caller asked for; a request for 500
        // characters comes back as 128 plus the terminator.
        std::memset(psz, 'y', 129);   // no terminator of its own: the text ends at the buffer's end
        return iIndex == kLevel;
    }
    bool HostParameterParseOverride(int iIndex, int, float& f) override
    {
        // For kMode this writes 7 and then declines, so the 7 must not reach the caller.
        f = iIndex == kLevel ? std::nanf("") : 7.0f;
        return iIndex == kLevel || iIndex == kGain;
    }
    bool m_bPrintModeValue = false;   // the display hook prints the value it is handed for kMode
};
} // namespace

TEST(RigBay, ProductHooksTakeOverAndTheirResultsAreMadeSafe)
{
    CHookedRigBay xBay;
    EXPECT_EQ(xBay.GetParameterLabel(kLevel, 8), "unit");
    EXPECT_EQ(xBay.GetParameterLabel(kMode, 8), "");
    EXPECT_EQ(xBay.GetParameterDisplay(kLevel, 500), std::string(128, 'y'));
    EXPECT_EQ(xBay.GetParameterDisplay(kMode, 500), "Shelf");
    // The hook is handed the value as stored, not as the three-step record quantised it; the
    // record's own text quantises.
    xBay.SetParameterValue(kMode, 0.55f);
    // In the record 0.55 x 3 = 1.65 truncates to step 1, value 0.5, which is named "Bell".
    EXPECT_EQ(xBay.GetParameterDisplay(kMode, 500), "Bell");
    xBay.m_bPrintModeValue = true;
    EXPECT_EQ(xBay.GetParameterDisplay(kMode, 500), "0.55");
    EXPECT_EQ(xBay.GetParameterDisplayForValue(kMode, 500, 0.9f), "0.90");
    float f = 0.0f;
    EXPECT_TRUE(xBay.ParseParameterText(kLevel, "whatever", f));
    EXPECT_EQ(f, 1.0f);   // NaN becomes 1
    EXPECT_TRUE(xBay.ParseParameterText(kGain, "whatever", f));
    EXPECT_EQ(f, 1.0f);   // clamped
    EXPECT_TRUE(xBay.ParseParameterText(kMode, "bell", f));
    EXPECT_EQ(f, 0.5f);
    // The bay's owner id, set before SetupModel, has to arrive in the model's records.
    EXPECT_EQ(xBay.GetParameter(kGain)->m_iOwnerId, 32);
}

namespace
{
// Samples the SSE control register on entry to each of the two overrides, before the base class
// does its work. Zero means that no sample was taken since the last reset.
class CModeProbeModel : public CTestGainModel
{
public:
    CModeProbeModel() : CTestGainModel(44100, TestModelConfig{}) {}
    void RunControl(bool b, int a, int c, int d, int e, void* p) override
    {
        m_uControlCsr = _mm_getcsr();
        CTestGainModel::RunControl(b, a, c, d, e, p);
    }
    void ProcessBlock(float** i, float** o, int n, bool m, bool x, float** s, int sc, int ev, void* ed, int off,
                      HalvornHostSync* sy) override
    {
        m_uBlockCsr = _mm_getcsr();
        CTestGainModel::ProcessBlock(i, o, n, m, x, s, sc, ev, ed, off, sy);
    }
    uint32_t m_uControlCsr = 0;
    uint32_t m_uBlockCsr = 0;
};
} // namespace

TEST(DenormalGuard, ModelCodeRunsWithFlushToZeroAndTheCallerModeComesBack)
{
    CModeProbeModel xModel;
    xModel.Initialise();
    xModel.SetHostChannels(2, 2);
    const uint32_t uBefore = _mm_getcsr();
    // Bit 0x8000 flushes denormal results to zero and 0x0040 treats denormal inputs as zero. Both
    // must be clear in the test thread, or the checks below would pass without any guard.
    ASSERT_EQ(uBefore & 0x8040u, 0u);
    std::vector<float> v(64, 1.0f);
    float* ap[2] = {v.data(), v.data()};
    xModel.ProcessFloat(ap, ap, 64, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_EQ(xModel.m_uControlCsr & 0x8040u, 0x8040u);
    EXPECT_EQ(xModel.m_uBlockCsr & 0x8040u, 0x8040u);
    // Compares the whole register, so the sticky exception flags have to be restored along with
    // the two mode bits.
    EXPECT_EQ(_mm_getcsr(), uBefore);

    // Cleared so that the next check rests on this direct call and not on the run inside
    // ProcessFloat.
    xModel.m_uControlCsr = 0;
    xModel.RunControlStage(false, 0, 0, 1, 0, nullptr);   // the engine's control entry
    EXPECT_EQ(xModel.m_uControlCsr & 0x8040u, 0x8040u);
    EXPECT_EQ(_mm_getcsr(), uBefore);

    // A denormal input flushes to zero inside the model's code.
    const float fTiny = 1e-40f;
    // 1e-40 is below the smallest normal float, about 1.2e-38. At the default Gain of 0.5 the
    // factor is 1, so without the guard the product would stay 1e-40; the output starts at 1 to
    // show that zero was really written.
    ASSERT_NE(fTiny, 0.0f);
    std::vector<float> vTiny(8, fTiny), vOut(8, 1.0f);
    float* apIn[2] = {vTiny.data(), vTiny.data()};
    float* apOut[2] = {vOut.data(), vOut.data()};
    xModel.ProcessFloat(apIn, apOut, 8, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_EQ(vOut[7], 0.0f);
}
