// Signal metering: probe slot allocation, replacement and rebuild after a rate change; the
// spectrum taps over a fake analyser; the model state image across a rate switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "CHalvornEngine.h"
#include "CHalvornSignalMetering.h"
#include "TestGainModel.h"

using namespace enginetest;

namespace
{
int g_iProbesAlive = 0;
class CFakeProbe;
std::vector<CFakeProbe*> g_vpProbes;   // every probe made, in order (valid while alive)

class CFakeProbe : public IHalvornProbe
{
public:
    explicit CFakeProbe(const HalvornProbeSetting& x) : m_xSetting(x)
    {
        ++g_iProbesAlive;
        g_vpProbes.push_back(this);
    }
    ~CFakeProbe() override { --g_iProbesAlive; }
    const HalvornProbeSetting* GetResult(float fSeconds) override
    {
        m_fSecondsSinceRead = fSeconds;
        return &m_xSetting;
    }
    const HalvornProbeSetting& GetSetting() const override { return m_xSetting; }
    bool Reconfigure(const HalvornProbeSetting& x, int, int) override
    {
        if (x.iType != m_xSetting.iType)
            return true;
        m_xSetting = x;
        return false;
    }
    void Feed(float* const*, int, int iFrames, int) override { m_iFed += iFrames; }
    void Prepare(const std::map<int, int>& xTapFactors) override { m_xTapFactors = xTapFactors; }
    HalvornProbeSetting m_xSetting;
    std::map<int, int> m_xTapFactors;
    int m_iFed = 0;
    float m_fSecondsSinceRead = -1.0f;
};

struct ProbeFactoryScope
{
    ProbeFactoryScope()
    {
        HalvornRegisterProbeFactory([](const HalvornProbeSetting& x, int iRate, int iLatency, const HalvornProcessHook*) {
            HalvornProbeSetting xCopy = x;
            xCopy.iSampleRate = iRate;
            xCopy.iLatencyInSamples = iLatency;
            return std::unique_ptr<IHalvornProbe>(new CFakeProbe(xCopy));
        });
    }
    ~ProbeFactoryScope() { HalvornRegisterProbeFactory(nullptr); }
};

HalvornProbeSetting Setting(int iType)
{
    HalvornProbeSetting x;
    x.iType = iType;
    x.vviConfigurationInputs = {{100, 150, 1}};
    return x;
}
} // namespace

TEST(MeteringSlots, AllocationByTypeTable)
{
    ProbeFactoryScope xFactory;
    struct Case
    {
        int iType;
        std::vector<int> viExpectedIds;
    } const kCases[] = {
        {HalvornProbeSetting::SPECTRAL_ANALYZER, {0, 1, 2, 3, 4, 5, -1}},
        {HalvornProbeSetting::EQ_PROBE, {6, 7, 8, 9, 10, 11, -1}},
        // No kind exists for these: the first free general slot's id is answered and the slot
        // stays empty, so the next add answers it again.
        {HalvornProbeSetting::RMS_METER, {0, 0}},
        {HalvornProbeSetting::UNDEFINED, {0}},
        {HalvornProbeSetting::NUM_PROBE_TYPES, {0}},
        // Numbers the schema does not name are refused.
        {HalvornProbeSetting::NUM_PROBE_TYPES + 1, {-1}},
        {-1, {-1}},
    };
    for (const Case& c : kCases)
    {
        CHalvornSignalMetering xMetering;
        for (int iExpected : c.viExpectedIds)
            EXPECT_EQ(xMetering.AddProbe(Setting(c.iType)), iExpected) << "type " << c.iType;
        if (c.iType == HalvornProbeSetting::RMS_METER)
        {
            EXPECT_EQ(xMetering.GetProbe(0).iType, HalvornProbeSetting::UNDEFINED);
            EXPECT_EQ(xMetering.AddProbe(Setting(HalvornProbeSetting::PEAK_METER)), 0);   // slot 0 is still free
            EXPECT_EQ(xMetering.AddProbe(Setting(HalvornProbeSetting::RMS_METER)), 1);
        }
    }
    EXPECT_EQ(g_iProbesAlive, 0);   // every probe went with its metering
}

