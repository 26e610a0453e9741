#include "EqProcessStage.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "EqLayout.h"
#include "EqNetworkAvx.h"

namespace HalvornEq
{
namespace
{

inline int32_t IntOf(float f)
{
    int32_t i;
    std::memcpy(&i, &f, 4);
    return i;
}
inline float FloatOfInt(int32_t i)
{
    float f;
    std::memcpy(&f, &i, 4);
    return f;
}

inline float Abs(float v) { return std::fabs(v); }

// Stereo sample pair in the two low lanes of an SSE register (the upper lanes stay 0).
using V = __m128;
inline V Add(V a, V b) { return _mm_add_ps(a, b); }
inline V Mul(V a, V b) { return _mm_mul_ps(a, b); }
inline V Splat(float f) { return _mm_set1_ps(f); }
inline V Pair(float l, float r) { return _mm_setr_ps(l, r, 0.0f, 0.0f); }
inline float Lane0(V v) { return _mm_cvtss_f32(v); }
inline float Lane1(V v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))); }

// ---- a smoothed or fixed section of the network, state held in registers for the block ----

template <int N>
struct Section
{
    V c[2 * N + 1];      // current coefficients (fixed sections, or smoothed ones without a step)
    V step[2 * N + 1];   // per-sample step of smoothed coefficients
    V start[2 * N + 1];
    V cur[2 * N + 1];    // running value of gliding coefficients: start, then one step more per sample
    V s[N];
    bool bGliding = false;

    void LoadStates(const float* p)
    {
        for (int k = 0; k < N; ++k)
            s[k] = Pair(p[2 * k], p[2 * k + 1]);
    }
    void StoreStates(float* p) const
    {
        for (int k = 0; k < N; ++k)
        {
            p[2 * k] = Lane0(s[k]);
            p[2 * k + 1] = Lane1(s[k]);
        }
    }
    void LoadFixed(const float* pc)
    {
        for (int k = 0; k < 2 * N + 1; ++k)
        {
            c[k] = Splat(pc[k]);
            start[k] = c[k];
            cur[k] = c[k];
            step[k] = _mm_setzero_ps();
        }
        bGliding = false;
    }

    // y = b0 x + s1; sk <- ak y + (bk x + (sk + s(k+1))); sN <- aN y + (bN x + sN).
    inline V Run(const V* cc, V x)
    {
        const V y = Add(Mul(cc[0], x), s[0]);
        for (int k = 0; k < N - 1; ++k)
            s[k] = Add(Mul(cc[N + 1 + k], y), Add(Mul(cc[k + 1], x), Add(s[k], s[k + 1])));
        s[N - 1] = Add(Mul(cc[2 * N], y), Add(Mul(cc[N], x), s[N - 1]));
        return y;
    }
    // A gliding coefficient grows by its step before each sample (a running sum, not start
    // plus a multiple of the step).
    inline V Step(V x)
    {
        if (!bGliding)
            return Run(c, x);
        for (int k = 0; k < 2 * N + 1; ++k)
            cur[k] = Add(cur[k], step[k]);
        return Run(cur, x);
    }
};

// Fourth-order section with its states per channel (left s1..s4, then right s1..s4).
void LoadStatesPerChannel(Section<4>& f, const float* p)
{
    for (int k = 0; k < 4; ++k)
        f.s[k] = Pair(p[k], p[4 + k]);
}
void StoreStatesPerChannel(const Section<4>& f, float* p)
{
    for (int k = 0; k < 4; ++k)
    {
        p[k] = Lane0(f.s[k]);
        p[4 + k] = Lane1(f.s[k]);
    }
}

// Per-block smoothing of one coefficient: returns start and step, stores end into *pS.
inline void Smooth(float T, float* pS, float r, float rho, float invL, float& start, float& step)
{
    const float S = *pS;
    start = T * r + S * (1.0f - r);
    const float end = (start - T) * rho + T;
    *pS = end;
    step = (end - start) * invL;
}

// (c (1 - r))^L by square and multiply over the bits of L.
inline float PowInt(float base, int L)
{
    float result = 1.0f;
    while (L > 0)
    {
        if (L & 1)
            result = result * base;
        base = base * base;
        L >>= 1;
    }
    return result;
}

template <int N>
void PrepareSmoothed(Section<N>& f, const float* pfTargets, float* pfCurrent, float r, float rho, float invL)
{
    bool bGliding = false;
    for (int k = 0; k < 2 * N + 1; ++k)
    {
        float start, step;
        Smooth(pfTargets[k], &pfCurrent[k], r, rho, invL, start, step);
        f.start[k] = Splat(start);
        f.step[k] = Splat(step);
        f.c[k] = Splat(start);
        f.cur[k] = f.c[k];
        bGliding = bGliding || step != 0.0f;
    }
    f.bGliding = bGliding;
}

// A smoothed branch gain for one block.
struct Gain
{
    enum Mode
    {
        kGliding,
        kScale,
        kClear,
        kUnity
    } eMode = kUnity;
    V start, step;

    void Prepare(float T, float* pS, float r, float rho, float invL)
    {
        float st, sp;
        Smooth(T, pS, r, rho, invL, st, sp);
        start = Splat(st);
        step = Splat(sp);
        if (Abs(sp) > 1e-30f)
            eMode = kGliding;
        else if (Abs(st - 1.0f) > 1e-30f)
            eMode = Abs(st) >= 1e-30f ? kScale : kClear;
        else
            eMode = kUnity;
    }
    inline V Apply(V x, V jj) const
    {
        switch (eMode)
        {
        case kGliding:
            return Mul(x, Add(start, Mul(jj, step)));
        case kScale:
            return Mul(x, start);
        case kClear:
            return _mm_setzero_ps();
        default:
            return x;
        }
    }
};

// Two sections of the same order in one register: lanes 0, 1 are section A (left, right), lanes
// 2, 3 section B.
inline V Lo(V a, V b) { return _mm_movelh_ps(a, b); }   // [a0, a1, b0, b1]
inline V Select(V mask, V yes, V no) { return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no)); }

template <int N>
struct Pair4
{
    V c[2 * N + 1];
    V start[2 * N + 1];
    V step[2 * N + 1];
    V cur[2 * N + 1];   // running values of the gliding coefficients
    V glide;   // lanes whose section glides
    V s[N];
    bool bGliding = false;

