// The equaliser through its rig bay and model classes, driven by the base's block loop the way
// the engine drives it: rates and constants, value texts, latency, bypass, DC, idling, band
// gains and cut corners against the value texts, smoothing, damaged tables and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "CHalvornAmp_BrackwenEQ.h"
#include "CHalvornRigBayNative.h"
#include "EqLayout.h"
#include "EqModelCommon.h"
#include "EqTestSupport.h"

using namespace HalvornEq;

namespace
{

constexpr double kPi = 3.14159265358979323846;

// One rig bay and its model, fed in host blocks of 512 frames.
class Rig
{
public:
    explicit Rig(int64_t rate) : m_llRate(rate), m_pBay(new CHalvornRigBayNative(rate, 0))
    {
        if (Model())
            Model()->SetHostChannels(2, 2);
    }
    CHalvornAmp* Model() { return m_pBay->GetModel(); }
    CHalvornRigBayNative& Bay() { return *m_pBay; }
    double Rate() const { return static_cast<double>(m_llRate); }
    void Set(int i, float v) { Model()->GetParameterRecord(i)->Store(v); }
    float Enable() { return Model()->GetParameterRecord(26)->m_fNormalised; }
    float* Buffer(int k) { return static_cast<float*>(Model()->m_apBuffers[k]->GetPointer(0)); }
    int BufferCount(int k) { return Model()->m_apBuffers[k]->GetCount(); }
    int Latency() { return Model()->GetLatency(); }
    int Tick() { return Model()->GetMaxBlockSize(); }
    const EqStageLayout& Layout()
    {
        return m_llRate >= 176400 ? kLayout176 : (m_llRate >= 88200 ? kLayout88 : kLayout44);
    }

    void Process(const float* pL, const float* pR, float* pOutL, float* pOutR, int n, int iHostBlock = 512)
    {
        for (int i = 0; i < n; i += iHostBlock)
        {
            const int k = n - i < iHostBlock ? n - i : iHostBlock;
            float* in[2] = {const_cast<float*>(pL + i), const_cast<float*>(pR + i)};
            float* out[2] = {pOutL + i, pOutR + i};
            Model()->ProcessFloat(in, out, k, nullptr, 0, 0, nullptr, nullptr);
        }
    }
    // Stereo helper: the same signal on both channels; returns the left output.
    std::vector<float> Run(const std::vector<float>& x)
    {
        std::vector<float> l(x.size()), r(x.size());
        Process(x.data(), x.data(), l.data(), r.data(), static_cast<int>(x.size()));
        return l;
    }

private:
    int64_t m_llRate;
    std::unique_ptr<CHalvornRigBayNative> m_pBay;
};

std::vector<float> Sine(double f, double fs, int n, double amp)
{
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = static_cast<float>(amp * std::sin(2.0 * kPi * f * i / fs));
    return v;
}

// Amplitude of the component at f in the last `tail` samples.
double Amplitude(const std::vector<float>& y, double f, double fs, int tail)
{
    double c = 0, s = 0;
    const int n = static_cast<int>(y.size());
    for (int i = n - tail; i < n; ++i)
    {
        c += y[i] * std::cos(2.0 * kPi * f * i / fs);
        s += y[i] * std::sin(2.0 * kPi * f * i / fs);
    }
    return 2.0 * std::sqrt(c * c + s * s) / tail;
}

// Gain in dB of the model at f for the current settings (quiet sine, settled).
double GainDb(Rig& rig, double f)
{
    const int n = static_cast<int>(rig.Rate() * 0.35);
    const double amp = 0.01;
    const std::vector<float> y = rig.Run(Sine(f, rig.Rate(), n, amp));
    return 20.0 * std::log10(Amplitude(y, f, rig.Rate(), static_cast<int>(rig.Rate() * 0.1)) / amp);
}

// Gain in dB at f, by a least-squares fit of a sine and a cosine at f to the settled tail of the
// response to a quiet sine (exact for a pure tone whatever the number of cycles in the tail).
double FittedGainDb(Rig& rig, double f, double amp = 0.01)
{
    const double fs = rig.Rate();
    const int n = static_cast<int>(fs * 0.4), tail = static_cast<int>(fs * 0.15);
    const std::vector<float> y = rig.Run(Sine(f, fs, n, amp));
    double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
    for (int i = n - tail; i < n; ++i)
    {
        const double c = std::cos(2.0 * kPi * f * i / fs), s = std::sin(2.0 * kPi * f * i / fs);
        cc += c * c;
        ss += s * s;
        cs += c * s;
        yc += y[i] * c;
        ys += y[i] * s;
    }
    const double det = cc * ss - cs * cs;
    const double a = (yc * ss - ys * cs) / det, b = (ys * cc - yc * cs) / det;
    return 20.0 * std::log10(std::sqrt(a * a + b * b) / amp);
}

// Knob settings (parameters 0 to 9, and "_High Type") that the rate and display comparisons
// walk through: the default program, bells boosted and cut, shelves at the ends of their range,
// a steep low cut with a high bell, and the high band at Cut drawn from "_High Type".
struct KnobSetting
{
    const char* name;
    float v[10];
    float highTypeHidden;
};
const KnobSetting kKnobSettings[] = {
    {"default program", {1.0f, 4 / 6.0f, 0.5f, 4 / 7.0f, 0.5f, 4 / 7.0f, 0.5f, 1.0f, 4 / 7.0f, 0.5f}, 0.0f},
    {"bells", {0.5f, 4 / 6.0f, 28 / 30.0f, 4 / 7.0f, 2 / 30.0f, 4 / 7.0f, 26 / 30.0f, 0.5f, 5 / 7.0f, 3 / 30.0f}, 0.0f},
    {"shelves +15 / -15", {0.0f, 2 / 6.0f, 1.0f, 1 / 7.0f, 0.5f, 3 / 7.0f, 0.5f, 0.0f, 3 / 7.0f, 0.0f}, 0.0f},
    {"shelves -15 / +15", {0.0f, 6 / 6.0f, 0.0f, 6 / 7.0f, 20 / 30.0f, 1 / 7.0f, 10 / 30.0f, 0.0f, 7 / 7.0f, 1.0f}, 0.0f},
    {"low cut 300 Hz, high bell", {1.0f, 1.0f, 0.5f, 0.0f, 24 / 30.0f, 7 / 7.0f, 6 / 30.0f, 0.5f, 0.0f, 27 / 30.0f}, 1.0f},
    {"low bell, high cut 4.2 kHz", {0.5f, 0.0f, 0.0f, 2 / 7.0f, 15 / 30.0f, 5 / 7.0f, 15 / 30.0f, 1.0f, 1 / 7.0f, 0.5f}, 1.0f},
};

void Apply(Rig& rig, const KnobSetting& k)
{
    for (int i = 0; i < 10; ++i)
        rig.Set(i, k.v[i]);
    rig.Set(22, k.highTypeHidden);
}

std::vector<float> Noise(int n, unsigned seed, float amp = 0.25f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-amp, amp);
    std::vector<float> v(n);
    for (float& x : v)
        x = u(rng);
    return v;
}