TEST(MeteringSlots, ReadUpdateRemoveAndRebuildOnRateChange)
{
    ProbeFactoryScope xFactory;
    CHalvornSignalMetering xMetering;
    const int iPeak = xMetering.AddProbe(Setting(HalvornProbeSetting::PEAK_METER));
    const int iEq = xMetering.AddProbe(Setting(HalvornProbeSetting::EQ_PROBE));
    EXPECT_EQ(xMetering.GetProbe(iPeak).iType, HalvornProbeSetting::PEAK_METER);
    EXPECT_EQ(xMetering.GetProbe(iPeak).iSampleRate, 44100);

    xMetering.SetSampleRate(48000);
    xMetering.SetLatency(12);
    EXPECT_EQ(xMetering.GetProbe(iEq).iSampleRate, 48000);   // the first read rebuilds every probe
    EXPECT_EQ(xMetering.GetProbe(iPeak).iLatencyInSamples, 12);
    const int iAlive = g_iProbesAlive;
    xMetering.SetSampleRate(48000);   // unchanged: no rebuild
    EXPECT_EQ(xMetering.GetProbe(iPeak).iSampleRate, 48000);
    EXPECT_EQ(g_iProbesAlive, iAlive);

    xMetering.UpdateProbe(iPeak, Setting(HalvornProbeSetting::OSCILLOSCOPE));   // needs a new probe
    EXPECT_EQ(xMetering.GetProbe(iPeak).iType, HalvornProbeSetting::OSCILLOSCOPE);
    xMetering.UpdateProbe(iEq, Setting(HalvornProbeSetting::PEAK_METER));       // not an eq setting: no change
    EXPECT_EQ(xMetering.GetProbe(iEq).iType, HalvornProbeSetting::EQ_PROBE);

    // Ids that were never given out answer the empty setting instead of failing.
    for (int iId : {-1, 5, 11, 12, 400})
        EXPECT_EQ(xMetering.GetProbe(iId).iType, HalvornProbeSetting::UNDEFINED) << iId;
    xMetering.UpdateProbe(77, Setting(1));
    xMetering.ResetProbe(77);
    EXPECT_FALSE(xMetering.RemoveProbe(77));

    const int iExtra = xMetering.AddExtraProbe(std::make_unique<CFakeProbe>(Setting(HalvornProbeSetting::LUFS_METER)));
    EXPECT_EQ(iExtra, 12);
    EXPECT_EQ(xMetering.GetProbe(iExtra).iType, HalvornProbeSetting::LUFS_METER);
    EXPECT_TRUE(xMetering.RemoveProbe(iExtra));
    EXPECT_TRUE(xMetering.RemoveProbe(iPeak));
    EXPECT_FALSE(xMetering.RemoveProbe(iPeak));
    EXPECT_EQ(xMetering.AddProbe(Setting(HalvornProbeSetting::PEAK_METER)), iPeak);   // the slot is free again
}

