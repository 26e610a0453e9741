// The compressor's audio behaviour through the framework's block loop: bypass, external and
// internal key, orientation figures, threshold and side-chain level, meter, idling, block-size
// invariance and non-finite input.
#include <algorithm>
#include <limits>

#include "CompressorTestSupport.h"

using namespace comptest;

namespace {

// Steady gain (dB) of a 1 kHz sine at a level with the given settings, internal key.
double SteadyGain(int64_t rate, double level, float threshold, float mode = 0.0f, float attack = 0.0f,
                  float release = 0.0f)
{
    // A run lasts 0.6 s and the figure comes from its last 0.1 s, after attack and release have
    // settled. At 44100 that is 26460 samples with the last 4410 measured. That window holds 100
    // whole periods of the 1 kHz sine, so a few samples of model latency do not shift the RMS
    // difference.
    Rig rig(rate);
    // The model starts on External, so the internal key has to be chosen explicitly; the remaining
    // settings come from the arguments.
    rig.Set(prm::kExtInt, 0.0f);
    rig.Set(prm::kThreshold, threshold);
    rig.Set(prm::kMode, mode);
    rig.Set(prm::kAttack, attack);
    rig.Set(prm::kRelease, release);
    const int n = static_cast<int>(rate * 6 / 10);
    std::vector<float> l = Sine(n, static_cast<double>(rate), level), r = l, ol, orr;
    rig.Run(l, r, ol, orr, 512);
    const int tail = static_cast<int>(rate / 10);
    return RmsDb(ol, n - tail, n) - RmsDb(l, n - tail, n);
}

}   // namespace

TEST(CompressorAudio, BypassIsADelayedCopyAfterTheRampAtEveryRate)
{
    for (int64_t rate : kRates)
    {
        // A fresh rig per rate keeps the envelope and ramp state of one rate out of the next.
        Rig rig(rate);
        const int latency = rig.model->GetLatency();
        const int n = static_cast<int>(rate / 5);   // 0.2 s: the 50 ms ramp and then some
        // The two channels differ in both level and frequency, so swapped or mixed channels would
        // fail the comparison below.
        std::vector<float> l = Sine(n, static_cast<double>(rate), -6, 440), r = Sine(n, static_cast<double>(rate), -12, 330);
        std::vector<float> ol, orr;
        rig.Set(prm::kBypass, 1.0f);
        // Blocks of 333 do not divide the 256, 512 or 1024 sample control intervals, so the bypass
        // ramp has to run correctly across uneven boundaries.
        rig.Run(l, r, ol, orr, 333);
        // 0.1 s is twice the ramp length. It also exceeds the largest latency, 4 samples, so i -
        // latency stays a valid index: at 44100 the first comparison is output 4410 against input
        // 4406.
        const int settled = static_cast<int>(rate / 10);
        for (int i = settled; i < n; ++i)
        {
            // Equality is exact because settled bypass must hand samples through untouched; even a
            // gain of nearly 1 would change the last bits.
            ASSERT_EQ(ol[static_cast<size_t>(i)], l[static_cast<size_t>(i - latency)]) << rate << " " << i;
            ASSERT_EQ(orr[static_cast<size_t>(i)], r[static_cast<size_t>(i - latency)]) << rate << " " << i;
        }
    }
}

TEST(CompressorAudio, ExternalKeyWithASilentSideChainPassesTheSignal)
{
    for (int64_t rate : {44100LL, 96000LL})
    {
        Rig rig(rate);   // default: External
        const int n = static_cast<int>(rate / 2);
        std::vector<float> l = Sine(n, static_cast<double>(rate), -3), r = l, ol, orr;
        // The side chain is connected but silent, which differs from having no side chain: with
        // zero channels the control stage falls back to the internal key and the signal would
        // compress itself.
        std::vector<float> zero(static_cast<size_t>(n), 0.0f);
        rig.Run(l, r, ol, orr, 256, &zero, &zero, 2);
        const int tail = static_cast<int>(rate / 10);
        // The uncompressed path loses about 0.15 dB, so that is the expected gain here, not 0 dB.
        EXPECT_NEAR(RmsDb(ol, n - tail, n) - RmsDb(l, n - tail, n), -0.15, 0.3) << rate;
        EXPECT_NEAR(rig.P(prm::kMeter)->m_fValue, 1.0f, 0.01f);
    }
}

