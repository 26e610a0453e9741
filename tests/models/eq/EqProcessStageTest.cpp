// The block routine against a straightforward rendering of the circuit (every stage over the
// whole block, one after another, scalar, rings walked sample by sample): the fused two-channel
// routine must give bit-identical outputs and states. Plus the routine's edge cases.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "EqTestSupport.h"

using namespace HalvornEq;

namespace
{

int32_t IntOf(float f)
{
    int32_t i;
    std::memcpy(&i, &f, 4);
    return i;
}
float FloatOf(int32_t i)
{
    float f;
    std::memcpy(&f, &i, 4);
    return f;
}

// Delta-form section, one channel at a time over a whole buffer; states interleaved with the
// given stride (2 for the interleaved layout, 1 for per-channel). Gliding coefficients start at
// stepStart and grow by their step before each sample.
void RefSection(const float* c, int N, float* st, int stride, float* x, int n, const float* stepStart = nullptr,
                const float* step = nullptr)
{
    float cc[9];
    for (int k = 0; k < 2 * N + 1; ++k)
        cc[k] = step ? stepStart[k] : c[k];
    for (int i = 0; i < n; ++i)
    {
        if (step)
            for (int k = 0; k < 2 * N + 1; ++k)
                cc[k] = cc[k] + step[k];
        const float y = cc[0] * x[i] + st[0];
        for (int k = 0; k < N - 1; ++k)
            st[k * stride] = cc[N + 1 + k] * y + (cc[k + 1] * x[i] + (st[k * stride] + st[(k + 1) * stride]));
        st[(N - 1) * stride] = cc[2 * N] * y + (cc[N] * x[i] + st[(N - 1) * stride]);
        x[i] = y;
    }
}

struct Smoothed
{
    float start[9], step[9];
    bool gliding;
};

Smoothed RefSmooth(const float* T, float* S, int count, float r, float rho, float invL)
{
    Smoothed s{};
    for (int k = 0; k < count; ++k)
    {
        s.start[k] = T[k] * r + S[k] * (1.0f - r);
        const float end = (s.start[k] - T[k]) * rho + T[k];
        S[k] = end;
        s.step[k] = (end - s.start[k]) * invL;
        s.gliding = s.gliding || s.step[k] != 0.0f;
    }
    return s;
}

void RefGain(float T, float* S, float r, float rho, float invL, float* L, float* R, int n)
{
    const Smoothed g = RefSmooth(&T, S, 1, r, rho, invL);
    if (std::fabs(g.step[0]) > 1e-30f)
    {
        for (int j = 0; j < n; ++j)
        {
            const float v = g.start[0] + static_cast<float>(j + 1) * g.step[0];
            L[j] = L[j] * v;
            R[j] = R[j] * v;
        }
    }
    else if (std::fabs(g.start[0] - 1.0f) > 1e-30f)
    {
        if (!(std::fabs(g.start[0]) >= 1e-30f))
        {
            std::fill(L, L + n, 0.0f);
            std::fill(R, R + n, 0.0f);
        }
        else
            for (int j = 0; j < n; ++j)
            {
                L[j] = L[j] * g.start[0];
                R[j] = R[j] * g.start[0];
            }
    }
}

void RefHalfBand(const float* h, float* d, float* pos, float* buf, int count)
{
    int p = IntOf(*pos);
    for (int m = 0; m < count / 2; ++m)
    {
        d[p] = d[p + 32] = buf[2 * m];
        float y = h[0] * d[p + 1];
        for (int j = 2; j <= 31; ++j)
            y = y + h[j - 1] * d[p + j];
        y = y + h[31] * buf[2 * m];
        buf[2 * m] = y;
        const int q = p == 31 ? 0 : p + 1;
        d[q] = d[q + 32] = buf[2 * m + 1];
        p = (p + 2) % 32;
    }
    *pos = FloatOf(p);
    for (int k = 0; k < count / 2; ++k)
        buf[k] = buf[2 * k];
}

void RefFlush(float* p, int n, bool bRing)
{
    for (int i = 0; i < n; ++i)
    {
        const float a = std::fabs(p[i]);
        if (bRing ? !(a <= FLT_MAX) : !(a >= 1e-30f && a <= FLT_MAX))
            p[i] = 0.0f;
    }
}

// The whole block, straightforwardly.
void RefProcess(EqTest::Tables& x, const float* in0, const float* in1, float* out0, float* out1, int n, bool mono,
                bool mix, const EqRateConstants& k, const EqStageLayout& lay = kLayout44)
{
    if (n < 1)
        return;
    float* St = x.Buffer(4).data();
    float* C = x.Buffer(9).data();
    float* Fs = x.Buffer(13).data();
    const float* F = x.Buffer(3).data();
    const float* Sh = x.Buffer(12).data();
    const int K = lay.iFactor, D = lay.iDryDelay;
    std::vector<float> L(K * n), R(K * n), ramp(n), wet(n), dL(n), dR(n);
    for (int i = 0; i < n; ++i)
    {
        L[i] = in0[i];
        R[i] = mono ? in0[i] : in1[i];
    }
    const int r = IntOf(C[0]);
    C[0] = FloatOf(0);
    const float h0c = static_cast<float>(n) * -k.fHoldDecay + St[2];
    const float h0 = std::max(h0c, C[2]);
    const float t = C[1];
    float v = St[0];
    if (r == 1)
    {
        std::fill(ramp.begin(), ramp.end(), t);
        v = t;
    }
    else
    {
        const bool falling = v >= t;
        const float s = falling ? -k.fRampStep : k.fRampStep;
        for (int i = 0; i < n; ++i)
        {
            const float q = K == 4 ? v + static_cast<float>(i + 1) * s : (v + s) + static_cast<float>(i) * s;
            ramp[i] = falling ? std::max(q, t) : std::min(q, t);
        }
        v = ramp[n - 1];
    }
    St[0] = v;
    for (int ch = 0; ch < 2; ++ch)
    {
        if (D == 0)
        {
            for (int i = 0; i < n; ++i)
                (ch ? dR : dL)[i] = (ch ? R : L)[i] * ramp[i];
            continue;
        }
        int pos = IntOf(St[lay.iDryPos + ch]);
        float* ring = St + lay.iDryRing + D * ch;
        for (int i = 0; i < n; ++i)
        {
            const float dly = ring[pos];
            ring[pos] = (ch ? R : L)[i];
            pos = (pos + 1) % D;
            (ch ? dR : dL)[i] = dly * ramp[i];
        }
        St[lay.iDryPos + ch] = FloatOf(pos);
    }
    bool active = false;
    for (int i = 0; i < n; ++i)
    {
        wet[i] = 1.0f - ramp[i];
        L[i] *= wet[i];
        R[i] *= wet[i];
    }
    if (!(std::fabs(wet[0]) < 1.192e-7f && std::fabs(wet[n - 1]) < 1.192e-7f))
        for (int i = 0; i < n; ++i)
            active = active || std::fabs(L[i]) > 5e-8f || std::fabs(R[i]) > 5e-8f;
    const float f = active ? 1.0f : h0;
    const float a = std::max(r == 1 ? 1.0f : f, 0.0f);
    float hold = f;
    if (a >= 0.5f)
    {
        std::vector<float> AL(L.begin(), L.begin() + n), AR(R.begin(), R.begin() + n);
        RefSection(F + 0, 1, Fs + 0, 2, AL.data(), n);
        RefSection(F + 0, 1, Fs + 1, 2, AR.data(), n);
        RefSection(F + 3, 1, Fs + 2, 2, L.data(), n);
        RefSection(F + 3, 1, Fs + 3, 2, R.data(), n);
        EqShape(Sh, k.fEnvelopeCoeff, L.data(), n, St[lay.iEnvelope]);
        EqShape(Sh, k.fEnvelopeCoeff, R.data(), n, St[lay.iEnvelope + 1]);
        for (int i = 0; i < n; ++i)
        {
            L[i] += AL[i];
            R[i] += AR[i];
        }
        // Up: spread from the end backwards, twice, with gain 2 each time.
        for (int pass = 0; (1 << pass) < K; ++pass)
        {
            const int m = n << pass;
            for (int kk = m - 1; kk >= 0; --kk)
            {
                L[2 * kk] = L[kk];
                L[2 * kk + 1] = 0.0f;
                R[2 * kk] = R[kk];
                R[2 * kk + 1] = 0.0f;
            }
            for (int i = 0; i < 2 * m; ++i)
            {
                L[i] *= 2.0f;
                R[i] *= 2.0f;
            }
        }
        const int N4 = K * n;
        auto both = [&](const float* c, int N, int w, float* l, float* rr, const Smoothed* s = nullptr) {
            RefSection(c, N, Fs + w, 2, l, N4, s ? s->start : nullptr, s && s->gliding ? s->step : nullptr);
            RefSection(c, N, Fs + w + 1, 2, rr, N4, s ? s->start : nullptr, s && s->gliding ? s->step : nullptr);
        };
        both(F + 6, 3, 4, L.data(), R.data());
        const float rf = static_cast<float>(r);
        float rho = 1.0f, base = k.fSmoothCoeff * (1.0f - rf);
        for (int e = N4; e > 0; e >>= 1)
        {
            if (e & 1)
                rho = rho * base;
            base = base * base;
        }
        const float invL = 1.0f / static_cast<float>(N4);
        float cur[55];
        for (int w = 3; w < 55; ++w)
            cur[w] = St[SmoothedWordFor(w, lay)];
        const int eqState[7] = {10, 14, 20, 26, 32, 38, 44}, eqCount[7] = {4, 6, 6, 6, 6, 6, 6};
        for (int e = 0; e < 7; ++e)
            for (int i = 0; i < eqCount[e]; ++i)
                Fs[eqState[e] + i] *= (1.0f - rf);
        auto smoothed = [&](int word, int N) {
            Smoothed s = RefSmooth(C + word, cur + word, 2 * N + 1, rf, rho, invL);
            if (!s.gliding)
                std::memcpy(s.step, s.start, sizeof(s.step));   // unused
            return s;
        };
        const Smoothed s1 = smoothed(3, 2), s2 = smoothed(9, 3), s3 = smoothed(17, 3), s4 = smoothed(25, 3),
                       s5 = smoothed(32, 3), s6 = smoothed(39, 3), s7 = smoothed(47, 3);
        auto run = [&](const Smoothed& s, int N, int w, float* l, float* rr) {
            RefSection(s.start, N, Fs + w, 2, l, N4, s.start, s.gliding ? s.step : nullptr);
            RefSection(s.start, N, Fs + w + 1, 2, rr, N4, s.start, s.gliding ? s.step : nullptr);
        };
        std::vector<float> AL4(L), AR4(R);
        run(s1, 2, 10, AL4.data(), AR4.data());
        RefGain(C[8], &cur[8], rf, rho, invL, AL4.data(), AR4.data(), N4);
        std::vector<float> BL(L), BR(R);
        run(s2, 3, 14, BL.data(), BR.data());
        RefGain(C[16], &cur[16], rf, rho, invL, BL.data(), BR.data(), N4);
        for (int i = 0; i < N4; ++i)
        {
            AL4[i] = AL4[i] + BL[i];
            AR4[i] = AR4[i] + BR[i];
        }
        run(s3, 3, 20, L.data(), R.data());
        RefGain(C[24], &cur[24], rf, rho, invL, L.data(), R.data(), N4);
        for (int i = 0; i < N4; ++i)
        {
            L[i] = L[i] + AL4[i];
            R[i] = R[i] + AR4[i];
        }
        run(s4, 3, 26, L.data(), R.data());
        run(s5, 3, 32, L.data(), R.data());
        AL4 = L;
        AR4 = R;
        run(s6, 3, 38, AL4.data(), AR4.data());
        RefGain(C[46], &cur[46], rf, rho, invL, AL4.data(), AR4.data(), N4);
        run(s7, 3, 44, L.data(), R.data());
        RefGain(C[54], &cur[54], rf, rho, invL, L.data(), R.data(), N4);
        for (int i = 0; i < N4; ++i)
        {
            L[i] = L[i] + AL4[i];
            R[i] = R[i] + AR4[i];
        }
        for (int w = 3; w < 55; ++w)
            St[SmoothedWordFor(w, lay)] = cur[w];
        RefSection(F + 13, 4, Fs + 50, 1, L.data(), N4);
        RefSection(F + 13, 4, Fs + 54, 1, R.data(), N4);
        both(F + 22, 2, 58, L.data(), R.data());
        both(F + 27, 2, 62, L.data(), R.data());
        const float* h1 = Sh + kShaperValues;
        const float* h2 = h1 + 32;
        if (lay.iHalfBandStages >= 1)
        {
            RefHalfBand(h1, St + lay.iHalfBand1Ring, St + lay.iHalfBand1Pos, L.data(), N4);
            RefHalfBand(h1, St + lay.iHalfBand1Ring + 64, St + lay.iHalfBand1Pos + 1, R.data(), N4);
        }
        if (lay.iHalfBandStages >= 2)
        {
            RefHalfBand(h2, St + lay.iHalfBand2Ring, St + lay.iHalfBand2Pos, L.data(), 2 * n);
            RefHalfBand(h2, St + lay.iHalfBand2Ring + 64, St + lay.iHalfBand2Pos + 1, R.data(), 2 * n);
        }
        if (lay.iFactor == 4)
        {
            RefFlush(Fs, 66, false);
        }
        else
        {
            RefFlush(Fs, 50, false);   // output section 1 (50 to 57) loses only non-numbers at these rates
            RefFlush(Fs + 50, 8, true);
            RefFlush(Fs + 58, 8, false);
        }
        if (lay.iHalfBandStages >= 1)
            RefFlush(St + lay.iHalfBand1Ring, 128, true);
        if (lay.iHalfBandStages >= 2)
            RefFlush(St + lay.iHalfBand2Ring, 128, true);
        bool outActive = false;
        for (int i = 0; i < n; ++i)
            outActive = outActive || std::fabs(L[i]) > 5e-8f || std::fabs(R[i]) > 5e-8f;
        hold = (active || outActive) ? 1.0f : f;
        for (int i = 0; i < n; ++i)
        {
            L[i] *= wet[i];
            R[i] *= wet[i];
        }
    }
    else
    {
        std::fill(L.begin(), L.end(), 0.0f);
        std::fill(R.begin(), R.end(), 0.0f);
    }
    for (int i = 0; i < n; ++i)
    {
        L[i] += dL[i];
        R[i] += dR[i];
    }
    RefFlush(St + lay.iDryRing, 2 * D, true);
    St[2] = hold;
    x.Buffer(10)[0] = a;
    for (int i = 0; i < n; ++i)
        out0[i] = mix ? L[i] + R[i] : L[i];
    if (!mix)
        std::memcpy(out1, R.data(), sizeof(float) * n);
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), 4 * a.size()) == 0;
}

