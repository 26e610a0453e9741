// The output stage's audio routine at every rate. At 44.1 and 48 kHz the processed path runs at
// twice the host rate between an elliptic up-sampler (+22 dB) and down-sampler (-22 dB) and the
// dry path is delayed by their 4-sample latency; from 88.2 kHz up the circuit runs at the host
// rate with the -22 dB carried by the path levels. Around it: a 50 ms bypass crossfade and a
// silence detector that stops the processed path 1.1 s after the last signal or change.
//
// Working arrays hold both channels interleaved (left, right, left, ...), so the recursive
// filters run both channels in one SSE register; every value keeps the order of operations of
// the scalar formulas, so results do not depend on the layout.
#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "OutputStageDrive.h"
#include "OutputStageDsp.h"

namespace halvorn::output {

namespace {

// clang-format off
const RateConstants kConstants[kRateCount] = {
    // slew          ramp           hold            pole         up          down        divide
    {0.058049887f, 0.00045351475f, -1.0307153e-5f, 0.99964386f, 1.0007123f, 0.99928826f, false},   // 44.1
    {0.053333335f, 0.00041666668f, -9.4696970e-6f, 0.99967283f, 1.0006543f, 0.99934608f, false},   // 48
    {0.058049887f, 0.00022675737f, -5.1535767e-6f, 0.99964386f, 1.0007123f, 0.99928826f, false},   // 88.2
    {0.053333335f, 0.00020833334f, -4.7348485e-6f, 0.99967283f, 1.0006543f, 0.99934608f, true},    // 96
    {0.058049887f, 0.00011337869f, -2.5767883e-6f, 0.99982190f, 1.0003561f, 0.99964404f, true},    // 176.4
    {0.053333335f, 0.00010416667f, -2.3674243e-6f, 0.99983639f, 1.0003271f, 0.99967301f, true},    // 192
};
// clang-format on

constexpr int kMaxCircuit = 1024;   // longest block at the circuit rate (both routines)
constexpr float kSilence = 5e-8f;
constexpr float kWetFloor = 1.192e-7f;
constexpr float kTiny = 1e-30f;
constexpr float kClamp = 0.99999988f;
constexpr float kPreScale = -1.05475f;
constexpr float kPreOffset = 0.02f;
constexpr float kPreFactor = 0.06666667f;

inline bool Finite(float x) { return std::isfinite(x); }
inline float Abs(float x) { return std::fabs(x); }

// A recursive state: tiny values become 0 (the design's denormal guard) and values that are no
// longer numbers are reset, so one bad sample cannot silence the stage for good.
inline void FlushState(float& s)
{
    if (!(Abs(s) >= kTiny) || !Finite(s))
        s = 0.0f;
}
inline void ResetIfNotFinite(float& s)
{
    if (!Finite(s))
        s = 0.0f;
}

// (P * (1 - s))^N by square-and-multiply over the bits of N.
float BlockFactor(float pole, bool snap, int n)
{
    float base = pole * (1.0f - (snap ? 1.0f : 0.0f));
    float result = 1.0f;
    for (unsigned e = static_cast<unsigned>(n); e != 0; e >>= 1)
    {
        if (e & 1u)
            result *= base;
        base *= base;
    }
    return result;
}

// One smoothed value: advanced once per call towards its target; sample j uses start + (j+1) d,
// with d the block's change times 1/N (u = 1/N), or divided by N where the rate's routine divides.
struct Smoothed
{
    float start;
    float d;
};
struct Increment
{
    bool divide;
    float n;   // N
    float u;   // 1 / N
};
inline Smoothed Advance(float& v, float target, bool snap, float a, const Increment& inc)
{
    const float s = snap ? 1.0f : 0.0f;
    const float start = target * s + v * (1.0f - s);
    const float end = target + (start - target) * a;
    v = end;
    return {start, inc.divide ? (end - start) / inc.n : (end - start) * inc.u};
}

// Two floats (a stereo pair, or two neighbouring curve points at any float boundary) in lanes 0
// and 1, and back.
inline __m128 LoadPair(const float* p)
{
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
inline void StorePair(float* p, __m128 v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(v)); }

// The ramped-gain rule, per sample on both channels: a gain that moves is start + (j + 1) d; a
// gain that stands still multiplies by its value, clears the samples when it is 0 and leaves them
// alone when it is 1.
struct RampedGain
{
    enum Mode { kRamp, kClear, kScale, kNone } mode;
    __m128 start, d;

