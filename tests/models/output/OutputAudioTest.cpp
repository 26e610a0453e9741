// The output stage's audio routine at every rate, driven through OutputStageRunner's block loop:
// the drive-off path, bypass, the drive stage's gain and bounds, silence, block-size invariance,
// channel options and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "OutputStageDrive.h"
#include "OutputStageRunner.h"
#include "OutputTestSignals.h"

using namespace halvorn::output;

namespace {

const Rate kAllRates[] = {Rate::k44, Rate::k48, Rate::k88, Rate::k96, Rate::k176, Rate::k192};

Stereo Feed(OutputStageRunner& m, const Stereo& in, int block, bool monoIn = false, bool monoOut = false)
{
    Stereo out(in.size());
    for (size_t off = 0; off < in.size(); off += static_cast<size_t>(block))
    {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), in.size() - off));
        const float* ip[2] = {in.l.data() + off, in.r.data() + off};
        float* op[2] = {out.l.data() + off, out.r.data() + off};
        m.Process(ip, op, n, monoIn, monoOut);
    }
    return out;
}

double Rms(const std::vector<float>& x, size_t from)
{
    double s = 0;
    for (size_t i = from; i < x.size(); ++i)
        s += static_cast<double>(x[i]) * x[i];
    return std::sqrt(s / static_cast<double>(x.size() - from));
}

std::complex<double> Dft(const std::vector<float>& x, double f, double fs)
{
    std::complex<double> acc = 0;
    for (size_t i = 0; i < x.size(); ++i)
        acc += static_cast<double>(x[i]) * std::polar(1.0, -2 * M_PI * f * static_cast<double>(i) / fs);
    return acc;
}

}   // namespace

TEST(OutputAudio, DriveOffAt44kIsTheTwoEllipticFilters)
{
    OutputStageRunner m(Rate::k44);
    Stereo in(8192);
    in.l[0] = in.r[0] = 1.0f;
    const Stereo out = Feed(m, in, 512);
    EXPECT_EQ(out.l, out.r);
    const double fs = 44100;
    auto db = [&](double f) { return 20 * std::log10(std::abs(Dft(out.l, f, fs))); };
    EXPECT_NEAR(db(0), -0.018, 0.002);
    for (double f = 0; f <= 19500; f += 250)
        EXPECT_NEAR(db(f), 0.0, 0.025) << f;
    EXPECT_NEAR(db(20000), -0.6, 0.1);
    // At the Nyquist frequency the image folds onto the signal: twice -41.3 dB, plus 6 dB.
    EXPECT_NEAR(db(22050), -82.6 + 6.02, 0.3);
    // About 3.35 samples of delay at low frequencies.
    const double phase1 = std::arg(Dft(out.l, 100, fs)), phase2 = std::arg(Dft(out.l, 200, fs));
    const double delay = -(phase2 - phase1) / (2 * M_PI * 100 / fs);
    EXPECT_NEAR(delay, 3.35, 0.05);
}

// With Drive off the host-rate circuits lift the input by +22 dB and trim it by -22 dB, two
// single-precision products: the result is the input to within one step of its last bit, and
// that step shows in a good part of the samples.
TEST(OutputAudio, DriveOffAtHostRateCircuitsIsTheLiftThenTheTrim)
{
    const float lift = 12.589254f;
    const float trim = 0.07943282f;
    for (Rate r : {Rate::k88, Rate::k96, Rate::k176, Rate::k192})
    {
        OutputStageRunner m(r);
        const Stereo in = Noise(20000, 0.8f);
        const Stereo out = Feed(m, in, 333);
        size_t moved = 0;
        for (size_t i = 0; i < in.size(); ++i)
        {
            volatile float l = in.l[i] * lift;
            volatile float rr = in.r[i] * lift;
            ASSERT_EQ(out.l[i], l * trim) << RateHz(r) << " sample " << i;
            ASSERT_EQ(out.r[i], rr * trim) << RateHz(r) << " sample " << i;
            moved += (out.l[i] != in.l[i]) + (out.r[i] != in.r[i]);
        }
        EXPECT_GT(moved, in.size() * 2 / 10) << RateHz(r);
    }
}