class EqModelByRate : public ::testing::TestWithParam<int>
{
};

}  // namespace

TEST(EqRigBay, ModelsByRate)
{
    const struct
    {
        int64_t rate;
        bool supported;
        int latency, tick;
        const char* name;
    } cases[] = {{22050, false, 0, 0, ""},
                 {44100, true, 12, 256, "BrackwenEQn44a"},
                 {48000, true, 12, 256, "BrackwenEQn48a"},
                 {88200, true, 8, 512, "BrackwenEQn88a"},
                 {96000, true, 8, 512, "BrackwenEQn96a"},
                 {176400, true, 0, 1024, "BrackwenEQn176a"},
                 {192000, true, 0, 1024, "BrackwenEQn192a"},
                 {384000, false, 0, 0, ""}};
    for (const auto& c : cases)
    {
        CHalvornRigBayNative bay(c.rate, 0);
        EXPECT_EQ(bay.m_bRateSupported, c.supported) << c.rate;
        EXPECT_EQ(bay.GetModel() != nullptr, c.supported) << c.rate;
        EXPECT_EQ(bay.m_iOwnerId, 32);
        if (!c.supported)
        {
            EXPECT_EQ(bay.GetParameter(0), nullptr);
            EXPECT_FALSE(bay.CalculateDisplayCurve(nullptr, nullptr, 0, 0, nullptr));
            continue;
        }
        CHalvornAmp* m = bay.GetModel();
        EXPECT_EQ(m->m_llSampleRate, c.rate);
        EXPECT_EQ(m->GetNumParameters(), 27);
        EXPECT_EQ(bay.GetVisibleParameterCount(), 10);
        EXPECT_EQ(m->GetLatency(), c.latency);
        EXPECT_EQ(m->GetMaxBlockSize(), c.tick);
        EXPECT_EQ(m->GetNumInputs(), 2);
        EXPECT_EQ(m->GetNumOutputs(), 2);
        std::string sName;
        if (auto* p44 = dynamic_cast<CHalvornAmp_BrackwenEQn44a*>(m))
            sName = p44->m_sModelName;
        else if (auto* p48 = dynamic_cast<CHalvornAmp_BrackwenEQn48a*>(m))
            sName = p48->m_sModelName;
        else if (auto* p88 = dynamic_cast<CHalvornAmp_BrackwenEQn88a*>(m))
            sName = p88->m_sModelName;
        else if (auto* p96 = dynamic_cast<CHalvornAmp_BrackwenEQn96a*>(m))
            sName = p96->m_sModelName;
        else if (auto* p176 = dynamic_cast<CHalvornAmp_BrackwenEQn176a*>(m))
            sName = p176->m_sModelName;
        else if (auto* p192 = dynamic_cast<CHalvornAmp_BrackwenEQn192a*>(m))
            sName = p192->m_sModelName;
        EXPECT_EQ(sName, c.name);
        EXPECT_EQ(bay.GetParameter(0)->m_llId, HalvornFourCC('c', 'C', '0', '1'));
        EXPECT_EQ(bay.GetParameter(26)->m_llId, HalvornFourCC('c', 'C', '2', '7'));
    }
}