TEST(CompressorAudio, InternalKeyMeetsTheOrientationFigures)
{
    // Threshold at its middle (threshold gain 1), Attack, Release, Comp. Mode at their first steps.
    const double low = SteadyGain(44100, -60, 0.5f);
    // This quiet level is the reference for the figures below. Subtracting from it cancels the
    // fixed loss of the path and leaves the reduction alone.
    EXPECT_NEAR(low, -0.15, 0.5);
    // Columns are input level in dBFS, expected reduction in dB and tolerance in dB. The row for
    // -10 expects 13.1 dB, so with a reference of -0.15 the measured gain would be about -13.25
    // dB.
    const double figures[][3] = {{-40, 0.0, 0.5}, {-30, 1.4, 1.0}, {-20, 6.9, 1.5}, {-10, 13.1, 1.0}, {0, 19.7, 2.0}};
    for (const auto& f : figures)
        EXPECT_NEAR(low - SteadyGain(44100, f[0], 0.5f), f[1], f[2]) << f[0] << " dBFS";
    // The 48 kHz family and the host-rate circuit behave alike.
    for (int64_t rate : {48000LL, 88200LL, 192000LL})
        EXPECT_NEAR(SteadyGain(rate, -60, 0.5f) - SteadyGain(rate, -10, 0.5f), 13.1, 1.5) << rate;
}

TEST(CompressorAudio, ReductionRisesWithThresholdAndSideChainLevel)
{
    // Internal key: Threshold OFF leaves the signal alone, more Threshold reduces more.
    double previous = -1.0;
    // Starting previous at -1 lets the first reduction, which is close to zero and may be slightly
    // negative, pass the strict comparison; later steps must each exceed the one before.
    for (float thr : {0.0f, 0.5f, 0.6f, 0.8f, 1.0f})
    {
        // The sign is turned so that reduction is positive, and the fixed loss is removed: a gain
        // of -0.15 dB gives 0.15 - 0.15 = 0.
        const double gr = -SteadyGain(44100, -20, thr) - 0.15;
        if (thr == 0.0f)
        {
            EXPECT_NEAR(gr, 0.0, 0.1);
        }
        EXPECT_GT(gr, previous) << thr;
        previous = gr;
    }
    // External key: the reduction follows the side chain's level.
    previous = -1.0;
    // The main signal stays at -20 dBFS while the key level changes, so a rising reduction can
    // come only from the side chain. A 200 Hz key also keeps it distinct from the 1 kHz signal.
    for (double scLevel : {-80.0, -40.0, -30.0, -20.0, -10.0})
    {
        Rig rig(48000);
        rig.Set(prm::kThreshold, 0.5f);
        const int n = 24000;
        std::vector<float> l = Sine(n, 48000, -20), r = l, ol, orr;
        std::vector<float> sc = Sine(n, 48000, scLevel, 200);
        rig.Run(l, r, ol, orr, 480, &sc, &sc, 2);
        // The fixed 0.15 dB loss is left in here, since the comparison concerns the order of the
        // values and not their absolute size.
        const double gr = RmsDb(l, n - 4800, n) - RmsDb(ol, n - 4800, n);
        EXPECT_GT(gr, previous) << scLevel;
        previous = gr;
    }
    // Guards against a reduction that rises by tiny amounts yet hardly compresses: the loudest
    // key, -10 dBFS, must take off more than 6 dB.
    EXPECT_GT(previous, 6.0);
}