    void Load(const Section<N>& a, const float* sa, const Section<N>& b, const float* sb)
    {
        for (int k = 0; k < 2 * N + 1; ++k)
        {
            c[k] = Lo(a.c[k], b.c[k]);
            start[k] = Lo(a.start[k], b.start[k]);
            step[k] = Lo(a.step[k], b.step[k]);
            cur[k] = Lo(a.cur[k], b.cur[k]);
        }
        const V ta = a.bGliding ? _mm_castsi128_ps(_mm_set1_epi32(-1)) : _mm_setzero_ps();
        const V tb = b.bGliding ? _mm_castsi128_ps(_mm_set1_epi32(-1)) : _mm_setzero_ps();
        glide = Lo(ta, tb);
        bGliding = a.bGliding || b.bGliding;
        for (int k = 0; k < N; ++k)
            s[k] = _mm_setr_ps(sa[2 * k], sa[2 * k + 1], sb[2 * k], sb[2 * k + 1]);
    }
    void Store(float* sa, float* sb) const
    {
        for (int k = 0; k < N; ++k)
        {
            alignas(16) float t[4];
            _mm_store_ps(t, s[k]);
            sa[2 * k] = t[0];
            sa[2 * k + 1] = t[1];
            sb[2 * k] = t[2];
            sb[2 * k + 1] = t[3];
        }
    }
    // x: both inputs; mask: lanes that take a sample (their states and running coefficients move).
    template <bool Masked>
    inline V Run(V x, V mask)
    {
        V cc[2 * N + 1];
        if (bGliding)
            for (int k = 0; k < 2 * N + 1; ++k)
            {
                const V next = Add(cur[k], step[k]);
                cur[k] = Masked ? Select(mask, next, cur[k]) : next;
                cc[k] = Select(glide, cur[k], c[k]);
            }
        else
            for (int k = 0; k < 2 * N + 1; ++k)
                cc[k] = c[k];
        V ns[N];
        const V y = Add(Mul(cc[0], x), s[0]);
        for (int k = 0; k < N - 1; ++k)
            ns[k] = Add(Mul(cc[N + 1 + k], y), Add(Mul(cc[k + 1], x), Add(s[k], s[k + 1])));
        ns[N - 1] = Add(Mul(cc[2 * N], y), Add(Mul(cc[N], x), s[N - 1]));
        for (int k = 0; k < N; ++k)
            s[k] = Masked ? Select(mask, ns[k], s[k]) : ns[k];
        return y;
    }
};

inline V HighPair(V v) { return _mm_movehl_ps(v, v); }   // lanes 2, 3 down to 0, 1

// The per-sample network with its skew: stage 1 (post-upsampling, the low band, EQ4) works on
// sample j, stage 2 (EQ5, the high band, the fourth-order decimator, the first second-order
// decimator) on sample j - 1, stage 3 (the second second-order decimator) on sample j - 2.
struct Pipeline
{
    Section<3>& up;
    Section<2>& eq1;
    Pair4<3>& p23;
    Pair4<3>& p45;
    Pair4<3>& p67;
    Section<4>& dec4;
    Pair4<2>& pdec;
    const Gain &g8, &g16, &g24, &g46, &g54;
    const float* inL;
    const float* inR;
    float* outL;
    float* outR;
    int L4;
    int iShift;       // log2 of the oversampling factor
    int iPhaseMask;   // factor - 1
    V u = _mm_setzero_ps();   // EQ5's input (EQ4's output) of the previous sample
    V e = _mm_setzero_ps();   // dec2b's input (dec2a's output) of the previous sample

    template <bool Edge>
    inline void Step(int j)
    {
        const bool v0 = !Edge || j < L4;
        const bool v1 = !Edge || (j >= 1 && j - 1 < L4);
        const bool v2 = !Edge || (j >= 2 && j - 2 < L4);
        const V ones = _mm_castsi128_ps(_mm_set1_epi32(-1));
        const V none = _mm_setzero_ps();
        const V jj0 = Splat(static_cast<float>(j + 1));
        const V jj1 = Splat(static_cast<float>(j));
        V x4 = none;
        if (v0)
        {
            V x;
            if ((j & iPhaseMask) == 0)
            {
                // Zero insertion by 2 per doubling, gain 2 each.
                const V two = Splat(2.0f);
                x = Pair(inL[j >> iShift], inR[j >> iShift]);
                for (int k = 0; k < iShift; ++k)
                    x = Mul(x, two);
            }
            else
                x = none;
            x = up.Run(up.c, x);
            V A = g8.Apply(eq1.Step(x), jj0);
            const V y23 = p23.Run<false>(Lo(x, x), ones);
            const V B = g16.Apply(y23, jj0);
            A = Add(A, B);
            V y = g24.Apply(HighPair(y23), jj0);
            x4 = Add(y, A);
        }
        // EQ4 at j (lanes 0, 1), EQ5 at j - 1 (lanes 2, 3).
        V y45 = none;
        if (v0 || v1)
        {
            const V m = Lo(v0 ? ones : none, v1 ? ones : none);
            y45 = Edge ? p45.Run<true>(Lo(x4, u), m) : p45.Run<false>(Lo(x4, u), m);
        }
        const V uNext = y45;   // lanes 0, 1: EQ4's output at j
        V d = none;
        if (v1)
        {
            const V w = HighPair(y45);   // EQ5's output at j - 1
            const V y67 = p67.Run<false>(Lo(w, w), ones);
            const V A = g46.Apply(y67, jj1);
            V y = g54.Apply(HighPair(y67), jj1);
            y = Add(y, A);
            d = dec4.Run(dec4.c, y);
        }
        if (v1 || v2)
        {
            const V m = Lo(v1 ? ones : none, v2 ? ones : none);
            const V yd = Edge ? pdec.Run<true>(Lo(d, e), m) : pdec.Run<false>(Lo(d, e), m);
            if (v2)
            {
                const V out = HighPair(yd);
                outL[j - 2] = Lane0(out);
                outR[j - 2] = Lane1(out);
            }
            e = yd;
        }
        u = uNext;
    }
};

template <int N>
EqSectionPlan PlanOf(const Section<N>& f, float* pfStates)
{
    EqSectionPlan p{};
    p.iOrder = N;
    for (int k = 0; k < 2 * N + 1; ++k)
    {
        p.afC[k] = Lane0(f.c[k]);
        p.afStart[k] = f.bGliding ? Lane0(f.start[k]) : 0.0f;
        p.afStep[k] = f.bGliding ? Lane0(f.step[k]) : 0.0f;
    }
    p.bGliding = f.bGliding;
    p.pfStates = pfStates;
    return p;
}

EqGainPlan PlanOf(const Gain& g)
{
    return EqGainPlan{static_cast<int>(g.eMode), Lane0(g.start), Lane0(g.step)};
}

// -1: choose by the processor; 0: SSE2 only; 1: AVX when the processor has it.
std::atomic<int> g_iNetworkPath{-1};

bool HasAvx()
{
    __builtin_cpu_init();   // safe however early the first call comes (e.g. inside a plug-in)
    return __builtin_cpu_supports("avx") != 0;
}

// Probed when the library loads, so the audio thread never runs a guarded initialiser.
const bool g_bHasAvx = HasAvx();