TEST(EqRigBay, ValueTextsAfterConstruction)
{
    CHalvornRigBayNative bay(44100, 0);
    const struct
    {
        int index;
        const char* text;
    } texts[] = {{0, "Cut"}, {7, "Cut"}, {1, "150 Hz"}, {3, "1.2 kHz"}, {5, "3.6 kHz"}, {8, "10 kHz"}};
    for (const auto& t : texts)
        EXPECT_EQ(bay.GetParameterDisplay(t.index, 64), t.text) << t.index;
    for (int i : {2, 4, 6, 9})
    {
        EXPECT_EQ(bay.GetParameterLabel(i, 64), "dB");
        EXPECT_EQ(std::stof(bay.GetParameterDisplay(i, 64)), 0.0f);
        EXPECT_EQ(std::stof(bay.GetParameterDisplayForValue(i, 64, 1.0f / 30.0f)), -11.0f);
        EXPECT_EQ(std::stof(bay.GetParameterDisplayForValue(i, 64, 29.0f / 30.0f)), 11.0f);
        EXPECT_EQ(std::stof(bay.GetParameterDisplayForValue(i, 64, 4.0f / 30.0f)), -6.0f);
    }
    EXPECT_EQ(bay.GetParameterDisplayForValue(0, 64, 0.0f), "Shelf");
    EXPECT_EQ(bay.GetParameterDisplayForValue(7, 64, 0.5f), "Bell");
    EXPECT_EQ(bay.GetParameterDisplayForValue(1, 64, 0.0f), "35 Hz");
    EXPECT_EQ(bay.GetParameterDisplayForValue(8, 64, 1.0f), "20 kHz");
    HalvornEq::SetParameterValueNames(nullptr);   // nothing happens
}

TEST(EqRigBay, NewModelBuffersHoldTheirInitialTables)
{
    Rig rig(44100);
    for (int i = 0; i < kNumParameters; ++i)
        EXPECT_EQ(rig.Buffer(8)[i], kParameterDefaults[i]);
    EXPECT_EQ(rig.Buffer(10)[0], 1.0f);
    for (int i = 0; i < kFilterStateSize; ++i)
        EXPECT_EQ(rig.Buffer(13)[i], 0.0f);
}

// Bypass on and settled: the output is the input delayed by exactly the latency (12, 8 or 0).
TEST_P(EqModelByRate, BypassedOutputIsTheInputDelayedByTheLatency)
{
    Rig rig(GetParam());
    rig.Set(25, 1.0f);
    rig.Run(Noise(static_cast<int>(rig.Rate() * 0.06), 1));   // the 50 ms ramp
    const std::vector<float> x = Noise(4096, 2);
    std::vector<float> l(x.size()), r(x.size());
    rig.Process(x.data(), x.data(), l.data(), r.data(), static_cast<int>(x.size()));
    const size_t d = static_cast<size_t>(rig.Latency());
    for (size_t i = d; i < x.size(); ++i)
    {
        ASSERT_EQ(l[i], x[i - d]) << i;
        ASSERT_EQ(r[i], x[i - d]) << i;
    }
}

