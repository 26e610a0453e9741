// The engine: construction and the engine count, sample-rate switching with fallback and
// carry-over, the parameter and meter interface with its index checks, the audio path, the patch
// graph and the macros.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "CHalvornEngine.h"
#include "HalvornSharedGlobals.h"
#include "TestGainModel.h"

using namespace enginetest;

namespace
{
// Drives the engine through its public calls and checks both its answers and the records of the
// gain model behind it. The fixture builds a stereo engine at 44100 Hz; tests change values on the
// control side and then run a block wherever a queued graph or event has to reach the model. A
// rate switch makes another model current and keeps the old one for reuse. Other tests build their
// own engines, with throwing models, macros or a registered factory. The engine count is
// process-wide, so an engine left alive would break the factory test.
constexpr float kQuietNaN = std::numeric_limits<float>::quiet_NaN();

struct EngineFixture : public ::testing::Test
{
    EngineFixture() : xEngine(0, &xSettings, 0, &MakeTestRigBay) { xEngine.SetHostChannels(2, 2); }

    // The cast is unchecked and relies on the fixture's factory building this model type. Fetch
    // the pointer again after SetSampleRate: the old one still points at a live model, but not at
    // the current one.
    CTestGainModel* Model() { return static_cast<CTestGainModel*>(xEngine.GetCurrentModel()); }

    // Plays one block in place. Callers want the side effect, since queued graphs and events reach
    // the model during a block. iFrames must not be negative, as the cast would turn it into a
    // huge size.
    void Run(int iFrames)
    {
        std::vector<float> vL(static_cast<size_t>(iFrames), 0.25f), vR(static_cast<size_t>(iFrames), -0.25f);
        float* apIo[2] = {vL.data(), vR.data()};
        xEngine.Process(apIo, apIo, iFrames, nullptr, 0, 0, nullptr, nullptr);
    }

    // Declared before the engine, which is given its address: members are destroyed in reverse
    // order, so the settings outlive the engine.
    PluginFormatSettings xSettings;
    CHalvornEngine xEngine;
};
} // namespace

TEST_F(EngineFixture, ConstructionBuildsTheFirstRateAndCountsTheEngine)
{
    EXPECT_EQ(xEngine.GetSampleRate(), 44100);
    EXPECT_EQ(xEngine.GetRigBayCount(), 1u);
    EXPECT_EQ(xEngine.UpdateLatency(), 12);
    EXPECT_EQ(xEngine.GetLatency(), 12);
    EXPECT_TRUE(xEngine.IsRateNative());
    EXPECT_EQ(xEngine.GetWarningText(), "");
    EXPECT_EQ(xEngine.GetBlockSize(), 1024);
    EXPECT_EQ(xEngine.GetMetering()->GetSampleRate(), 44100);
    EXPECT_EQ(Model()->m_pMetering, xEngine.GetMetering());
    EXPECT_EQ(Model()->m_pParameters[0].m_iOwnerId, 32);

    const int iBefore = CHalvornEngine::GetEngineCount();
    {
        PluginFormatSettings xOther;
        CHalvornEngine xSecond(0, &xOther, 0, &MakeTestRigBay);
        EXPECT_EQ(CHalvornEngine::GetEngineCount(), iBefore + 1);
    }
    EXPECT_EQ(CHalvornEngine::GetEngineCount(), iBefore);

    const int iBuilt = CTestRigBay::s_iConstructed;
    xEngine.SetSampleRate(44100);   // already there: nothing happens
    EXPECT_EQ(CTestRigBay::s_iConstructed, iBuilt);
}

// One engine walks through the table in order. In a fallback the engine and its metering keep
// reporting the requested rate, 32000 for example, while the model runs at 44100; IsRateNative and
// the warning text tell the two situations apart.
TEST_F(EngineFixture, RateSwitchFallbackTable)
{
    struct Case
    {
        int iRate;
        bool bNative;
        int iLatency;
        int iMaxBlock;
    } const kCases[] = {
        {48000, true, 12, 256},
        {88200, true, 8, 512},
        {32000, false, 12, 256},    // no model: the 44.1 kHz variant runs
        {96000, false, 12, 256},    // its model throws while being built: the same fallback
        {22050, false, 12, 256},
        {44100, true, 12, 256},
    };
    for (const Case& c : kCases)
    {
        xEngine.SetSampleRate(c.iRate);
        EXPECT_EQ(xEngine.GetSampleRate(), c.iRate);
        EXPECT_EQ(xEngine.IsRateNative(), c.bNative) << c.iRate;
        EXPECT_EQ(xEngine.GetWarningText(), c.bNative ? "" : "WARNING: Sample rate not supported") << c.iRate;
        EXPECT_EQ(xEngine.GetLatency(), c.iLatency) << c.iRate;
        EXPECT_EQ(xEngine.GetMaxBlockSize(), c.iMaxBlock) << c.iRate;
        EXPECT_EQ(Model()->m_llSampleRate, c.bNative ? c.iRate : 44100) << c.iRate;
        EXPECT_EQ(xEngine.GetMetering()->GetSampleRate(), c.iRate);
    }
    // The constructor built 44100; 48000, 88200, 32000, 96000 and 22050 add five, and the last row
    // finds the first bay again, which makes six.
    EXPECT_EQ(xEngine.GetRigBayCount(), 6u);   // one per rate met, each filed under its own rate
}