bool UseAvx()
{
    const int iPath = g_iNetworkPath.load(std::memory_order_relaxed);
    return g_bHasAvx && iPath != 0;
}

// Work buffers of one block. The circuit buffers hold the block at the circuit rate; the
// base-rate buffers are as long, since at 176.4 / 192 kHz the base rate is the circuit rate.
constexpr int kMaxDryDelay = 12;   // samples of the dry path's ring at most (two half-band stages)
static_assert(kLayout44.iDryDelay <= kMaxDryDelay && kLayout88.iDryDelay <= kMaxDryDelay &&
                  kLayout176.iDryDelay <= kMaxDryDelay,
              "the dry path's line holds every layout's ring");
static_assert(kMaxCircuitFrames <= kEqNetworkMaxFrames, "the AVX network's buffers hold a whole block");
struct Scratch
{
    float L[kMaxCircuitFrames];
    float R[kMaxCircuitFrames];
    float ramp[kMaxCircuitFrames];
    float wet[kMaxCircuitFrames];
    float dryL[kMaxCircuitFrames];
    float dryR[kMaxCircuitFrames];
    float baseL[kMaxCircuitFrames];   // the shaped base-rate signal while the main buffers fill at the circuit rate
    float baseR[kMaxCircuitFrames];
    float hiL[kMaxCircuitFrames];     // the linear branch of the 12 Hz split
    float hiR[kMaxCircuitFrames];
    float mid[kMaxCircuitFrames / 2]; // between the two half-band stages
};

// Section-by-section offsets of the seven network sections: coefficient-block word, order,
// filter-state word.
struct NetSection
{
    int iCoeff;
    int iState;
};
constexpr NetSection kEq1 = {3, kFsEq1};
constexpr NetSection kEq2 = {9, kFsEq2};
constexpr NetSection kEq3 = {17, kFsEq2 + 6};
constexpr NetSection kEq4 = {25, kFsEq2 + 12};
constexpr NetSection kEq5 = {32, kFsEq2 + 18};
constexpr NetSection kEq6 = {39, kFsEq2 + 24};
constexpr NetSection kEq7 = {47, kFsEq2 + 30};

}  // namespace

void EqRunSection(const float* pfCoeffs, int iOrder, float* pfStates, float* pfLeft, float* pfRight, int n)
{
    auto run = [&](auto& f) {
        f.LoadFixed(pfCoeffs);
        f.LoadStates(pfStates);
        for (int i = 0; i < n; ++i)
        {
            const V y = f.Run(f.c, Pair(pfLeft[i], pfRight[i]));
            pfLeft[i] = Lane0(y);
            pfRight[i] = Lane1(y);
        }
        f.StoreStates(pfStates);
    };
    switch (iOrder)
    {
    case 1: { Section<1> f; run(f); break; }
    case 2: { Section<2> f; run(f); break; }
    case 3: { Section<3> f; run(f); break; }
    case 4: { Section<4> f; run(f); break; }
    default: break;
    }
}

namespace
{
// Sample memories (delay and half-band rings) keep finite samples exactly and drop non-finite
// ones, so one bad input sample cannot outlive its block.
// Four words at a time: an ordered comparison is false for NaN, and the mask keeps a word or
// makes it +0, as the scalar form below does.
void DropNonFinite(float* p, int iCount)
{
    const V kMagnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const V kMax = Splat(FLT_MAX);
    int i = 0;
    for (; i + 4 <= iCount; i += 4)
    {
        const V v = _mm_loadu_ps(p + i);
        _mm_storeu_ps(p + i, _mm_and_ps(_mm_cmple_ps(_mm_and_ps(v, kMagnitude), kMax), v));
    }
    for (; i < iCount; ++i)
        if (!(Abs(p[i]) <= FLT_MAX))
            p[i] = 0.0f;
}
}  // namespace

void EqSetNetworkPath(int iPath) { g_iNetworkPath.store(iPath); }
bool EqNetworkAvxAvailable() { return g_bHasAvx; }

void EqFlushStates(float* pfStates, int iCount)
{
    const V kMagnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const V kMin = Splat(1e-30f);
    const V kMax = Splat(FLT_MAX);
    int i = 0;
    for (; i + 4 <= iCount; i += 4)
    {
        const V v = _mm_loadu_ps(pfStates + i);
        const V a = _mm_and_ps(v, kMagnitude);
        const V keep = _mm_and_ps(_mm_cmpge_ps(a, kMin), _mm_cmple_ps(a, kMax));
        _mm_storeu_ps(pfStates + i, _mm_and_ps(keep, v));
    }
    for (; i < iCount; ++i)
    {
        const float a = Abs(pfStates[i]);
        if (!(a >= 1e-30f && a <= FLT_MAX))
            pfStates[i] = 0.0f;
    }
}

namespace
{
// One sample of the shaper: envelope e in and out, the shaped sample returned.
inline float ShapeSample(const float* T, float c, float& e, const float x)
{
    const float m = Abs(x);
    e = (e - m) * c + m;
    const float xs = static_cast<float>(static_cast<double>(x) * 0.70710678118654757);
    const float ax = Abs(xs);
    e = e >= ax ? e : ax;          // a NaN envelope takes the sample's level
    e = e >= 1e-30f ? e : 1e-30f;  // and a NaN level the floor
    const float E = e;

    float u = xs / E;
    float g = 0.8835042f * E;
    g = g > 0.999999881f ? 0.999999881f : g;
    g = g >= -0.999999881f ? g : 0.0f;   // NaN (never for a finite envelope) reads as silence
    float p = 31.0f * u;
    // |u| <= 1 for every finite input; anything else (NaN, infinite quotients) stays on the table.
    p = p > 31.0f ? 31.0f : p;
    p = p >= -31.0f ? p : (p < -31.0f ? -31.0f : 0.0f);
    int col = static_cast<int>(p);
    if (p < 0.0f)
        col -= 1;
    const float frac = p - static_cast<float>(col);

    uint32_t bits;
    std::memcpy(&bits, &g, 4);
    const int E8 = static_cast<int>((bits >> 23) & 0xFF);
    int offset;
    float q;
    if (g == 0.0f)
    {
        offset = 1495;
        q = 0.0f;
    }
    else if (E8 > 104)
    {
        offset = (127 - E8) * kShaperColumns;
        const uint32_t mbits = (bits & 0x007FFFFFu) | 0x3F000000u;   // mantissa as a value in [0.5, 1)
        float mg;
        std::memcpy(&mg, &mbits, 4);
        q = 2.0f * mg - 1.0f;
    }
    else
    {
        offset = 1495;
        q = g * 4194304.0f;
    }
    const int k = offset + col;
    const float A = T[k + 32] + (T[k + 33] - T[k + 32]) * frac;
    const float B = T[k + 97] + (T[k + 98] - T[k + 97]) * frac;
    return (A - B) * q + B;
}
}  // namespace