// The processed path lines up with the dry path: its impulse response peaks at the latency.
TEST_P(EqModelByRate, ProcessedPathHasTheSameLatency)
{
    Rig rig(GetParam());
    rig.Set(0, 0.5f);   // both types at Bell, every gain at 0 dB: a flat circuit
    rig.Set(7, 0.5f);
    std::vector<float> x(4096, 0.0f);
    x[1000] = 0.5f;
    const std::vector<float> y = rig.Run(x);
    int best = 0;
    for (int i = 1; i < 4096; ++i)
        if (std::fabs(y[i]) > std::fabs(y[best]))
            best = i;
    // At 44.1 / 48 kHz the circuit's own delay is well under a sample; at the higher rates its
    // output sections spread the impulse over the next sample too.
    const int iLag = best - (1000 + rig.Latency());
    if (rig.Latency() == 12)
        EXPECT_EQ(iLag, 0);
    else
        EXPECT_TRUE(iLag == 0 || iLag == 1) << iLag;
    EXPECT_GT(std::fabs(y[best]), 0.25);
    double fNear = 0.0, fAll = 0.0;
    for (int i = 0; i < 4096; ++i)
    {
        fAll += static_cast<double>(y[i]) * y[i];
        if (i >= 1000 + rig.Latency() - 1 && i <= 1000 + rig.Latency() + 3)
            fNear += static_cast<double>(y[i]) * y[i];
    }
    EXPECT_GT(fNear, 0.95 * fAll);
}

TEST_P(EqModelByRate, ConstantInputIsBlocked)
{
    Rig rig(GetParam());
    rig.Set(0, 0.5f);
    rig.Set(7, 0.5f);
    const std::vector<float> y = rig.Run(std::vector<float>(static_cast<size_t>(rig.Rate() * 3.0), 0.5f));
    for (size_t i = y.size() - 2048; i < y.size(); ++i)
        ASSERT_LT(std::fabs(y[i]), 2e-3) << i;
}

TEST_P(EqModelByRate, IdlesAfterSilenceAndWakesOnAChange)
{
    Rig rig(GetParam());
    const double fs = rig.Rate();
    rig.Run(Noise(static_cast<int>(fs * 0.3), 3));
    // Silence: for 1.1 s after the last output above 5e-8 (the filters ring on for a while after
    // the input ends) the hold keeps the circuit running; it stops within two ticks after that.
    const int block = rig.Tick();
    std::vector<float> zero(block, 0.0f), l(block), r(block);
    int blocks = 0;
    bool bIdle = false;
    long lLastLoud = 0;   // samples since the silence began
    long lIdleAt = 0;
    while (!bIdle && blocks < static_cast<int>(fs * 8.0 / block))
    {
        rig.Process(zero.data(), zero.data(), l.data(), r.data(), block);
        for (int i = 0; i < block; ++i)
            if (std::fabs(l[i]) > 5e-8f || std::fabs(r[i]) > 5e-8f)
                lLastLoud = static_cast<long>(blocks) * block + i;
        ++blocks;
        bIdle = rig.Buffer(10)[0] < 0.5f;
        if (bIdle)
            lIdleAt = static_cast<long>(blocks) * block;
    }
    ASSERT_TRUE(bIdle);
    const double seconds = static_cast<double>(lIdleAt - lLastLoud) / fs;
    EXPECT_GE(seconds, 1.1 - 1e-3);
    EXPECT_LE(seconds, 1.1 + 2.0 * block / fs);
    // Idle: exact zeros, "_enable" off, and it stays that way (the activity value is the
    // hold, still falling below 0.5).
    for (int k = 0; k < 20; ++k)
    {
        rig.Process(zero.data(), zero.data(), l.data(), r.data(), block);
        for (int i = 0; i < block; ++i)
            ASSERT_EQ(l[i], 0.0f);
        ASSERT_LT(rig.Buffer(10)[0], 0.5f);
    }
    EXPECT_EQ(rig.Enable(), 0.0f);
    // A parameter change wakes it at the next control tick.
    rig.Set(4, 0.9f);
    rig.Process(zero.data(), zero.data(), l.data(), r.data(), block);
    EXPECT_EQ(rig.Enable(), 1.0f);
    EXPECT_EQ(rig.Buffer(10)[0], 1.0f);
}