// Each probe is handed the time since its own previous read: reading the equaliser probe of
// slot k does not restart the clock of the general probe of slot k.
TEST(MeteringSlots, EachProbeCountsTheTimeSinceItsOwnLastRead)
{
    ProbeFactoryScope xFactory;
    CHalvornSignalMetering xMetering;
    g_vpProbes.clear();
    ASSERT_EQ(xMetering.AddProbe(Setting(HalvornProbeSetting::PEAK_METER)), 0);
    ASSERT_EQ(xMetering.AddProbe(Setting(HalvornProbeSetting::EQ_PROBE)), 6);
    ASSERT_EQ(g_vpProbes.size(), 2u);
    CFakeProbe* pGeneral = g_vpProbes[0];
    CFakeProbe* pEq = g_vpProbes[1];
    xMetering.GetProbe(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    xMetering.GetProbe(6);
    xMetering.GetProbe(0);
    EXPECT_GE(pGeneral->m_fSecondsSinceRead, 0.05f) << "since the general probe's own read";
    EXPECT_GE(pEq->m_fSecondsSinceRead, 0.05f) << "its first read: since the metering was made";
}

TEST(MeteringSlots, FeedReachesOnlyTheFedSlots)
{
    ProbeFactoryScope xFactory;
    CHalvornSignalMetering xMetering;
    g_vpProbes.clear();
    xMetering.AddProbe(Setting(HalvornProbeSetting::PEAK_METER));
    xMetering.AddProbe(Setting(HalvornProbeSetting::PEAK_METER));
    ASSERT_EQ(g_vpProbes.size(), 2u);
    std::vector<float> v(64, 0.5f);
    float* ap[1] = {v.data()};
    xMetering.Feed(ap, kProbePositionInput, 64, 1);   // the products feed no slot
    xMetering.SetFedSlotCounts(1, 0);
    xMetering.Feed(ap, kProbePositionInput, 64, 1);
    xMetering.FeedSilence(kProbePositionSideChain, 3000);   // longer than the silent spare channel
    EXPECT_EQ(g_vpProbes[0]->m_iFed, 64 + 3000);
    EXPECT_EQ(g_vpProbes[1]->m_iFed, 0);
}

// A probe gets the product's tap factor of each custom-DSP position it reads (general probes) or
// DSP-data position (equaliser probes) at the metering's rate; a factor of 0 counts as 1, and a
// product without a table, or a rate outside the six, gives 1.
namespace
{
int32_t TestTapFactors(int32_t iPosition, int32_t iRateIndex)
{
    if (iPosition == 101 || iPosition == 151)
        return 0;
    return iPosition % 10 + 2 + 10 * iRateIndex;
}
} // namespace

TEST(MeteringSlots, ProbesGetTheProductsTapFactorsAtTheCurrentRate)
{
    using Factors = std::map<int, int>;
    struct Case
    {
        HalvornProbeTapFactorTable pfnTable;
        int iRate;
        Factors xGeneral, xEq;
    } const kCases[] = {
        {nullptr, 48000, {{100, 1}, {102, 1}}, {{150, 1}, {152, 1}}},
        {&TestTapFactors, 44100, {{100, 2}, {101, 1}, {102, 4}}, {{150, 2}, {151, 1}, {152, 4}}},
        {&TestTapFactors, 192000, {{100, 52}, {101, 1}, {102, 54}}, {{150, 52}, {151, 1}, {152, 54}}},
        {&TestTapFactors, 32000, {{100, 1}, {101, 1}, {102, 1}}, {{150, 1}, {151, 1}, {152, 1}}},
    };
    ProbeFactoryScope xFactory;
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.iRate);
        CHalvornSignalMetering xMetering;
        xMetering.SetTapFactorTable(c.pfnTable);
        xMetering.SetSampleRate(c.iRate);
        g_vpProbes.clear();
        HalvornProbeSetting x = Setting(HalvornProbeSetting::PEAK_METER);
        x.vviConfigurationInputs = {{100, 150, 1}, {102, 152}};
        if (c.xGeneral.count(101))
            x.vviConfigurationInputs.push_back({101, 151});
        ASSERT_EQ(xMetering.AddProbe(x), 0);
        x.iType = HalvornProbeSetting::EQ_PROBE;
        ASSERT_EQ(xMetering.AddProbe(x), 6);
        ASSERT_EQ(g_vpProbes.size(), 2u);
        EXPECT_EQ(g_vpProbes[0]->m_xTapFactors, c.xGeneral);
        EXPECT_EQ(g_vpProbes[1]->m_xTapFactors, c.xEq);
    }
    // A rate change rebuilds the probes with the factors of the new rate.
    CHalvornSignalMetering xMetering;
    xMetering.SetTapFactorTable(&TestTapFactors);
    g_vpProbes.clear();
    ASSERT_EQ(xMetering.AddProbe(Setting(HalvornProbeSetting::PEAK_METER)), 0);
    EXPECT_EQ(g_vpProbes.back()->m_xTapFactors, (Factors {{100, 2}}));
    xMetering.SetSampleRate(96000);
    xMetering.GetProbe(0);
    EXPECT_EQ(g_vpProbes.back()->m_xTapFactors, (Factors {{100, 32}}));
}

