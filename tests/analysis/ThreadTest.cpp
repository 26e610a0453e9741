// Probes added, updated, read, reset and removed on a control thread while an audio thread
// feeds every slot: runs again under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "CHalvornFFT.h"
#include "CHalvornSignalMetering.h"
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
} // namespace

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