// Each band's gain at its centre matches the value text (the ends of the coarse range reach
// 14 dB, the two plane-blending steps about 6.7 dB), measured against the flat circuit.
TEST_P(EqModelByRate, BandGainsAtTheirCentresMatchTheValueTexts)
{
    const struct
    {
        const char* name;
        int typeParam;
        float type;
        int freqParam, gainParam, steps, fstep;
        double centre;
    } bands[] = {
        {"low bell", 0, 0.5f, 1, 2, 7, 4, 150.0},
        {"low mid", -1, 0.0f, 3, 4, 8, 4, 1208.0},
        {"high mid", -1, 0.0f, 5, 6, 8, 6, 6250.0},
        {"high bell", 7, 0.5f, 8, 9, 8, 4, 9490.0},
    };
    const struct
    {
        int step;
        double db;
    } gains[] = {{0, -14.0}, {4, -6.65}, {10, -2.5}, {20, 2.5}, {26, 6.74}, {30, 14.0}};
    for (const auto& b : bands)
    {
        Rig flat(GetParam());
        flat.Set(0, 0.5f);
        flat.Set(7, 0.5f);
        flat.Set(b.freqParam, EqTest::Step(b.fstep, b.steps));
        const double ref = GainDb(flat, b.centre);
        for (const auto& g : gains)
        {
            Rig rig(GetParam());
            rig.Set(0, 0.5f);
            rig.Set(7, 0.5f);
            rig.Set(b.freqParam, EqTest::Step(b.fstep, b.steps));
            rig.Set(b.gainParam, EqTest::Step(g.step, 31));
            EXPECT_NEAR(GainDb(rig, b.centre) - ref, g.db, 0.5) << b.name << " gain step " << g.step;
        }
    }
}

// The default program (both types at "Cut", low cut at 150 Hz, high cut at 10 kHz).
TEST_P(EqModelByRate, DefaultProgramResponse)
{
    const struct
    {
        double f, db;
    } points[] = {{20.0, -22.4}, {150.0, -6.3}, {1000.0, -0.4}, {10000.0, -3.3}};
    for (const auto& p : points)
    {
        Rig rig(GetParam());
        EXPECT_NEAR(GainDb(rig, p.f), p.db, 1.0) << p.f;
    }
}

TEST_P(EqModelByRate, CutCornersMatchTheFigures)
{
    // Low cut at "35 Hz" (-3 dB near 57 Hz) and high cut at "4.2 kHz" (near 2.8 kHz), both
    // measured against the same band at a flat setting of the other band.
    const struct
    {
        int freqParam, step, steps;
        double corner;
        float lowType, highType;
    } cuts[] = {{1, 0, 7, 57.0, 1.0f, 0.5f}, {8, 1, 8, 2800.0, 0.5f, 1.0f}};
    for (const auto& c : cuts)
    {
        Rig rig(GetParam());
        rig.Set(0, c.lowType);
        rig.Set(7, c.highType);
        rig.Set(c.freqParam, EqTest::Step(c.step, c.steps));
        Rig flat(GetParam());
        flat.Set(0, 0.5f);
        flat.Set(7, 0.5f);
        const double atCorner = GainDb(rig, c.corner) - GainDb(flat, c.corner);
        EXPECT_NEAR(atCorner, -3.0, 0.8) << c.corner;
    }
}

// A full sweep of "Low Frequency" (35 Hz to 300 Hz): the coordinate arrives on the 15th control
// tick (2560 / fs per tick), then the coefficients settle with their 31.8 ms smoothing.
TEST_P(EqModelByRate, FrequencySweepSettlesWithinTheSmoothingTime)
{
    Rig rig(GetParam());
    rig.Set(0, 0.5f);
    rig.Set(2, 1.0f);
    rig.Set(1, 0.0f);
    const int block = rig.Tick();
    std::vector<float> x = Noise(block, 5), l(block), r(block);
    for (int k = 0; k < 4; ++k)
        rig.Process(x.data(), x.data(), l.data(), r.data(), block);
    rig.Set(1, 1.0f);
    const float target = EqControlLookup(rig.Buffer(7), 2, 1.0f);
    const int ticks = GetParam() % 44100 == 0 ? 15 : 17;   // 6/7 of the axis at 0.05805 or 0.05333 per tick
    for (int k = 1; k <= ticks; ++k)
    {
        rig.Process(x.data(), x.data(), l.data(), r.data(), block);
        float s;
        std::memcpy(&s, &rig.Buffer(8)[kSection3.iStateWord], 4);
        if (k < ticks)
            ASSERT_LT(s, target) << "tick " << k;
        else
            ASSERT_EQ(s, target) << "tick " << k;
    }
    // The coefficients then follow with the 31.8 ms smoothing: five time constants later less
    // than 1 % of the remaining distance is left.
    float afDistance[kCoeffBlockSize];
    for (int w = 3; w < kCoeffBlockSize; ++w)
        afDistance[w] = std::fabs(rig.Buffer(4)[SmoothedWordFor(w, rig.Layout())] - rig.Buffer(9)[w]);
    const int more = static_cast<int>(5 * 0.0318 * rig.Rate() / block) + 1;
    for (int k = 0; k < more; ++k)
        rig.Process(x.data(), x.data(), l.data(), r.data(), block);
    for (int w = 3; w < kCoeffBlockSize; ++w)
    {
        const float T = rig.Buffer(9)[w], S = rig.Buffer(4)[SmoothedWordFor(w, rig.Layout())];
        EXPECT_LE(std::fabs(S - T), 0.01f * afDistance[w] + 1e-7f) << "word " << w;
    }
}