// A smoothed level glides from where it was (start) to its new value (end) over a block of N host
// samples, sample j taking start + (j + 1) d: at 88.2 kHz d is the change times 1/N, from 96 kHz
// up the change divided by N (the two differ in the last bit for most N that are not powers of 2).
// With Drive just on, the drive path's level is 0 and the output is the lifted input times the
// clean path's level alone, so each output sample shows the level it was given.
TEST(OutputAudio, ASmoothedLevelGlidesByItsChangeOverTheBlock)
{
    struct Row
    {
        Rate rate;
        bool divided;
    };
    for (const Row& row : {Row{Rate::k88, false}, Row{Rate::k96, true}, Row{Rate::k176, true}, Row{Rate::k192, true}})
    {
        SCOPED_TRACE(RateHz(row.rate));
        const auto constant = [](size_t count) {
            Stereo x(count);
            std::fill(x.l.begin(), x.l.end(), 0.25f);
            std::fill(x.r.begin(), x.r.end(), 0.25f);
            return x;
        };
        OutputStageRunner m(row.rate);
        m.SetValue(prm::kDrive, 0.01f);
        Feed(m, constant(101), 101);   // the snap run's one-sample block, then 100 samples
        float* state = m.Table(1);
        const int slot = StateFor(row.rate).cleanLevel;
        // Blocks that stay inside one control interval, so each is one sub-block.
        for (int n : {40, 48, 97, 150})
        {
            const float start = 0.5f;
            state[slot] = start;
            const Stereo out = Feed(m, constant(static_cast<size_t>(n)), n);
            const float end = state[slot];
            ASSERT_NE(end, start);
            const float d =
                row.divided ? (end - start) / static_cast<float>(n) : (end - start) * (1.0f / static_cast<float>(n));
            for (int j = 0; j < n; ++j)
            {
                const float level = start + static_cast<float>(j + 1) * d;
                EXPECT_EQ(out.l[static_cast<size_t>(j)], (0.25f * 12.589254f) * level) << n << " " << j;
                EXPECT_EQ(out.r[static_cast<size_t>(j)], (0.25f * 12.589254f) * level) << n << " " << j;
            }
        }
    }
}

// A reset block in the middle of audio (the first block after a control run with the snap flag):
// every smoothed coefficient, level and gain ramp takes its target in that block, and the bypass
// crossfade jumps, so a bypass that comes with a reset gives the dry input at once. Without the
// snap the same change ramps.
TEST(OutputAudio, ResetBlockInTheMiddleOfAudioJumpsToTheTargets)
{
    for (Rate r : {Rate::k88, Rate::k96, Rate::k176, Rate::k192})
    {
        for (bool snap : {true, false})
        {
            SCOPED_TRACE(::testing::Message() << RateHz(r) << (snap ? " with reset" : " without reset"));
            OutputStageRunner m(r);
            m.SetValue(prm::kDrive, 0.3f);
            m.SetValue(prm::kCharacter, 0.4f);
            const Stereo before = Noise(static_cast<size_t>(RateHz(r) / 2), 0.5f);
            Feed(m, before, 512);

            m.SetValue(prm::kDrive, 0.9f);
            m.SetValue(prm::kCharacter, 0.7f);
            if (snap)
                m.RequestSnap();
            else
                Feed(m, Noise(ControlInterval(r), 0.5f), ControlInterval(r));  // to the next control run
            Feed(m, Noise(1, 0.5f), 1);
            const float* st = m.Table(1);
            const float* blk = m.Table(4);
            const StateLayout& S = StateFor(r);
            const bool atTargets = st[S.driveLevel] == blk[cb::kDriveLevel] && st[S.cleanLevel] == blk[cb::kCleanLevel] &&
                                   st[S.charGain] == blk[cb::kCharGain] && st[S.driveIn] == blk[cb::kDriveIn] &&
                                   st[S.driveIn + 1] == blk[cb::kDriveIn] && st[S.driveOut] == blk[cb::kDriveOut] &&
                                   st[S.driveOut + 1] == blk[cb::kDriveOut] &&
                                   std::equal(st + S.emphasis, st + S.emphasis + 5, blk + cb::kEmphasis) &&
                                   std::equal(st + S.deemphasis, st + S.deemphasis + 5, blk + cb::kDeemphasis);
            EXPECT_EQ(atTargets, snap);

            // Bypass on, in the middle of audio.
            m.SetValue(prm::kBypass, 1.0f);
            if (snap)
                m.RequestSnap();
            const Stereo in = Noise(256, 0.5f);
            const Stereo out = Feed(m, in, 256);
            const bool dry = std::memcmp(out.l.data(), in.l.data(), sizeof(float) * in.size()) == 0 &&
                             std::memcmp(out.r.data(), in.r.data(), sizeof(float) * in.size()) == 0;
            EXPECT_EQ(dry, snap);
        }
    }
}

