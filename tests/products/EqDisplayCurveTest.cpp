// The equaliser's display curve, asked for through the private request channel as a host of the
// maker's family asks for it, against the response measured through processReplacing: sines at
// the curve's frequencies, their steady-state gain read from the output. For the current
// settings and for knob values passed in the request, at several settings and rates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ProductFixture.h"

namespace {

using halvorn::test::LoadProduct;

struct DisplayRequest {
    const float* frequencies;
    float* curve;
    int32_t count;
    int32_t curveIndex;
    const float* knobs;
};

constexpr double kPi = 3.14159265358979323846;
constexpr float kAmplitude = 0.05f;  // small enough for the circuit to stay linear

double Db(double gain)
{
    return 20.0 * std::log10(std::max(gain, 1e-9));
}

// Steady-state gain of the effect for a sine at f, read with a single-bin DFT over whole periods.
double MeasuredGain(vsthost::HostInstance& host, double rate, double f)
{
    const int block = 256;
    const int settle = static_cast<int>(rate * 0.3);  // filters settle, smoothing ends
    const int periods = std::max(8, static_cast<int>(f * 0.1));
    const int measured = static_cast<int>(std::lround(periods * rate / f));
    const int total = settle + measured + block;
    std::vector<float> left(block), right(block), outL(block), outR(block);
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outL.data(), outR.data()};
    double re = 0.0, im = 0.0;
    int n = 0;
    for (int start = 0; start < total; start += block) {
        for (int i = 0; i < block; ++i) {
            const double phase = 2.0 * kPi * f * (start + i) / rate;
            left[size_t(i)] = right[size_t(i)] = kAmplitude * static_cast<float>(std::sin(phase));
        }
        host.Process(in, out, block);
        for (int i = 0; i < block; ++i) {
            const int t = start + i;
            if (t < settle || n >= measured)
                continue;
            const double phase = 2.0 * kPi * f * t / rate;
            re += outL[size_t(i)] * std::cos(phase);
            im += outL[size_t(i)] * std::sin(phase);
            ++n;
        }
    }
    return 2.0 * std::sqrt(re * re + im * im) / n / kAmplitude;
}

class EqDisplayCurve : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { library = LoadProduct("BrackwenEQ").release(); }
    static void TearDownTestSuite()
    {
        delete library;
        library = nullptr;
    }
    static vsthost::PluginLibrary* library;
};

vsthost::PluginLibrary* EqDisplayCurve::library = nullptr;

}  // namespace

TEST_F(EqDisplayCurve, MatchesTheResponseMeasuredThroughProcessing)
{
    const double frequencies[] = {60.0, 200.0, 1000.0, 3000.0, 8000.0};
    const struct {
        const char* name;
        float knobs[10];
    } settings[] = {
        {"bells at 0 dB", {0.5f, 4 / 6.0f, 0.5f, 4 / 7.0f, 0.5f, 4 / 7.0f, 0.5f, 0.5f, 4 / 7.0f, 0.5f}},
        {"cuts", {1.0f, 4 / 6.0f, 0.5f, 4 / 7.0f, 0.5f, 4 / 7.0f, 0.5f, 1.0f, 4 / 7.0f, 0.5f}},
        {"shelves up, mids down", {0.0f, 2 / 6.0f, 0.9f, 3 / 7.0f, 0.2f, 5 / 7.0f, 0.3f, 0.0f, 3 / 7.0f, 0.8f}},
        {"bells boosted", {0.5f, 3 / 6.0f, 0.8f, 2 / 7.0f, 0.9f, 6 / 7.0f, 0.1f, 0.5f, 5 / 7.0f, 0.7f}},
    };
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        vsthost::HostInstance::Options options;
        options.sampleRate = static_cast<float>(rate);
        vsthost::HostInstance host(*library, options);
        ASSERT_TRUE(host.Valid());
        host.Start(static_cast<float>(rate), 256);
        char announce[] = "hasHalvornExtensions";
        ASSERT_EQ(host.Dispatch(vst2::effCanDo, 0, 0, announce), 1);

        for (const auto& s : settings) {
            SCOPED_TRACE(testing::Message() << s.name << " at " << rate << " Hz");
            float x[5], fromKnobs[5], current[5];
            for (int i = 0; i < 5; ++i)
                x[i] = static_cast<float>(frequencies[i] / 192000.0);
            // The curve of knob values passed in the request, before they are set.
            DisplayRequest request {x, fromKnobs, 5, 0, s.knobs};
            ASSERT_EQ(host.Dispatch(vst2::effVendorSpecific, -5997, 0, &request), 1);
            for (int p = 0; p < 10; ++p)
                host.SetParameter(p, s.knobs[p]);
            // The curve of the current settings.
            DisplayRequest now {x, current, 5, 0, nullptr};
            ASSERT_EQ(host.Dispatch(vst2::effVendorSpecific, -5997, 0, &now), 1);
            for (int i = 0; i < 5; ++i) {
                SCOPED_TRACE(testing::Message() << frequencies[i] << " Hz");
                EXPECT_NEAR(Db(current[i]), Db(fromKnobs[i]), 1e-3);
                EXPECT_NEAR(Db(current[i]), Db(MeasuredGain(host, rate, frequencies[i])), 0.15);
            }
        }
        // A curve index other than 0 draws nothing.
        float x = 0.01f, y = -5.0f;
        DisplayRequest other {&x, &y, 1, 1, nullptr};
        EXPECT_EQ(host.Dispatch(vst2::effVendorSpecific, -5997, 0, &other), 0);
        host.Close();
    }
}