TEST_P(EqModelByRate, NonFiniteInputLeavesNoPoisonedState)
{
    Rig rig(GetParam());
    const int n = 512;
    std::vector<float> x = Noise(n, 6), l(n), r(n);
    x[10] = std::nanf("");
    x[100] = INFINITY;
    x[200] = -INFINITY;
    rig.Process(x.data(), x.data(), l.data(), r.data(), n);
    for (int k = 0; k < kFilterStateSize; ++k)
        EXPECT_TRUE(std::isfinite(rig.Buffer(13)[k])) << k;
    for (int k = 0; k < rig.BufferCount(4); ++k)
        EXPECT_TRUE(std::isfinite(rig.Buffer(4)[k])) << k;
    // Clean input afterwards gives clean, bounded output once the rings have passed the bad samples.
    const std::vector<float> y = rig.Run(Noise(static_cast<int>(rig.Rate() * 0.2), 7));
    for (size_t i = 64; i < y.size(); ++i)
        ASSERT_TRUE(std::isfinite(y[i]) && std::fabs(y[i]) < 4.0f) << i << " " << y[i];
}

// The circuit always runs at 176.4 or 192 kHz with the family's coefficients, so for the same
// knob settings 88.2 and 176.4 kHz measure as 44.1 kHz does, and 96 and 192 kHz as 48 kHz,
// within 0.1 dB up to 16 kHz.
TEST(EqModel, HigherRatesMeasureAsTheirFamily)
{
    const double freqs[] = {25.0, 60.0, 150.0, 400.0, 1000.0, 2500.0, 6000.0, 10000.0, 16000.0};
    const struct
    {
        int64_t base, rate;
    } pairs[] = {{44100, 88200}, {44100, 176400}, {48000, 96000}, {48000, 192000}};
    for (const KnobSetting& k : kKnobSettings)
        for (double f : freqs)
        {
            double ref[2] = {0, 0};
            for (int fam = 0; fam < 2; ++fam)
            {
                Rig rig(fam == 0 ? 44100 : 48000);
                Apply(rig, k);
                ref[fam] = FittedGainDb(rig, f);
            }
            for (const auto& p : pairs)
            {
                Rig rig(p.rate);
                Apply(rig, k);
                EXPECT_NEAR(FittedGainDb(rig, f), ref[p.base == 48000 ? 1 : 0], 0.1)
                    << k.name << " at " << f << " Hz, " << p.rate << " against " << p.base;
            }
        }
}

// The display curve (one model for every rate, designed at 192 kHz) against the measured response
// of the audio path at low level, 20 Hz to 16 kHz, for the table of knob settings: at 44.1 kHz
// (the other family, raised 4 times), 96 kHz (raised 2 times) and 192 kHz (the display's own
// rate); the remaining rates measure as their family within 0.1 dB (above).
TEST(EqModel, DisplayCurveMatchesTheMeasuredResponse)
{
    const double freqs[] = {20.0, 45.0, 100.0, 220.0, 500.0, 1100.0, 2500.0, 5000.0, 8000.0, 12000.0, 16000.0};
    constexpr int kCount = sizeof(freqs) / sizeof(freqs[0]);
    for (int64_t rate : {44100, 96000, 192000})
        for (const KnobSetting& k : kKnobSettings)
        {
            Rig rig(rate);
            Apply(rig, k);
            float points[kCount], curve[kCount];
            for (int i = 0; i < kCount; ++i)
                points[i] = static_cast<float>(freqs[i] / 192000.0);
            ASSERT_TRUE(rig.Bay().CalculateDisplayCurve(curve, points, kCount, 0, nullptr));
            for (int i = 0; i < kCount; ++i)
            {
                Rig measured(rate);
                Apply(measured, k);
                EXPECT_NEAR(20.0 * std::log10(curve[i]), FittedGainDb(measured, freqs[i]), 0.5)
                    << k.name << " at " << freqs[i] << " Hz, " << rate << " Hz";
            }
        }
}