// ---- spectrum taps ----

namespace
{
struct FakeAnalyserLog
{
    int iSetups = 0;
    int iSamples = 0;
    int iReads = 0;
};
FakeAnalyserLog g_xAnalyserLog;

class CFakeAnalyser : public IHalvornSpectrumAnalyser
{
public:
    int Setup(int, const SpectrumTapSetting& x) override
    {
        ++g_xAnalyserLog.iSetups;
        m_xSetting = x;
        return 0;
    }
    bool SettingsDiffer(const SpectrumTapSetting& x) const override { return x.iNumValues != m_xSetting.iNumValues; }
    void AddSamples(const float*, int n) override { g_xAnalyserLog.iSamples += n; m_bReady = true; }
    void AddSamples(const double*, int n) override { g_xAnalyserLog.iSamples += n; m_bReady = true; }
    void Process() override {}
    bool ReadSpectrum(float* p, int n) override
    {
        if (!m_bReady)
            return false;
        for (int i = 0; i < n; ++i)
            p[i] = 1.0f;
        ++g_xAnalyserLog.iReads;
        m_bReady = false;   // one read takes the spectrum
        return true;
    }
    bool HasSpectrum(int) const override { return m_bReady; }
    SpectrumTapSetting m_xSetting;
    bool m_bReady = false;
};

std::unique_ptr<IHalvornSpectrumAnalyser> MakeFakeAnalyser()
{
    return std::make_unique<CFakeAnalyser>();
}
} // namespace