class EqStageByRate : public ::testing::TestWithParam<bool>
{
};

}  // namespace

// Runs the comparison on the SSE2 path and, where the processor has AVX, on the AVX path.
static void CompareWithStraightforwardForm(bool b48, int iFactor = 4);

TEST_P(EqStageByRate, FusedRoutineIsBitIdenticalToTheStraightforwardForm)
{
    EqSetNetworkPath(0);
    CompareWithStraightforwardForm(GetParam());
    if (EqNetworkAvxAvailable())
    {
        EqSetNetworkPath(1);
        CompareWithStraightforwardForm(GetParam());
    }
    EqSetNetworkPath(-1);
}

static void CompareWithStraightforwardForm(bool b48, int iFactor)
{
    const EqRateConstants& k = EqTest::RateConstants(b48, iFactor);
    const EqStageLayout& lay = EqTest::Layout(iFactor);
    EqTest::Circuit fused(b48, iFactor);
    EqTest::Tables ref = EqTest::LoadTables(b48, iFactor);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-0.6f, 0.6f);
    const int big = lay.iMaxFrames;
    const int sizes[] = {big, 1, 3, 17, 64, big - 1, 256, 128, 100, 7};
    int tick = 0;
    for (int block = 0; block < 160; ++block)
    {
        // Settings move every few blocks: gains, frequencies, types, bypass.
        if (block % 9 == 3)
        {
            const int p = static_cast<int>(rng() % 10);
            fused.Set(p, static_cast<float>(rng() % 31) / 30.0f);
        }
        if (block == 60 || block == 100)
            fused.Set(25, block == 60 ? 1.0f : 0.0f);
        const int n = sizes[block % 10];
        const bool mono = block % 13 == 5, mix = block % 17 == 8;
        std::vector<float> inL(n), inR(n);
        for (int i = 0; i < n; ++i)
        {
            inL[i] = block > 120 ? 0.0f : u(rng);
            inR[i] = block > 120 ? 0.0f : u(rng);
        }
        // The control stage runs on the fused circuit's tables; the reference takes the same
        // coefficient block. It also runs right after each move, so coefficients glide at every
        // rate (at the higher rates the blocks seldom end on the control grid).
        if (tick == 0 || block % 9 == 3)
            fused.RunControl();
        ref.Buffer(9) = fused.GetTables().Buffer(9);
        std::vector<float> fo0(n, -7.0f), fo1(n, -7.0f), ro0(n, -7.0f), ro1(n, -7.0f);
        fused.ProcessBlock(inL.data(), inR.data(), fo0.data(), fo1.data(), n, mono, mix);
        RefProcess(ref, inL.data(), inR.data(), ro0.data(), ro1.data(), n, mono, mix, k, lay);
        tick = (tick + n) % big;
        ASSERT_TRUE(SameBits(fo0, ro0)) << "block " << block;
        ASSERT_TRUE(SameBits(fo1, ro1)) << "block " << block;
        for (int buf : {4, 9, 10, 13})
            ASSERT_TRUE(SameBits(fused.GetTables().Buffer(buf), ref.Buffer(buf))) << "buffer " << buf << " block " << block;
    }
}

