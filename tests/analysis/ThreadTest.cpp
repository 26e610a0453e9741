// Probes added, updated, read, reset and removed on a control thread while an audio thread
// feeds every slot: runs again under ThreadSanitizer.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "CHalvornFFT.h"
#include "CHalvornSignalMetering.h"
#include "ProbeIndexQueue.h"
#include "ProbeTestKit.h"

using namespace probetest;
using namespace Halvorn::Data::Probe;

namespace
{
// Each kind's settings, varied by a number between 0 and 1 so that updates change something.
Setting Kind(int iType, float fVariant)
{
    KindOptions o;
    o.iDisplayPoints = 32;
    o.iFftBlockSize = 512;
    o.iStepSize = fVariant > 0.5f ? 256 : 512;
    o.fAttack = fVariant;
    o.bMaxDownsampling = fVariant > 0.5f;
    o.fTriggerLevel = fVariant;
    o.fGain = fVariant;
    o.bTruePeak = fVariant > 0.5f;
    return SettingOfKind(iType, o);
}


// A peak meter of the output, channel 0, every sample metered, with the gain given.
Setting PeakMeterWithGain(float fGain)
{
    Setting x;
    x.set_type(Setting::PEAK_METER);
    x.set_display_points(16);
    PeakMeter m;
    m.set_gain(fGain);
    Pack(x.mutable_probe_specific_setting(), m);
    PeakMeterConfiguration c;
    c.set_type(PeakMeterConfiguration::MOMENTARY);
    Pack(AddConfiguration(x, {kProbePositionOutput}, {0})->mutable_configuration_specific_setting(), c);
    return x;
}

// Keeps the calling thread, and the threads it starts, on two processors while it lives, so that
// threads are often paused part-way through a hand-over while another runs.
class TwoProcessors
{
public:
    TwoProcessors()
    {
        CPU_ZERO(&m_xAllowed);
        if (sched_getaffinity(0, sizeof(m_xAllowed), &m_xAllowed) != 0)
            return;
        cpu_set_t xTwo;
        CPU_ZERO(&xTwo);
        for (int iCpu = 0, iTaken = 0; iCpu < CPU_SETSIZE && iTaken < 2; ++iCpu)
            if (CPU_ISSET(iCpu, &m_xAllowed))
            {
                CPU_SET(iCpu, &xTwo);
                ++iTaken;
            }
        m_bSet = sched_setaffinity(0, sizeof(xTwo), &xTwo) == 0;
    }
    ~TwoProcessors()
    {
        if (m_bSet)
            sched_setaffinity(0, sizeof(m_xAllowed), &m_xAllowed);
    }

private:
    cpu_set_t m_xAllowed;
    bool m_bSet = false;
};
} // namespace

