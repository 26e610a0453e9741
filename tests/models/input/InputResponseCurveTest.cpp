// The display curve: the figures it is known by, its agreement with the measured response of the
// audio path at every rate, and requests of any size.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "BrackwenInputModels.h"
#include "HalvornComplex.h"
#include "InputRates.h"
#include "InputResponseCurve.h"
#include "InputRigHelpers.h"
#include "InputTestRig.h"

using namespace halvorn::input;
using namespace halvorn::input::test;

namespace {

// Checks the drawn magnitude curve against fixed figures, the shared section evaluator, the
// measured audio path and holders built at other rates. CurveAt asks for a single point: it turns
// Hz into a fraction of 192 kHz, whatever rate the audio runs at, and starts the output at -1,
// which no magnitude can be, so an unwritten point shows up. The rate-parameterised tests take an
// index into kInputRates; one measures a fresh rig's impulse response, the other asks three
// holders for the same points and expects identical floats.
float CurveAt(float lowCut, float highCut, double hz)
{
    const float values[4] = {lowCut, highCut, 0.0f, 1.0f};
    const float x = static_cast<float>(hz / 192000.0);
    float out = -1.0f;
    ComputeResponseCurve(&out, &x, 1, values, 1);
    return out;
}

}  // namespace

TEST(InputResponseCurve, KnownFigures)
{
    struct Case {
        float lowCut, highCut;
        double hz;
        double magnitude, tolerance;
    };
    // With the defaults the numerator is 0.996294 times the denominator, so their ratio is that
    // gain at any frequency. Away from them the knobs shape the result: at 0 Hz a low cut puts a
    // zero at DC, while High Cut 0.5 alone leaves its own gain just under 1.
    const Case cases[] = {
        {0.0f, 1.0f, 20.0, 0.99629, 1e-5},     // defaults: flat at cell (0, 10)
        {0.0f, 1.0f, 1000.0, 0.99629, 1e-5},
        {0.0f, 1.0f, 20000.0, 0.99629, 1e-5},
        {0.0f, 1.0f, 90000.0, 0.99629, 1e-5},
        {0.0f, 0.0f, 2000.0, 0.63, 0.005},     // High Cut "2 kHz": -4.0 dB
        {0.0f, 0.0f, 20000.0, 0.079, 0.001},   // -22.1 dB
        {1.0f, 1.0f, 20.0, 0.035, 0.001},      // Low Cut "320 Hz": -29.1 dB
        {1.0f, 1.0f, 10000.0, 0.995, 0.001},
        {0.3f, 1.0f, 0.0, 0.0, 1e-9},          // a low cut is in: nothing at DC
        {0.0f, 0.5f, 0.0, 0.991604, 1e-5},     // DC: k2 / -k4, the High Cut's DC gain
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CurveAt(c.lowCut, c.highCut, c.hz), c.magnitude, c.tolerance)
            << c.lowCut << "/" << c.highCut << " at " << c.hz << " Hz";
    // The same points again in dB, with a tighter bound: 0.035 +/- 0.001 above still allows about
    // 0.25 dB either way, where 0.05 dB is allowed here.
    EXPECT_NEAR(Db(CurveAt(0.0f, 0.0f, 2000.0)), -4.0, 0.05);
    EXPECT_NEAR(Db(CurveAt(0.0f, 0.0f, 20000.0)), -22.1, 0.05);
    EXPECT_NEAR(Db(CurveAt(1.0f, 1.0f, 20.0)), -29.1, 0.05);
}

// The curve is the magnitude of the section's value from the single-precision evaluator that the
// equaliser's display uses (polar powers, Smith's division, all in float), bit for bit.
TEST(InputResponseCurve, IsTheMagnitudeOfTheSharedSinglePrecisionSectionValue)
{
    const float settings[][2] = {{0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {0.3f, 0.2f}, {0.6f, 0.8f}};
    std::vector<float> x(64), out(64);
    // Log-spaced from 20 Hz (i = 0) to 20 kHz (i = 63), as fractions of 192 kHz.
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(20.0 * std::pow(1000.0, i / 63.0) / 192000.0);
    for (const auto& s : settings) {
        const float values[4] = {s[0], s[1], 0.0f, 1.0f};
        ResponseCoefficients rec;
        ComputeResponseCoefficients(values, 1, rec);
        // k[0..2] are the numerator and k[3..4] the denominator, the same order as in the control
        // table's grid cells.
        const float numerator[3] = {rec.k[0], rec.k[1], rec.k[2]};
        const float denominator[2] = {rec.k[3], rec.k[4]};
        ComputeResponseCurve(out.data(), x.data(), static_cast<int>(x.size()), values, 1);
        for (size_t i = 0; i < x.size(); ++i) {
            const CHalvornComplexValue h = EvaluateFilterResponse(numerator, 3, denominator, 3, x[i]);
            // ASSERT_EQ on floats has no tolerance, so reordering the arithmetic or widening a
            // step to double on one side only can fail here.
            ASSERT_EQ(out[i], std::sqrt(h.fRe * h.fRe + h.fIm * h.fIm)) << s[0] << "/" << s[1] << " at " << x[i];
        }
    }
}

TEST(InputResponseCurve, ValuesOutsideTheRangeOrNotFiniteAreHeldToTheEnds)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(CurveAt(-1.0f, 1.0f, 100.0), CurveAt(0.0f, 1.0f, 100.0));
    // NaN goes to the lower end, 0, while 7 goes to the upper end, 1. Equality also rules out a
    // NaN result, since NaN never compares equal to itself.
    EXPECT_EQ(CurveAt(nan, 7.0f, 100.0), CurveAt(0.0f, 1.0f, 100.0));
    EXPECT_EQ(CurveAt(0.5f, -std::numeric_limits<float>::infinity(), 100.0), CurveAt(0.5f, 0.0f, 100.0));
}