TEST(CompressorAudio, MeterReadsOneAtRestAndFallsUnderCompression)
{
    Rig rig(44100);
    rig.Set(prm::kExtInt, 0.0f);
    std::vector<float> quiet(22050, 0.0f), q2 = quiet, ol, orr;
    rig.Run(quiet, q2, ol, orr, 512);
    // (the rectifier's small output at a zero key leaves the gain element a hair below 2.15)
    EXPECT_NEAR(rig.P(prm::kMeter)->m_fValue, 1.0f, 1e-3f);
    // The bay's meter object must show the same reading as the model's parameter record, both at
    // rest and under compression.
    EXPECT_NEAR(rig.bay->GetMeter(0)->Read(), 1.0f, 1e-3f);
    std::vector<float> loud = Sine(22050, 44100, -6), l2 = loud;
    // The same rig continues from its resting state, so the fall of the meter is the effect of the
    // loud signal.
    rig.Run(loud, l2, ol, orr, 512);
    const float m = rig.P(prm::kMeter)->m_fValue;
    EXPECT_LT(m, 0.5f);
    EXPECT_GT(m, 0.0f);
    EXPECT_NEAR(rig.bay->GetMeter(0)->Read(), m, 1e-6f);
    // The meter is a linear ratio with the same normalised and plain value, so both fields must
    // match exactly.
    EXPECT_EQ(rig.P(prm::kMeter)->m_fNormalised, m);
}

TEST(CompressorAudio, SilenceIdlesTheModelAndAChangeWakesIt)
{
    for (int64_t rate : {44100LL, 176400LL})
    {
        Rig rig(rate);
        // A tone first gives the filters, envelope and meter something to decay from; otherwise
        // the idle delay would not be measured from a real tail.
        std::vector<float> tone = Sine(static_cast<int>(rate / 10), static_cast<double>(rate), -12), t2 = tone, ol, orr;
        rig.Run(tone, t2, ol, orr, 256);
        // Silence in blocks of 256: the processed path stops 1.1 s after the output tail fell
        // below 5e-8 (and the meter came to rest).
        const int block = 256;
        std::vector<float> quiet(block, 0.0f), q2 = quiet;
        double lastLoud = 0, idleAt = -1, t = 0, lastMeterMove = 0;
        float meter = rig.P(prm::kMeter)->m_fValue;
        // The search ends at the first idle block or after about 3 s, so a model that stays awake
        // fails the assertion below and does not hang the test.
        for (int k = 0; k < static_cast<int>(3 * rate / block) && idleAt < 0; ++k)
        {
            rig.Run(quiet, q2, ol, orr, block);
            t += static_cast<double>(block) / static_cast<double>(rate);
            for (float v : ol)
                if (std::fabs(v) > 5e-8f)
                    lastLoud = t;
            // The 0.01 step matches the meter change that the control stage counts as activity.
            // Comparing with the last recorded value also catches a slow drift made of smaller
            // steps.
            if (std::fabs(rig.P(prm::kMeter)->m_fValue - meter) > 0.01f)
            {
                meter = rig.P(prm::kMeter)->m_fValue;
                lastMeterMove = t;
            }
            // The model publishes its activity through this parameter; zero means the processed
            // path has stopped.
            if (rig.P(prm::kEnable)->m_fNormalised == 0.0f)
                idleAt = t;
        }
        ASSERT_GT(idleAt, 0.0) << rate;
        // The delay counts from whichever came to rest last, audio or meter. Times have block
        // resolution, about 5.8 ms at 44100, which the 50 ms tolerance covers.
        EXPECT_NEAR(idleAt - std::max(lastLoud, lastMeterMove), 1.1, 0.05) << rate;
        // Once idle the output must be exactly zero, not merely below the threshold used above.
        rig.Run(quiet, q2, ol, orr, block);
        for (float v : ol)
            ASSERT_EQ(v, 0.0f);
        // A parameter change wakes it for the next control run.
        rig.Set(prm::kThreshold, 0.6f);
        // Two control intervals of silence, 512 samples at 44100, leave room for a control run
        // after the change wherever the previous one ended. With silent input, the parameter is
        // what wakes the model.
        std::vector<float> shortQuiet(static_cast<size_t>(rig.model->GetMaxBlockSize() * 2), 0.0f), s2 = shortQuiet;
        rig.Run(shortQuiet, s2, ol, orr, 64);
        EXPECT_EQ(rig.P(prm::kEnable)->m_fNormalised, 1.0f) << rate;
    }
}