    explicit RampedGain(Smoothed g) : start(_mm_set1_ps(g.start)), d(_mm_set1_ps(g.d))
    {
        if (Abs(g.d) > kTiny)
            mode = kRamp;
        else if (!(Abs(g.start - 1.0f) > kTiny))
            mode = kNone;
        else
            mode = Abs(g.start) < kTiny ? kClear : kScale;
    }
    // jj: the sample number + 1 in every lane.
    inline __m128 Apply(__m128 x, __m128 jj) const
    {
        switch (mode)
        {
        case kRamp: return _mm_mul_ps(x, _mm_add_ps(start, _mm_mul_ps(jj, d)));
        case kClear: return _mm_setzero_ps();
        case kScale: return _mm_mul_ps(x, start);
        default: return x;
        }
    }
};

// A gain slewed per channel by constant factors towards its target (direction decided once per
// call and channel). A snap sets the gain to the target and multiplies every sample by it, which
// is what a factor of 1 from the target does. Both channels share one register; minps and maxps
// select exactly as the comparisons w < target ? w : target and w > target ? w : target.
struct SlewedGain
{
    float* g;
    __m128 f, t, rising, v;

    SlewedGain(float* gains, float target, bool snap, float up, float down) : g(gains)
    {
        float v0 = g[0], v1 = g[1];
        float f0, f1;
        bool up0, up1;
        if (snap)
        {
            v0 = v1 = target;
            f0 = f1 = 1.0f;
            up0 = up1 = true;
        }
        else
        {
            up0 = target > v0;
            up1 = target > v1;
            f0 = up0 ? up : down;
            f1 = up1 ? up : down;
        }
        f = _mm_setr_ps(f0, f1, 1.0f, 1.0f);
        t = _mm_set1_ps(target);
        rising = _mm_castsi128_ps(_mm_setr_epi32(up0 ? -1 : 0, up1 ? -1 : 0, 0, 0));
        v = _mm_setr_ps(v0, v1, 0.0f, 0.0f);
    }
    inline __m128 Apply(__m128 x)
    {
        const __m128 w = _mm_mul_ps(v, f);
        v = _mm_or_ps(_mm_and_ps(rising, _mm_min_ps(w, t)), _mm_andnot_ps(rising, _mm_max_ps(w, t)));
        return _mm_mul_ps(x, v);
    }
    void Store() const
    {
        alignas(16) float out[4];
        _mm_store_ps(out, v);
        g[0] = out[0];
        g[1] = out[1];
    }
};

// The delta-form character filter on both channels, coefficients smoothed per sample.
// States: s1 ch0, s1 ch1, s2 ch0, s2 ch1.
struct CharacterFilter
{
    float* st;
    __m128 s1, s2, start[5], d[5];
    bool bGliding;

    CharacterFilter(float* states, const Smoothed* k, bool snap) : st(states)
    {
        if (snap)
            st[0] = st[1] = st[2] = st[3] = 0.0f;
        s1 = _mm_setr_ps(st[0], st[1], 0.0f, 0.0f);
        s2 = _mm_setr_ps(st[2], st[3], 0.0f, 0.0f);
        bGliding = false;
        for (int i = 0; i < 5; ++i)
        {
            start[i] = _mm_set1_ps(k[i].start);
            d[i] = _mm_set1_ps(k[i].d);
            bGliding = bGliding || k[i].d != 0.0f;
        }
    }
    // kGliding: the coefficients are start + (j + 1) d (jj: j + 1 in every lane); settled ones
    // (every d is 0) are start itself.
    template <bool kGliding>
    inline __m128 Apply(__m128 x, __m128 jj)
    {
        __m128 e[5];
        for (int i = 0; i < 5; ++i)
            e[i] = kGliding ? _mm_add_ps(start[i], _mm_mul_ps(jj, d[i])) : start[i];
        const __m128 y = _mm_add_ps(_mm_mul_ps(e[0], x), s1);
        const __m128 n1 = _mm_add_ps(_mm_add_ps(_mm_add_ps(s1, s2), _mm_mul_ps(e[1], x)), _mm_mul_ps(e[3], y));
        s2 = _mm_add_ps(_mm_add_ps(s2, _mm_mul_ps(e[2], x)), _mm_mul_ps(e[4], y));
        s1 = n1;
        return y;
    }
    void Store() const
    {
        alignas(16) float a[4], b[4];
        _mm_store_ps(a, s1);
        _mm_store_ps(b, s2);
        st[0] = a[0];
        st[1] = a[1];
        st[2] = b[0];
        st[3] = b[1];
        for (int i = 0; i < 4; ++i)
            FlushState(st[i]);
    }
};

// Shaper input scaling, the two-curve shaper (branch A reads the clamped input, branch B a
// smoothed copy of it), the output scaling and the DC blocker. Both channels and both branches
// share one register: lanes hold (A left, A right, B left, B right). minps and maxps select
// exactly as the comparisons of the scalar form (a value that is not a number becomes the clamp),
// and the curve indices stay integer all the way.
struct Shaper
{
    const float* curveA;
    const float* curveB;
    __m128 keep, take, dcA, dcB, dcC;
    __m128 v;     // the branch smoothers
    __m128 dcS;   // the DC blockers' states and previous inputs (lanes 0 and 1)
    __m128 dcX;