void EqShape(const float* T, float c, float* x, int n, float& fEnvelope)
{
    float e = fEnvelope;
    for (int i = 0; i < n; ++i)
        x[i] = ShapeSample(T, c, e, x[i]);
    // An envelope that overflowed would hold the shaper on its loudest row for ever.
    fEnvelope = (e <= FLT_MAX) ? e : 0.0f;
}

namespace
{
// The shaper's sample arithmetic after the envelope, on four values at a time (lanes are
// independent): the same operations as ShapeSample, lane by lane.
inline V ShapeFour(const float* T, V xs, V E)
{
    const V kLimit = Splat(0.999999881f);
    const V u = _mm_div_ps(xs, E);
    V g = Mul(Splat(0.8835042f), E);
    // minps(a, b) and maxps(a, b) give b unless a is strictly below / above it, so a NaN in b
    // passes as the scalar comparisons let it, and equal values are the same value.
    g = _mm_min_ps(kLimit, g);
    g = _mm_and_ps(_mm_cmpge_ps(g, Splat(-0.999999881f)), g);   // +0 for NaN and below
    V p = Mul(Splat(31.0f), u);
    p = _mm_min_ps(Splat(31.0f), p);
    p = _mm_and_ps(_mm_max_ps(Splat(-31.0f), p), _mm_cmpord_ps(p, p));   // +0 for NaN
    __m128i col = _mm_cvttps_epi32(p);
    col = _mm_add_epi32(col, _mm_castps_si128(_mm_cmplt_ps(p, _mm_setzero_ps())));   // -1 below zero
    const V frac = _mm_sub_ps(p, _mm_cvtepi32_ps(col));

    const __m128i bits = _mm_castps_si128(g);
    const __m128i E8 = _mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(0xFF));
    const V bZero = _mm_cmpeq_ps(g, _mm_setzero_ps());
    const V bRow = _mm_andnot_ps(bZero, _mm_castsi128_ps(_mm_cmpgt_epi32(E8, _mm_set1_epi32(104))));
    const __m128i rows = _mm_sub_epi32(_mm_set1_epi32(127), E8);
    const __m128i rowOffset = _mm_add_epi32(_mm_slli_epi32(rows, 6), rows);   // times 65 columns
    static_assert(kShaperColumns == 65, "the row offset is 64 x + x");
    const __m128i offset = _mm_or_si128(_mm_and_si128(_mm_castps_si128(bRow), rowOffset),
                                        _mm_andnot_si128(_mm_castps_si128(bRow), _mm_set1_epi32(1495)));
    const V mg = _mm_castsi128_ps(
        _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(0x3F000000)));
    const V qRow = _mm_sub_ps(Mul(Splat(2.0f), mg), Splat(1.0f));
    const V qLow = Mul(g, Splat(4194304.0f));
    const V q = _mm_andnot_ps(bZero, Select(bRow, qRow, qLow));

    alignas(16) int32_t k[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(k), _mm_add_epi32(offset, col));
    // Each lane reads two neighbouring table values twice: one 64-bit load per lane and pair,
    // then the lanes are gathered by two shuffles.
    const auto neighbours = [&](int iOffset, V& lo, V& hi) {
        const auto at = [&](int q) { return reinterpret_cast<const __m64*>(T + k[q] + iOffset); };
        const V a = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), at(0)), at(1));   // lanes 0, 1
        const V b = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), at(2)), at(3));   // lanes 2, 3
        lo = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        hi = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    };
    V t32, t33, t97, t98;
    neighbours(32, t32, t33);
    neighbours(97, t97, t98);
    const V A = Add(t32, Mul(_mm_sub_ps(t33, t32), frac));
    const V B = Add(t97, Mul(_mm_sub_ps(t98, t97), frac));
    return Add(Mul(_mm_sub_ps(A, B), q), B);
}
}  // namespace

namespace
{
// The stereo shaper on the samples input(i) gives, i from 0 to n - 1 in order (left, right in
// lanes 0, 1), writing the shaped samples to xl, xr.
template <class Input>
void ShapeStereoFrom(const float* T, float c, float* xl, float* xr, int n, float& fLeft, float& fRight, Input input)
{
    // Only the envelope carries from sample to sample: it runs first, both channels in one
    // register, and the rest of the arithmetic follows four values at a time. Results are those
    // of ShapeSample on each channel.
    constexpr int kChunk = 256;
    alignas(16) float afScaled[2 * kChunk + 2];   // interleaved left, right
    alignas(16) float afEnvelope[2 * kChunk + 2];
    alignas(16) float afOut[2 * kChunk + 2];
    const V sign = Splat(-0.0f);
    const V cc = Splat(c);
    const V kFloor = Splat(1e-30f);
    const __m128d kScale = _mm_set1_pd(0.70710678118654757);
    V e = Pair(fLeft, fRight);
    for (int iDone = 0; iDone < n; iDone += kChunk)
    {
        const int len = n - iDone < kChunk ? n - iDone : kChunk;
        for (int i = 0; i < len; ++i)
        {
            const V x = input(iDone + i);
            const V m = _mm_andnot_ps(sign, x);
            const V xs = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(x), kScale));
            const V ax = _mm_andnot_ps(sign, xs);
            e = Add(Mul(_mm_sub_ps(e, m), cc), m);
            // maxps(a, b) is a > b ? a : b, so a NaN envelope takes the sample's level and a NaN
            // level the floor; where the two are equal they are the same value (the envelope is
            // never -0: its last step adds a level that is +0 or more). The level and the floor
            // are compared first, off the envelope's recursion: a NaN level comes with a NaN
            // envelope (both from a NaN sample), which then takes the floor as before.
            e = _mm_max_ps(e, _mm_max_ps(ax, kFloor));
            _mm_storel_pi(reinterpret_cast<__m64*>(afScaled + 2 * i), xs);
            _mm_storel_pi(reinterpret_cast<__m64*>(afEnvelope + 2 * i), e);
        }
        if (len & 1)
        {
            afScaled[2 * len] = afScaled[2 * len + 1] = 0.0f;
            afEnvelope[2 * len] = afEnvelope[2 * len + 1] = 1.0f;
        }
        for (int i = 0; i < 2 * len; i += 4)
            _mm_store_ps(afOut + i, ShapeFour(T, _mm_load_ps(afScaled + i), _mm_load_ps(afEnvelope + i)));
        float* ol = xl + iDone;
        float* orr = xr + iDone;
        for (int i = 0; i < len; ++i)
        {
            ol[i] = afOut[2 * i];
            orr[i] = afOut[2 * i + 1];
        }
    }
    const float el = Lane0(e), er = Lane1(e);
    fLeft = (el <= FLT_MAX) ? el : 0.0f;
    fRight = (er <= FLT_MAX) ? er : 0.0f;
}
}  // namespace