TEST(OutputAudio, SettledBypassIsAnExactDelayedCopy)
{
    for (Rate r : kAllRates)
    {
        for (float drive : {0.0f, 1.0f})
        {
            SCOPED_TRACE(::testing::Message() << RateHz(r) << " drive " << drive);
            OutputStageRunner m(r);
            m.SetValue(prm::kDrive, drive);
            m.SetValue(prm::kCharacter, 0.2f);
            m.SetValue(prm::kBypass, 1.0f);
            const Stereo in = Noise(static_cast<size_t>(RateHz(r) / 4), 0.9f);
            const Stereo out = Feed(m, in, 512);
            const size_t lat = static_cast<size_t>(Latency(r));
            for (size_t i = 0; i < lat; ++i)
                ASSERT_EQ(out.l[i], 0.0f);
            ASSERT_EQ(0, std::memcmp(out.l.data() + lat, in.l.data(), sizeof(float) * (in.size() - lat)));
            ASSERT_EQ(0, std::memcmp(out.r.data() + lat, in.r.data(), sizeof(float) * (in.size() - lat)));
        }
    }
}

TEST(OutputAudio, BypassCrossfadeTakes50ms)
{
    for (Rate r : kAllRates)
    {
        SCOPED_TRACE(RateHz(r));
        OutputStageRunner m(r);
        const int interval = ControlInterval(r);
        Feed(m, Noise(static_cast<size_t>(interval) * 2, 0.1f), interval);
        m.SetValue(prm::kBypass, 1.0f);
        const int length = static_cast<int>(RateHz(r) / 20);   // 50 ms in samples
        const int whole = length / interval;
        Feed(m, Noise(static_cast<size_t>(whole * interval), 0.1f), interval);
        EXPECT_NEAR(m.Table(1)[0], static_cast<float>(whole * interval) / static_cast<float>(length), 1e-4f);
        EXPECT_LT(m.Table(1)[0], 1.0f);
        Feed(m, Noise(static_cast<size_t>(interval), 0.1f), interval);
        EXPECT_EQ(m.Table(1)[0], 1.0f);
        // A switch back reverses from the current position.
        m.SetValue(prm::kBypass, 0.0f);
        Feed(m, Noise(static_cast<size_t>(interval), 0.1f), interval);
        EXPECT_NEAR(m.Table(1)[0], 1.0f - static_cast<float>(interval) / static_cast<float>(length), 1e-4f);
    }
}

TEST(OutputAudio, FullDriveIsBoundedAndSoftClips)
{
    for (Rate r : kAllRates)
    {
        for (float amp : {1.0f, 100.0f})
        {
            SCOPED_TRACE(::testing::Message() << RateHz(r) << " amplitude " << amp);
            OutputStageRunner m(r);
            m.SetValue(prm::kDrive, 1.0f);
            const Stereo in = Noise(static_cast<size_t>(RateHz(r) / 5), amp, 7);
            const Stereo out = Feed(m, in, 512);
            float peak = 0;
            for (size_t i = 0; i < out.size(); ++i)
            {
                ASSERT_TRUE(std::isfinite(out.l[i]) && std::isfinite(out.r[i]));
                peak = std::max({peak, std::fabs(out.l[i]), std::fabs(out.r[i])});
            }
            EXPECT_LT(peak, 1.5f);
            EXPECT_GT(peak, 0.3f);
        }
    }
}