    inline __m128 Apply(__m128 x)
    {
        x = _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(kPreScale)), _mm_set1_ps(kPreOffset));
        x = _mm_mul_ps(x, _mm_set1_ps(kPreFactor));
        x = _mm_min_ps(x, _mm_set1_ps(kClamp));
        x = _mm_max_ps(x, _mm_set1_ps(-kClamp));
        x = _mm_movelh_ps(x, x);
        v = _mm_add_ps(_mm_mul_ps(take, x), _mm_mul_ps(keep, v));
        // ReadCurve on four lanes: i = trunc(t), one less below zero, f = t - i.
        const __m128 t = _mm_mul_ps(v, _mm_set1_ps(kCurveScale));
        __m128i i = _mm_cvttps_epi32(t);
        i = _mm_add_epi32(i, _mm_castps_si128(_mm_cmplt_ps(t, _mm_setzero_ps())));
        const __m128 f = _mm_sub_ps(t, _mm_cvtepi32_ps(i));
        alignas(16) int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), i);
        const __m128 p0 = LoadPair(curveA + at[0]), p1 = LoadPair(curveA + at[1]);
        const __m128 p2 = LoadPair(curveB + at[2]), p3 = LoadPair(curveB + at[3]);
        const __m128 q01 = _mm_unpacklo_ps(p0, p1);   // c0[0], c0[1], c1[0], c1[1]
        const __m128 q23 = _mm_unpacklo_ps(p2, p3);
        const __m128 c0 = _mm_movelh_ps(q01, q23);
        const __m128 c1 = _mm_movehl_ps(q23, q01);
        const __m128 read = _mm_add_ps(c0, _mm_mul_ps(_mm_sub_ps(c1, c0), f));
        // ShaperOutput: branch A + branch B, then the output scaling; the DC blocker.
        x = _mm_add_ps(read, _mm_movehl_ps(read, read));
        x = _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(kPostScale)), _mm_set1_ps(kPostOffset));
        const __m128 y = _mm_add_ps(_mm_mul_ps(dcA, _mm_sub_ps(x, dcX)), dcS);
        dcS = _mm_add_ps(_mm_add_ps(y, _mm_mul_ps(dcB, x)), _mm_mul_ps(dcC, y));
        dcX = x;
        return y;
    }
};

// Everything the drive stage needs of the model's tables.
struct DriveRefs
{
    const float* coef;
    float* st;
    float* fs;
    const float* blk;
    const CoefLayout* C;
    const StateLayout* S;
    const FilterLayout* F;
    const RateConstants* k;
};

// The drive stage's parts, each run over the samples in its order.
struct DriveChain
{
    CharacterFilter emphasis;
    RampedGain charGain;
    SlewedGain driveIn;
    Shaper shaper;
    SlewedGain driveOut;
    CharacterFilter deemphasis;
    RampedGain driveLevel, cleanLevel;