TEST_F(EngineFixture, SwitchingCarriesValuesByIndexAndTheModelState)
{
    CTestGainModel* p44 = Model();
    xEngine.SetParameterValue(kLevel, 0.5f);
    // Mode has three steps, 0, 0.5 and 1, and 0.66 falls into the middle one, so the new model
    // shows 0.5 below.
    xEngine.SetParameterValue(kMode, 0.66f);
    xEngine.SetParameterValue(kGain, 0.3f);
    xEngine.SetBypass(true);
    xEngine.SetSmoothBypass(true);
    xEngine.SetTempo(97.0f);
    xEngine.SetPositionMode(1);
    xEngine.SetSongPosition(12.5);
    xEngine.SetControlFlagA(true);
    xEngine.SetSmoothing(false);
    xEngine.SetModelWord(7);
    p44->m_pParameters[kMeter].Store(0.7f);   // a meter the old model's audio code wrote

    xEngine.SetSampleRate(48000);
    CTestGainModel* p48 = Model();
    ASSERT_NE(p48, p44);
    EXPECT_EQ(p48->m_pParameters[kLevel].m_fNormalised, 0.5f);
    EXPECT_EQ(p48->m_pParameters[kMode].m_fNormalised, 0.5f);
    EXPECT_FLOAT_EQ(p48->m_pParameters[kGain].m_fValue, 0.3f);
    EXPECT_FLOAT_EQ(p48->m_vfLiveValues[kGain], 0.3f);   // the control code sees it
    // The 48 kHz model has seven parameters and the 44.1 kHz one six, so index 6 receives no value
    // and keeps its 0.25.
    EXPECT_EQ(p48->m_pParameters[kFirstExtra].m_fValue, 0.25f);   // the longer model keeps its tail
    EXPECT_FLOAT_EQ(p48->m_pParameters[kMeter].m_fValue, 0.7f);   // meters are carried too
    EXPECT_FLOAT_EQ(p48->m_vfLiveValues[kMeter], 0.7f);
    EXPECT_TRUE(p48->GetBypass());
    EXPECT_TRUE(p48->GetSmoothBypass());
    EXPECT_EQ(p48->GetTempo(), 97.0f);
    EXPECT_EQ(p48->m_iPositionMode, 1);
    EXPECT_EQ(p48->m_dSongPosition, 12.5);
    EXPECT_TRUE(p48->m_bSongPositionSet);
    EXPECT_TRUE(p48->m_bControlFlagA);
    EXPECT_FALSE(p48->m_bControlFlagB);
    EXPECT_EQ(p48->m_iModelWord, 7);
    EXPECT_EQ(p48->m_iHostInputs, 2);
    EXPECT_EQ(xEngine.GetParameterCount(), 7);

    // Back to 44.1 kHz: the first model is reused and takes the values by index, quantised by
    // its own step rule (31 steps: 0.52 becomes 16 / 30).
    xEngine.SetParameterValueQuantised(kLevel, 0.52f);
    xEngine.SetSampleRate(44100);
    EXPECT_EQ(Model(), p44);
    EXPECT_NEAR(p44->m_pParameters[kLevel].m_fNormalised, 16.0f / 30.0f, 1e-6f);
    EXPECT_EQ(xEngine.GetParameterCount(), 6);
}