TEST(OutputAudio, FullDriveSmallSignalGain)
{
    // Below 600 Hz both shaper branches see the signal: gain 1.0632 (+0.53 dB). Well above it,
    // branch B no longer follows and the gain rises towards 1.0632 x 16.5 / 15.
    for (Rate r : kAllRates)
    {
        SCOPED_TRACE(RateHz(r));
        const double fs = static_cast<double>(RateHz(r));
        for (double f : {100.0, 8000.0})
        {
            OutputStageRunner m(r);
            m.SetValue(prm::kDrive, 1.0f);
            Stereo in(static_cast<size_t>(fs * 0.6));
            for (size_t i = 0; i < in.size(); ++i)
                in.l[i] = in.r[i] = 1e-3f * static_cast<float>(std::sin(2 * M_PI * f * static_cast<double>(i) / fs));
            const Stereo out = Feed(m, in, 512);
            const size_t from = static_cast<size_t>(fs * 0.3);
            const double gain = Rms(out.l, from) / Rms(in.l, from);
            if (f < 600)
                EXPECT_NEAR(gain, 1.0632, 0.006) << f;
            else
                EXPECT_GT(gain, 1.0632 * 1.07) << f;
            EXPECT_LT(gain, 1.0632 * 16.5 / 15 + 0.01) << f;
        }
    }
}

TEST(OutputAudio, CharacterCentreLeavesTheCharacterFiltersExactlyFlat)
{
    // With equal emphasis and de-emphasis coefficients of the flat form, each filter's output is
    // its input exactly and its states stay exactly zero.
    for (Rate r : kAllRates)
    {
        OutputStageRunner m(r);
        m.SetValue(prm::kDrive, 0.8f);
        m.SetValue(prm::kCharacter, 0.5f);
        Feed(m, Noise(20000, 0.5f), 256);
        const FilterLayout& F = FilterFor(r);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(m.Table(7)[F.emphasis + i], 0.0f) << RateHz(r);
            EXPECT_EQ(m.Table(7)[F.deemphasis + i], 0.0f) << RateHz(r);
        }
        const StateLayout& S = StateFor(r);
        EXPECT_EQ(m.Table(1)[S.emphasis], 1.0f);
        EXPECT_EQ(m.Table(1)[S.charGain], 1.0f);
    }
}

TEST(OutputAudio, SilenceIdlesTheProcessedPathAfter1_1s)
{
    // In silence the shaper still passes its constant offset to the DC blocker, whose output has
    // to decay all the way (at the high rates its pole is closest to 1); one-frame host blocks
    // carry its state across a call boundary at every sample.
    struct Case
    {
        Rate r;
        int block;
    };
    const Case cases[] = {{Rate::k44, 64},  {Rate::k48, 64},  {Rate::k88, 64}, {Rate::k96, 64},
                          {Rate::k176, 64}, {Rate::k192, 64}, {Rate::k44, 1},  {Rate::k192, 1}};
    for (const Case& k : cases)
    {
        const Rate r = k.r;
        const int block = k.block;
        SCOPED_TRACE(::testing::Message() << RateHz(r) << " block " << block);
        const double fs = static_cast<double>(RateHz(r));
        OutputStageRunner m(r);
        m.SetValue(prm::kDrive, 0.6f);
        Feed(m, Noise(static_cast<size_t>(fs / 5), 0.5f), 128);
        EXPECT_EQ(m.LastEnable(), 1.0f);
        // Silence: count the samples until "_enable" drops.
        Stereo zeros(static_cast<size_t>(block));
        // The hold starts when the output, too, has rung out (the 7 Hz DC blocker settles last).
        int idleAfter = -1;
        int lastLoud = 0;
        Stereo out;
        for (int done = 0; done < static_cast<int>(fs * 2); done += block)
        {
            out = Feed(m, zeros, block);
            for (int i = 0; i < block; ++i)
                if (std::fabs(out.l[i]) > 5e-8f || std::fabs(out.r[i]) > 5e-8f)
                    lastLoud = done + block;
            if (m.LastEnable() == 0.0f && idleAfter < 0)
                idleAfter = done + block;
        }
        ASSERT_GE(idleAfter, 0);
        EXPECT_LT(lastLoud / fs, 0.4);
        EXPECT_NEAR((idleAfter - lastLoud) / fs, 1.1, 0.015);
        // Idle: the output is exactly 0.
        for (size_t i = 0; i < out.size(); ++i)
        {
            EXPECT_EQ(out.l[i], 0.0f);
            EXPECT_EQ(out.r[i], 0.0f);
        }
        // A change restarts the path for another 1.1 s.
        m.SetValue(prm::kDrive, 0.7f);
        Feed(m, Stereo(static_cast<size_t>(ControlInterval(r)) * 2), block);
        EXPECT_EQ(m.LastEnable(), 1.0f);
        // And a single loud sample restarts it at once.
        Feed(m, Stereo(static_cast<size_t>(fs * 1.2)), block);
        EXPECT_EQ(m.LastEnable(), 0.0f);
        Stereo one(static_cast<size_t>(ControlInterval(r)) * 2);
        one.l[3] = 0.25f;
        const Stereo back = Feed(m, one, block);
        EXPECT_EQ(m.LastEnable(), 1.0f);
    }
}