    // U (clean path, interleaved, n frames) becomes clean level x U + drive level x driven(U);
    // A is scratch of the same size. The parts run in three passes over the block, each pass
    // short enough that the processor overlaps many samples of it; every part keeps its own
    // arithmetic, so the result is that of running them one after another.
    template <bool kEmphasisGliding, bool kDeemphasisGliding>
    void Run(float* U, float* A, int n)
    {
        const __m128 one = _mm_set1_ps(1.0f);
        __m128 jj = _mm_setzero_ps();
        for (int j = 0; j < n; ++j)
        {
            jj = _mm_add_ps(jj, one);   // j + 1, exact for any block length here
            __m128 a = emphasis.Apply<kEmphasisGliding>(LoadPair(U + 2 * j), jj);
            a = charGain.Apply(a, jj);
            StorePair(A + 2 * j, driveIn.Apply(a));
        }
        for (int j = 0; j < n; ++j)
            StorePair(A + 2 * j, shaper.Apply(LoadPair(A + 2 * j)));
        jj = _mm_setzero_ps();
        for (int j = 0; j < n; ++j)
        {
            jj = _mm_add_ps(jj, one);
            __m128 a = driveOut.Apply(LoadPair(A + 2 * j));
            a = deemphasis.Apply<kDeemphasisGliding>(a, jj);
            a = driveLevel.Apply(a, jj);
            StorePair(U + 2 * j, _mm_add_ps(cleanLevel.Apply(LoadPair(U + 2 * j), jj), a));
        }
    }
};

// The drive stage over n circuit-rate frames: U (clean path, interleaved) becomes
// clean level x U + drive level x driven(U); A is scratch of the same size.
void DriveStage(const DriveRefs& r, float* U, float* A, int n, bool snap)
{
    const StateLayout& S = *r.S;
    float* st = r.st;
    const float* blk = r.blk;
    const float a = BlockFactor(r.k->pole, snap, n);
    const Increment u{r.k->divideIncrement, static_cast<float>(n), 1.0f / static_cast<float>(n)};

    Smoothed emph[5], deemph[5];
    for (int c = 0; c < 5; ++c)
        emph[c] = Advance(st[S.emphasis + c], blk[cb::kEmphasis + c], snap, a, u);
    const Smoothed charGain = Advance(st[S.charGain], blk[cb::kCharGain], snap, a, u);
    for (int c = 0; c < 5; ++c)
        deemph[c] = Advance(st[S.deemphasis + c], blk[cb::kDeemphasis + c], snap, a, u);
    const Smoothed driveLevel = Advance(st[S.driveLevel], blk[cb::kDriveLevel], snap, a, u);
    const Smoothed cleanLevel = Advance(st[S.cleanLevel], blk[cb::kCleanLevel], snap, a, u);

    const float kA = r.coef[r.C->kA];
    const float kB = r.coef[r.C->kB];
    const float* curveA = r.coef + r.C->curveA + kCurveCentre;
    const float* curveB = r.coef + r.C->curveB + kCurveCentre;
    const float da = r.coef[r.C->dc], db = r.coef[r.C->dc + 1], dcc = r.coef[r.C->dc + 2];
    float* sm0 = st + S.shaper0;
    float* sm1 = st + S.shaper1;
    float* dcState = r.fs + r.F->dc;
    // The DC blockers' previous inputs are the shaper's outputs for the stored smoother values.
    const float xp0 = ShaperOutput(curveA, curveB, sm0[0], sm0[1]);
    const float xp1 = ShaperOutput(curveA, curveB, sm1[0], sm1[1]);

    DriveChain chain{
        CharacterFilter(r.fs + r.F->emphasis, emph, snap),
        RampedGain(charGain),
        SlewedGain(st + S.driveIn, blk[cb::kDriveIn], snap, r.k->up, r.k->down),
        Shaper{curveA, curveB, _mm_setr_ps(kA, kA, kB, kB),
               _mm_setr_ps(1.0f - kA, 1.0f - kA, 1.0f - kB, 1.0f - kB), _mm_set1_ps(da), _mm_set1_ps(db),
               _mm_set1_ps(dcc), _mm_setr_ps(sm0[0], sm1[0], sm0[1], sm1[1]),
               _mm_setr_ps(dcState[0], dcState[1], 0.0f, 0.0f), _mm_setr_ps(xp0, xp1, 0.0f, 0.0f)},
        SlewedGain(st + S.driveOut, blk[cb::kDriveOut], snap, r.k->up, r.k->down),
        CharacterFilter(r.fs + r.F->deemphasis, deemph, snap),
        RampedGain(driveLevel),
        RampedGain(cleanLevel)};
    if (chain.emphasis.bGliding)
    {
        if (chain.deemphasis.bGliding)
            chain.Run<true, true>(U, A, n);
        else
            chain.Run<true, false>(U, A, n);
    }
    else if (chain.deemphasis.bGliding)
        chain.Run<false, true>(U, A, n);
    else
        chain.Run<false, false>(U, A, n);

    chain.emphasis.Store();
    chain.driveIn.Store();
    alignas(16) float vs[4], ss[4];
    _mm_store_ps(vs, chain.shaper.v);
    _mm_store_ps(ss, chain.shaper.dcS);
    sm0[0] = vs[0];
    sm0[1] = vs[2];
    sm1[0] = vs[1];
    sm1[1] = vs[3];
    dcState[0] = ss[0];
    dcState[1] = ss[1];
    FlushState(dcState[0]);
    FlushState(dcState[1]);
    chain.driveOut.Store();
    chain.deemphasis.Store();
}