TEST(InputResponseCurve, RequestsOfAnySizeAreServed)
{
    const float values[4] = {0.4f, 0.3f, 0.0f, 1.0f};
    // Zero and negative counts must write nothing; the others sit just below, at and above 2000,
    // and at more than twice that.
    for (int count : {0, -5, 1, 1999, 2000, 2001, 4500}) {
        // The output has one element more than the input, filled with -7 as a guard. For counts 0
        // and -5 the input still holds one point, so the pointers stay valid.
        std::vector<float> x(count > 0 ? count : 1), out(x.size() + 1, -7.0f);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(0.45 * i / x.size());
        ComputeResponseCurve(out.data(), x.data(), count, values, 1);
        for (int i = 0; i < count; ++i) {
            float one = 0.0f;
            // Asking for the point on its own must give the same float, so a result cannot depend
            // on its position in the request or on where a long request is split.
            ComputeResponseCurve(&one, &x[i], 1, values, 1);
            ASSERT_EQ(out[i], one) << count << " " << i;
        }
        // For a positive count this is the guard element; for 0 or -5 it is out[0], which must
        // also be untouched.
        EXPECT_EQ(out[count > 0 ? count : 0], -7.0f) << "nothing past the point count";
    }
}

class CurveEveryRate : public testing::TestWithParam<int>
{
};

// Range leaves out its end, so the parameters are the valid indices into kInputRates. The sample
// rate becomes the test name's suffix, which must be unique and so needs distinct rates.
INSTANTIATE_TEST_SUITE_P(InputRates, CurveEveryRate, testing::Range(0, kInputRateCount),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(kInputRates[info.param].sampleRate);
                         });

TEST_P(CurveEveryRate, MatchesTheMeasuredAudioPathWithinHalfADecibel)
{
    const double fs = static_cast<double>(kInputRates[GetParam()].sampleRate);
    const float settings[][2] = {{0.0f, 1.0f}, {0.3f, 0.2f}, {1.0f, 0.0f}, {0.6f, 0.8f}, {0.1f, 0.5f}};
    for (const auto& s : settings) {
        // A new rig for each setting keeps the filter state of the previous one out of the impulse
        // response.
        InputTestRig rig(GetParam());
        rig.SetValue(0, s[0]);
        rig.SetValue(1, s[1]);
        // A quarter of a second is 11025 frames at 44.1 kHz. The lowest Low Cut corner in the
        // design, 39.6 Hz, has a time constant of about 4 ms, so the tail has died away long
        // before the end.
        const std::vector<float> h = ImpulseResponse(rig, static_cast<size_t>(fs * 0.25));
        for (int p = 0; p <= 20; ++p) {
            // 21 log-spaced points from 20 Hz to 16 kHz, which stays below half of the lowest
            // rate, 22.05 kHz.
            const double hz = 20.0 * std::pow(16000.0 / 20.0, p / 20.0);
            const double measured = Db(Magnitude(h, hz, fs));
            const double drawn = Db(CurveAt(s[0], s[1], hz));
            EXPECT_NEAR(drawn, measured, 0.5) << s[0] << "/" << s[1] << " at " << hz << " Hz";
        }
    }
}

TEST_P(CurveEveryRate, IsTheSameAtEveryRate)
{
    // The curve reads fixed tables: the holder built at this rate draws, point for point, what
    // the holders built at 44.1 and 192 kHz draw, for the caller's values and for the current ones.
    const std::unique_ptr<CHalvornRigBay> here = MakeBrackwenInputRigBay(kInputRates[GetParam()].sampleRate, 0);
    const std::unique_ptr<CHalvornRigBay> low = MakeBrackwenInputRigBay(44100, 0);
    const std::unique_ptr<CHalvornRigBay> high = MakeBrackwenInputRigBay(192000, 0);
    std::vector<float> x(48);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(20.0 * std::pow(4500.0, i / 47.0) / 192000.0);  // 20 Hz to 90 kHz
    const int n = static_cast<int>(x.size());
    const float settings[][2] = {{0.0f, 1.0f}, {0.3f, 0.2f}, {1.0f, 0.0f}, {0.6f, 0.8f}};
    for (const auto& s : settings) {
        // Different fill values keep buffers that were not written from comparing equal.
        std::vector<float> a(x.size(), -1.0f), b(x.size(), -2.0f), c(x.size(), -3.0f);
        ASSERT_TRUE(here->CalculateDisplayCurve(a.data(), x.data(), n, 0, s));
        ASSERT_TRUE(low->CalculateDisplayCurve(b.data(), x.data(), n, 0, s));
        ASSERT_TRUE(high->CalculateDisplayCurve(c.data(), x.data(), n, 0, s));
        EXPECT_EQ(a, b) << s[0] << "/" << s[1] << " against 44.1 kHz";
        EXPECT_EQ(a, c) << s[0] << "/" << s[1] << " against 192 kHz";
    }
    // All three holders need the same parameter values first, because the null argument below
    // makes them draw from their current ones.
    for (CHalvornRigBay* bay : {here.get(), low.get(), high.get()}) {
        bay->SetParameterValue(0, 0.4f);
        bay->SetParameterValue(1, 0.3f);
    }
    std::vector<float> a(x.size()), b(x.size()), c(x.size());
    ASSERT_TRUE(here->CalculateDisplayCurve(a.data(), x.data(), n, 0, nullptr));
    ASSERT_TRUE(low->CalculateDisplayCurve(b.data(), x.data(), n, 0, nullptr));
    ASSERT_TRUE(high->CalculateDisplayCurve(c.data(), x.data(), n, 0, nullptr));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
}