// The length asked for picks the name, not whether the name fits: -1, 9 and 30 give the long one;
// 2, 3, 8 and -5 the short one, cut to the length if that is positive. "Level" would fit in 8
// characters, yet 8 gives "Lvl". The invalid texts have a middle form too: 9 and 12 give
// "-Invalid-", while 3 cuts "INVALID" to "INV".
TEST_F(EngineFixture, ParameterNameRulesTable)
{
    struct Case
    {
        int iIndex;
        int iMaxLength;
        const char* pszExpected;
    } const kCases[] = {
        {kLevel, -1, "Level"}, {kLevel, 8, "Lvl"},  {kLevel, 2, "Lv"},   {kLevel, -5, "Lvl"}, {kLevel, 9, "Level"},
        {kLevel, 3, "Lvl"},    {kMode, 30, "Mode"}, {kBypass, -1, "_bypass"},
        // Indices without a record (negative, too large) get the invalid texts.
        {-1, -1, "-- Invalid parameter --"}, {99, 12, "-Invalid-"}, {6, 3, "INV"},
        {1 << 30, -3, "INVALID"},            {-7, 9, "-Invalid-"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(xEngine.GetParameterName(c.iIndex, c.iMaxLength), c.pszExpected)
            << c.iIndex << " / " << c.iMaxLength;

    EXPECT_EQ(xEngine.GetParameterShortName(kLevel, 8), "Lvl");
    EXPECT_EQ(xEngine.GetParameterShortName(kLevel, 9), "Level");
    EXPECT_EQ(xEngine.GetParameterLabel(kLevel, 10), "dB");
    xEngine.SetParameterName(kGain, "_Gain");
    EXPECT_EQ(xEngine.GetParameterName(kGain, -1), "_Gain");
    EXPECT_TRUE(Model()->m_pParameters[kGain].m_bHidden);
}

// The model has records 0 to 5 and one meter, so -1 and 6 are the nearest misses, and the int
// limits catch index arithmetic that overflows before the check. For the setters the test is that
// the call returns normally.
TEST_F(EngineFixture, QueriesAnswerNeutrallyForIndicesWithoutARecord)
{
    for (int iIndex : {-1, -1000, 6, 1000, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()})
    {
        EXPECT_EQ(xEngine.GetParameterStepCount(iIndex), -1);
        EXPECT_EQ(xEngine.GetParameterId(iIndex), -1);
        EXPECT_EQ(xEngine.GetParameterStepKind(iIndex), -1);
        EXPECT_EQ(xEngine.GetParameterValue(iIndex), -1.0f);
        EXPECT_EQ(xEngine.GetParameterDefault(iIndex), -1.0f);
        EXPECT_EQ(xEngine.GetParameterDisplay(iIndex, 20), "");
        EXPECT_EQ(xEngine.GetParameterLabel(iIndex, 20), "");
        EXPECT_EQ(xEngine.GetParameterIdString(iIndex), "");
        EXPECT_FALSE(xEngine.IsParameterAutomatable(iIndex));
        float f = -3.0f;
        EXPECT_FALSE(xEngine.ParseParameterText(iIndex, "0.5", f));
        xEngine.SetParameterValue(iIndex, 0.5f);
        xEngine.SetParameterValueQuantised(iIndex, 0.5f);
        xEngine.SetParameterName(iIndex, "x");
        EXPECT_EQ(xEngine.GetMeterName(iIndex, false), "-- Invalid meter --");
        EXPECT_EQ(xEngine.GetMeterValue(iIndex, true), -1.0f);
        EXPECT_EQ(xEngine.GetMeterKind(iIndex, false), -1);
        xEngine.SetMeterValue(iIndex, 0.5f);
    }
}

// m_fValue keeps the number as sent, m_fNormalised the step it falls into. The change check
// compares steps: 0.6 and 0.65 both fall into Mode's middle step, so the second call leaves 0.6 in
// place.
TEST_F(EngineFixture, SetParameterValueStoresOnlyRealChangesOfVisibleParameters)
{
    CHalvornAmpParameter& xMode = Model()->m_pParameters[kMode];
    xEngine.SetParameterValue(kMode, 0.6f);
    EXPECT_EQ(xMode.m_fValue, 0.6f);
    xEngine.SetParameterValue(kMode, 0.65f);   // quantises to the same step: no store
    EXPECT_EQ(xMode.m_fValue, 0.6f);
    xEngine.SetParameterValue(kBypass, 1.0f);  // hidden: ignored
    EXPECT_EQ(Model()->m_pParameters[kBypass].m_fNormalised, 0.0f);
    // The three setters drop NaN and infinity before either copy changes, so the record and the
    // control code's live value both stay at the starting 0.5.
    for (float fBad : {kQuietNaN, std::numeric_limits<float>::infinity()})
    {
        xEngine.SetParameterValue(kGain, fBad);
        xEngine.SetParameterValueQuantised(kGain, fBad);
        xEngine.SetParameterValueByName("Gain", fBad);
        EXPECT_EQ(Model()->m_pParameters[kGain].m_fValue, 0.5f);
        EXPECT_EQ(Model()->m_vfLiveValues[kGain], 0.5f);
    }
    xEngine.SetParameterValueQuantised(kBypass, 1.0f);   // the direct store reaches hidden records
    EXPECT_EQ(Model()->m_pParameters[kBypass].m_fNormalised, 1.0f);
    xEngine.SetParameterValueByName("Level", 0.0f);
    EXPECT_EQ(xEngine.GetParameterValue(kLevel), 0.0f);
    xEngine.SetParameterValueByName("No such", 0.3f);

    EXPECT_EQ(xEngine.GetParameterStepKind(kMode), 1);
    EXPECT_EQ(xEngine.GetParameterStepKind(kGain), 0);
    Model()->m_pParameters[kGain].m_iKind = 3;
    EXPECT_EQ(xEngine.GetParameterStepKind(kGain), -1);
}

TEST_F(EngineFixture, TextsAndParsingThroughTheEngine)
{
    EXPECT_EQ(xEngine.GetParameterDisplay(kMode, 20), "Shelf");
    EXPECT_EQ(xEngine.GetParameterDisplayForValue(kMode, 20, 0.5f), "Bell");
    // Level has 31 steps: 0.75 falls into step 23 of 30, which shows 8 dB.
    EXPECT_EQ(xEngine.GetParameterDisplayForValue(kLevel, 20, 0.75f), "8.0");
    // The limit cuts the finished text without rounding. The 8 dB fits a linear scale from -15 to
    // 15: 23 / 30 * 30 - 15 = 8.
    EXPECT_EQ(xEngine.GetParameterDisplayForValue(kLevel, 2, 0.75f), "8.");
    EXPECT_EQ(xEngine.GetParameterDisplayForValue(kLevel, 20, kQuietNaN).empty(), false);
    float f = 0.0f;
    EXPECT_TRUE(xEngine.ParseParameterText(kLevel, "-7.5", f));
    // On the same scale (-7.5 + 15) / 30 = 0.25, which lies between steps 7 and 8: parsing returns
    // the exact place and does not quantise.
    EXPECT_NEAR(f, 0.25f, 1e-6f);
    EXPECT_TRUE(xEngine.ParseParameterText(kMode, "cu", f));
    EXPECT_EQ(f, 1.0f);

    // A long value text is cut to 128 characters whatever the caller allows.
    Model()->m_pParameters[kGain].SetPrefix(std::string(200, 'x'));
    EXPECT_EQ(xEngine.GetParameterDisplay(kGain, 500).size(), 128u);
}

// An id is four characters packed into one integer. The lookup reads the first four of the text,
// so trailing characters do not matter and a shorter text finds nothing. Hidden records are passed
// over even when their id matches.
TEST_F(EngineFixture, IdTextsAndLookupByIdConsiderOnlyVisibleRecords)
{
    EXPECT_EQ(xEngine.GetParameterIdString(kGain), "gGn1");
    EXPECT_EQ(xEngine.GetParameterId(kGain), HalvornFourCC('g', 'G', 'n', '1'));
    EXPECT_EQ(xEngine.FindParameterById("gLv1"), kLevel);
    EXPECT_EQ(xEngine.FindParameterById("gLv1 and more"), kLevel);
    EXPECT_EQ(xEngine.FindParameterById("gBp1"), -1);   // "_bypass" is hidden
    EXPECT_EQ(xEngine.FindParameterById("gL"), -1);
    EXPECT_EQ(xEngine.FindParameterById(""), -1);
}

// The flag limits a call to visible meters. Hiding the one meter makes index 0 invalid in that
// view, while GetMeterCount(false) still finds it.
TEST_F(EngineFixture, MetersThroughTheEngine)
{
    EXPECT_EQ(xEngine.GetMeterCount(true), 1);
    EXPECT_EQ(xEngine.GetMeterName(0, true), "Out");
    EXPECT_EQ(xEngine.GetMeterKind(0, true), 1);
    EXPECT_EQ(xEngine.FindFirstMeterOfKind1(), 0);
    EXPECT_TRUE(xEngine.IsMeterVisible(0));
    Model()->GetMeter(0)->m_bVisible = false;
    EXPECT_EQ(xEngine.GetMeterCount(true), 0);
    EXPECT_EQ(xEngine.GetMeterCount(false), 1);
    EXPECT_EQ(xEngine.GetMeterName(0, true), "-- Invalid meter --");
    EXPECT_EQ(xEngine.FindFirstMeterOfKind1(), -1);
    Model()->GetMeter(0)->m_bVisible = true;

    xEngine.SetMeterValue(0, 0.7f);
    EXPECT_FLOAT_EQ(xEngine.GetMeterValue(0, false), 0.7f);
    EXPECT_FLOAT_EQ(xEngine.GetMeterValues()[0], 0.7f);
    Model()->GetMeter(0)->m_iKind = 9;
    EXPECT_EQ(xEngine.GetMeterKind(0, false), -1);

    // The engine's control-stage entry copies meter parameters into the meters.
    xEngine.SetParameterValue(kGain, 0.25f);
    xEngine.RunModelControl(false, 0, 0, 1, 0, nullptr);
    // Replaces the 0.7 set by hand above: with Gain at 0.25 the model's control code reports 0.5,
    // the same factor the audio path applies in the next test.
    EXPECT_FLOAT_EQ(xEngine.GetMeterValue(0, false), 0.5f);
}

TEST_F(EngineFixture, ProcessRunsTheModelAndReportsLatencyToTheMetering)
{
    xEngine.SetParameterValue(kGain, 0.25f);
    // 300 frames are more than the 256 of GetMaxBlockSize, so sample 299 shows that the block is
    // processed beyond that limit. Gain 0.25 scales by 0.5: 0.4 becomes 0.2.
    std::vector<float> vL(300, 0.4f), vR(300, -0.4f);
    float* apIo[2] = {vL.data(), vR.data()};
    xEngine.Process(apIo, apIo, 300, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_FLOAT_EQ(vL[299], 0.2f);
    EXPECT_FLOAT_EQ(vR[0], -0.2f);
    EXPECT_EQ(xEngine.GetMetering()->GetLatency(), 12);
    EXPECT_FALSE(xEngine.IsModelRunning());
    EXPECT_FALSE(xEngine.IsOutputSilent());
    EXPECT_TRUE(xEngine.IsEnabled());

    // The double path runs the model's double chain, which the base leaves empty.
    std::vector<double> vdL(16, 0.5), vdR(16, 0.5);
    double* apd[2] = {vdL.data(), vdR.data()};
    xEngine.ProcessAlternate(apd, apd, 16, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_EQ(vdL[3], 0.5);

    EXPECT_EQ(xEngine.PostModelEvent(3, 4, 5.0f), 0);
    Run(64);
    EXPECT_EQ(Model()->m_iEventsSeen, 1);
}

// The constructor swallows the models' exceptions, so later calls have to cope with a missing
// model: counts are 0, names give their invalid texts and PostModelEvent gives -1 instead of 0.
// GetMaxBlockSize still answers 256.
TEST(EngineWithoutModels, EveryOperationIsNeutralAndProcessWritesSilence)
{
    PluginFormatSettings xSettings;
    // Every model constructor throws: nothing escapes, and the engine has no rig bay.
    CHalvornEngine xEngine(0, &xSettings, 0, &MakeThrowingRigBay);
    EXPECT_EQ(xEngine.GetRigBayCount(), 0u);
    EXPECT_EQ(xEngine.GetCurrentRigBay(), nullptr);
    EXPECT_EQ(xEngine.GetParameterCount(), 0);
    EXPECT_EQ(xEngine.GetVisibleParameterCount(), 0);
    EXPECT_EQ(xEngine.GetParameterName(0, -1), "-- Invalid parameter --");
    EXPECT_EQ(xEngine.GetParameterName(0, 12), "-Invalid-");
    EXPECT_EQ(xEngine.GetParameterName(0, 3), "INV");
    EXPECT_EQ(xEngine.UpdateLatency(), 0);
    EXPECT_EQ(xEngine.GetMaxBlockSize(), 256);
    EXPECT_EQ(xEngine.PostModelEvent(1, 2, 3.0f), -1);
    EXPECT_TRUE(xEngine.GetMeterValues().empty());
    EXPECT_FALSE(xEngine.IsRateNative());
    float afCurve[4];
    const float afFreq[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    EXPECT_FALSE(xEngine.CalculateDisplayCurve(afCurve, afFreq, 4, 0, nullptr));

    xEngine.SetHostChannels(1, 2);
    // The outputs start at 9.0 so that the zeros below prove they were written. With one input and
    // two outputs, silence must cover the output channels, not just as many as there are inputs.
    std::vector<float> vIn(32, 0.5f), vL(32, 9.0f), vR(32, 9.0f);
    float* apIn[1] = {vIn.data()};
    float* apOut[2] = {vL.data(), vR.data()};
    xEngine.Process(apIn, apOut, 32, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_EQ(vL[5], 0.0f);
    EXPECT_EQ(vR[31], 0.0f);

    xEngine.SetSampleRate(48000);   // still nothing to build: stays empty, no crash
    EXPECT_EQ(xEngine.GetRigBayCount(), 0u);

    PluginFormatSettings xOther;
    CHalvornEngine xNoBays(1, &xOther, 0, &MakeTestRigBay);   // made not to build rig bays
    EXPECT_EQ(xNoBays.GetRigBayCount(), 0u);
    EXPECT_EQ(xNoBays.GetSampleRate(), 44100);
}

TEST_F(EngineFixture, ModelStateTravelsAsTheKind15Image)
{
    EXPECT_TRUE(xEngine.GetModelState().empty());   // the test model keeps no kind-15 state
    xEngine.SetModelState({1, 2, 3, 4});            // and ignores one
    EXPECT_TRUE(xEngine.GetModelState().empty());
}

TEST_F(EngineFixture, FixedAnswers)
{
    EXPECT_EQ(xEngine.GetHostParameterName(0, 10), "Not Implemented");
    EXPECT_EQ(xEngine.GetModuleIntA(0), -1);
    EXPECT_EQ(xEngine.FindModuleIndex(3), -1);
    EXPECT_FALSE(xEngine.IsMultiModule());
    EXPECT_EQ(xEngine.GetReservedParameterCount(), 0);
    EXPECT_EQ(CHalvornEngine::GetFirstExtraParameter(), 10);
    EXPECT_EQ(CHalvornEngine::GetExtraParameterEnd(), 20);
    EXPECT_EQ(CHalvornEngine::GetTotalParameterCount(), 20);
    EXPECT_FALSE(xEngine.TakeModelStateReset());
    EXPECT_EQ(xEngine.DisplayNumberToValue(0, 3.0f), 0.0f);
    xEngine.SetHostFlag(true);
    EXPECT_TRUE(xEngine.GetHostFlag());
    xEngine.SetDawFeatureFlags(5);
    EXPECT_EQ(xEngine.GetDawFeatureFlags(), 5);
    EXPECT_TRUE(xEngine.GetModuleChunk(0).empty());
}

// ---- patch graph ----

namespace
{
PatchForwardNodeRecord Node(int iId, std::vector<int32_t> viInputs, bool bOutput = false)
{
    PatchForwardNodeRecord x;
    x.iModuleId = iId;
    x.viInputs = std::move(viInputs);
    x.bOutput = bOutput;
    return x;
}

std::vector<std::pair<int, int>> IdsAndDepths(const std::vector<PatchNode>& v)
{
    std::vector<std::pair<int, int>> r;
    for (const PatchNode& x : v)
        r.emplace_back(x.iId, x.iDepth);
    return r;
}
} // namespace

// A node's depth is one more than the deepest of its inputs, or 0 without usable inputs: the first
// row gives 0, 1 and max(0, 1) + 1 = 2. Nodes are worked through in the order listed and an input
// not yet reached counts as 0, so the reversed list gives node 3 a depth of 1. A cycle makes the
// build fail and leaves the result empty.
TEST(PatchGraph, DepthsTable)
{
    using V = std::vector<std::pair<int, int>>;
    struct Case
    {
        std::vector<PatchForwardNodeRecord> vxNodes;
        bool bOk;
        V vExpected;
    } const kCases[] = {
        {{Node(1, {}), Node(2, {1}), Node(3, {1, 2})}, true, V{{1, 0}, {2, 1}, {3, 2}}},
        {{Node(3, {1, 2}), Node(2, {1}), Node(1, {})}, true, V{{1, 0}, {3, 1}, {2, 1}}},   // later nodes count 0
        {{Node(5, {-1, -2})}, true, V{{5, 0}}},              // negative inputs are skipped
        {{Node(7, {42})}, true, V{{7, 1}}},                  // an unknown input counts as depth 0
        {{}, true, V{}},
        {{Node(1, {1})}, false, V{}},                        // uses its own output
        {{Node(1, {2}), Node(2, {1})}, false, V{}},           // a cycle through two nodes
        {{Node(1, {}), Node(2, {3}), Node(3, {4}), Node(4, {2})}, false, V{}},
    };
    for (const Case& c : kCases)
    {
        std::vector<PatchNode> vxBuilt;
        EXPECT_EQ(BuildPatchNodes(c.vxNodes, vxBuilt), c.bOk);
        auto vGot = IdsAndDepths(vxBuilt);
        // Equal depths may come in any order: compare as sorted lists.
        auto vWant = c.vExpected;
        std::sort(vGot.begin(), vGot.end());
        std::sort(vWant.begin(), vWant.end());
        EXPECT_EQ(vGot, vWant);
        // Sorting for the comparison hid the built order, so the rule that depths do not fall
        // along the result is checked on vxBuilt itself.
        for (size_t i = 1; i < vxBuilt.size(); ++i)
            EXPECT_LE(vxBuilt[i - 1].iDepth, vxBuilt[i].iDepth);
    }

    // A node with 12 inputs keeps the first 10 non-negative ones.
    std::vector<PatchNode> vxBuilt;
    // Eleven of the twelve are non-negative: -1 is skipped without using a slot, 1 to 10 fill the
    // ten slots, and 11 is dropped without failing the build.
    ASSERT_TRUE(BuildPatchNodes({Node(100, {1, -1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, true)}, vxBuilt));
    ASSERT_EQ(vxBuilt.size(), 1u);
    EXPECT_EQ(vxBuilt[0].iInputCount, 10);
    EXPECT_EQ(vxBuilt[0].aiInputs[0], 1);
    EXPECT_EQ(vxBuilt[0].aiInputs[9], 10);
    EXPECT_TRUE(vxBuilt[0].bOutput);
    EXPECT_EQ(vxBuilt[0].iReservedA, -1);
    EXPECT_EQ(vxBuilt[0].iReservedC, 0);
}

// Node 0 has the input -1 and so depth 0; node i has depth i, up to 2999. A search that recursed
// once per link would go thousands of levels deep here.
TEST(PatchGraph, DeepChainDoesNotExhaustTheStack)
{
    std::vector<PatchForwardNodeRecord> v;
    for (int i = 0; i < 3000; ++i)
        v.push_back(Node(i, {i - 1}));
    std::vector<PatchNode> vxBuilt;
    ASSERT_TRUE(BuildPatchNodes(v, vxBuilt));
    EXPECT_EQ(vxBuilt.back().iDepth, 2999);
}

// BuildPatchGraph returns false both for a full queue and for a refused graph. Process empties the
// queue, so no block may run between the first 33 calls.
TEST_F(EngineFixture, PatchQueueHoldsThirtyTwoAndTheAudioThreadKeepsTheNewest)
{
    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE(xEngine.BuildPatchGraph({Node(i, {})})) << i;
    EXPECT_FALSE(xEngine.BuildPatchGraph({Node(99, {})}));   // the 33rd is dropped
    Run(16);   // one pop takes all 32 and keeps the last
    ASSERT_EQ(xEngine.GetCurrentPatchSet().size(), 1u);
    EXPECT_EQ(xEngine.GetCurrentPatchSet()[0].iId, 31);
    EXPECT_TRUE(xEngine.BuildPatchGraph({Node(40, {}), Node(41, {40})}));
    const int iSet = xEngine.GetPatchSetIndex();
    Run(16);
    EXPECT_NE(xEngine.GetPatchSetIndex(), iSet);
    EXPECT_EQ(xEngine.GetCurrentPatchSet().size(), 2u);
    EXPECT_TRUE(xEngine.BuildPatchGraph({}));   // an empty graph gives the model an empty set
    Run(16);
    EXPECT_TRUE(xEngine.GetCurrentPatchSet().empty());
    EXPECT_FALSE(xEngine.BuildPatchGraph({Node(1, {1})}));   // a cycle is refused, nothing queued
    // The index changes when a new graph is taken over, so an unchanged one after a block shows
    // that the refused cycle left nothing in the queue.
    const int iBefore = xEngine.GetPatchSetIndex();
    Run(16);
    EXPECT_EQ(xEngine.GetPatchSetIndex(), iBefore);
}

TEST_F(EngineFixture, PatchNodesAreKeptAsSentAndTheNewestGraphIsOfferedToTheModel)
{
    // Kept as sent, before any block: C (inputs A and B), B (input A, the output), A.
    const std::vector<PatchForwardNodeRecord> vxSent = {Node(3, {1, 2}), Node(2, {1}, true), Node(1, {})};
    EXPECT_TRUE(xEngine.BuildPatchGraph(vxSent));
    EXPECT_TRUE(xEngine.BuildPatchGraph({Node(7, {})}));
    EXPECT_TRUE(xEngine.BuildPatchGraph(vxSent));
    // Read before a block has run: the kept list follows the last call on the control side, not
    // what the audio side has taken over.
    const std::vector<PatchForwardNodeRecord>& vxKept = xEngine.GetPatchForwardNodes();
    ASSERT_EQ(vxKept.size(), 3u);
    for (size_t i = 0; i < vxKept.size(); ++i)
    {
        EXPECT_EQ(vxKept[i].iModuleId, vxSent[i].iModuleId) << i;
        EXPECT_EQ(vxKept[i].viInputs, vxSent[i].viInputs) << i;
        EXPECT_EQ(vxKept[i].bOutput, vxSent[i].bOutput) << i;
    }

    // The first block offers the model the newest graph (of the three queued), depth-ordered.
    CTestGainModel* p44 = Model();
    const int iOffers = p44->m_iPatchOffers;
    Run(16);
    EXPECT_EQ(p44->m_iPatchOffers, iOffers + 1);
    ASSERT_NE(p44->m_pvxPatchSet, nullptr);
    ASSERT_EQ(p44->m_pvxPatchSet->size(), 3u);
    // Node 1 is the one node of depth 0, so its place at the front is certain; in this order nodes
    // 3 and 2 both get depth 1 and may come either way round.
    EXPECT_EQ((*p44->m_pvxPatchSet)[0].iId, 1);
    EXPECT_EQ((*p44->m_pvxPatchSet)[0].iDepth, 0);
    Run(16);   // nothing new: no offer
    EXPECT_EQ(p44->m_iPatchOffers, iOffers + 1);

    // A model made current by a rate switch gets the current graph before its first block.
    xEngine.SetSampleRate(48000);
    CTestGainModel* p48 = Model();
    Run(16);
    // This model is new, so its count can be compared directly. No graph was sent since the
    // switch: the offer comes from the set the engine already holds.
    EXPECT_EQ(p48->m_iPatchOffers, 1);
    ASSERT_NE(p48->m_pvxPatchSet, nullptr);
    EXPECT_EQ(p48->m_pvxPatchSet->size(), 3u);
}

// ---- macros through the engine ----

TEST(EngineMacros, ForwardedWhenEnabledNeutralOtherwise)
{
    PluginFormatSettings xSettings;
    CHalvornEngine xWith(0, &xSettings, 0, &MakeTestRigBay, true);
    Halvorn::Macro a, b;
    a.iId = 3;
    a.xMetadata.sName = "first";
    b.iId = 3;
    b.xMetadata.sName = "second";
    Halvorn::Macro xNegative;
    xNegative.iId = -1;
    // Ids are unique and not negative: b replaces a because it comes later with the same id, and
    // xNegative is dropped, which leaves one macro.
    xWith.SetMacros({a, xNegative, b});
    ASSERT_EQ(xWith.GetMacros().size(), 1u);
    EXPECT_EQ(xWith.GetMacro(3).xMetadata.sName, "second");
    xWith.SetMacro(xNegative);
    EXPECT_EQ(xWith.GetMacros().size(), 1u);
    Halvorn::MacroMetadata xMeta;
    xMeta.sName = "renamed";
    xWith.UpdateMacro(3, xMeta);
    xWith.UpdateMacro(8, xMeta);
    EXPECT_EQ(xWith.GetMacro(3).xMetadata.sName, "renamed");
    EXPECT_EQ(xWith.GetMacro(8).iOrder, -1);
    xWith.RemoveMacro(3);
    EXPECT_TRUE(xWith.GetMacros().empty());

    CHalvornEngine xWithout(0, &xSettings, 0, &MakeTestRigBay);
    EXPECT_EQ(xWithout.GetMacroSet(), nullptr);
    xWithout.SetMacros({a});
    xWithout.SetMacro(a);
    xWithout.RemoveMacro(3);
    xWithout.UpdateMacro(3, xMeta);
    EXPECT_TRUE(xWithout.GetMacros().empty());
    // The neutral macro echoes the id asked for, so a matching id does not prove that the macro
    // exists.
    EXPECT_EQ(xWithout.GetMacro(3).iId, 3);
    EXPECT_EQ(xWithout.GetMacro(3).iOrder, -1);
}

// ---- factory and process-wide count ----

TEST(EngineFactory, RegisteredRigBayFactoryAndTheLastEngineEmptiesTheShownOnceMessages)
{
    // An absolute count, unlike in the fixture test: an engine leaked by an earlier test stops
    // this one here, because the messages are emptied when the last engine goes.
    ASSERT_EQ(CHalvornEngine::GetEngineCount(), 0);
    PluginFormatSettings xSettings;

    // Without a registered factory the engine still comes up, with no model.
    CHalvornEngine* pEmpty = CreateSingleModelEngine(0, &xSettings, 0);
    ASSERT_NE(pEmpty, nullptr);
    EXPECT_EQ(pEmpty->GetCurrentModel(), nullptr);

    HalvornRegisterRigBayFactory(&MakeTestRigBay);
    CHalvornEngine* pEngine = CreateSingleModelEngine(0, &xSettings, 0);
    // The registration is process-wide, so it is taken back before the checks: a failing ASSERT
    // returns early and would leave it in place for later tests.
    HalvornRegisterRigBayFactory(nullptr);
    ASSERT_NE(pEngine, nullptr);
    ASSERT_NE(pEngine->GetCurrentModel(), nullptr);
    EXPECT_EQ(pEngine->GetVisibleParameterCount(), 3);
    EXPECT_EQ(CHalvornEngine::GetEngineCount(), 2);

    {
        std::lock_guard<std::mutex> xLock(g_mtxShownMessages);
        g_setShownMessages.insert("Title WARNING: Sample rate not supported");
    }
    // One engine of two goes, so the count falls to 1 and the message stays; deleting the second
    // brings it to 0 and empties the set.
    delete pEmpty;
    {
        std::lock_guard<std::mutex> xLock(g_mtxShownMessages);
        EXPECT_EQ(g_setShownMessages.size(), 1u);
    }
    delete pEngine;
    EXPECT_EQ(CHalvornEngine::GetEngineCount(), 0);
    std::lock_guard<std::mutex> xLock(g_mtxShownMessages);
    EXPECT_TRUE(g_setShownMessages.empty());
}

TEST(EngineModulePaths, ASingleModelEngineIgnoresTheMultiModuleFlag)
{
    PluginFormatSettings xSettings;
    xSettings.bExtendedFeaturesSupport = 1;
    CHalvornEngine xEngine(0, &xSettings, 0, &MakeTestRigBay);
    xEngine.SetHostChannels(2, 2);
    // Inputs and outputs are separate and the outputs start at 9.0, so a model working on the
    // output buffers would not give 0.4. At the untouched gain of 0.5 the factor is 1 and the
    // inputs come through unchanged.
    std::vector<float> vInL(32, 0.4f), vInR(32, 0.2f), vOutL(32, 9.0f), vOutR(32, 9.0f);
    float* apIn[2] = {vInL.data(), vInR.data()};
    float* apOut[2] = {vOutL.data(), vOutR.data()};
    EXPECT_TRUE(xEngine.PostEngineParameter(12, 0.5f));
    xEngine.Process(apIn, apOut, 32, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_FLOAT_EQ(vOutL[31], 0.4f);   // the model read the host inputs, not the outputs
    EXPECT_FLOAT_EQ(vOutR[0], 0.2f);
}