// A chain of direct-form-II sections on both channels, skewed: at step t section k works on
// sample t - L k, so the sections of one step do not wait on each other and the processor overlaps
// them; a section's input is the output its predecessor made L steps before (L = 2 leaves two
// steps for the latency of one section, at the cost of more live registers). Register j holds section j in lanes 0 and 1 (left, right)
// and section j + R in lanes 2 and 3, so one step is R register-wide sections and the input of
// register j is the whole output of register j - 1; register 0 takes the chain's input in its low
// half and the output of section R - 1 in its high half. Each value keeps the order of operations
// of one section run after the other, so the results are identical.
//
// The chain runs one block of n samples in n + L (2R - 1) steps; in the first and last steps the
// sections that have no sample yet (or no longer) keep their states, so every call starts and
// ends with all sections caught up, as the state words expect.
template <int R, int L>
struct SkewedChain
{
    static_assert(L == 1 || L == 2, "one or two steps between neighbouring sections");
    static constexpr int kLag = L;
    __m128 f1[R], f2[R], b0[R], b1[R], b2[R];
    __m128 w1[R], w2[R];
    __m128 out[R];    // this step's outputs
    __m128 prev[R];   // the outputs of the step before (L = 2)

    SkewedChain()
    {
        for (int j = 0; j < R; ++j)
            f1[j] = f2[j] = b0[j] = b1[j] = b2[j] = w1[j] = w2[j] = out[j] = prev[j] = _mm_setzero_ps();
    }

    // Section k of the chain: five coefficients (f1, f2, b0, b1, b2) and the bank's state words
    // of that section (w1 left, w2 left at 0 and 1; w1 right, w2 right at 5 and 6).
    void LoadSection(int k, const float* coef, const float* states)
    {
        const int j = k % R, lane = 2 * (k / R);
        alignas(16) float v[7][4];
        __m128* regs[7] = {&f1[j], &f2[j], &b0[j], &b1[j], &b2[j], &w1[j], &w2[j]};
        const float values[7][2] = {{coef[0], coef[0]},     {coef[1], coef[1]},     {coef[2], coef[2]},
                                    {coef[3], coef[3]},     {coef[4], coef[4]},     {states[0], states[5]},
                                    {states[1], states[6]}};
        for (int i = 0; i < 7; ++i)
        {
            _mm_store_ps(v[i], *regs[i]);
            v[i][lane] = values[i][0];
            v[i][lane + 1] = values[i][1];
            *regs[i] = _mm_load_ps(v[i]);
        }
    }
    void StoreSection(int k, float* states) const
    {
        const int j = k % R, lane = 2 * (k / R);
        alignas(16) float a[4], b[4];
        _mm_store_ps(a, w1[j]);
        _mm_store_ps(b, w2[j]);
        states[0] = a[lane];
        states[5] = a[lane + 1];
        states[1] = b[lane];
        states[6] = b[lane + 1];
        for (int i : {0, 5, 1, 6})
            ResetIfNotFinite(states[i]);
    }