namespace
{

// Builds the model of a rate from a damaged copy of its tables.
std::unique_ptr<CHalvornAmp> MakeDamaged(int64_t rate, const EqTableBlob* pTables)
{
    switch (rate)
    {
    case 44100: return std::make_unique<CHalvornAmp_BrackwenEQn44a>(pTables);
    case 88200: return std::make_unique<CHalvornAmp_BrackwenEQn88a>(pTables);
    default: return std::make_unique<CHalvornAmp_BrackwenEQn192a>(pTables);
    }
}

EqTableBlob g_aDamaged[kTableCount];

std::unique_ptr<CHalvornAmp> MakeDamaged44(int64_t rate) { return MakeDamaged(rate, g_aDamaged); }

// A model that keeps a damaged table set instead of refusing it, so the block routine's guard
// can be seen on its own.
class CUncheckedModel : public CHalvornAmp
{
public:
    explicit CUncheckedModel(const EqTableBlob* pTables) { m_bComplete = SetupEqModel(*this, pTables, 44100); }
    ~CUncheckedModel() override { TeardownEqModel(*this); }
    void ProcessBlock(float** i, float** o, int n, bool m, bool x, float** s, int sc, int ev, void* ed, int off,
                      HalvornHostSync*) override
    {
        EqModelProcessBlock(*this, i, o, n, m, x, s, sc, ev, ed, off, &ProcessStage44);
    }
    void RunControl(bool c, int sc, int a, int st, int ev, void* ed) override
    {
        EqModelRunControl(*this, c, sc, a, st, ev, ed, &ControlStage44);
    }
    int GetNumInputs() override { return 2; }
    int GetNumOutputs() override { return 2; }
    bool m_bComplete = false;
};

}  // namespace

// A table that does not inflate to its exact size stops the model's construction with an error
// naming the table's buffer; nothing of the half-built model is left behind.
TEST(EqModel, DamagedTablesStopTheModelsConstruction)
{
    static const unsigned char kGarbage[64] = {0x78, 0x9c, 1, 2, 3, 4, 5, 6, 7, 8};
    const struct
    {
        const char* name;
        int table;
        void (*damage)(EqTableBlob&);
    } cases[] = {
        {"control table cut short", 3, [](EqTableBlob& b) { b.uSize /= 2; }},
        {"block state not zlib", 1, [](EqTableBlob& b) { b.pData = kGarbage; b.uSize = sizeof(kGarbage); }},
        {"filter state missing", 8, [](EqTableBlob& b) { b.pData = nullptr; b.uSize = 0; }},
        {"coefficients with a wrong count", 5, [](EqTableBlob& b) { b.iCount += 1; }},
        {"shaper with a huge count", 7, [](EqTableBlob& b) { b.iCount = 0x7fffffff; }},
        {"activity with a negative count", 6, [](EqTableBlob& b) { b.iCount = -4; }},
        {"fixed coefficients into the wrong buffer", 0, [](EqTableBlob& b) { b.iBuffer = 4; }},
    };
    const struct
    {
        int64_t rate;
        const EqTableBlob* tables;
    } rates[] = {{44100, kEqTables44}, {88200, kEqTables88}, {192000, kEqTables192}};
    for (const auto& r : rates)
        for (const auto& c : cases)
        {
            EqTableBlob damaged[kTableCount];
            std::memcpy(damaged, r.tables, sizeof(damaged));
            c.damage(damaged[c.table]);
            try
            {
                MakeDamaged(r.rate, damaged);
                ADD_FAILURE() << c.name << " at " << r.rate << " built a model";
            }
            catch (const std::runtime_error& e)
            {
                EXPECT_NE(std::string(e.what()).find("buffer " + std::to_string(kTableBuffer[c.table])),
                          std::string::npos)
                    << c.name << ": " << e.what();
            }
        }
    // The intact tables build.
    EXPECT_NO_THROW(MakeDamaged(44100, kEqTables44));
}

// Through the rig bay's guarded build the failure is reported with the product's name and the
// rate counts as unsupported, so the engine falls back to the 44.1 kHz model.
TEST(EqModel, DamagedTablesAreReportedByTheRigBay)
{
    std::memcpy(g_aDamaged, kEqTables44, sizeof(g_aDamaged));
    g_aDamaged[3].uSize /= 2;
    CHalvornRigBay bay;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(bay.BuildModel("BrackwenEQ", 44100, &MakeDamaged44));
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(bay.GetModel(), nullptr);
    EXPECT_FALSE(bay.m_bRateSupported);
    EXPECT_NE(report.find("BrackwenEQ"), std::string::npos) << report;
    EXPECT_NE(report.find("44100 Hz"), std::string::npos) << report;
    EXPECT_NE(report.find("buffer 7"), std::string::npos) << report;
}