// One side is paused inside a pop, just after it took its index; the other side meanwhile pops
// and pushes the other indices round the cells many times over (as the audio thread does when it
// reuses the oldest waiting frame while the reader is paused taking one): every push lands, and
// once the paused pop finishes every index is still there, once.
TEST(ProbeThreads, APopPausedAfterTakingItsIndexLeavesEveryCellToTheOtherSide)
{
    ProbeIndexQueue q(5);
    for (int32_t i = 0; i < 5; ++i)
        ASSERT_TRUE(q.TryPush(i));
    struct Pause
    {
        std::atomic<bool> bTaken{false};
        std::atomic<bool> bGo{false};
    } xPause;
    q.SetClaimHookForTests(
        [](void* p) {
            Pause& x = *static_cast<Pause*>(p);
            x.bTaken.store(true);
            while (!x.bGo.load())
                std::this_thread::yield();
        },
        &xPause);
    int32_t iPaused = -1;
    std::thread xPaused([&]() { q.TryPop(iPaused); });
    while (!xPause.bTaken.load())
        std::this_thread::yield();
    q.SetClaimHookForTests(nullptr, nullptr);
    int iPops = 0, iPushes = 0;
    for (int i = 0; i < 40; ++i)
    {
        int32_t v = -1;
        if (!q.TryPop(v))
            continue;
        ++iPops;
        iPushes += q.TryPush(v) ? 1 : 0;
    }
    xPause.bGo.store(true);
    xPaused.join();
    EXPECT_EQ(iPops, 40);
    EXPECT_EQ(iPushes, iPops) << "a push found its cell held by the paused pop";
    ASSERT_TRUE(q.TryPush(iPaused));
    std::vector<int32_t> viLeft;
    for (int32_t v = -1; q.TryPop(v);)
        viLeft.push_back(v);
    std::sort(viLeft.begin(), viLeft.end());
    EXPECT_EQ(viLeft, (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

// A peak meter fed on one thread, updated in place on another and read on a third, all on two
// processors: every update is taken in place at once (one of the setting slots is always free or
// pending), and afterwards every frame and setting slot is back where it rests and the last gain
// sent is the one metered.
TEST(ProbeThreads, NoFrameOrSettingSlotIsLostWhileTheThreeSidesRun)
{
    TwoProcessors xTwo;
    auto p = Make(PeakMeterWithGain(1.0f));
    ASSERT_TRUE(p);
    CHalvornProbe& xProbe = dynamic_cast<CHalvornProbe&>(*p);
    std::vector<float> vfBlock(512, 0.5f);
    float* apBlock[1] = {vfBlock.data()};
    std::atomic<bool> bStop{false};
    std::thread xAudio([&]() {
        while (!bStop.load())
        {
            p->Feed(apBlock, kProbePositionOutput, 512, 1);
            p->EndBlock();
        }
    });
    std::thread xReader([&]() {
        while (!bStop.load())
            Read(*p);
    });
    std::vector<HalvornProbeSetting> vxGains;
    for (int i = 0; i < 7; ++i)
        vxGains.push_back(HalvornWrapProbeSetting(PeakMeterWithGain(0.25f * static_cast<float>(1 + i))));
    int iRefused = 0;
    float fLast = 1.0f;
    const auto xEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    for (int i = 1; std::chrono::steady_clock::now() < xEnd; ++i)
    {
        fLast = 0.25f * static_cast<float>(1 + i % 7);
        if (p->Reconfigure(vxGains[static_cast<size_t>(i % 7)], 48000, 0))
        {
            ++iRefused;
            p->Resume();
        }
    }
    bStop.store(true);
    xAudio.join();
    xReader.join();
    EXPECT_EQ(iRefused, 0) << "updates that found no setting slot";
    const CHalvornProbe::IndexCounts x = xProbe.CountIndicesForTests();
    EXPECT_EQ(x.iFreeFrames + x.iReadyFrames, 5);
    EXPECT_EQ(x.iFreeSettingSlots + x.iPendingSettingSlots, 5);
    // Every pending setting taken (one a block), then five frames of the last one.
    for (int i = 0; i < 10; ++i)
    {
        p->Feed(apBlock, kProbePositionOutput, 512, 1);
        p->EndBlock();
    }
    float fShown = 0.0f, fValue = 0.0f;
    for (int i = 0; i < 10; ++i)
    {
        const Setting& r = Read(*p);
        if (r.returned_display_points() == 0)
            break;
        PeakMeter xShown;
        ASSERT_TRUE(r.probe_specific_setting().UnpackTo(&xShown));
        fShown = xShown.gain();
        fValue = r.configurations(0).output(0);
    }
    EXPECT_EQ(fShown, fLast);
    EXPECT_NEAR(fValue, Db(0.5 * fLast), 1e-4);
}

// A rate or latency change makes the next read rebuild the probe from its setting while another
// thread updates that setting in place: the rebuild starts from a whole setting, the one built or
// the latest taken in place.
TEST(ProbeThreads, ARebuildOnTheReadingThreadStartsFromAWholeSetting)
{
    HalvornRegisterAnalysis();
    {
        CHalvornSignalMetering m;
        m.SetSampleRate(48000);
        m.SetFedSlotCounts(1, 0);
        ASSERT_EQ(m.AddProbe(HalvornWrapProbeSetting(PeakMeterWithGain(1.0f))), 0);
        constexpr int kRounds = 2000;
        std::thread xUpdater([&]() {
            for (int i = 0; i < kRounds; ++i)
                m.UpdateProbe(0, HalvornWrapProbeSetting(PeakMeterWithGain(i % 2 ? 0.5f : 1.0f)));
        });
        std::vector<float> vfBlock(512, 0.5f);
        float* apBlock[1] = {vfBlock.data()};
        int iBad = 0;
        for (int i = 0; i < kRounds; ++i)
        {
            m.SetLatency(i % 2);
            m.Feed(apBlock, kProbePositionOutput, 512, 1);
            const HalvornProbeSetting xResult = m.GetProbe(0);
            const Setting* pResult = HalvornProbeMessage(xResult);
            PeakMeter xShown;
            if (!pResult || !pResult->probe_specific_setting().UnpackTo(&xShown) ||
                (xShown.gain() != 0.5f && xShown.gain() != 1.0f))
                ++iBad;
            else if (pResult->returned_display_points() > 0 &&
                     std::fabs(pResult->configurations(0).output(0) - Db(0.5 * xShown.gain())) > 1e-4)
                ++iBad;
        }
        xUpdater.join();
        EXPECT_EQ(iBad, 0);
    }
    HalvornRegisterProbeFactory(nullptr);
}

// The analyser and the oscilloscope take updates in place on the control thread while the
// reader, on a thread of its own, applies the settings the frames carry to its own records.
TEST(ProbeThreads, InPlaceUpdatesLeaveTheReadersRecordsToTheReader)
{
    for (int iType : {1, 3})
    {
        SCOPED_TRACE(iType);
        auto p = Make(Kind(iType, 0.1f));
        ASSERT_TRUE(p);
        std::atomic<bool> bStop{false};
        std::thread xAudio([&]() {
            const std::vector<float> v = Sine(0.5, 997.0, 48000, 256);
            float* ap[2] = {const_cast<float*>(v.data()), const_cast<float*>(v.data())};
            while (!bStop.load())
            {
                p->Feed(ap, kProbePositionInput, 256, 2);
                p->Feed(ap, kProbePositionOutput, 256, 2);
                p->EndBlock();
            }
        });
        std::thread xReader([&]() {
            while (!bStop.load())
                Read(*p);
        });
        const HalvornProbeSetting axSettings[2] = {HalvornWrapProbeSetting(Kind(iType, 0.1f)),
                                                   HalvornWrapProbeSetting(Kind(iType, 0.3f))};
        int iRebuilds = 0;
        for (int i = 0; i < 400; ++i)
            iRebuilds += p->Reconfigure(axSettings[i % 2], 48000, 0) ? 1 : 0;
        bStop.store(true);
        xAudio.join();
        xReader.join();
        EXPECT_EQ(iRebuilds, 0);
    }
}

TEST(ProbeThreads, AddUpdateReadRemoveWhileAudioRuns)
{
    HalvornRegisterAnalysis();
    CHalvornSignalMetering m;
    m.SetSampleRate(48000);
    m.SetFedSlotCounts(6, 6);
    std::atomic<bool> bStop{false};
    std::thread xAudio([&]() {
        const std::vector<float> v = Sine(0.5, 997.0, 48000, 256);
        float* ap[2] = {const_cast<float*>(v.data()), const_cast<float*>(v.data())};
        while (!bStop.load())
        {
            m.Feed(ap, kProbePositionInput, 256, 2);
            m.FeedSilence(kProbePositionSideChain, 256);
            m.Feed(ap, kProbePositionOutput, 256, 2);
        }
    });
    for (int iRound = 0; iRound < 60; ++iRound)
    {
        const float fVariant = (iRound % 3) * 0.4f + 0.1f;
        for (int iType = 1; iType <= 5; ++iType)
        {
            const int iId = iType - 1;
            if (iRound % 10 == 0)
                m.RemoveProbe(iId);
            if (m.GetProbe(iId).iType == 0)
                m.AddProbe(HalvornWrapProbeSetting(Kind(iType, fVariant)));
            else
                m.UpdateProbe(iId, HalvornWrapProbeSetting(Kind(iType, fVariant)));
            m.GetProbe(iId);
            if (iRound % 7 == 0)
                m.ResetProbe(iId);
        }
        if (iRound == 30)
            m.SetLatency(32);   // every probe is rebuilt at the next read
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    bStop.store(true);
    xAudio.join();
    HalvornRegisterProbeFactory(nullptr);
}

// The control side updates a peak meter's gain in place again and again while the audio thread
// meters a constant level with whatever gain is in force and a reader reads, on the control
// thread in between the updates or on a thread of its own at the same time: every value read must
// have been metered with the gain of the record read with it, however far the reader falls behind
// the updates.
TEST(ProbeThreads, EveryFrameIsReportedWithTheGainItWasMeteredWith)
{
    const auto Meter = [](float fGain) {
        Setting x;
        x.set_type(Setting::PEAK_METER);
        x.set_display_points(16);
        PeakMeter m;
        m.set_gain(fGain);   // no internal rate: every sample is metered
        Pack(x.mutable_probe_specific_setting(), m);
        PeakMeterConfiguration c;
        c.set_type(PeakMeterConfiguration::MOMENTARY);
        Pack(AddConfiguration(x, {kProbePositionOutput}, {0})->mutable_configuration_specific_setting(), c);
        return x;
    };
    for (const bool bOwnReaderThread : {false, true})
    {
        SCOPED_TRACE(bOwnReaderThread ? "reader on a thread of its own" : "reader on the control thread");
        auto p = Make(Meter(1.0f));
        ASSERT_TRUE(p);
        std::atomic<bool> bStop{false};
        std::thread xAudio([&]() {
            std::vector<float> v(512, 0.5f);
            float* ap[1] = {v.data()};
            while (!bStop.load())
            {
                p->Feed(ap, kProbePositionOutput, 512, 1);
                p->EndBlock();
            }
        });
        std::atomic<int> iChecked{0};
        const auto ReadOnce = [&](int i) {
            const Setting& r = Read(*p);
            if (r.returned_display_points() == 0)
                return;
            PeakMeter xShown;
            ASSERT_TRUE(r.probe_specific_setting().UnpackTo(&xShown));
            for (int j = 0; j < r.returned_display_points(); ++j)
                ASSERT_NEAR(r.configurations(0).output(j), Db(0.5 * xShown.gain()), 1e-4)
                    << "read " << i << ", value " << j << " is not of the gain reported with it";
            ++iChecked;
        };
        std::atomic<bool> bUpdating{true};
        std::thread xReader;
        if (bOwnReaderThread)
            xReader = std::thread([&]() {
                for (int i = 0; bUpdating.load() && !::testing::Test::HasFatalFailure(); ++i)
                    ReadOnce(i);
            });
        for (int i = 1; i <= 4000; ++i)
        {
            const float fGain = 0.25f * static_cast<float>(1 + i % 7);
            // At the instant the audio side holds the last setting slot, the probe asks for a
            // rebuild rather than lose the change; the same update is taken in place once a slot
            // is back.
            bool bInPlace = false;
            for (int k = 0; k < 10000 && !bInPlace; ++k)
            {
                bInPlace = !p->Reconfigure(HalvornWrapProbeSetting(Meter(fGain)), 48000, 0);
                if (!bInPlace)
                    std::this_thread::yield();
            }
            EXPECT_TRUE(bInPlace) << "taken in place";
            if (!bInPlace)
                break;   // the threads are joined below
            if (!bOwnReaderThread && i % 3 == 0)
                ReadOnce(i);
        }
        bUpdating.store(false);
        if (xReader.joinable())
            xReader.join();
        bStop.store(true);
        xAudio.join();
        EXPECT_GT(iChecked.load(), 0);
    }
}

TEST(ProbeThreads, SpectrumWrapperHandsSpectraToTheReader)
{
    CHalvornFFT x;
    SpectrumTapSetting r;
    r.iNumValues = 64;
    r.aiSetup[0] = 512;
    r.aiSetup[1] = 1;
    r.afSetup[3] = 20.0f;
    r.afSetup[4] = 20000.0f;
    ASSERT_EQ(x.Setup(48000, r), 0);
    std::atomic<bool> bStop{false};
    std::thread xAudio([&]() {
        const std::vector<float> v = Sine(0.5, 997.0, 48000, 256);
        while (!bStop.load())
        {
            x.AddSamples(v.data(), 256);
            x.Process();
        }
    });
    std::vector<float> out(64);
    int iRead = 0;
    const auto xEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (iRead < 20 && std::chrono::steady_clock::now() < xEnd)
    {
        if (x.ReadSpectrum(out.data(), 64))
        {
            ++iRead;
            for (float f : out)
                ASSERT_TRUE(std::isfinite(f));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    bStop.store(true);
    xAudio.join();
    EXPECT_GT(iRead, 0);
}