    // One step of a block of n samples. x: the chain's input pair in lanes 0 and 1; kLift: the
    // output of section R - 1 is scaled by 2 and by +22 dB before section R takes it.
    template <bool kMasked, bool kLift>
    inline void Step(__m128 x, int t, int n)
    {
        __m128 in[R];
        __m128 wrap = L == 2 ? prev[R - 1] : out[R - 1];
        if (kLift)
            wrap = _mm_mul_ps(_mm_mul_ps(wrap, _mm_set1_ps(2.0f)), _mm_set1_ps(kPlus22dB));
        in[0] = _mm_shuffle_ps(x, wrap, _MM_SHUFFLE(1, 0, 1, 0));
        for (int j = 1; j < R; ++j)
            in[j] = L == 2 ? prev[j - 1] : out[j - 1];
        for (int j = 0; j < R; ++j)
        {
            if (L == 2)
                prev[j] = out[j];
            const __m128 w = _mm_add_ps(_mm_add_ps(in[j], _mm_mul_ps(f1[j], w1[j])), _mm_mul_ps(f2[j], w2[j]));
            out[j] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(b0[j], w), _mm_mul_ps(b1[j], w1[j])), _mm_mul_ps(b2[j], w2[j]));
            if (kMasked)
            {
                // Lanes of sections outside their block keep their states.
                const int lo = t - kLag * j, hi = t - kLag * (j + R);
                const int32_t vl = (lo >= 0 && lo < n) ? -1 : 0;
                const int32_t vh = (hi >= 0 && hi < n) ? -1 : 0;
                const __m128 m = _mm_castsi128_ps(_mm_setr_epi32(vl, vl, vh, vh));
                w2[j] = _mm_or_ps(_mm_and_ps(m, w1[j]), _mm_andnot_ps(m, w2[j]));
                w1[j] = _mm_or_ps(_mm_and_ps(m, w), _mm_andnot_ps(m, w1[j]));
            }
            else
            {
                w2[j] = w1[j];
                w1[j] = w;
            }
        }
    }
    // The output of section k (of this step) in lanes 0 and 1.
    inline __m128 Output(int k) const { return k < R ? out[k] : _mm_movehl_ps(out[k - R], out[k - R]); }
};

// Runs a chain over one block of n samples: in(t) gives the input of sample t, emit(s, y) takes
// the output of the chain's section `last` for sample s.
template <bool kLift, int R, int L, typename In, typename Emit>
inline void RunSkewed(SkewedChain<R, L>& chain, int n, int last, In in, Emit emit)
{
    constexpr int kLag = L;
    const int full = kLag * (2 * R - 1);   // from this step on, every section has a sample ...
    const int total = n + full;
    const int behind = kLag * last;        // the output section's sample is this far back
    int t = 0;
    for (; t < full && t < total; ++t)
    {
        chain.template Step<true, kLift>(t < n ? in(t) : _mm_setzero_ps(), t, n);
        if (t - behind >= 0 && t - behind < n)
            emit(t - behind, chain.Output(last));
    }
    for (; t < n; ++t)   // ... up to this one
    {
        chain.template Step<false, kLift>(in(t), t, n);
        emit(t - behind, chain.Output(last));
    }
    for (; t < total; ++t)
    {
        chain.template Step<true, kLift>(_mm_setzero_ps(), t, n);
        if (t - behind >= 0 && t - behind < n)
            emit(t - behind, chain.Output(last));
    }
}

// Reads the inputs into an interleaved array; samples that are not finite numbers become 0.
void Capture(const AudioCall& c, int off, int n, float* X)
{
    const float* in0 = c.ppfIn[0] + off;
    const float* in1 = (c.bMonoIn ? c.ppfIn[0] : c.ppfIn[1]) + off;
    for (int i = 0; i < n; ++i)
    {
        const float a = in0[i];
        const float b = in1[i];
        X[2 * i] = Finite(a) ? a : 0.0f;
        X[2 * i + 1] = Finite(b) ? b : 0.0f;
    }
}

float PeakAbove(const float* x, int count)
{
    // Only the comparison with the silence threshold matters: stop at the first loud sample.
    float m = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const float a = Abs(x[i]);
        if (a > m)
        {
            m = a;
            if (m > kSilence)
                break;
        }
    }
    return m;
}