void EqShapeStereo(const float* T, float c, float* xl, float* xr, int n, float& fLeft, float& fRight)
{
    ShapeStereoFrom(T, c, xl, xr, n, fLeft, fRight, [&](int i) { return Pair(xl[i], xr[i]); });
}

namespace
{

// Outputs o in [0, m) of the half-band convolution over the listed taps, in the listed order:
// acc = h[k0] X[2o + k0], then acc = acc + h[k] X[2o + k], where X is the linear form of the
// ring and Ev / Od hold its even and odd samples (padded by four zeros), so a tap reads four
// consecutive outputs' samples contiguously. Returns whether any output is +0 or -0.
bool HalfBandOutputs(const int* piTaps, int iTapCount, const float* h, const float* Ev, const float* Od, int m,
                     float* pfOut)
{
    const float* apSrc[kHalfBandTaps];
    float afTaps[kHalfBandTaps];
    __m128 hv[kHalfBandTaps];
    for (int q = 0; q < iTapCount; ++q)
    {
        const int k = piTaps[q];
        apSrc[q] = ((k & 1) ? Od : Ev) + (k >> 1);
        afTaps[q] = h[k];
        hv[q] = _mm_set1_ps(h[k]);
    }
    // Where the processor has AVX, the same sums eight outputs at a time; the rest below.
    bool bAnyZero = false;
    int o = UseAvx() ? EqHalfBandOutputsAvx(apSrc, afTaps, iTapCount, m, pfOut, bAnyZero) : 0;
    const __m128 zero = _mm_setzero_ps();
    __m128 zeros = zero;   // lanes that met an output of zero
    // Sixteen outputs at a time in four independent sums, so the sums' additions overlap.
    for (; o + 16 <= m; o += 16)
    {
        const float* src = apSrc[0] + o;
        __m128 a0 = _mm_mul_ps(hv[0], _mm_loadu_ps(src));
        __m128 a1 = _mm_mul_ps(hv[0], _mm_loadu_ps(src + 4));
        __m128 a2 = _mm_mul_ps(hv[0], _mm_loadu_ps(src + 8));
        __m128 a3 = _mm_mul_ps(hv[0], _mm_loadu_ps(src + 12));
        for (int q = 1; q < iTapCount; ++q)
        {
            src = apSrc[q] + o;
            a0 = _mm_add_ps(a0, _mm_mul_ps(hv[q], _mm_loadu_ps(src)));
            a1 = _mm_add_ps(a1, _mm_mul_ps(hv[q], _mm_loadu_ps(src + 4)));
            a2 = _mm_add_ps(a2, _mm_mul_ps(hv[q], _mm_loadu_ps(src + 8)));
            a3 = _mm_add_ps(a3, _mm_mul_ps(hv[q], _mm_loadu_ps(src + 12)));
        }
        _mm_storeu_ps(pfOut + o, a0);
        _mm_storeu_ps(pfOut + o + 4, a1);
        _mm_storeu_ps(pfOut + o + 8, a2);
        _mm_storeu_ps(pfOut + o + 12, a3);
        zeros = _mm_or_ps(zeros, _mm_or_ps(_mm_or_ps(_mm_cmpeq_ps(a0, zero), _mm_cmpeq_ps(a1, zero)),
                                           _mm_or_ps(_mm_cmpeq_ps(a2, zero), _mm_cmpeq_ps(a3, zero))));
    }
    for (; o + 4 <= m; o += 4)
    {
        __m128 acc = _mm_mul_ps(hv[0], _mm_loadu_ps(apSrc[0] + o));
        for (int q = 1; q < iTapCount; ++q)
            acc = _mm_add_ps(acc, _mm_mul_ps(hv[q], _mm_loadu_ps(apSrc[q] + o)));
        _mm_storeu_ps(pfOut + o, acc);
        zeros = _mm_or_ps(zeros, _mm_cmpeq_ps(acc, zero));
    }
    bAnyZero = bAnyZero || _mm_movemask_ps(zeros) != 0;
    const auto X = [&](int j) { return (j & 1) ? Od[j >> 1] : Ev[j >> 1]; };
    for (; o < m; ++o)
    {
        float acc = h[piTaps[0]] * X(2 * o + piTaps[0]);
        for (int q = 1; q < iTapCount; ++q)
            acc = acc + h[piTaps[q]] * X(2 * o + piTaps[q]);
        pfOut[o] = acc;
        bAnyZero = bAnyZero || acc == 0.0f;
    }
    return bAnyZero;
}

// Splits the n samples of x into even (pfEven[i] = x[2i]) and odd ones (pfOdd[i] = x[2i + 1], 0
// where 2i + 1 = n) and returns whether all n are finite (no exponent with every bit set).
bool SplitEvenOdd(const float* x, int n, float* pfEven, float* pfOdd)
{
    bool bNonFinite = false;
    int i = UseAvx() ? EqSplitEvenOddAvx(x, n, pfEven, pfOdd, bNonFinite) : 0;   // pairs done
    const __m128i kExponent = _mm_set1_epi32(0x7F800000);
    __m128i any = _mm_setzero_si128();
    for (; 2 * i + 8 <= n; i += 4)
    {
        const __m128 a = _mm_loadu_ps(x + 2 * i);
        const __m128 b = _mm_loadu_ps(x + 2 * i + 4);
        _mm_storeu_ps(pfEven + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(pfOdd + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128i ea = _mm_and_si128(_mm_castps_si128(a), kExponent);
        const __m128i eb = _mm_and_si128(_mm_castps_si128(b), kExponent);
        any = _mm_or_si128(any, _mm_or_si128(_mm_cmpeq_epi32(ea, kExponent), _mm_cmpeq_epi32(eb, kExponent)));
    }
    bNonFinite = bNonFinite || _mm_movemask_epi8(any) != 0;
    for (; 2 * i < n; ++i)
    {
        pfEven[i] = x[2 * i];
        pfOdd[i] = 2 * i + 1 < n ? x[2 * i + 1] : 0.0f;
        for (int k = 2 * i; k < 2 * i + 2 && k < n; ++k)
        {
            uint32_t bits;
            std::memcpy(&bits, &x[k], 4);
            bNonFinite = bNonFinite || (bits & 0x7F800000u) == 0x7F800000u;
        }
    }
    return !bNonFinite;
}

}  // namespace

void EqHalfBand(const float* h, float* d, float* pfPosition, const float* pfIn, int iInCount, float* pfOut)
{
    // Linear form of the ring: X[0..30] are the 31 samples before the block, X[31 + i] the
    // block's samples; output m is sum_{k=0}^{31} h[k] X[2m + k], summed in k order exactly as
    // the ring loop does, four outputs at a time. X is never built: its even and odd samples go
    // straight to two streams, so each tap reads four consecutive outputs' samples contiguously.
    // The block's sample i is X[31 + i]: even samples of the block are odd ones of X.
    const int p0 = IntOf(*pfPosition) & 31;
    const int m = iInCount / 2;   // the block's count is even at every rate
    const float* pfHistory = d + p0 + 1;   // X[0..30]
    float Ev[(kMaxCircuitFrames + 32) / 2 + 4];
    float Od[(kMaxCircuitFrames + 32) / 2 + 4];
    const int iHalf = 16 + m;   // (31 + iInCount + 1) / 2
    // The history is split as 32 samples, the last of them (the ring's oldest, which leaves it)
    // overwritten by the block's first. Its finiteness only ever sends a block to all 32 taps,
    // which give the same sums.
    bool bAllFinite = SplitEvenOdd(pfHistory, 32, Ev, Od);
    bAllFinite = SplitEvenOdd(pfIn, iInCount, Od + 15, Ev + 16) && bAllFinite;
    Od[iHalf - 1] = 0.0f;
    for (int i = iHalf; i < iHalf + 4; ++i)
        Ev[i] = Od[i] = 0.0f;

    // A half-band filter has every other tap 0. With finite samples a zero tap adds a signed
    // zero, which leaves any sum that is not zero exactly as it is; so the taps that are 0 are
    // left out, and only a block with a sample that is not finite, or with an output of zero
    // (whose sign the left-out terms could change), takes all 32 taps.
    int aiAll[kHalfBandTaps], aiUsed[kHalfBandTaps];
    int iUsed = 0;
    for (int k = 0; k < kHalfBandTaps; ++k)
    {
        aiAll[k] = k;
        if (h[k] != 0.0f)
            aiUsed[iUsed++] = k;
    }
    bool bFull = iUsed == kHalfBandTaps || iUsed == 0 || !bAllFinite;
    if (!bFull)
        bFull = HalfBandOutputs(aiUsed, iUsed, h, Ev, Od, m, pfOut);
    if (bFull)
        HalfBandOutputs(aiAll, kHalfBandTaps, h, Ev, Od, m, pfOut);
    // The ring keeps the last 32 samples: sample X[31 + i] sits at position (p0 + i) mod 32.
    for (int i = iInCount - 32; i < iInCount; ++i)
    {
        const int pos = (p0 + i) & 31;
        const float v = i >= 0 ? pfIn[i] : pfHistory[31 + i];   // i may reach back into the history
        d[pos] = v;
        d[pos + 32] = v;
    }
    *pfPosition = FloatOfInt((p0 + 2 * m) & 31);
}

namespace
{
// The 12 Hz split and the shaper in one pass: the two first-order halves of the split side by
// side in one register (lanes 0, 1 the high-pass, lanes 2, 3 the low-pass, each the arithmetic
// of EqRunSection), the high-pass output to pfHighL/R, the low-pass output shaped into pfL/R.
// The split's and the envelope's recursions overlap this way.
void SplitAndShape(const EqBlockArgs& a, float fEnvelopeCoeff, float* pfL, float* pfR, float* pfHighL,
                   float* pfHighR, int n, float& fLeftEnvelope, float& fRightEnvelope)
{
    const float* pfHighCoeffs = a.pfFixed + kFixedSplitHighPass;
    const float* pfLowCoeffs = a.pfFixed + kFixedSplitLowPass;
    float* pfHighStates = a.pfFilterState + kFsSplitHighPass;
    float* pfLowStates = a.pfFilterState + kFsSplitLowPass;
    V c[3];
    for (int k = 0; k < 3; ++k)
        c[k] = _mm_setr_ps(pfHighCoeffs[k], pfHighCoeffs[k], pfLowCoeffs[k], pfLowCoeffs[k]);
    V s = _mm_setr_ps(pfHighStates[0], pfHighStates[1], pfLowStates[0], pfLowStates[1]);
    ShapeStereoFrom(a.pfShaper, fEnvelopeCoeff, pfL, pfR, n, fLeftEnvelope, fRightEnvelope, [&](int i) {
        const V x = _mm_setr_ps(pfL[i], pfR[i], pfL[i], pfR[i]);
        const V y = Add(Mul(c[0], x), s);
        s = Add(Mul(c[2], y), Add(Mul(c[1], x), s));
        pfHighL[i] = Lane0(y);
        pfHighR[i] = Lane1(y);
        return _mm_movehl_ps(y, y);
    });
    alignas(16) float t[4];
    _mm_store_ps(t, s);
    pfHighStates[0] = t[0];
    pfHighStates[1] = t[1];
    pfLowStates[0] = t[2];
    pfLowStates[1] = t[3];
}
}  // namespace

void EqProcessStage(const EqBlockArgs& a, const EqRateConstants& rate) { EqProcessStage(a, rate, kLayout44); }

void EqProcessStage(const EqBlockArgs& a, const EqRateConstants& rate, const EqStageLayout& lay)
{
    const int iTotal = a.iFrames;
    if (iTotal < 1)
        return;
    const int iMax = lay.iMaxFrames;
    if (iTotal > iMax)
    {
        // The block loop never hands over more than the control tick; a longer block is cut.
        EqBlockArgs part = a;
        float* apIn[2];
        float* apOut[2];
        part.ppfInputs = apIn;
        part.ppfOutputs = apOut;
        for (int iDone = 0; iDone < iTotal; iDone += iMax)
        {
            apIn[0] = a.ppfInputs[0] + iDone;
            apIn[1] = a.bMonoInput ? nullptr : a.ppfInputs[1] + iDone;
            apOut[0] = a.ppfOutputs[0] + iDone;
            apOut[1] = a.bMixDown ? nullptr : a.ppfOutputs[1] + iDone;
            part.iFrames = iTotal - iDone < iMax ? iTotal - iDone : iMax;
            EqProcessStage(part, rate, lay);
        }
        return;
    }
    const int n = iTotal;
    Scratch S;   // about 44 kB on the audio thread's stack: no allocation
    const int K = lay.iFactor;
    const int iShift = K == 4 ? 2 : (K == 2 ? 1 : 0);

    float* St = a.pfBlockState;
    float* C = a.pfCoefficients;
    float* Fs = a.pfFilterState;

    // 2. Input, read where the host left it (the outputs, which may be the same buffers, are
    // written last).
    const float* in0 = a.ppfInputs[0];
    const float* in1 = a.bMonoInput ? a.ppfInputs[0] : a.ppfInputs[1];

    // 3. Flags.
    const int32_t r = IntOf(C[kCoeffChanged]) != 0 ? 1 : 0;
    C[kCoeffChanged] = FloatOfInt(0);
    const float S2 = St[kStateHold];
    const float C2 = C[kCoeffParamChange];
    const float h0c = static_cast<float>(n) * -rate.fHoldDecay + S2;
    const float h0 = h0c >= C2 ? h0c : C2;

    // 4. Bypass ramp.
    const float t = C[kCoeffBypass];
    float v = St[kStateRamp];
    if (r == 1)
    {
        for (int i = 0; i < n; ++i)
            S.ramp[i] = t;
        v = t;
    }
    else
    {
        const bool bFalling = v >= t;
        const float step = bFalling ? -rate.fRampStep : rate.fRampStep;
        // 44.1 / 48 kHz count the steps from the position; the higher rates start one step on
        // and count from there (the two differ in the last bit).
        const bool bFromFirstStep = K != 4;
        const float first = v + step;
        for (int i = 0; i < n; ++i)
        {
            float x = bFromFirstStep ? first + static_cast<float>(i) * step : v + static_cast<float>(i + 1) * step;
            if (bFalling)
                x = x > t ? x : t;
            else
                x = x < t ? x : t;
            S.ramp[i] = x;
        }
        v = S.ramp[n - 1];
    }
    St[kStateRamp] = v;

    // 5. Dry path: rings as long as the way down to the base rate delays the circuit (none at
    // 176.4 / 192 kHz).
    const int D = lay.iDryDelay;
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* src = ch == 0 ? in0 : in1;
        float* dry = ch == 0 ? S.dryL : S.dryR;
        if (D == 0)
        {
            for (int i = 0; i < n; ++i)
                dry[i] = src[i] * S.ramp[i];
            continue;
        }
        float* ring = St + lay.iDryRing + D * ch;
        int pos = IntOf(St[lay.iDryPos + ch]);
        pos = (pos >= 0 && pos < D) ? pos : 0;
        // The ring from its oldest sample on, then the block: sample i comes out D samples later,
        // and the ring keeps the last D of them, the oldest at the position after the block.
        float line[kMaxDryDelay + kMaxCircuitFrames];
        for (int k = 0; k < D; ++k)
            line[k] = ring[(pos + k) % D];
        std::memcpy(line + D, src, sizeof(float) * n);
        for (int i = 0; i < n; ++i)
            dry[i] = line[i] * S.ramp[i];
        pos = (pos + n) % D;
        for (int k = 0; k < D; ++k)
            ring[(pos + k) % D] = line[n + k];
        St[lay.iDryPos + ch] = FloatOfInt(pos);
    }

    // 6. Wet gain and input activity.
    for (int i = 0; i < n; ++i)
    {
        S.wet[i] = 1.0f - S.ramp[i];
        S.L[i] = in0[i] * S.wet[i];
        S.R[i] = in1[i] * S.wet[i];
    }
    bool bInputActive = false;
    if (!(Abs(S.wet[0]) < 1.192e-7f && Abs(S.wet[n - 1]) < 1.192e-7f))
    {
        for (int i = 0; i < n && !bInputActive; ++i)
            bInputActive = Abs(S.L[i]) > 5e-8f || Abs(S.R[i]) > 5e-8f;
    }
    const float f = bInputActive ? 1.0f : h0;
    float act = r == 1 ? 1.0f : f;
    act = act >= 0.0f ? act : 0.0f;

    float fHold = f;
    if (act >= 0.5f)
    {
        // 8. Split at 12 Hz and shape the low band at the base rate.
        float* hiL = S.hiL;
        float* hiR = S.hiR;
        SplitAndShape(a, rate.fEnvelopeCoeff, S.L, S.R, hiL, hiR, n, St[lay.iEnvelope], St[lay.iEnvelope + 1]);
        // The two bands join in the base-rate buffers the network reads, while the main ones
        // fill at the circuit rate.
        for (int i = 0; i < n; ++i)
        {
            S.baseL[i] = S.L[i] + hiL[i];
            S.baseR[i] = S.R[i] + hiR[i];
        }

        // 9-10. Raise to the circuit rate, equaliser network and decimation sections, fused per
        // sample.
        const int L4 = K * n;
        const float rf = static_cast<float>(r);
        const float rho = PowInt(rate.fSmoothCoeff * (1.0f - rf), L4);
        const float invL = 1.0f / static_cast<float>(L4);

        Section<3> up;
        up.LoadFixed(a.pfFixed + kFixedPostUp);
        up.LoadStates(Fs + kFsPostUp);
        Section<4> dec4;
        dec4.LoadFixed(a.pfFixed + kFixedDecim4);
        LoadStatesPerChannel(dec4, Fs + kFsDecim4);

        Section<2> eq1;
        Section<3> eq2, eq3, eq4, eq5, eq6, eq7;
        Section<2> dec2a, dec2b;
        dec2a.LoadFixed(a.pfFixed + kFixedDecim2a);
        dec2b.LoadFixed(a.pfFixed + kFixedDecim2b);
        float afCur[kCoeffBlockSize];
        for (int w = 3; w < kCoeffBlockSize; ++w)
            afCur[w] = St[SmoothedWordFor(w, lay)];
        PrepareSmoothed(eq1, C + kEq1.iCoeff, afCur + kEq1.iCoeff, rf, rho, invL);
        PrepareSmoothed(eq2, C + kEq2.iCoeff, afCur + kEq2.iCoeff, rf, rho, invL);
        PrepareSmoothed(eq3, C + kEq3.iCoeff, afCur + kEq3.iCoeff, rf, rho, invL);
        PrepareSmoothed(eq4, C + kEq4.iCoeff, afCur + kEq4.iCoeff, rf, rho, invL);
        PrepareSmoothed(eq5, C + kEq5.iCoeff, afCur + kEq5.iCoeff, rf, rho, invL);
        PrepareSmoothed(eq6, C + kEq6.iCoeff, afCur + kEq6.iCoeff, rf, rho, invL);
        PrepareSmoothed(eq7, C + kEq7.iCoeff, afCur + kEq7.iCoeff, rf, rho, invL);
        Gain g8, g16, g24, g46, g54;
        g8.Prepare(C[8], &afCur[8], rf, rho, invL);
        g16.Prepare(C[16], &afCur[16], rf, rho, invL);
        g24.Prepare(C[24], &afCur[24], rf, rho, invL);
        g46.Prepare(C[46], &afCur[46], rf, rho, invL);
        g54.Prepare(C[54], &afCur[54], rf, rho, invL);
        for (int w = 3; w < kCoeffBlockSize; ++w)
            St[SmoothedWordFor(w, lay)] = afCur[w];

        const float fKeep = 1.0f - rf;   // r = 1 clears the network's states
        const bool bAvx = UseAvx();
        float* const apEqStates[7] = {Fs + kEq1.iState, Fs + kEq2.iState, Fs + kEq3.iState, Fs + kEq4.iState,
                                      Fs + kEq5.iState, Fs + kEq6.iState, Fs + kEq7.iState};
        const int aiEqStateCount[7] = {4, 6, 6, 6, 6, 6, 6};
        for (int k = 0; k < 7; ++k)
            for (int i = 0; i < aiEqStateCount[k]; ++i)
                apEqStates[k][i] = apEqStates[k][i] * fKeep;
        if (bAvx)
        {
            EqNetworkPlan plan;
            plan.xUp = PlanOf(up, Fs + kFsPostUp);
            plan.xEq1 = PlanOf(eq1, apEqStates[0]);
            plan.xEq2 = PlanOf(eq2, apEqStates[1]);
            plan.xEq3 = PlanOf(eq3, apEqStates[2]);
            plan.xEq4 = PlanOf(eq4, apEqStates[3]);
            plan.xEq5 = PlanOf(eq5, apEqStates[4]);
            plan.xEq6 = PlanOf(eq6, apEqStates[5]);
            plan.xEq7 = PlanOf(eq7, apEqStates[6]);
            plan.xDec4 = PlanOf(dec4, Fs + kFsDecim4);
            plan.xDec2a = PlanOf(dec2a, Fs + kFsDecim2a);
            plan.xDec2b = PlanOf(dec2b, Fs + kFsDecim2b);
            plan.xG8 = PlanOf(g8);
            plan.xG16 = PlanOf(g16);
            plan.xG24 = PlanOf(g24);
            plan.xG46 = PlanOf(g46);
            plan.xG54 = PlanOf(g54);
            EqRunNetworkAvx(plan, S.baseL, S.baseR, S.L, S.R, L4, iShift);
        }
        else
        {
            eq1.LoadStates(apEqStates[0]);

            // Independent sections share one register as two stereo pairs: EQ2 and EQ3 (same input),
            // EQ6 and EQ7 (same input), and along the serial chain EQ4 at sample j with EQ5 at j - 1
            // and the two second-order decimators one sample apart. Every section keeps its own
            // arithmetic, so the result is that of running the sections one after another.
            Pair4<3> p23, p45, p67;
            Pair4<2> pdec;
            p23.Load(eq2, apEqStates[1], eq3, apEqStates[2]);
            p45.Load(eq4, apEqStates[3], eq5, apEqStates[4]);
            p67.Load(eq6, apEqStates[5], eq7, apEqStates[6]);
            pdec.Load(dec2a, Fs + kFsDecim2a, dec2b, Fs + kFsDecim2b);

            Pipeline pipe{up, eq1, p23, p45, p67, dec4, pdec, g8, g16, g24, g46, g54, S.baseL, S.baseR, S.L, S.R, L4, iShift, K - 1};
            pipe.Step<true>(0);
            if (L4 > 1)
                pipe.Step<true>(1);
            for (int j = 2; j < L4; ++j)
                pipe.Step<false>(j);
            pipe.Step<true>(L4);
            pipe.Step<true>(L4 + 1);

            up.StoreStates(Fs + kFsPostUp);
            StoreStatesPerChannel(dec4, Fs + kFsDecim4);
            eq1.StoreStates(apEqStates[0]);
            p23.Store(apEqStates[1], apEqStates[2]);
            p45.Store(apEqStates[3], apEqStates[4]);
            p67.Store(apEqStates[5], apEqStates[6]);
            pdec.Store(Fs + kFsDecim2a, Fs + kFsDecim2b);
        }

        // 11. Half-band stages back to the base rate: two from 4 fs, one from 2 fs, none at
        // 176.4 / 192 kHz.
        const float* h1 = a.pfShaper + kShaperValues;
        const float* h2 = a.pfShaper + kShaperValues + kHalfBandTaps;
        if (lay.iHalfBandStages == 2)
        {
            EqHalfBand(h1, St + lay.iHalfBand1Ring, St + lay.iHalfBand1Pos, S.L, L4, S.mid);
            EqHalfBand(h2, St + lay.iHalfBand2Ring, St + lay.iHalfBand2Pos, S.mid, 2 * n, S.L);
            EqHalfBand(h1, St + lay.iHalfBand1Ring + 64, St + lay.iHalfBand1Pos + 1, S.R, L4, S.mid);
            EqHalfBand(h2, St + lay.iHalfBand2Ring + 64, St + lay.iHalfBand2Pos + 1, S.mid, 2 * n, S.R);
        }
        else if (lay.iHalfBandStages == 1)
        {
            EqHalfBand(h1, St + lay.iHalfBand1Ring, St + lay.iHalfBand1Pos, S.L, L4, S.mid);
            std::memcpy(S.L, S.mid, sizeof(float) * n);
            EqHalfBand(h1, St + lay.iHalfBand1Ring + 64, St + lay.iHalfBand1Pos + 1, S.R, L4, S.mid);
            std::memcpy(S.R, S.mid, sizeof(float) * n);
        }

        // The filter states are flushed after the block; at the host-rate and twice-oversampled
        // rates the fourth-order output section keeps its small states, and loses only those
        // that are not numbers.
        if (lay.iFactor == 4)
        {
            EqFlushStates(Fs, kFilterStateSize);
        }
        else
        {
            EqFlushStates(Fs, kFsDecim4);
            DropNonFinite(Fs + kFsDecim4, kFsDecim2a - kFsDecim4);
            EqFlushStates(Fs + kFsDecim2a, kFilterStateSize - kFsDecim2a);
        }
        if (lay.iHalfBandStages >= 1)
            DropNonFinite(St + lay.iHalfBand1Ring, 128);
        if (lay.iHalfBandStages >= 2)
            DropNonFinite(St + lay.iHalfBand2Ring, 128);

        bool bOutputActive = false;
        for (int i = 0; i < n && !bOutputActive; ++i)
            bOutputActive = Abs(S.L[i]) > 5e-8f || Abs(S.R[i]) > 5e-8f;
        fHold = (bInputActive || bOutputActive) ? 1.0f : f;
    }

    // 12. Mix and write-back, in one pass: the wet signal (silence while the circuit rests) and
    // the dry one.
    DropNonFinite(St + lay.iDryRing, 2 * D);
    St[kStateHold] = fHold;
    *a.pfActivity = act;
    float* out0 = a.ppfOutputs[0];
    float* out1 = a.ppfOutputs[1];
    const auto mix = [&](auto wetOf) {
        if (a.bMixDown)
        {
            for (int i = 0; i < n; ++i)
                out0[i] = (wetOf(S.L, i) + S.dryL[i]) + (wetOf(S.R, i) + S.dryR[i]);
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                out0[i] = wetOf(S.L, i) + S.dryL[i];
                out1[i] = wetOf(S.R, i) + S.dryR[i];
            }
        }
    };
    if (act >= 0.5f)
        mix([&](const float* p, int i) { return p[i] * S.wet[i]; });
    else
        mix([](const float*, int) { return 0.0f; });
}

}  // namespace HalvornEq