TEST(CompressorAudio, OutputDoesNotDependOnTheHostBlockSize)
{
    for (int64_t rate : {48000LL, 88200LL})
    {
        const int n = static_cast<int>(rate / 4);
        std::vector<float> l = Sine(n, static_cast<double>(rate), -8, 700), r = Sine(n, static_cast<double>(rate), -14, 1300);
        std::vector<float> refL, refR;
        {
            Rig rig(rate);
            rig.Set(prm::kExtInt, 0.0f);
            rig.Set(prm::kMode, 1.0f);
            // Single-sample blocks give the reference, the finest way a host can split the stream.
            rig.Run(l, r, refL, refR, 1);
        }
        // The sizes include an odd one, 7, one that is no multiple of the control interval, 1000,
        // and one larger than it, 4096. Comparison is bit for bit, so control runs must fall on
        // the same samples in each case.
        for (int block : {7, 64, 256, 1000, 4096})
        {
            Rig rig(rate);
            rig.Set(prm::kExtInt, 0.0f);
            rig.Set(prm::kMode, 1.0f);
            std::vector<float> ol, orr;
            rig.Run(l, r, ol, orr, block);
            ASSERT_EQ(ol, refL) << rate << " block " << block;
            ASSERT_EQ(orr, refR) << rate << " block " << block;
        }
    }
}

TEST(CompressorAudio, NonFiniteInputDoesNotPoisonTheModel)
{
    // 3e38 is finite but close to the largest float, so a gain of 2 already overflows it to
    // infinity inside the model.
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 3e38f};
    for (int64_t rate : {44100LL, 96000LL})
        for (float b : bad)
        {
            Rig rig(rate);
            rig.Set(prm::kExtInt, 0.0f);
            const int n = static_cast<int>(rate / 10);
            std::vector<float> l = Sine(n, static_cast<double>(rate), -10), r = l, ol, orr;
            // The right channel was copied before this loop, so the burst of 40 samples hits the
            // left channel alone.
            for (int i = 100; i < 140; ++i)
                l[static_cast<size_t>(i)] = b;
            // The whole side chain is bad although the internal key is chosen: an unselected key
            // must not leak into the state through a product such as zero times NaN.
            std::vector<float> sc(static_cast<size_t>(n), b);
            rig.Run(l, r, ol, orr, 128, &sc, &sc, 2);
            // The signal that follows the burst comes out finite and at a sane level.
            std::vector<float> after = Sine(n, static_cast<double>(rate), -10), a2 = after;
            std::vector<float> zero(static_cast<size_t>(n), 0.0f);
            // The same rig goes on with clean input, so anything bad kept in a filter or envelope
            // would show up in this second output, the one checked.
            rig.Run(after, a2, ol, orr, 128, &zero, &zero, 2);
            // (a huge finite burst leaves the slow DC blockers ringing, but never a non-finite value)
            for (int i = 0; i < n; ++i)
            {
                ASSERT_TRUE(std::isfinite(ol[static_cast<size_t>(i)])) << rate << " " << b << " " << i;
                // The level limit applies after NaN and infinity; after 3e38 just finiteness is
                // required.
                if (!std::isfinite(b))
                {
                    ASSERT_LT(std::fabs(ol[static_cast<size_t>(i)]), 2.0f);
                }
            }
            EXPECT_TRUE(std::isfinite(rig.P(prm::kMeter)->m_fValue));
        }
}

TEST(CompressorAudio, MonoInputAndMonoOutputGiveTheStereoResult)
{
    const int n = 8820;
    std::vector<float> x = Sine(n, 44100, -12), x2 = x, refL, refR;
    {
        Rig stereo(44100);
        // Both stereo inputs carry the same signal, so the left output is what a mono host should
        // receive.
        stereo.Run(x, x2, refL, refR, 441);
    }
    Rig rig(44100);
    // The channel counts must be set before processing, because the pointer arrays below have a
    // single entry.
    rig.model->SetHostChannels(1, 1);
    std::vector<float> y(static_cast<size_t>(n));
    // 8820 is exactly 20 blocks of 441, so no block reaches past the end of x or y.
    for (int p = 0; p < n; p += 441)
    {
        float* in[1] = {x.data() + p};
        float* out[1] = {y.data() + p};
        rig.model->ProcessFloat(in, out, 441, nullptr, 0, 0, nullptr, nullptr);
    }
    // This comparison allows a few units in the last place, unlike the bit-exact block-size test.
    for (int i = 0; i < n; ++i)
        ASSERT_FLOAT_EQ(y[static_cast<size_t>(i)], refL[static_cast<size_t>(i)]) << i;
}