void Output(const AudioCall& c, int off, int n, const float* Y)
{
    float* out0 = c.ppfOut[0] + off;
    if (c.bMonoOut)
    {
        for (int i = 0; i < n; ++i)
            out0[i] = Y[2 * i] + Y[2 * i + 1];
        return;
    }
    float* out1 = c.ppfOut[1] + off;
    for (int i = 0; i < n; ++i)
    {
        out0[i] = Y[2 * i];
        out1[i] = Y[2 * i + 1];
    }
}

// One call of at most the control interval's frames.
void ProcessSubBlock(Rate rate, const AudioCall& c, int off, int n)
{
    const bool over = IsOversampled(rate);
    const RateConstants& k = kConstants[static_cast<int>(rate)];
    const StateLayout& S = StateFor(rate);
    const FilterLayout& F = FilterFor(rate);
    const CoefLayout& C = CoefFor(rate);
    float* st = c.pfState;
    float* blk = c.pfBlock;
    float* fs = c.pfFilters;

    alignas(16) float X[2 * kMaxCircuit];   // host-rate signal (wet)
    alignas(16) float D[2 * kMaxCircuit];   // dry
    alignas(16) float U[2 * kMaxCircuit];   // circuit-rate signal
    alignas(16) float A[2 * kMaxCircuit];   // drive path
    float R[kMaxCircuit];
    float W[kMaxCircuit];

    // Input capture.
    Capture(c, off, n, X);

    // Control intake.
    int32_t snapBits;
    std::memcpy(&snapBits, &blk[cb::kSnap], sizeof snapBits);
    const bool snap = snapBits != 0;
    const int32_t zero = 0;
    std::memcpy(&blk[cb::kSnap], &zero, sizeof zero);
    const float target = blk[cb::kBypass];
    float hc = st[S.hold] + static_cast<float>(n) * k.hold;
    if (!(hc >= blk[cb::kChange]))
        hc = blk[cb::kChange];

    // Bypass ramp.
    const float cur = st[S.bypassRamp];
    if (snap)
        for (int i = 0; i < n; ++i)
            R[i] = target;
    else if (cur >= target)
        for (int i = 0; i < n; ++i)
        {
            const float v = cur + static_cast<float>(i + 1) * (-k.ramp);
            R[i] = v > target ? v : target;
        }
    else
        for (int i = 0; i < n; ++i)
        {
            const float v = cur + static_cast<float>(i + 1) * k.ramp;
            R[i] = v < target ? v : target;
        }
    st[S.bypassRamp] = R[n - 1];

    // Dry path (delayed by the resamplers' latency when the circuit is oversampled).
    std::memcpy(D, X, sizeof(float) * 2 * static_cast<size_t>(n));
    if (over)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            int32_t p;
            std::memcpy(&p, &st[S.delayPos + ch], sizeof p);
            p &= 3;
            float* line = st + S.delayLines + 4 * ch;
            for (int i = 0; i < n; ++i)
            {
                const float v = D[2 * i + ch];
                D[2 * i + ch] = line[p];
                line[p] = v;
                p = (p + 1) & 3;
            }
            std::memcpy(&st[S.delayPos + ch], &p, sizeof p);
        }
    }
    for (int i = 0; i < n; ++i)
    {
        D[2 * i] *= R[i];
        D[2 * i + 1] *= R[i];
    }

    // Wet weight.
    for (int i = 0; i < n; ++i)
    {
        W[i] = -R[i] + 1.0f;
        X[2 * i] *= W[i];
        X[2 * i + 1] *= W[i];
    }

    // Input level and activity.
    const float inLevel = (W[0] < kWetFloor && W[n - 1] < kWetFloor) ? 0.0f : PeakAbove(X, 2 * n);
    const float H = inLevel > kSilence ? 1.0f : hc;
    float act = snap ? 1.0f : H;
    if (!(act > 0.0f))
        act = 0.0f;

    float hs = H;
    float* Y = X;   // the wet result at the host rate, interleaved
    if (act < 0.5f)
    {
        // Inactive: the processed path contributes nothing (its states rest) and the output is
        // the dry path alone.
        std::memset(Y, 0, sizeof(float) * 2 * static_cast<size_t>(n));
    }
    else
    {
        const bool driveOn = blk[cb::kDriveOn] >= 0.5f;
        const DriveRefs refs{c.pfCoef, st, fs, blk, &C, &S, &F, &k};
        if (over)
        {
            // The circuit runs at twice the host rate: each host sample, then a zero.
            const int N = 2 * n;
            const float* upCoef = c.pfCoef + C.upSections;
            const float* downCoef = c.pfCoef + C.downSections;
            const float* pIn = X;
            float* pU = U;
            const auto circuitInput = [pIn](int t) {
                return (t & 1) ? _mm_setzero_ps() : LoadPair(pIn + t);
            };
            if (!driveOn)
            {
                // Up-sampler, lift and down-sampler as one chain of ten sections; the even
                // samples of the last section are the output.
                SkewedChain<5, 1> chain;
                for (int sec = 0; sec < 5; ++sec)
                {
                    chain.LoadSection(sec, upCoef + 5 * sec, fs + F.up + 10 * sec);
                    chain.LoadSection(sec + 5, downCoef + 5 * sec, fs + F.down + 10 * sec);
                }
                RunSkewed<true>(chain, N, 9, circuitInput, [Y](int s, __m128 y) {
                    if (!(s & 1))
                        StorePair(Y + s, y);
                });
                for (int sec = 0; sec < 5; ++sec)
                {
                    chain.StoreSection(sec, fs + F.up + 10 * sec);
                    chain.StoreSection(sec + 5, fs + F.down + 10 * sec);
                }
            }
            else
            {
                // Five sections each: register j holds sections j and j + 3 (the sixth is empty).
                SkewedChain<3, 2> up, down;
                for (int sec = 0; sec < 5; ++sec)
                {
                    up.LoadSection(sec, upCoef + 5 * sec, fs + F.up + 10 * sec);
                    down.LoadSection(sec, downCoef + 5 * sec, fs + F.down + 10 * sec);
                }
                const __m128 two = _mm_set1_ps(2.0f);
                const __m128 lift = _mm_set1_ps(kPlus22dB);
                RunSkewed<false>(up, N, 4, circuitInput, [pU, two, lift](int s, __m128 y) {
                    StorePair(pU + 2 * s, _mm_mul_ps(_mm_mul_ps(y, two), lift));
                });
                DriveStage(refs, U, A, N, snap);
                RunSkewed<false>(down, N, 4, [pU](int t) { return LoadPair(pU + 2 * t); },
                          [Y](int s, __m128 y) {
                              if (!(s & 1))
                                  StorePair(Y + s, y);
                          });
                for (int sec = 0; sec < 5; ++sec)
                {
                    up.StoreSection(sec, fs + F.up + 10 * sec);
                    down.StoreSection(sec, fs + F.down + 10 * sec);
                }
            }
        }
        else
        {
            // The +22 dB lift, then either the drive stage or the -22 dB trim. Lift and trim are
            // two roundings: their product is 1, but a sample can move by one step of its last bit.
            for (int j = 0; j < 2 * n; ++j)
                X[j] *= kPlus22dB;
            if (driveOn)
                DriveStage(refs, X, A, n, snap);
            else
                for (int j = 0; j < 2 * n; ++j)
                    X[j] *= kMinus22dB;
        }

        // Output level test, then the wet weight once more.
        const float outLevel = PeakAbove(Y, 2 * n);
        hs = (inLevel > kSilence || outLevel > kSilence) ? 1.0f : H;
        for (int i = 0; i < n; ++i)
        {
            Y[2 * i] *= W[i];
            Y[2 * i + 1] *= W[i];
        }
    }

    // Mix, store, output.
    for (int j = 0; j < 2 * n; ++j)
        Y[j] = Y[j] + D[j];
    st[S.hold] = hs;
    *c.pfActivity = act;
    Output(c, off, n, Y);

    // Smoother states of the shaper are not flushed for size, only for being numbers.
    for (int i = 0; i < 2; ++i)
    {
        ResetIfNotFinite(st[S.shaper0 + i]);
        ResetIfNotFinite(st[S.shaper1 + i]);
    }
}

}   // namespace

const RateConstants& ConstantsFor(Rate r) { return kConstants[static_cast<int>(r)]; }

void RunOutputAudio(Rate rate, const AudioCall& c)
{
    const int limit = ControlInterval(rate);
    for (int off = 0; off < c.iFrames; off += limit)
    {
        const int n = c.iFrames - off < limit ? c.iFrames - off : limit;
        ProcessSubBlock(rate, c, off, n);
    }
}

}   // namespace halvorn::output