TEST_P(EqStageByRate, EmptyBlocksTouchNothing)
{
    EqTest::Circuit c(GetParam());
    c.RunControl();
    const EqTest::Tables before = c.GetTables();
    float l[4] = {1, 2, 3, 4}, r[4] = {1, 2, 3, 4}, o[4] = {9, 9, 9, 9}, p[4] = {9, 9, 9, 9};
    for (int n : {0, -5})
    {
        c.ProcessBlock(l, r, o, p, n);
        EXPECT_EQ(o[0], 9.0f);
        for (int i = 0; i < kTableCount; ++i)
            EXPECT_TRUE(SameBits(before.t[i], c.GetTables().t[i])) << i;
    }
}

TEST_P(EqStageByRate, ChangedFlagJumpsAndIsCleared)
{
    EqTest::Circuit c(GetParam());
    c.Set(25, 1.0f);   // bypass target 1
    c.RunControl();    // the first run after construction carries the changed flag
    float in[8] = {0, 0, 0, 0, 0, 0, 0, 0}, o0[8], o1[8];
    c.ProcessBlock(in, in, o0, o1, 8);
    EXPECT_EQ(IntOf(c.GetTables().Buffer(9)[0]), 0);
    EXPECT_EQ(c.GetTables().Buffer(4)[0], 1.0f);   // the ramp jumped
    EXPECT_EQ(c.Activity(), 1.0f);                 // and the circuit ran, even in silence
}