TEST(OutputAudio, DcBlockerFollowsItsTransferFunction)
{
    // The DC blocker from its initial state against y = a x + q; q = q + b x + c y in double
    // precision from q = 0, with the same coefficients: a sine on the shaper's silence offset,
    // a step, then that offset alone, which the output must shed completely.
    for (Rate r : kAllRates)
    {
        SCOPED_TRACE(RateHz(r));
        const double fs = static_cast<double>(RateHz(r)) * (IsOversampled(r) ? 2 : 1);
        const OutputStageTables t(r);
        const CoefLayout& C = CoefFor(r);
        const StateLayout& S = StateFor(r);
        const float* coef = t.v[0].data();
        const float* curveA = coef + C.curveA + kCurveCentre;
        const float* curveB = coef + C.curveB + kCurveCentre;
        const float xInit = ShaperOutput(curveA, curveB, t.v[1][S.shaper0], t.v[1][S.shaper0 + 1]);
        // The shaper's output in silence: its input offset, settled in both smoothers.
        const float v0 = 0.02f * 0.06666667f;
        const float xSilent = ShaperOutput(curveA, curveB, v0, v0);
        EXPECT_NEAR(xSilent, -0.003024, 1e-5);

        DcBlocker dc{coef[C.dc], coef[C.dc + 1], coef[C.dc + 2], t.v[7][FilterFor(r).dc], xInit};
        const double a = dc.a, b = dc.b, c = dc.c;
        double q = 0;
        double worst = 0;
        const int n = static_cast<int>(fs * 2.5);
        float y = 0.0f;
        double yRef = 0;
        for (int i = 0; i < n; ++i)
        {
            float x = xSilent;
            if (i < fs * 0.3)
                x += 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000 * i / fs));
            else if (i < fs * 0.5)
                x += 0.5f;
            y = dc.Run(x);
            yRef = a * x + q;
            q = q + b * x + c * yRef;
            worst = std::max(worst, std::fabs(y - yRef));
        }
        // Below the error of the direct form in single precision at 176.4 and 192 kHz (1e-5).
        EXPECT_LT(worst, 3e-6);
        // Two seconds after the step (80 time constants) the reference has decayed to b x / (-c)
        // and so has the filter.
        EXPECT_LT(std::fabs(yRef), 1e-14);
        EXPECT_LT(std::fabs(y), 1e-13);
    }
}

TEST(OutputAudio, OutputDoesNotDependOnTheHostBlockSize)
{
    for (Rate r : kAllRates)
    {
        for (float drive : {0.0f, 0.7f})
        {
            SCOPED_TRACE(::testing::Message() << RateHz(r) << " drive " << drive);
            const Stereo in = Noise(12000, 0.7f, 3);
            auto run = [&](int block) {
                OutputStageRunner m(r);
                m.SetValue(prm::kDrive, drive);
                m.SetValue(prm::kCharacter, 0.3f);
                return Feed(m, in, block);
            };
            const Stereo ref = run(512);
            for (int block : {1, 7, 64, 256, 1000, 4096})
            {
                const Stereo out = run(block);
                EXPECT_EQ(out.l, ref.l) << block;
                EXPECT_EQ(out.r, ref.r) << block;
            }
        }
    }
}

