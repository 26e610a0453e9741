// Display curves measured on display instances: the recorder (a gain stage) gives flat equaliser
// curves and straight transfer curves, the caches skip unchanged requests, fixed display values
// win over the caller's, and Debian's DPF 3 Band EQ shows its low-band boost where it puts it.
// The whole way through a hosted plug-in ends in a SendDisplayData hub message to the owner.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "CHalvornPluginCurve.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "Halvorn.Interface.OSD.pb.h"
#include "HostingTestSupport.h"
#include "TempHome.h"
#include "ThirdPartyLeaks.h"

using namespace hostingtest;

namespace {

const char* kDpfEq = "/usr/lib/vst/3BandEQ-vst.so";
const char* kLspCompressor = "/usr/lib/vst/lsp-plugins/compressor-stereo.so";

double Db(double gain)
{
    return 20.0 * std::log10(gain);
}

// A curve over a fresh display instance of the recorder (or another VST 2 path).
std::unique_ptr<CHalvornPluginCurve> MakeCurve(const CHalvornPluginPagetable& pagetable,
                                               const std::string& path = RecorderPath())
{
    std::unique_ptr<CHalvornPlugin> instance = CHalvornPluginVST2(-1, nullptr, nullptr).CreateDisplayInstance();
    return CreatePluginCurve(instance, path, pagetable, pagetable.m_vxParameters.size());
}

CHalvornPluginPagetable Pagetable(int32_t mapType, size_t parameters)
{
    CHalvornPluginPagetable pagetable;
    pagetable.m_iMapType = mapType;
    pagetable.m_vxParameters.resize(parameters);
    return pagetable;
}

recorder::RecorderState& StateOf(CHalvornPluginCurve& curve)
{
    return *recorder::StateOf(dynamic_cast<CHalvornPluginVST2&>(curve.GetMeasuringInstance()).GetEffect());
}

}  // namespace

TEST(DisplayCurve, FactoryFollowsTheMapType)
{
    for (int32_t type : {2, 5})
        EXPECT_TRUE(dynamic_cast<CHalvornPluginCurveEq*>(MakeCurve(Pagetable(type, 0)).get())) << type;
    for (int32_t type : {4, 6})
        EXPECT_TRUE(dynamic_cast<CHalvornPluginCurveComp*>(MakeCurve(Pagetable(type, 0)).get())) << type;
    // Other types make no curve and leave the instance with the caller.
    std::unique_ptr<CHalvornPlugin> instance = CHalvornPluginVST2(-1, nullptr, nullptr).CreateDisplayInstance();
    EXPECT_FALSE(CreatePluginCurve(instance, RecorderPath(), Pagetable(3, 0), 0));
    EXPECT_TRUE(instance);
}

TEST(DisplayCurve, InstanceThatDoesNotLoadLeavesTheCurveUnloaded)
{
    auto curve = MakeCurve(Pagetable(5, 0), RecorderPath("recorder_badmagic"));
    ASSERT_TRUE(curve);
    EXPECT_FALSE(curve->IsLoaded());
}

TEST(DisplayCurve, LogFrequenciesRunFromTwentyHertzToTwentyKilohertz)
{
    const std::vector<float> f = CHalvornPluginCurveEq::MakeLogFrequencies(4);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_NEAR(f[0] * 22050.0f, 20.0f, 1e-3f);
    EXPECT_NEAR(f[1] * 22050.0f, 200.0f, 1e-2f);
    EXPECT_NEAR(f[3] * 22050.0f, 20000.0f, 1.0f);
    EXPECT_NEAR(CHalvornPluginCurveEq::MakeLogFrequencies(1)[0] * 22050.0f, 20.0f, 1e-3f);
}

// The window over the measured response is cos^2 of (pi/2) k / 16383 in single precision, the
// product (pi/2) k taken first and then multiplied by the float nearest 1/16383.
TEST(DisplayCurve, TheResponseWindowFallsAsCosineSquaredOfAQuarterTurn)
{
    for (int32_t k : {0, 1, 728, 1000, 5000, 8192, 12345, 16383}) {
        const float c = std::cos((1.5707964f * static_cast<float>(k)) * 6.1038882e-05f);
        EXPECT_EQ(CHalvornPluginCurveEq::WindowAt(k), c * c) << k;
    }
    EXPECT_EQ(CHalvornPluginCurveEq::WindowAt(0), 1.0f);
    EXPECT_LT(CHalvornPluginCurveEq::WindowAt(16383), 1e-14f);
}