TEST_P(EqStageByRate, BypassRampTakesFiftyMilliseconds)
{
    EqTest::Circuit c(GetParam());
    c.RunControl();
    std::vector<float> z(256, 0.0f), o(256), p(256);
    c.ProcessBlock(z.data(), z.data(), o.data(), p.data(), 256);
    c.Set(25, 1.0f);
    const int full = GetParam() ? 2400 : 2205;
    int done = 0;
    while (done < full + 256)
    {
        if (done % 256 == 0)
            c.RunControl();
        c.ProcessBlock(z.data(), z.data(), o.data(), p.data(), 128);
        done += 128;
        const float ramp = c.GetTables().Buffer(4)[0];
        if (done < full - 1)
        {
            ASSERT_LT(ramp, 1.0f) << done;
        }
        else if (done >= full + 1)
        {
            ASSERT_EQ(ramp, 1.0f) << done;
        }
    }
}

TEST_P(EqStageByRate, MonoInputAndMixDown)
{
    std::vector<float> l(256), r(256, 0.9f);
    std::mt19937 rng(3);
    for (float& v : l)
        v = static_cast<float>(rng() % 1000) / 2000.0f - 0.25f;
    EqTest::Circuit mono(GetParam()), stereo(GetParam()), mix(GetParam());
    for (EqTest::Circuit* c : {&mono, &stereo, &mix})
        c->RunControl();
    std::vector<float> a0(256), a1(256), b0(256), b1(256), m0(256), m1(256, 5.0f);
    mono.ProcessBlock(l.data(), r.data(), a0.data(), a1.data(), 256, true, false);
    stereo.ProcessBlock(l.data(), l.data(), b0.data(), b1.data(), 256, false, false);
    mix.ProcessBlock(l.data(), l.data(), m0.data(), m1.data(), 256, false, true);
    EXPECT_TRUE(SameBits(a0, b0));
    EXPECT_TRUE(SameBits(a1, b1));
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_EQ(m0[i], b0[i] + b1[i]);
        ASSERT_EQ(m1[i], 5.0f);   // output 1 untouched
    }
}