TEST(SpectrumTaps, ModesChooseChannelsAndReadsFillTheRequest)
{
    HalvornRegisterSpectrumFactory(&MakeFakeAnalyser);
    PluginFormatSettings xSettings;
    CHalvornEngine xEngine(0, &xSettings, 0, &MakeTestRigBay);
    HalvornRegisterSpectrumFactory(nullptr);
    xEngine.SetHostChannels(2, 2);
    std::vector<float> vL(64, 0.1f), vR(64, 0.1f);
    float* ap[2] = {vL.data(), vR.data()};

    xEngine.Process(ap, ap, 64, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_EQ(g_xAnalyserLog.iSamples, 0);   // off until configured

    SpectrumTapSetting xRequest;
    xRequest.iNumValues = 8;
    xRequest.iMode = 3;
    std::vector<float> vSpectrum(16, 0.0f);
    EXPECT_FALSE(xEngine.ReadSpectrum(vSpectrum.data(), xRequest));   // configures, nothing ready yet
    EXPECT_EQ(xEngine.GetTapMode(), 3);
    xEngine.Process(ap, ap, 64, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_EQ(g_xAnalyserLog.iSamples, 128);   // both input channels
    EXPECT_TRUE(xEngine.ReadSpectrum(vSpectrum.data(), xRequest));
    EXPECT_EQ(vSpectrum[15], 1.0f);            // 2 x length values
    EXPECT_EQ(g_xAnalyserLog.iReads, 2);

    // One host input: only the first analyser gets a spectrum. A request for both reads nothing,
    // leaves the destination alone and the first spectrum in place.
    xEngine.SetHostChannels(1, 1);
    xEngine.Process(ap, ap, 64, nullptr, 0, 0, nullptr, nullptr);
    std::fill(vSpectrum.begin(), vSpectrum.end(), -5.0f);
    g_xAnalyserLog.iReads = 0;
    EXPECT_FALSE(xEngine.ReadSpectrum(vSpectrum.data(), xRequest));
    EXPECT_FALSE(xEngine.ReadSpectrum(vSpectrum.data(), xRequest));
    EXPECT_EQ(g_xAnalyserLog.iReads, 0);
    EXPECT_EQ(vSpectrum[0], -5.0f);
    xRequest.iMode = 1;   // the first channel's spectrum is still there for a request of it alone
    EXPECT_TRUE(xEngine.ReadSpectrum(vSpectrum.data(), xRequest));
    EXPECT_EQ(vSpectrum[0], 1.0f);
    xEngine.SetHostChannels(2, 2);

    xRequest.iMode = 0;
    EXPECT_FALSE(xEngine.ReadSpectrum(vSpectrum.data(), xRequest));
    const int iSetups = g_xAnalyserLog.iSetups;
    xRequest.iMode = 5;
    xEngine.ConfigureSpectrumTap(xRequest);
    xEngine.SetSampleRate(48000);   // a rate switch reconfigures an active tap
    EXPECT_EQ(g_xAnalyserLog.iSetups, iSetups + 4);
    g_xAnalyserLog = {};
    xEngine.Process(ap, ap, 64, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_EQ(g_xAnalyserLog.iSamples, 128);   // output taps after the model
}

// ---- model state across a rate switch ----

namespace
{
class CStateRigBay : public CHalvornRigBay
{
public:
    CStateRigBay(int64_t llRate, int)
    {
        TestModelConfig x;
        x.iKind15Elements = llRate == 48000 ? 2 : 4;
        AdoptModel(std::make_unique<CTestGainModel>(llRate, x));
        SetupModel();
    }
};

std::unique_ptr<CHalvornRigBay> MakeStateRigBay(int64_t llRate, int iArgument)
{
    return std::make_unique<CStateRigBay>(llRate, iArgument);
}
} // namespace

TEST(ModelState, ImageOfTheKind15TableCarriesOverTheSmallerSize)
{
    PluginFormatSettings xSettings;
    CHalvornEngine xEngine(0, &xSettings, 0, &MakeStateRigBay);
    xEngine.SetHostChannels(2, 2);
    CHalvornAmp* p44 = xEngine.GetCurrentModel();
    float* pActive = static_cast<float*>(p44->m_apBuffers[15]->GetPointer(0));
    for (int i = 0; i < 4; ++i)
        pActive[i] = 10.0f + i;
    const std::vector<uint8_t> vState = xEngine.GetModelState();
    ASSERT_EQ(vState.size(), 16u);

    xEngine.SetSampleRate(48000);
    CHalvornAmp* p48 = xEngine.GetCurrentModel();
    std::vector<float> vL(8, 0.0f), vR(8, 0.0f);
    float* ap[2] = {vL.data(), vR.data()};
    xEngine.Process(ap, ap, 8, nullptr, 0, 0, nullptr, nullptr);   // the audio thread takes the new copy
    const float* pNew = static_cast<const float*>(p48->m_apBuffers[15]->GetPointer(0));
    EXPECT_EQ(pNew[0], 10.0f);
    EXPECT_EQ(pNew[1], 11.0f);

    xEngine.SetModelState({});   // empty: nothing happens
    std::vector<uint8_t> vOdd(6, 0);   // only whole elements are copied
    float fOne = 1.0f;
    std::memcpy(vOdd.data(), &fOne, 4);
    xEngine.SetModelState(vOdd);
    xEngine.Process(ap, ap, 8, nullptr, 0, 0, nullptr, nullptr);
    pNew = static_cast<const float*>(p48->m_apBuffers[15]->GetPointer(0));
    EXPECT_EQ(pNew[0], 1.0f);
    EXPECT_EQ(pNew[1], 11.0f);
}

namespace
{
struct StateEngine
{
    StateEngine() : xEngine(0, &xSettings, 0, &MakeStateRigBay) { xEngine.SetHostChannels(2, 2); }
    // One audio block.
    void Run()
    {
        std::vector<float> vL(8, 0.0f), vR(8, 0.0f);
        float* ap[2] = {vL.data(), vR.data()};
        xEngine.Process(ap, ap, 8, nullptr, 0, 0, nullptr, nullptr);
    }
    // The tables the model runs on (the block code's view).
    float* Live(int iKind) { return static_cast<float*>(xEngine.GetCurrentModel()->m_apBuffers[iKind]->GetPointer(0)); }
    static std::vector<uint8_t> Bytes(std::vector<float> v)
    {
        std::vector<uint8_t> vBytes(v.size() * sizeof(float));
        std::memcpy(vBytes.data(), v.data(), vBytes.size());
        return vBytes;
    }
    PluginFormatSettings xSettings;
    CHalvornEngine xEngine;
};
} // namespace

// A loaded state arrives like a reset: the copy the audio thread takes next holds the loaded
// state and every other state table at its bind-time contents, even when that copy was the one
// the block code last wrote.
TEST(ModelState, LoadingAStateResetsEveryOtherStateTable)
{
    StateEngine x;
    x.Run();
    x.Live(4)[0] = 77.0f;   // the block code changes its state in both copies in turn
    x.xEngine.ResetProcessing();
    x.Run();
    EXPECT_EQ(x.Live(4)[0], 1.0f);
    x.Live(4)[0] = 88.0f;
    x.xEngine.ResetProcessing();
    x.Run();
    EXPECT_EQ(x.Live(4)[0], 1.0f);

    x.xEngine.SetModelState(StateEngine::Bytes({5.0f, 6.0f, 7.0f, 8.0f}));
    x.Run();
    EXPECT_EQ(std::vector<float>(x.Live(15), x.Live(15) + 4), std::vector<float>({5.0f, 6.0f, 7.0f, 8.0f}));
    EXPECT_EQ(x.Live(4)[0], 1.0f) << "the copy kept what the block code wrote into it";
}

// Until the audio thread takes it, a loaded state is the model's state: a second reset keeps
// it and GetModelState answers with it. Once it runs, resets keep the state as the block code
// left it, until the next load.
TEST(ModelState, ALoadedStateHoldsUntilTheNextLoad)
{
    StateEngine x;
    const std::vector<uint8_t> vA = StateEngine::Bytes({1.0f, 2.0f, 3.0f, 4.0f});
    x.xEngine.SetModelState(vA);
    EXPECT_EQ(x.xEngine.GetModelState(), vA);
    x.xEngine.ResetProcessing();
    EXPECT_EQ(x.xEngine.GetModelState(), vA);
    x.Run();
    EXPECT_EQ(x.Live(15)[0], 1.0f);

    x.Live(15)[0] = 42.0f;   // the block code moves its state on
    x.xEngine.ResetProcessing();
    x.Run();
    EXPECT_EQ(x.Live(15)[0], 42.0f);
    EXPECT_EQ(x.Live(15)[3], 4.0f);
    x.xEngine.ResetProcessing();
    x.xEngine.ResetProcessing();
    x.Run();
    EXPECT_EQ(x.Live(15)[0], 42.0f);

    const std::vector<uint8_t> vB = StateEngine::Bytes({9.0f, 9.0f, 9.0f, 9.0f});
    x.xEngine.SetModelState(vB);
    x.Run();
    EXPECT_EQ(x.xEngine.GetModelState(), vB);
    // Carried to another rate before its first block there (the 48 kHz table has two elements).
    x.xEngine.SetSampleRate(48000);
    EXPECT_EQ(x.xEngine.GetModelState(), StateEngine::Bytes({9.0f, 9.0f}));
    x.Run();
    EXPECT_EQ(x.Live(15)[1], 9.0f);
}