TEST(DisplayCurve, EqualiserCurveOfAGainStageIsFlatAtItsGain)
{
    CHalvornPluginPagetable pagetable = Pagetable(5, 3);
    auto curve = MakeCurve(pagetable);
    ASSERT_TRUE(curve && curve->IsLoaded());
    std::vector<float> out(200, 0.0f);
    // The recorder's gain is twice parameter 0: 0.5 passes the audio unchanged, 1.0 doubles it.
    std::vector<float> unity = {0.5f, 0.5f, 0.5f};
    ASSERT_TRUE(curve->CalculateCurve(out.data(), nullptr, 200, 0, unity.data()));
    for (float v : out)
        ASSERT_NEAR(Db(v), 0.0, 0.1);
    std::vector<float> doubled = {1.0f, 0.5f, 0.5f};
    ASSERT_TRUE(curve->CalculateCurve(out.data(), nullptr, 200, 0, doubled.data()));
    for (float v : out)
        ASSERT_NEAR(Db(v), Db(2.0), 0.1);
}

// The measuring instance trims its input and ramps its threshold gain on the input buffer in
// place; every measurement starts from a fresh impulse, so the curve of a unity stage stays where
// the page table puts it however many measurements went before (each request here differs from
// the one before by 2e-4, so each one measures).
TEST(DisplayCurve, RepeatedMeasurementsStartFromAFreshImpulse)
{
    struct Case {
        const char* name;
        float inputTrim;
        bool threshold;     // entry 3 is the host-side threshold
        float thresholdValue;
        int measurements;
        double expectedDb;  // at every point of every measurement
    };
    const Case kCases[] = {
        {"input trim 2", 2.0f, false, 0.5f, 2, Db(2.0)},
        {"threshold at +8 dB around a unity stage", 1.0f, true, 0.6f, 4, 0.0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CHalvornPluginPagetable pagetable = Pagetable(5, c.threshold ? 4 : 3);
        pagetable.m_fLinearGainInput = c.inputTrim;
        if (c.threshold) {
            pagetable.m_fExternalThreshold = 1.0f;
            pagetable.m_vxParameters[3].m_bIsVirtual = true;
        }
        auto curve = MakeCurve(pagetable);
        ASSERT_TRUE(curve && curve->IsLoaded());
        for (int m = 0; m < c.measurements; ++m) {
            std::vector<float> parameters = {0.5f, 0.5f + 2e-4f * static_cast<float>(m), 0.5f, c.thresholdValue};
            parameters.resize(pagetable.m_vxParameters.size());
            std::vector<float> out(64, 0.0f);
            ASSERT_TRUE(curve->CalculateCurve(out.data(), nullptr, 64, 0, parameters.data()));
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_NEAR(Db(out[i]), c.expectedDb, 0.05) << "measurement " << m << ", point " << i;
        }
    }
}

// The equaliser curve's input, seen from a subclass.
class EqCurveWithInput : public CHalvornPluginCurveEq
{
public:
    using CHalvornPluginCurveEq::CHalvornPluginCurveEq;
    const std::vector<float>& Input() const { return m_vfInput; }
};

// Plug-ins of the late-impulse list are measured with an impulse of twice the amplitude in the
// middle of the window; the window's value there (about a half) is what the curve of a plain gain
// stage then falls short of the gain. Every other name, however close, gets the early impulse.
TEST(DisplayCurve, LateImpulsePluginsAreMeasuredWithTheDoubledImpulseMidWindow)
{
    const float kWindowMid = [] {
        const float c = std::cos(1.5707964f * (8192.0f * 6.1038882e-05f));
        return c * c;
    }();
    const struct {
        const char* name;
        bool late;
    } kRows[] = {
        {"uaudio_manley_voxbox", true},  {"uaudio_ssl_e_channel_strip", true}, {"uaudio_manley_voxbox ", false},
        {"Uaudio_manley_voxbox", false}, {"uaudio_ssl_e_channel", false},      {"", false},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        CHalvornPluginPagetable pagetable = Pagetable(5, 3);
        pagetable.m_sPluginName = row.name;
        std::unique_ptr<CHalvornPlugin> instance = CHalvornPluginVST2(-1, nullptr, nullptr).CreateDisplayInstance();
        EqCurveWithInput curve(std::move(instance), RecorderPath(), pagetable, 3);
        ASSERT_TRUE(curve.IsLoaded());
        const std::vector<float>& input = curve.Input();
        ASSERT_EQ(input.size(), 16384u);
        const size_t at = row.late ? 8192u : 1u;
        EXPECT_EQ(input[at], row.late ? 0.2f : 0.1f);
        for (size_t i = 0; i < input.size(); ++i)
            if (i != at)
            {
                ASSERT_EQ(input[i], 0.0f) << i;
            }

        // A gain of 2 over the whole band, as measured through that impulse.
        std::vector<float> out(64, 0.0f);
        const std::vector<float> doubled = {1.0f, 0.5f, 0.5f};
        ASSERT_TRUE(curve.CalculateCurve(out.data(), nullptr, 64, 0, doubled.data()));
        const float expected = row.late ? 2.0f * (0.2f * kWindowMid * 10.0f) : 2.0f;
        for (float v : out)
            ASSERT_NEAR(v, expected, 1e-5f);
    }
}

TEST(DisplayCurve, FixedDisplayValueWinsOverTheCallersValue)
{
    CHalvornPluginPagetable pagetable = Pagetable(5, 3);
    pagetable.m_vxParameters[0].m_fSetValueForDisplay = 0.25f;  // a gain of 0.5
    auto curve = MakeCurve(pagetable);
    ASSERT_TRUE(curve && curve->IsLoaded());
    std::vector<float> out(50, 0.0f);
    std::vector<float> parameters = {1.0f, 0.5f, 0.5f};
    ASSERT_TRUE(curve->CalculateCurve(out.data(), nullptr, 50, 0, parameters.data()));
    for (float v : out)
        ASSERT_NEAR(Db(v), Db(0.5), 0.1);
}

TEST(DisplayCurve, UnchangedParametersGiveTheCachedCurve)
{
    auto curve = MakeCurve(Pagetable(5, 3));
    ASSERT_TRUE(curve && curve->IsLoaded());
    recorder::RecorderState& state = StateOf(*curve);
    std::vector<float> out(64, 0.0f);
    std::vector<float> parameters = {0.5f, 0.5f, 0.5f};
    ASSERT_TRUE(curve->CalculateCurve(out.data(), nullptr, 64, 0, parameters.data()));
    const long measured = state.processedFrames.load();
    EXPECT_GT(measured, 0);

    parameters[1] += 5e-5f;
    std::vector<float> again(64, 0.0f);
    ASSERT_TRUE(curve->CalculateCurve(again.data(), nullptr, 64, 0, parameters.data()));
    EXPECT_EQ(state.processedFrames.load(), measured);
    EXPECT_EQ(again, out);

    parameters[1] += 2e-4f;
    ASSERT_TRUE(curve->CalculateCurve(again.data(), nullptr, 64, 0, parameters.data()));
    EXPECT_GT(state.processedFrames.load(), measured);

    // A new point count measures for itself, even with no parameters at all.
    const long before = state.processedFrames.load();
    std::vector<float> other(32, 0.0f);
    ASSERT_TRUE(curve->CalculateCurve(other.data(), nullptr, 32, 0, nullptr));
    EXPECT_GT(state.processedFrames.load(), before);
}

TEST(DisplayCurve, CurveWithoutParametersIsMeasuredOnItsFirstRequest)
{
    // No parameter to compare must not leave the placeholder curve in place of a measurement.
    for (int32_t type : {5, 6}) {
        auto curve = MakeCurve(Pagetable(type, 0));
        ASSERT_TRUE(curve && curve->IsLoaded());
        curve->GetMeasuringInstance().SetExtendedValue(0, false, 0.25f);  // a gain of 0.5
        std::vector<float> levels = {-30.0f, -20.0f, -10.0f}, out(3, 0.0f);
        ASSERT_TRUE(curve->CalculateCurve(out.data(), levels.data(), 3, 0, nullptr));
        EXPECT_GT(StateOf(*curve).processedFrames.load(), 0) << type;
        if (type == 5)
        {
            EXPECT_NEAR(Db(out[1]), Db(0.5), 0.1);
        }
        else
            EXPECT_NEAR(out[2], -10.0f + Db(0.5), 0.6);
    }
}

TEST(DisplayCurve, TransferCurveOfAGainStageFollowsItsInputLevels)
{
    auto curve = MakeCurve(Pagetable(6, 3));
    ASSERT_TRUE(curve && curve->IsLoaded());
    std::vector<float> parameters = {0.5f, 0.5f, 0.5f};
    std::vector<float> levels(64), out(64, 0.0f);
    for (int i = 0; i < 64; ++i)
        levels[static_cast<size_t>(i)] = -60.0f + 60.0f * static_cast<float>(i) / 63.0f;
    ASSERT_TRUE(curve->CalculateCurve(out.data(), levels.data(), 64, 0, parameters.data()));
    // Each point is the peak of its stretch of the rising sine: the level at the stretch's end.
    for (int j = 0; j < 64; ++j) {
        const float reached = -60.0f + 60.0f * static_cast<float>((j + 1) * 256) / 16383.0f;
        EXPECT_NEAR(out[static_cast<size_t>(j)], reached, 0.6f) << j;
    }
    // Two points are no curve.
    EXPECT_FALSE(curve->CalculateCurve(out.data(), levels.data(), 2, 0, parameters.data()));
}

TEST(DisplayCurve, TransferCurveOfAPluginWithLatencyIsReadThatLateAndStopsAtTheTopLevel)
{
    // A unity stage that reports 4000 samples of latency but passes its input at once: the points
    // are read 4000 samples further along the rising sine, so each lies about 60 x 4000 / 16383 dB
    // higher than without latency, up to the level the sine holds after its rise.
    std::vector<float> parameters = {0.5f, 0.5f, 0.5f};
    std::vector<float> levels(64), plain(64, 0.0f), late(64, 0.0f);
    for (int i = 0; i < 64; ++i)
        levels[static_cast<size_t>(i)] = -60.0f + 60.0f * static_cast<float>(i) / 63.0f;
    {
        auto curve = MakeCurve(Pagetable(6, 3));
        ASSERT_TRUE(curve && curve->IsLoaded());
        ASSERT_TRUE(curve->CalculateCurve(plain.data(), levels.data(), 64, 0, parameters.data()));
    }
    ScopedEnv latency("HALVORN_RECORDER_LATENCY", "4000");
    auto curve = MakeCurve(Pagetable(6, 3));
    ASSERT_TRUE(curve && curve->IsLoaded());
    ASSERT_EQ(curve->GetMeasuringInstance().GetLatency(), 4000);
    ASSERT_TRUE(curve->CalculateCurve(late.data(), levels.data(), 64, 0, parameters.data()));
    const float top = 60.0f * 16384.0f / 16383.0f - 60.0f;
    const float rise = 60.0f * 4000.0f / 16383.0f;
    for (int j = 0; j < 64; ++j) {
        const float reached = std::min(-60.0f + 60.0f * static_cast<float>((j + 1) * 256 + 4000) / 16383.0f, top);
        EXPECT_NEAR(late[static_cast<size_t>(j)], reached, 0.6f) << j;
        EXPECT_NEAR(late[static_cast<size_t>(j)], std::min(plain[static_cast<size_t>(j)] + rise, top), 0.6f) << j;
    }
}

// Through a unity stage the curve is the measurement done by hand, bit for bit: the rising 3 kHz
// sine whose level at step k is L0 + k (Ln - L0) / 16383 (multiplied before it is divided), the
// 50 Hz high-pass over samples 1..16383, and the peak of each stretch in dB.
TEST(DisplayCurve, TransferCurveOfAUnityStageIsThePeakOfEachStretchOfTheRisingSine)
{
    auto curve = MakeCurve(Pagetable(6, 3));
    ASSERT_TRUE(curve && curve->IsLoaded());
    const std::vector<float> parameters = {0.5f, 0.5f, 0.5f};  // a gain of exactly 1
    const std::vector<float> levels = {-60.0f, -33.3f, -1.7f};
    std::vector<float> out(levels.size(), 0.0f);
    ASSERT_TRUE(curve->CalculateCurve(out.data(), levels.data(), 3, 0, parameters.data()));

    std::vector<float> y(22432);
    float t = 0.0f;
    for (int i = 0; i < 22432; ++i) {
        const int k = std::min(std::max(i - 2048, 0), 16384);
        const float level =
            i < 2048 ? levels[0] : levels[0] + static_cast<float>(k) * (levels[2] - levels[0]) / 16383.0f;
        y[static_cast<size_t>(i)] = std::pow(10.0f, level / 20.0f) * std::sin(2.0f * 3.1415927f * 3000.0f * t);
        t += 1.0f / 44100.0f;
    }
    float s = 0.0f;
    for (size_t i = 1; i < 16384; ++i) {
        s = 0.9929016f * s + 0.0070983768f * y[i];
        y[i] -= s;
    }
    const float floor = std::pow(10.0f, (levels[0] - 20.0f) / 20.0f);
    const int stretch = 16384 / 3;
    for (int j = 0; j < 3; ++j) {
        const int end = j < 2 ? 2048 + (j + 1) * stretch : 18432;
        float peak = floor;
        for (int i = 2048 + j * stretch; i < end; ++i)
            peak = std::max(peak, std::fabs(y[static_cast<size_t>(i)]));
        EXPECT_EQ(out[static_cast<size_t>(j)], 20.0f * std::log10(peak)) << j;
    }
}

TEST(DisplayCurve, SilentOutputGivesTheFloorTwentyDecibelsBelowTheFirstLevel)
{
    auto curve = MakeCurve(Pagetable(4, 3));
    ASSERT_TRUE(curve && curve->IsLoaded());
    std::vector<float> parameters = {0.0f, 0.5f, 0.5f};  // gain 0
    std::vector<float> levels(100), out(100, 0.0f);
    for (int i = 0; i < 100; ++i)
        levels[static_cast<size_t>(i)] = -40.0f + 0.4f * static_cast<float>(i);
    ASSERT_TRUE(curve->CalculateCurve(out.data(), levels.data(), 100, 0, parameters.data()));
    for (float v : out)
        ASSERT_NEAR(v, -60.0f, 1e-3f);
}

TEST(DisplayCurve, DpfThreeBandEqShowsItsLowBoostBelowItsCrossover)
{
    HALVORN_REQUIRE_PLUGIN(kDpfEq);
    CHalvornPluginPagetable pagetable = Pagetable(5, 6);
    auto curve = MakeCurve(pagetable, kDpfEq);
    ASSERT_TRUE(curve && curve->IsLoaded());
    CHalvornPlugin& instance = curve->GetMeasuringInstance();
    std::vector<float> parameters(6);
    for (int i = 0; i < 6; ++i)
        parameters[static_cast<size_t>(i)] = instance.GetParameter(i);
    const float lowMidHz = 1000.0f * parameters[4];  // the low to mid crossover, 0..1000 Hz

    std::vector<float> out(300, 0.0f);
    ASSERT_TRUE(curve->CalculateCurve(out.data(), nullptr, 300, 0, parameters.data()));
    for (float v : out)
        ASSERT_NEAR(Db(v), 0.0, 0.5) << "the default settings are flat";

    parameters[0] = 1.0f;  // Low at its top, +24 dB
    ASSERT_TRUE(curve->CalculateCurve(out.data(), nullptr, 300, 0, parameters.data()));
    const std::vector<float> frequencies = CHalvornPluginCurveEq::MakeLogFrequencies(300);
    auto CurveDbAt = [&](double hz) {
        size_t i = 0;
        while (i + 1 < frequencies.size() && frequencies[i + 1] * 22050.0 <= hz)
            ++i;
        return Db(out[i]);
    };
    // The full boost well below the crossover, falling through it, and most of it gone far above.
    EXPECT_NEAR(CurveDbAt(20.0), 24.0, 1.0);
    EXPECT_NEAR(CurveDbAt(lowMidHz / 10.0), 24.0, 1.5);
    EXPECT_LT(CurveDbAt(lowMidHz * 4.0), 18.0);
    EXPECT_LT(CurveDbAt(15000.0), 3.0);
    for (size_t i = 1; i < out.size(); ++i)
        ASSERT_LE(out[i], out[i - 1] * 1.001f) << "the boost falls with frequency";

    // The curve agrees with sines sent through the same instance at the same settings.
    CHalvornPlugin& same = curve->GetMeasuringInstance();
    same.StartProcessing();
    for (double hz : {60.0, 440.0, 1000.0, 5000.0}) {
        const int frames = 44100;
        std::vector<float> in(frames), sine(frames);
        for (int k = 0; k < frames; ++k)
            in[static_cast<size_t>(k)] = 0.01f * static_cast<float>(std::sin(2.0 * M_PI * hz * k / 44100.0));
        float* ins[2] = {in.data(), nullptr};
        float* outs[2] = {sine.data(), nullptr};
        same.Process(ins, outs, frames, nullptr);
        double sumIn = 0.0, sumOut = 0.0;
        for (int k = frames / 2; k < frames; ++k) {
            sumIn += double(in[static_cast<size_t>(k)]) * in[static_cast<size_t>(k)];
            sumOut += double(sine[static_cast<size_t>(k)]) * sine[static_cast<size_t>(k)];
        }
        EXPECT_NEAR(CurveDbAt(hz), 10.0 * std::log10(sumOut / sumIn), 0.5) << hz << " Hz";
    }
    same.StopProcessing();
}

// ---- The whole way through a hosted plug-in ------------------------------------------------------

class MeasuredDisplayData : public RecorderFixture
{
protected:
    // The values of the n-th SendDisplayData message the owner receives (waits up to 10 s).
    bool WaitForMessage(size_t n, Halvorn::Interface::OSD::SendDisplayData* data)
    {
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard<std::mutex> lock(owner.mutex);
                if (owner.posted.size() > n) {
                    // The curve itself, posted whole for delivery at once, never wrapped in an
                    // envelope nor handed over as bytes.
                    EXPECT_EQ(owner.posted[n].type, "Halvorn.Interface.OSD.SendDisplayData");
                    EXPECT_EQ(owner.posted[n].flag, 1);
                    EXPECT_TRUE(owner.messages.empty());
                    return data->ParseFromString(owner.posted[n].bytes);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_F(MeasuredDisplayData, PassThroughPluginGivesAFlatCurveByMessage)
{
    pagetable.m_iMapType = 5;
    pagetable.m_bEstimateDisplayCurves = true;
    pagetable.m_fAutoMakeup = 0.75f;
    pagetable.m_vxParameters.resize(3);
    pagetable.m_vxParameters[0].m_fSetValueForDisplay = 0.5f;
    owner.moduleIndex = 3;
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);

    std::vector<float> in(128, 0.0f), out(128, -7.0f);
    bool pending = false;
    EXPECT_FALSE(mux->CalculateDisplayData(slot, out.data(), in.data(), 128, 0, nullptr, nullptr, &pending));
    EXPECT_TRUE(pending);
    EXPECT_EQ(out[0], -7.0f) << "the curve comes later";
    EXPECT_TRUE(Plugin()->HasDisplayCurve());

    Halvorn::Interface::OSD::SendDisplayData data;
    ASSERT_TRUE(WaitForMessage(0, &data));
    EXPECT_EQ(data.sub_plugin_index(), 3u) << "the owner's module index for the slot";
    EXPECT_TRUE(data.valid_display_data());
    EXPECT_TRUE(data.estimate_display_curves());
    EXPECT_FALSE(data.project_specific_handler_applied());
    EXPECT_FLOAT_EQ(data.makeup_ratio(), 0.75f);
    ASSERT_EQ(data.values_size(), 128);
    for (float v : data.values())
        ASSERT_NEAR(Db(v), 0.0, 0.1);
}

TEST_F(MeasuredDisplayData, EmptySlotAnswersFalse)
{
    mux = std::make_unique<CHalvornPluginMux>(48000, 2, 2);
    std::vector<float> values(8, 0.0f);
    bool pending = true;
    EXPECT_FALSE(mux->CalculateDisplayData(3, values.data(), values.data(), 8, 0, nullptr, nullptr, &pending));
    EXPECT_FALSE(pending);
}

TEST(MeasuredDisplayDataFailure, PluginWhoseDisplayInstanceCannotLoadQueuesNothing)
{
    // The plug-in loads from a copy that is gone by the time its display instance wants it.
    const std::string folder = halvorn::test::MakeTempFolder("halvorn-display");
    const std::string copy = folder + "/recorder-copy.so";
    std::filesystem::copy_file(RecorderPath(), copy);
    CHalvornPluginPagetable pagetable = Pagetable(5, 0);
    pagetable.m_bEstimateDisplayCurves = true;
    RecordingOwner owner;
    CHalvornPluginVST2 plugin(0, nullptr, &owner);
    ASSERT_EQ(plugin.LoadPlugin(copy, 48000, false, 256, &pagetable), 1);
    std::filesystem::remove(copy);

    std::vector<float> in(16, 0.0f), out(16, 0.0f);
    bool pending = true;
    EXPECT_FALSE(plugin.CalculateDisplayData(out.data(), in.data(), 16, 0, nullptr, nullptr, &pending));
    EXPECT_FALSE(pending);
    EXPECT_FALSE(plugin.HasDisplayCurve());
    plugin.Close(false);
    halvorn::test::RemoveTree(folder);
}

// A compressor module whose page table adds the host-side threshold past the effect's own
// parameters: the measuring job takes the module's values, the threshold this side holds
// included, so the curve it posts is the display curve at those values (a threshold read as 0
// would put the knee 40 dB away).
TEST(MeasuredDisplayDataOfACompressor, TheJobMeasuresAtTheModulesOwnThreshold)
{
    HALVORN_REQUIRE_PLUGIN(kLspCompressor);
    ThirdPartyLeaksIgnored leaks;
    int32_t parameters = 0;
    {
        CHalvornPluginPagetable plain = Pagetable(6, 0);
        CHalvornPluginVST2 probe(-1, nullptr, nullptr);
        ASSERT_EQ(probe.LoadPlugin(kLspCompressor, 48000, false, 512, &plain), 1);
        parameters = probe.GetParameterCount();
        probe.Close(false);
    }
    ASSERT_GT(parameters, 0);
    CHalvornPluginPagetable pagetable = Pagetable(6, static_cast<size_t>(parameters) + 1);
    pagetable.m_bEstimateDisplayCurves = true;
    pagetable.m_fExternalThreshold = 1.0f;
    pagetable.m_vxParameters[static_cast<size_t>(parameters)].m_bIsVirtual = true;

    RecordingOwner owner;
    owner.moduleIndex = 1;
    CHalvornPluginMux mux(48000, 4, 2);
    const int32_t slot = mux.LoadHostedPlugin(kLspCompressor);
    CHalvornPluginLoadRequest request;
    request.iSlot = slot;
    request.sPath = kLspCompressor;
    request.iSampleRate = 48000;
    request.iBlockSize = 512;
    request.pxPagetable = &pagetable;
    request.pxOwner = &owner;
    ASSERT_EQ(mux.LoadPluginIntoSlot(request), 1);
    mux.SetExtendedValue(slot, parameters, false, 0.5f);  // the threshold at 0 dB

    std::vector<float> levels(64), out(64, 0.0f);
    for (int i = 0; i < 64; ++i)
        levels[static_cast<size_t>(i)] = -60.0f + 60.0f * static_cast<float>(i) / 63.0f;
    bool pending = false;
    EXPECT_FALSE(mux.CalculateDisplayData(slot, out.data(), levels.data(), 64, 0, nullptr, nullptr, &pending));
    ASSERT_TRUE(pending);
    Halvorn::Interface::OSD::SendDisplayData data;
    bool posted = false;
    for (int i = 0; i < 1000 && !posted; ++i) {
        {
            std::lock_guard<std::mutex> lock(owner.mutex);
            posted = !owner.posted.empty() && data.ParseFromString(owner.posted[0].bytes);
        }
        if (!posted)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(posted);
    ASSERT_EQ(data.values_size(), 64);

    // The same measurement made directly, at the module's values and the threshold's 0.5.
    std::vector<float> values(static_cast<size_t>(parameters) + 1);
    for (int32_t i = 0; i < parameters; ++i)
        values[static_cast<size_t>(i)] = mux.GetParameter(slot, i);
    values[static_cast<size_t>(parameters)] = 0.5f;
    auto direct = MakeCurve(pagetable, kLspCompressor);
    ASSERT_TRUE(direct && direct->IsLoaded());
    std::vector<float> expected(64, 0.0f);
    ASSERT_TRUE(direct->CalculateCurve(expected.data(), levels.data(), 64, 0, values.data()));
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR(data.values(i), expected[static_cast<size_t>(i)], 0.05f) << "point " << i;
    direct.reset();
    mux.UnloadPlugin(slot, false);
}