TEST(EqStagePieces, SplitFiltersAreComplementaryAndFlushRuleHolds)
{
    EqTest::Tables x = EqTest::LoadTables(false);
    const float* F = x.Buffer(3).data();
    std::vector<float> hl(300), hr(300), ll(300), lr(300);
    std::mt19937 rng(5);
    for (int i = 0; i < 300; ++i)
        hl[i] = hr[i] = ll[i] = lr[i] = static_cast<float>(rng() % 2000) / 1000.0f - 1.0f;
    const std::vector<float> in = hl;
    float s1[2] = {0, 0}, s2[2] = {0, 0};
    EqRunSection(F, 1, s1, hl.data(), hr.data(), 300);
    EqRunSection(F + 3, 1, s2, ll.data(), lr.data(), 300);
    for (int i = 0; i < 300; ++i)
        ASSERT_NEAR(hl[i] + ll[i], in[i], 1e-6f);
    float st[6] = {1e-31f, -2e-30f, std::nanf(""), INFINITY, -1e-30f, 0.5f};
    EqFlushStates(st, 6);
    EXPECT_EQ(st[0], 0.0f);
    EXPECT_EQ(st[1], -2e-30f);
    EXPECT_EQ(st[2], 0.0f);
    EXPECT_EQ(st[3], 0.0f);
    EXPECT_EQ(st[4], -1e-30f);
    EXPECT_EQ(st[5], 0.5f);
}