TEST(OutputAudio, MonoInputAndMonoOutput)
{
    for (Rate r : {Rate::k48, Rate::k192})
    {
        const Stereo in = Noise(5000, 0.6f, 5);
        Stereo dual = in;
        dual.r = in.l;
        OutputStageRunner a(r), b(r), c(r), d(r);
        for (OutputStageRunner* m : {&a, &b, &c, &d})
            m->SetValue(prm::kDrive, 0.5f);
        Stereo monoIn = in;
        monoIn.r.assign(in.size(), NAN);   // never read
        const Stereo x = Feed(a, monoIn, 256, true);
        const Stereo y = Feed(b, dual, 256);
        EXPECT_EQ(x.l, y.l);
        EXPECT_EQ(x.r, y.r);
        EXPECT_EQ(x.l, x.r);

        Stereo monoOut(in.size());
        monoOut.r.assign(in.size(), 42.0f);
        {
            for (size_t off = 0; off < in.size(); off += 256)
            {
                const int n = static_cast<int>(std::min<size_t>(256, in.size() - off));
                const float* ip[2] = {in.l.data() + off, in.r.data() + off};
                float* op[2] = {monoOut.l.data() + off, nullptr};
                c.Process(ip, op, n, false, true);
            }
        }
        const Stereo z = Feed(d, in, 256);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(monoOut.l[i], (z.l[i] + z.r[i]) * 0.5f);
        EXPECT_EQ(monoOut.r, std::vector<float>(in.size(), 42.0f));
    }
}

TEST(OutputAudio, EmptyCallTouchesNothingAndLongCallsAreSplit)
{
    OutputStageRunner m(Rate::k44);
    m.Process(nullptr, nullptr, 0);
    std::vector<float> state(m.Table(1), m.Table(1) + kStateCountLow);
    float in[600], out0[600], out1[600];
    for (int i = 0; i < 600; ++i)
        in[i] = 0.01f * static_cast<float>(i % 17);
    const float* ip[2] = {in, in};
    float* op[2] = {out0, out1};
    AudioCall c;
    c.ppfIn = ip;
    c.ppfOut = op;
    c.pfCoef = m.Table(0);
    c.pfState = m.Table(1);
    c.pfBlock = m.Table(4);
    c.pfActivity = m.Table(5);
    c.pfFilters = m.Table(7);
    for (int n : {0, -5})
    {
        c.iFrames = n;
        RunOutputAudio(Rate::k44, c);
        EXPECT_EQ(0, std::memcmp(state.data(), m.Table(1), state.size() * sizeof(float)));
    }
    // More than the control interval: processed as consecutive calls, every sample written.
    std::fill(out0, out0 + 600, NAN);
    c.iFrames = 600;
    RunOutputAudio(Rate::k44, c);
    for (int i = 0; i < 600; ++i)
        ASSERT_TRUE(std::isfinite(out0[i])) << i;
}

TEST(OutputAudio, BadInputNeverPoisonsTheStage)
{
    for (Rate r : {Rate::k44, Rate::k88})
    {
        for (float bad : {NAN, INFINITY, -INFINITY, 3e38f})
        {
            SCOPED_TRACE(::testing::Message() << RateHz(r) << " " << bad);
            OutputStageRunner m(r);
            m.SetValue(prm::kDrive, 1.0f);
            Stereo in = Noise(8000, 0.5f, 11);
            for (size_t i = 1000; i < 1100; ++i)
                in.l[i] = in.r[i] = bad;
            const Stereo out = Feed(m, in, 256);
            for (size_t i = 1200; i < out.size(); ++i)
                ASSERT_TRUE(std::isfinite(out.l[i]) && std::isfinite(out.r[i])) << i;
            for (int i = 0; i < TableElements(r, 7); ++i)
                EXPECT_TRUE(std::isfinite(m.Table(7)[i]));
        }
    }
}

TEST(OutputAudio, InPlaceProcessingGivesTheSameOutput)
{
    for (Rate r : {Rate::k44, Rate::k96})
    {
        const Stereo in = Noise(3000, 0.9f, 21);
        OutputStageRunner a(r), b(r);
        for (OutputStageRunner* m : {&a, &b})
            m->SetValue(prm::kDrive, 0.75f);
        const Stereo ref = Feed(a, in, 300);
        Stereo io = in;
        for (size_t off = 0; off < io.size(); off += 300)
        {
            const float* ip[2] = {io.l.data() + off, io.r.data() + off};
            float* op[2] = {io.l.data() + off, io.r.data() + off};
            b.Process(ip, op, 300);
        }
        EXPECT_EQ(io.l, ref.l);
        EXPECT_EQ(io.r, ref.r);
    }
}
