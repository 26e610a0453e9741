// The input stage's audio path at every rate: impulse and latency, bypass crossfade, the activity
// gate, block-size invariance, mono flags, non-finite input, and the Low Cut / High Cut corners.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "InputControlStage.h"
#include "InputProcessStage.h"
#include "InputRates.h"
#include "InputTables.h"
#include "InputRigHelpers.h"
#include "InputTestRig.h"
#include "InputWords.h"

using namespace halvorn::input;
using namespace halvorn::input::test;

namespace {

class EveryRate : public testing::TestWithParam<int>
{
protected:
    const InputRateInfo& Rate() const { return kInputRates[GetParam()]; }
    double Fs() const { return static_cast<double>(Rate().sampleRate); }
    float OutGain() const { return Rate().family == 0 ? 0.9963297f : 0.9962940f; }
};

std::string RateName(const testing::TestParamInfo<int>& info)
{
    return std::to_string(kInputRates[info.param].sampleRate);
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(InputRates, EveryRate, testing::Range(0, kInputRateCount), RateName);

TEST_P(EveryRate, ImpulseWithBothFiltersOutIsTheFlatGainAtTheLatency)
{
    InputTestRig rig(GetParam());
    const std::vector<float> h = ImpulseResponse(rig, 2048);
    const int latency = Rate().latency;
    EXPECT_EQ(rig.Latency(), latency);
    // "Out" is cell 9 with weight 0.99999 on cell 10: the gain and the zero tail hold to 1e-5.
    EXPECT_NEAR(h[latency], OutGain(), 1e-5);
    for (size_t i = 0; i < h.size(); ++i) {
        if (static_cast<int>(i) != latency) {
            ASSERT_NEAR(h[i], 0.0f, 1e-5) << i;
        }
    }
}

TEST_P(EveryRate, BypassCrossfadesInFiftyMillisecondsToAnExactDelayedCopy)
{
    InputTestRig rig(GetParam());
    rig.SetValue(0, 0.6f);
    rig.SetValue(1, 0.3f);
    const int interval = Rate().controlInterval;
    const size_t total = static_cast<size_t>(Fs() * 0.3);
    Stereo in(total);
    in.l = Noise(total, 5);
    in.r = Noise(total, 6);
    Stereo out(total);
    // Up to a control boundary with the bypass off, then on.
    const size_t toggle = static_cast<size_t>(interval) * 8;  // a control run is due here
    size_t pos = 0;
    while (pos < total) {
        if (pos == toggle)
            rig.SetValue(2, 1.0f);
        const size_t n = std::min<size_t>(pos < toggle ? toggle - pos : 333, total - pos);
        const float* i[2] = {in.l.data() + pos, in.r.data() + pos};
        float* o[2] = {out.l.data() + pos, out.r.data() + pos};
        rig.Process(i, o, static_cast<int>(n));
        pos += n;
    }
    // From the first frame at which the output is the delayed input on both sides, it stays so.
    const int latency = Rate().latency;
    size_t exactFrom = total;
    for (size_t i = total; i-- > toggle;) {
        const bool exact = out.l[i] == in.l[i - latency] && out.r[i] == in.r[i - latency];
        if (!exact)
            break;
        exactFrom = i;
    }
    const double ramp = 0.05 * Fs();
    EXPECT_NEAR(static_cast<double>(exactFrom - toggle), ramp, 2.0);
    // Halfway through the crossfade the output is neither signal.
    const size_t mid = toggle + static_cast<size_t>(ramp / 2);
    EXPECT_NE(out.l[mid], in.l[mid - latency]);
}

TEST_P(EveryRate, SilenceStopsTheCircuitAfterOnePointOneSeconds)
{
    InputTestRig rig(GetParam());
    rig.SetValue(0, 0.2f);
    rig.SetValue(1, 0.5f);
    const size_t loud = static_cast<size_t>(Fs() * 0.1);
    const int block = 256;
    const size_t total = static_cast<size_t>(Fs() * 1.6) / block * block;
    Stereo in(total);
    const std::vector<float> noise = Noise(loud, 7);
    std::copy(noise.begin(), noise.end(), in.l.begin());
    std::copy(noise.begin(), noise.end(), in.r.begin());

    Stereo out(total);
    size_t stoppedAt = 0;
    std::vector<uint32_t> filterAtStop;
    for (size_t pos = 0; pos < total; pos += block) {
        const float* i[2] = {in.l.data() + pos, in.r.data() + pos};
        float* o[2] = {out.l.data() + pos, out.r.data() + pos};
        rig.Process(i, o, block);
        const float activity = LoadF(rig.Words(kActivityBuffer), 0);
        if (stoppedAt == 0 && activity < 0.5f) {
            stoppedAt = pos + block;
            filterAtStop.assign(rig.Words(kFilterStateBuffer), rig.Words(kFilterStateBuffer) + 4);
        }
        if (stoppedAt != 0) {
            EXPECT_GE(activity, 0.0f);
            EXPECT_LT(activity, 0.5f) << "stays stopped at " << pos;
        }
    }
    ASSERT_NE(stoppedAt, 0u) << "the circuit never stopped";
    // The hold falls from 1 to 0.5 in 1.1 s after the block with the last signal above 5e-8 (the
    // filter's tail is that signal for a while after the input ends).
    size_t lastLoud = 0;
    for (size_t i = 0; i < stoppedAt; ++i)
        if (std::fabs(out.l[i]) > 5e-8f || std::fabs(out.r[i]) > 5e-8f || std::fabs(in.l[i]) > 5e-8f)
            lastLoud = i;
    const double seconds = (static_cast<double>(stoppedAt) - static_cast<double>(lastLoud)) / Fs();
    EXPECT_GE(seconds, 1.1);
    EXPECT_LE(seconds, 1.1 + 2.0 * block / Fs());
    for (size_t i = stoppedAt; i < total; ++i)
        ASSERT_EQ(out.l[i], 0.0f) << i;
    EXPECT_EQ(std::vector<uint32_t>(rig.Words(kFilterStateBuffer), rig.Words(kFilterStateBuffer) + 4), filterAtStop);
    EXPECT_LT(rig.Enable(), 0.5f);

    // A knob change while silent wakes the circuit.
    rig.SetValue(1, 0.6f);
    std::vector<float> zeros(static_cast<size_t>(Rate().controlInterval), 0.0f);
    std::vector<float> sink(zeros.size());
    const float* i[2] = {zeros.data(), zeros.data()};
    float* o[2] = {sink.data(), sink.data()};
    rig.Process(i, o, static_cast<int>(zeros.size()));
    EXPECT_EQ(LoadF(rig.Words(kActivityBuffer), 0), 1.0f);
    EXPECT_EQ(rig.Enable(), 1.0f);
}

TEST_P(EveryRate, OutputDoesNotDependOnTheHostBlockSizes)
{
    const size_t total = static_cast<size_t>(Fs() * 0.1);
    Stereo in(total);
    in.l = Noise(total, 8);
    in.r = Noise(total, 9);
    // Knobs set before the first run: the coefficients never move, the result is exact.
    auto settled = [&](const std::vector<int>& blocks) {
        InputTestRig rig(GetParam());
        rig.SetValue(0, 0.5f);
        rig.SetValue(1, 0.4f);
        return RunRig(rig, in, blocks);
    };
    const Stereo a = settled({512});
    for (const std::vector<int>& blocks : {std::vector<int>{1, 7, 64, 333, 1000}, std::vector<int>{4096}, std::vector<int>{17}}) {
        const Stereo b = settled(blocks);
        EXPECT_EQ(a.l, b.l);
        EXPECT_EQ(a.r, b.r);
    }
    // A knob change and a bypass toggle on the way: the coefficient ramps follow the blocks, so
    // the results agree closely but not bit for bit.
    auto moving = [&](const std::vector<int>& blocks) {
        InputTestRig rig(GetParam());
        Stereo out(total);
        size_t pos = 0, b = 0;
        while (pos < total) {
            if (pos >= total / 3)
                rig.SetValue(0, 0.9f);
            if (pos >= total / 2)
                rig.SetValue(2, 1.0f);
            const size_t n = std::min<size_t>(static_cast<size_t>(blocks[b++ % blocks.size()]), total - pos);
            const float* i[2] = {in.l.data() + pos, in.r.data() + pos};
            float* o[2] = {out.l.data() + pos, out.r.data() + pos};
            rig.Process(i, o, static_cast<int>(n));
            pos += n;
        }
        return out;
    };
    // The change is seen at the same control run whatever the blocks: use blocks that divide
    // the thirds' boundaries alike by toggling at block starts on the same grid.
    const Stereo c = moving({Rate().controlInterval});
    const Stereo d = moving({Rate().controlInterval / 4, Rate().controlInterval / 2, Rate().controlInterval / 4});
    double worst = 0.0;
    for (size_t i = 0; i < total; ++i)
        worst = std::max({worst, std::fabs(static_cast<double>(c.l[i]) - d.l[i]), std::fabs(static_cast<double>(c.r[i]) - d.r[i])});
    EXPECT_LT(worst, 1e-3);
}

TEST_P(EveryRate, MonoInputAndMonoOutput)
{
    const size_t total = 4096;
    const std::vector<float> x = Noise(total, 10);
    Stereo in(total);
    in.l = in.r = x;
    InputTestRig stereo(GetParam());
    stereo.SetValue(0, 0.3f);
    const Stereo ref = RunRig(stereo, in);

    InputTestRig mono(GetParam());
    mono.SetValue(0, 0.3f);
    Stereo out(total);
    std::vector<float> garbage(total, 123.0f);
    for (size_t pos = 0; pos < total; pos += 300) {
        const int n = static_cast<int>(std::min<size_t>(300, total - pos));
        const float* i[2] = {x.data() + pos, garbage.data() + pos};
        float* o[2] = {out.l.data() + pos, out.r.data() + pos};
        mono.Process(i, o, n, /*monoIn=*/true, /*monoOut=*/false);
    }
    EXPECT_EQ(out.l, ref.l);
    EXPECT_EQ(out.r, ref.r);

    InputTestRig summed(GetParam());
    summed.SetValue(0, 0.3f);
    std::vector<float> single(total, 0.0f);
    for (size_t pos = 0; pos < total; pos += 300) {
        const int n = static_cast<int>(std::min<size_t>(300, total - pos));
        const float* i[2] = {in.l.data() + pos, in.r.data() + pos};
        float* o[2] = {single.data() + pos, nullptr};
        summed.Process(i, o, n, /*monoIn=*/false, /*monoOut=*/true);
    }
    for (size_t i = 0; i < total; ++i)
        ASSERT_EQ(single[i], (ref.l[i] + ref.r[i]) * InputTestRig::kMixDownScale) << i;
}

TEST_P(EveryRate, InPlaceProcessingGivesTheSameResult)
{
    const size_t total = 3000;
    Stereo in(total);
    in.l = Noise(total, 11);
    in.r = Noise(total, 12);
    InputTestRig a(GetParam()), b(GetParam());
    const Stereo ref = RunRig(a, in);
    Stereo buf = in;
    for (size_t pos = 0; pos < total; pos += 500) {
        float* io[2] = {buf.l.data() + pos, buf.r.data() + pos};
        b.Process(io, io, 500);
    }
    EXPECT_EQ(buf.l, ref.l);
    EXPECT_EQ(buf.r, ref.r);
}

TEST_P(EveryRate, NonFiniteInputDoesNotPoisonTheFilter)
{
    InputTestRig rig(GetParam());
    rig.SetValue(0, 0.4f);
    rig.SetValue(1, 0.2f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const size_t total = static_cast<size_t>(Fs() * 0.05);
    Stereo in(total);
    in.l = Noise(total, 13);
    in.r = Noise(total, 14);
    in.l[100] = nan;
    in.r[101] = inf;
    in.l[102] = -inf;
    const Stereo out = RunRig(rig, in, {64});
    // A few blocks later everything is finite again.
    for (size_t i = 2000; i < total; ++i)
        ASSERT_TRUE(std::isfinite(out.l[i]) && std::isfinite(out.r[i])) << i;
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(std::isfinite(LoadF(rig.Words(kFilterStateBuffer), k)));
}

TEST_P(EveryRate, LowCutAndHighCutSitAtTheirCorners)
{
    const double lowCut[11] = {0, 39.646, 56.928, 67.278, 82.229, 100.918, 148.013, 185.016, 270.755, 326.499, 569.280};
    const double highCut[10] = {1657.43, 2426.13, 4527.24, 7544.22, 9052.71, 11315.45, 13578.18, 16558.37, 24245.37, 34813.09};
    const double F = Rate().family == 0 ? 176400.0 : 192000.0;
    const size_t frames = static_cast<size_t>(Fs() * 0.25);
    auto response = [&](float lc, float hc) {
        InputTestRig rig(GetParam());
        rig.SetValue(0, lc);
        rig.SetValue(1, hc);
        return ImpulseResponse(rig, frames);
    };
    const std::vector<float> flat = response(0.0f, 1.0f);
    for (int i = 1; i <= 10; ++i) {
        const std::vector<float> h = response(i / 10.0f, 1.0f);
        const double fc = lowCut[i];
        const double db = Db(Magnitude(h, fc, Fs()) / Magnitude(flat, fc, Fs()));
        EXPECT_NEAR(db, -3.01, 0.1) << "Low Cut step " << i << " at " << fc << " Hz";
    }
    for (int j = 0; j < 10; ++j) {
        const double fc = highCut[j];
        if (fc > 0.4 * Fs())
            continue;  // beyond the decimators' passband at this rate
        const std::vector<float> h = response(0.0f, j / 10.0f);
        const double dc = Magnitude(h, 5.0, Fs()) / Magnitude(flat, 5.0, Fs());
        const double db = Db(Magnitude(h, fc, Fs()) / Magnitude(flat, fc, Fs()) / dc);
        // The bilinear transform without prewarping: the response at f is the prototype's at
        // (F / pi) tan(pi f / F).
        const double fa = F / M_PI * std::tan(M_PI * fc / F);
        const double expected = Db(1.0 / std::sqrt(1.0 + (fa / fc) * (fa / fc)));
        EXPECT_NEAR(db, expected, 0.1) << "High Cut step " << j << " at " << fc << " Hz";
    }
}

TEST(InputProcess, EmptyAndOversizedBlocks)
{
    InputTestRig rig(0);
    float l[600], r[600];
    std::fill(l, l + 600, 7.0f);
    std::fill(r, r + 600, 7.0f);
    const float* i[2] = {l, r};
    float* o[2] = {l, r};
    rig.Process(i, o, 0);
    EXPECT_EQ(l[0], 7.0f);

    // The audio stage given more than its largest block processes it in pieces.
    std::vector<uint32_t> audio(kInputEmbeddedTables[0][0].words), outs, act, taps, filt;
    ASSERT_TRUE(InflateInputTable(kInputEmbeddedTables[0][0], audio));
    ASSERT_TRUE(InflateInputTable(kInputEmbeddedTables[0][3], outs));
    ASSERT_TRUE(InflateInputTable(kInputEmbeddedTables[0][4], act));
    ASSERT_TRUE(InflateInputTable(kInputEmbeddedTables[0][5], taps));
    ASSERT_TRUE(InflateInputTable(kInputEmbeddedTables[0][6], filt));
    const ProcessBuffers pb{audio.data(), outs.data(), act.data(), taps.data(), filt.data()};
    std::vector<float> big(600, 0.25f), outL(600), outR(600);
    const float* bi[2] = {big.data(), big.data()};
    float* bo[2] = {outL.data(), outR.data()};
    InputProcessStage(kInputRates[0], pb, bi, bo, 600, false, false);
    EXPECT_TRUE(std::isfinite(outL[599]));
}

TEST(InputProcess, EveryDecimatorPathGivesTheSameOutput)
{
    for (int rate : {0, 3}) {
        std::vector<std::vector<float>> results;
        for (DecimatorPath path : {DecimatorPath::Scalar, DecimatorPath::Sse2, DefaultDecimatorPath()}) {
            std::vector<uint32_t> w[7];
            for (int t = 0; t < 7; ++t)
                ASSERT_TRUE(InflateInputTable(kInputEmbeddedTables[rate][t], w[t]));
            StoreI(w[3].data(), kResetFlag, 1);
            const ProcessBuffers pb{w[0].data(), w[3].data(), w[4].data(), w[5].data(), w[6].data()};
            const std::vector<float> x = Noise(2000, 21);
            std::vector<float> l(x.size()), r(x.size());
            const int block = kInputRates[rate].controlInterval;
            for (size_t pos = 0; pos + block <= x.size(); pos += block) {
                const float* in[2] = {x.data() + pos, x.data() + pos};
                float* out[2] = {l.data() + pos, r.data() + pos};
                InputProcessStage(kInputRates[rate], pb, in, out, block, false, false, path);
            }
            results.push_back(l);
        }
        EXPECT_EQ(results[1], results[0]);
        EXPECT_EQ(results[2], results[0]);
    }
}

// The vector paths run the section and the first decimation stage in other loops than the plain
// path; they must agree bit for bit at every rate, with the two channels apart, the coefficients
// gliding and blocks that end inside a round of the fused loop.
TEST(InputProcess, EveryDecimatorPathGivesTheSameOutputWhileTheFiltersGlide)
{
    Stereo in(3000);
    in.l = Noise(in.size(), 31);
    in.r = Noise(in.size(), 32);
    for (int rate = 0; rate < kInputRateCount; ++rate) {
        const InputRateInfo& info = kInputRates[rate];
        std::vector<Stereo> results;
        for (DecimatorPath path : {DecimatorPath::Scalar, DecimatorPath::Sse2, DefaultDecimatorPath()}) {
            std::vector<uint32_t> w[7];
            for (int t = 0; t < 7; ++t)
                ASSERT_TRUE(InflateInputTable(kInputEmbeddedTables[rate][t], w[t]));
            const ProcessBuffers pb{w[0].data(), w[3].data(), w[4].data(), w[5].data(), w[6].data()};
            const ControlBuffers cb{w[1].data(), w[2].data(), w[3].data(), w[4].data()};
            const int blocks[] = {info.controlInterval, 1, 7, 33, info.controlInterval / 2 + 3, 2, 5};
            Stereo out(in.size());
            size_t pos = 0;
            for (int b = 0; pos < in.size(); ++b) {
                const size_t n = std::min<size_t>(static_cast<size_t>(blocks[b % 7]), in.size() - pos);
                float values[4] = {pos < 1000 ? 0.2f : 0.8f, pos < 2000 ? 0.9f : 0.3f, 0.0f, 1.0f};
                InputControlStage(b == 0, 1, true, values, cb, info.slewStep);
                const float* i[2] = {in.l.data() + pos, in.r.data() + pos};
                float* o[2] = {out.l.data() + pos, out.r.data() + pos};
                InputProcessStage(info, pb, i, o, static_cast<int>(n), false, false, path);
                pos += n;
            }
            results.push_back(out);
        }
        EXPECT_GT(*std::max_element(results[0].l.begin(), results[0].l.end()), 0.1f) << info.modelName;
        for (size_t p = 1; p < results.size(); ++p) {
            EXPECT_EQ(results[p].l, results[0].l) << info.modelName << ", path " << p;
            EXPECT_EQ(results[p].r, results[0].r) << info.modelName << ", path " << p;
        }
    }
}

// States of -0 (which adding a zero turns into +0) through input of -0: every path must give the
// same bits, zeros' signs included, in the outputs and in the state the decimators' rings keep.
// With k3 and k4 positive the section's states stay -0 from sample to sample.
TEST(InputProcess, EveryDecimatorPathKeepsTheSignsOfZeroStates)
{
    for (int rate = 0; rate < kInputRateCount; ++rate) {
        const InputRateInfo& info = kInputRates[rate];
        const AudioStateLayout layout = AudioLayout(info.oversampling);
        for (const float k34 : {-0.25f, 0.25f}) {
            std::vector<std::vector<uint32_t>> results;
            for (DecimatorPath path : {DecimatorPath::Scalar, DecimatorPath::Sse2, DefaultDecimatorPath()}) {
                std::vector<uint32_t> w[7];
                for (int t = 0; t < 7; ++t)
                    ASSERT_TRUE(InflateInputTable(kInputEmbeddedTables[rate][t], w[t]));
                const ProcessBuffers pb{w[0].data(), w[3].data(), w[4].data(), w[5].data(), w[6].data()};
                StoreI(w[3].data(), kResetFlag, 0);
                StoreF(w[3].data(), kBypassTarget, 0.0f);
                StoreF(w[0].data(), kRampValue, 0.0f);
                const float k[5] = {0.1f, 0.2f, 0.05f, k34, k34 / 4};
                for (int c = 0; c < 5; ++c) {
                    StoreF(w[3].data(), kCoefficients + c, k[c]);  // settled: start and target agree
                    StoreF(w[0].data(), layout.coefficients + c, k[c]);
                }
                for (int i = 0; i < 4; ++i)
                    StoreF(w[6].data(), i, -0.0f);
                StoreF(w[0].data(), kActivityHold, 1.0f);  // the gate stays open on silence
                std::vector<float> x(static_cast<size_t>(info.controlInterval), -0.0f), l(x.size()), r(x.size());
                const float* in[2] = {x.data(), x.data()};
                float* out[2] = {l.data(), r.data()};
                InputProcessStage(info, pb, in, out, static_cast<int>(x.size()), false, false, path);
                std::vector<uint32_t> bits;
                for (const std::vector<float>* v : {&l, &r})
                    for (float s : *v) {
                        uint32_t b;
                        std::memcpy(&b, &s, sizeof b);
                        bits.push_back(b);
                    }
                bits.insert(bits.end(), w[0].begin(), w[0].end());  // the decimators' rings keep zeros' signs
                results.push_back(bits);
            }
            for (size_t p = 1; p < results.size(); ++p)
                EXPECT_EQ(results[p], results[0]) << info.modelName << ", k3 " << k34 << ", path " << p;
        }
    }
}