// A model that runs without one of its tables anyway outputs silence, never garbage.
TEST(EqModel, MissingTablesGiveSilenceNotGarbage)
{
    EqTableBlob damaged[kTableCount];
    std::memcpy(damaged, kEqTables44, sizeof(damaged));
    damaged[3].uSize /= 2;   // the control table is cut short
    std::unique_ptr<CUncheckedModel> m(new CUncheckedModel(damaged));
    EXPECT_FALSE(m->m_bComplete);
    m->Initialise();
    m->SetHostChannels(2, 2);
    EXPECT_FALSE(EqModelTablesPresent(*m));
    std::vector<float> x = Noise(1024, 8), l(1024, 1.0f), r(1024, 1.0f);
    float* in[2] = {x.data(), x.data()};
    float* out[2] = {l.data(), r.data()};
    m->ProcessFloat(in, out, 1024, nullptr, 0, 0, nullptr, nullptr);
    for (int i = 0; i < 1024; ++i)
    {
        ASSERT_EQ(l[i], 0.0f);
        ASSERT_EQ(r[i], 0.0f);
    }
}

TEST(EqModel, DisplayCurveOfTheDefaultProgram)
{
    CHalvornRigBayNative bay(48000, 0);
    const float freqs[5] = {20.0f, 150.0f, 1000.0f, 10000.0f, 20000.0f};
    const double expected[5] = {-22.4, -6.3, -0.4, -3.3, -7.4};
    float points[5], curve[5] = {};
    for (int i = 0; i < 5; ++i)
        points[i] = freqs[i] / 192000.0f;
    EXPECT_FALSE(bay.CalculateDisplayCurve(curve, points, 5, 1, nullptr));
    ASSERT_TRUE(bay.CalculateDisplayCurve(curve, points, 5, 0, nullptr));
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(20.0 * std::log10(curve[i]), expected[i], 1.0) << freqs[i];
    // A knob value of 0.95 for a type switch draws it at "Cut"; drawing Bell/Bell at 0 dB is
    // within 0.6 dB of unity from 20 Hz to 20 kHz.
    float knobs[10] = {0.5f, 0.666667f, 0.5f, 0.571429f, 0.5f, 0.571429f, 0.5f, 0.5f, 0.571429f, 0.5f};
    ASSERT_TRUE(bay.CalculateDisplayCurve(curve, points, 5, 0, knobs));
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(20.0 * std::log10(curve[i]), 0.0, 0.7) << freqs[i];
    knobs[0] = knobs[7] = 0.95f;
    ASSERT_TRUE(bay.CalculateDisplayCurve(curve, points, 5, 0, knobs));
    EXPECT_NEAR(20.0 * std::log10(curve[0]), -22.4, 1.0);
}

// Requests through the private command channel can carry any count: every point asked for is
// written, longer curves in pieces of a display's capacity; nothing for a count below 1.
TEST(EqModel, DisplayCurveServesEveryPointOfAnyCount)
{
    CHalvornRigBayNative bay(44100, 0);
    std::vector<float> points(4500), curve(4501, -1.0f);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = static_cast<float>(20.0 * std::pow(1000.0, static_cast<double>(i % 700) / 700.0) / 192000.0);
    ASSERT_TRUE(bay.CalculateDisplayCurve(curve.data(), points.data(), 0, 0, nullptr));
    ASSERT_TRUE(bay.CalculateDisplayCurve(curve.data(), points.data(), -3, 0, nullptr));
    EXPECT_EQ(curve[0], -1.0f);
    for (int count : {1999, 2000, 2001, 4000, 4500})
    {
        std::fill(curve.begin(), curve.end(), -1.0f);
        ASSERT_TRUE(bay.CalculateDisplayCurve(curve.data(), points.data(), count, 0, nullptr));
        for (int i = 0; i < count; ++i)
        {
            ASSERT_GT(curve[static_cast<size_t>(i)], 0.0f) << count << " points, point " << i;
            // The same frequency gives the same value in every piece.
            ASSERT_EQ(curve[static_cast<size_t>(i)], curve[static_cast<size_t>(i % 700)]) << count << ", " << i;
        }
        EXPECT_EQ(curve[static_cast<size_t>(count)], -1.0f) << "written past " << count << " points";
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, EqModelByRate, ::testing::Values(44100, 48000, 88200, 96000, 176400, 192000),
                         [](const ::testing::TestParamInfo<int>& i) { return "Rate" + std::to_string(i.param); });