// The flush runs four words at a time with a scalar tail: every kind of value, at every
// position of a word group and of the tail, ends as the scalar rule says, bit for bit.
TEST(EqStagePieces, FlushRuleHoldsAtEveryPositionOfALongState)
{
    const float values[] = {1e-31f, -1e-31f, 1e-30f, -1e-30f, 0.0f, -0.0f, 0.5f, -FLT_MAX, FLT_MAX,
                            INFINITY, -INFINITY, std::nanf(""), 1e-45f, 3.0f};
    const int iKinds = static_cast<int>(sizeof(values) / sizeof(values[0]));
    for (int n : {1, 3, 4, 7, 13, 66})
        for (int shift = 0; shift < iKinds; ++shift)
        {
            std::vector<float> st(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                st[static_cast<size_t>(i)] = values[(i + shift) % iKinds];
            EqFlushStates(st.data(), n);
            for (int i = 0; i < n; ++i)
            {
                const float v = values[(i + shift) % iKinds];
                const float a = std::fabs(v);
                const float want = (a >= 1e-30f && a <= FLT_MAX) ? v : 0.0f;
                uint32_t got, exp;
                std::memcpy(&got, &st[static_cast<size_t>(i)], 4);
                std::memcpy(&exp, &want, 4);
                EXPECT_EQ(got, exp) << "n " << n << " word " << i << " value " << v;
            }
        }
}

TEST(EqStagePieces, HalfBandStagesAloneAreATwelveSampleDelay)
{
    EqTest::Tables x = EqTest::LoadTables(false);
    const float* h = x.Buffer(12).data() + kShaperValues;
    float ring1[64] = {}, ring2[64] = {};
    float pos1 = FloatOf(0), pos2 = FloatOf(0);
    std::vector<float> out;
    for (int k = 0; k < 40; ++k)
    {
        float in4[4] = {k == 3 ? 4.0f : 0.0f, 0, 0, 0}, mid[2], o[1];
        EqHalfBand(h, ring1, &pos1, in4, 4, mid);
        EqHalfBand(h + 32, ring2, &pos2, mid, 2, o);
        out.push_back(o[0]);
        EXPECT_EQ(IntOf(pos1) % 2, 0);
    }
    for (int k = 0; k < 40; ++k)
        EXPECT_EQ(out[k], k == 15 ? 1.0f : 0.0f) << k;
}

// The half-band stage against its plain form (all 32 taps, summed in tap order, over the ring's
// history and the block), bit for bit, in blocks of changing length: noise, exact silence of
// either sign (an output of zero whose sign depends on the zero taps), values far below the
// smallest normal number, infinities and NaN (which the zero taps turn into NaN). Any NaN matches
// any other: which of two NaN operands an addition passes on is the compiler's choice.
// The half-band stage on the SSE2 path and, where the processor has AVX, on the AVX path.
static void CompareHalfBandWithThePlainConvolution();

TEST(EqStagePieces, HalfBandIsBitIdenticalToThePlainConvolution)
{
    EqSetNetworkPath(0);
    CompareHalfBandWithThePlainConvolution();
    if (EqNetworkAvxAvailable())
    {
        EqSetNetworkPath(1);
        CompareHalfBandWithThePlainConvolution();
    }
    EqSetNetworkPath(-1);
}

static void CompareHalfBandWithThePlainConvolution()
{
    EqTest::Tables x = EqTest::LoadTables(false);
    const float* h = x.Buffer(12).data() + kShaperValues;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    float ring[64] = {};
    float pos = FloatOf(0);
    std::vector<float> history(31, 0.0f);
    // Signed zeros that make every product of a non-zero tap -0 while the zero taps add +0.
    float zeros[32];
    for (int k = 0; k < 32; ++k)
        zeros[k] = (h[k] > 0.0f) ? -0.0f : 0.0f;
    const int sizes[] = {2, 64, 6, 32, 18, 4, 128, 10, 1024, 70};
    for (int block = 0; block < 80; ++block)
    {
        const int n = (block % 6 == 1) ? 64 : sizes[block % 10];
        std::vector<float> in(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
        {
            switch (block % 6)
            {
            case 0: in[i] = u(rng); break;
            case 1: in[i] = zeros[(i + block / 6) % 32]; break;
            case 2: in[i] = u(rng) * 1e-42f; break;
            case 3: in[i] = (i == n / 2) ? INFINITY : u(rng); break;
            case 4: in[i] = (i == 1) ? std::nanf("") : u(rng); break;
            default: in[i] = (i % 2) ? 0.0f : -u(rng) * 1e-3f; break;
            }
        }
        std::vector<float> X = history;
        X.insert(X.end(), in.begin(), in.end());
        std::vector<float> expected(static_cast<size_t>(n / 2)), got(expected.size(), 7.0f);
        for (int o = 0; o < n / 2; ++o)
        {
            float acc = h[0] * X[2 * o];
            for (int k = 1; k < 32; ++k)
                acc = acc + h[k] * X[2 * o + k];
            expected[o] = acc;
        }
        history.assign(X.end() - 31, X.end());
        EqHalfBand(h, ring, &pos, in.data(), n, got.data());
        for (size_t o = 0; o < expected.size(); ++o) {
            if (!(std::isnan(expected[o]) && std::isnan(got[o]))) {
                ASSERT_EQ(0, std::memcmp(&expected[o], &got[o], sizeof(float))) << "block " << block << " output " << o;
            }
        }
    }
}

TEST(EqStagePieces, ShaperIsNearlyTransparentWhenQuietAndStaysOnItsTable)
{
    EqTest::Tables x = EqTest::LoadTables(false);
    const float* T = x.Buffer(12).data();
    std::vector<float> s(2000);
    for (int i = 0; i < 2000; ++i)
        s[i] = 0.005f * std::sin(0.001f * static_cast<float>(i));
    std::vector<float> y = s;
    float e = 0.0f;
    EqShape(T, kRate44.fEnvelopeCoeff, y.data(), 2000, e);
    for (int i = 1000; i < 2000; ++i)
        ASSERT_NEAR(y[i], s[i], 0.012f * 0.005f + 0.0082f * 0.8835f * e) << i;
    // Non-finite and extreme samples: the lookups stay inside the table (ASan would object)
    // and the envelope stays finite.
    float bad[6] = {std::nanf(""), INFINITY, -INFINITY, FLT_MAX, -FLT_MAX, 0.0f};
    float env = 0.0f;
    EqShape(T, kRate44.fEnvelopeCoeff, bad, 6, env);
    for (float v : bad)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_TRUE(std::isfinite(env));
    // Silence: the envelope falls to its floor and the output is practically 0.
    std::vector<float> z(40000, 0.0f);
    float env2 = 0.5f;
    EqShape(T, kRate44.fEnvelopeCoeff, z.data(), 40000, env2);
    EXPECT_EQ(env2, 1e-30f);
    EXPECT_LT(std::fabs(z.back()), 1e-20f);
}

TEST(EqStagePieces, StereoShaperIsBitIdenticalToTheOneChannelForm)
{
    // The stereo shaper runs the envelope first and the rest four values at a time: every output
    // bit and both envelopes must match the one-channel form, for loud, quiet, signed-zero,
    // subnormal and non-finite samples, odd lengths and blocks longer than its inner chunk.
    EqTest::Tables x = EqTest::LoadTables(false);
    const float* T = x.Buffer(12).data();
    const float special[] = {0.0f,     -0.0f,   1e-40f,  -1e-40f, 1e-30f,  -3e-38f, 0.25f,     -0.7f,
                             1.0f,     -1.0f,   3.5f,    -40.0f,  1e30f,   FLT_MAX, -FLT_MAX,  INFINITY,
                             -INFINITY, std::nanf(""), -std::nanf(""), 0.999f, 1e-8f, -1e-8f};
    const int specialCount = static_cast<int>(sizeof special / sizeof special[0]);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.2f, 1.2f);
    struct Case
    {
        int n;
        float envLeft, envRight;
        int specialEvery;   // every so many samples one of the special values (0: none)
    };
    const Case cases[] = {{1, 0.0f, 0.0f, 0}, {7, 0.3f, 1e-30f, 1}, {256, 0.0f, 0.5f, 3}, {257, 2.0f, 0.0f, 5},
                          {1000, 0.1f, 0.1f, 7}, {600, 0.0f, 0.0f, 0}};
    for (const Case& c : cases)
    {
        std::vector<float> l(c.n), r(c.n);
        for (int i = 0; i < c.n; ++i)
        {
            const float scale = (i / 50) % 3 == 0 ? 1e-4f : 1.0f;   // quiet stretches too
            l[i] = scale * u(rng);
            r[i] = scale * u(rng);
            if (c.specialEvery > 0 && i % c.specialEvery == 0)
            {
                l[i] = special[static_cast<int>(rng() % specialCount)];
                r[i] = special[static_cast<int>(rng() % specialCount)];
            }
        }
        std::vector<float> l1 = l, r1 = r;
        float el = c.envLeft, er = c.envRight, el1 = c.envLeft, er1 = c.envRight;
        EqShapeStereo(T, kRate48.fEnvelopeCoeff, l.data(), r.data(), c.n, el, er);
        EqShape(T, kRate48.fEnvelopeCoeff, l1.data(), c.n, el1);
        EqShape(T, kRate48.fEnvelopeCoeff, r1.data(), c.n, er1);
        ASSERT_EQ(std::memcmp(l.data(), l1.data(), 4 * l.size()), 0) << "left, n = " << c.n;
        ASSERT_EQ(std::memcmp(r.data(), r1.data(), 4 * r.size()), 0) << "right, n = " << c.n;
        EXPECT_EQ(std::memcmp(&el, &el1, 4), 0) << c.n;
        EXPECT_EQ(std::memcmp(&er, &er1, 4), 0) << c.n;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, EqStageByRate, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Rate48k" : "Rate44k"; });

// ---- 88.2, 96, 176.4 and 192 kHz: the same routine with one half-band stage or none ----

namespace
{

struct HighRate
{
    int rate;
    bool b48;
    int factor;
};

class EqStageHighRate : public ::testing::TestWithParam<HighRate>
{
};

}  // namespace

TEST_P(EqStageHighRate, FusedRoutineIsBitIdenticalToTheStraightforwardForm)
{
    EqSetNetworkPath(0);
    CompareWithStraightforwardForm(GetParam().b48, GetParam().factor);
    if (EqNetworkAvxAvailable())
    {
        EqSetNetworkPath(1);
        CompareWithStraightforwardForm(GetParam().b48, GetParam().factor);
    }
    EqSetNetworkPath(-1);
}

// With settled targets and the bypass standing still, cutting a stream into slices of any
// length, longer than the control tick included (cut inside the routine, never overrunning its
// work buffers), gives the same output bit for bit.
TEST_P(EqStageHighRate, SlicingChangesNothingAndLongSlicesAreCut)
{
    const HighRate p = GetParam();
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    const int n = 3000;
    std::vector<float> inL(n), inR(n);
    for (int i = 0; i < n; ++i)
    {
        inL[i] = u(rng);
        inR[i] = u(rng);
    }
    auto run = [&](const std::vector<int>& slices) {
        EqTest::Circuit c(p.b48, p.factor);
        c.Set(2, 0.8f);
        c.Set(9, 0.2f);
        c.RunControl();
        std::vector<float> oL(n, -7.0f), oR(n, -7.0f);
        int at = 0;
        for (size_t k = 0; at < n; ++k)
        {
            const int m = std::min(slices[k % slices.size()], n - at);
            c.ProcessBlock(inL.data() + at, inR.data() + at, oL.data() + at, oR.data() + at, m);
            at += m;
        }
        oL.insert(oL.end(), oR.begin(), oR.end());
        return oL;
    };
    const std::vector<float> whole = run({1000});
    EXPECT_TRUE(SameBits(whole, run({1, 7, 256, 736})));
    EXPECT_TRUE(SameBits(whole, run({3000})));   // three to six times the tick in one call
}

TEST_P(EqStageHighRate, EmptyBlocksTouchNothing)
{
    EqTest::Circuit c(GetParam().b48, GetParam().factor);
    c.RunControl();
    const EqTest::Tables before = c.GetTables();
    float l[4] = {1, 2, 3, 4}, r[4] = {1, 2, 3, 4}, o[4] = {9, 9, 9, 9}, q[4] = {9, 9, 9, 9};
    for (int n : {0, -5})
    {
        c.ProcessBlock(l, r, o, q, n);
        EXPECT_EQ(o[0], 9.0f);
        EXPECT_EQ(q[0], 9.0f);
        for (int i = 0; i < kTableCount; ++i)
            EXPECT_TRUE(SameBits(before.t[i], c.GetTables().t[i])) << i;
    }
}

// Bypassed from the start: the output is the input delayed by the latency, exactly.
TEST_P(EqStageHighRate, BypassGivesTheInputBackDelayed)
{
    const HighRate p = GetParam();
    EqTest::Circuit c(p.b48, p.factor);
    c.Set(25, 1.0f);
    const int n = 2000, d = EqTest::Layout(p.factor).iDryDelay;
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> in(n), oL(n), oR(n);
    for (float& x : in)
        x = u(rng);
    c.Process(in.data(), in.data(), oL.data(), oR.data(), n);
    for (int i = 0; i < n; ++i)
    {
        ASSERT_EQ(oL[i], i < d ? 0.0f : in[i - d]) << i;
        ASSERT_EQ(oR[i], i < d ? 0.0f : in[i - d]) << i;
    }
}

// At these rates the ramp starts one step on from its position and counts on from there:
// R[i] = (p + s) + i s, which differs in the last bit from p + (i + 1) s at the slice lengths
// below.
TEST(EqStagePieces, HighRateRampCountsFromItsFirstStep)
{
    const struct
    {
        HighRate rate;
        int frames;
    } cases[] = {{{88200, false, 2}, 10}, {{96000, true, 2}, 6}, {{176400, false, 1}, 10}, {{192000, true, 1}, 6}};
    for (const auto& c : cases)
    {
        EqTest::Circuit circuit(c.rate.b48, c.rate.factor);
        circuit.RunControl();
        float z[16] = {}, o0[16], o1[16];
        circuit.ProcessBlock(z, z, o0, o1, 16);
        ASSERT_EQ(circuit.GetTables().Buffer(4)[0], 0.0f);
        circuit.Set(25, 1.0f);
        circuit.RunControl();
        circuit.ProcessBlock(z, z, o0, o1, c.frames);
        const float s = EqTest::RateConstants(c.rate.b48, c.rate.factor).fRampStep;
        const float expected = (0.0f + s) + static_cast<float>(c.frames - 1) * s;
        EXPECT_EQ(circuit.GetTables().Buffer(4)[0], expected) << c.rate.rate;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, EqStageHighRate,
                         ::testing::Values(HighRate{88200, false, 2}, HighRate{96000, true, 2},
                                           HighRate{176400, false, 1}, HighRate{192000, true, 1}),
                         [](const ::testing::TestParamInfo<HighRate>& i) { return "Rate" + std::to_string(i.param.rate); });

// The 88.2 / 96 kHz resampling pair alone (zero insertion with gain 2, then the one half-band
// stage): a unit impulse comes out as exactly 1 eight samples later and nothing else; a constant
// comes out exactly from sample 8 on.
TEST(EqStagePieces, ResamplingPairAloneIsAnEightSampleDelay)
{
    for (bool b48 : {false, true})
    {
        EqTest::Tables x = EqTest::LoadTables(b48, 2);
        const float* h = x.Buffer(12).data() + kShaperValues;
        for (int signal = 0; signal < 2; ++signal)
        {
            float ring[64] = {};
            float pos = FloatOf(0);
            for (int k = 0; k < 40; ++k)
            {
                const float in = signal == 0 ? (k == 0 ? 1.0f : 0.0f) : 0.7f;
                float up[2] = {in * 2.0f, 0.0f}, o[1];
                EqHalfBand(h, ring, &pos, up, 2, o);
                const float expected = signal == 0 ? (k == 8 ? 1.0f : 0.0f) : (k >= 8 ? 0.7f : 0.0f);
                ASSERT_EQ(o[0], expected) << "signal " << signal << " sample " << k;
            }
        }
    }
}

// After every block each filter state below 1e-30 in magnitude becomes 0: the split filters, the
// post-raise section, the seven band sections and the output sections; the fourth-order output
// section only at 44.1 and 48 kHz (at the higher rates it keeps its small states).
TEST(EqStagePieces, FilterStatesAreFlushedAfterTheBlockOutputSectionOneOnlyAt44And48k)
{
    for (int factor : {4, 2, 1})
    {
        EqTest::Circuit c(false, factor);
        c.RunControl();
        float z[8] = {}, o0[8], o1[8];
        c.ProcessBlock(z, z, o0, o1, 8);   // the reset block
        std::vector<float>& Fs = c.GetTables().Buffer(13);
        for (int k = 0; k < kFilterStateSize; ++k)
            Fs[k] = (k % 2 ? -1e-33f : 1e-33f);
        c.GetTables().Buffer(9)[2] = 1.0f;   // a control change keeps the circuit running
        c.ProcessBlock(z, z, o0, o1, 8);
        for (int k = 0; k < kFilterStateSize; ++k)
        {
            const bool outputSectionOne = k >= 50 && k < 58;
            if (factor == 4 || !outputSectionOne)
                EXPECT_EQ(Fs[k], 0.0f) << "factor " << factor << " state " << k;
            else
                EXPECT_NE(Fs[k], 0.0f) << "factor " << factor << " state " << k;
        }
    }
}
