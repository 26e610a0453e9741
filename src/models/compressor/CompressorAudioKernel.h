// The compressor's audio routine as one body, compiled once for the baseline instruction set
// (CompressorAudio.cpp) and once with AVX2 enabled (CompressorAudioAvx2.cpp), which the
// processor check in CompressorAudio.cpp picks when it can. Both copies perform the same
// floating-point operations in the same order, so they give the same bits; the AVX2 copy gains
// from three-operand instructions, from rounding and blend instructions that shorten the
// feedback loop, and from 256-bit registers in the resamplers.
//
// Everything here has internal linkage and uses only compiler built-ins and intrinsics: no
// function compiled with AVX2 can be shared with the baseline code through the linker.
//
// Layout of the work: the block-wide preparation (input capture, bypass ramp, dry path, wet
// weight, activity, external key and its block-smoothed gains) and the up-sampler run as passes
// over stack arrays. Then one per-sample loop carries the detector and gain computer and the
// audio path, and the down-sampler runs over its result. The detector is a feedback loop whose
// every step waits for the previous one (its latency sets the speed), so the processor has room
// to run the audio path's filters of the same samples alongside it; the two channels of each filter share the lanes of one vector
// register, and each channel sees exactly the operations of a channel on its own. The clamps of
// the feedback loop are branch-free (audio crosses their limits unpredictably); its rare cases
// (NaN, key levels below 2^-22) branch off it.
#pragma once

#include <emmintrin.h>
#include <stdint.h>

#include <type_traits>
#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif
#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "CompressorDsp.h"

namespace halvorn::compressor {
namespace {
namespace kernel {

// The per-sample pieces must melt into the loop that calls them, with their states in registers.
#define HALVORN_KERNEL_INLINE inline __attribute__((always_inline))

// Stereo pair in lanes 0 and 1 (lanes 2 and 3 carry nothing of use).
using V = __m128;

HALVORN_KERNEL_INLINE V Add(V a, V b) { return _mm_add_ps(a, b); }
HALVORN_KERNEL_INLINE V Sub(V a, V b) { return _mm_sub_ps(a, b); }
HALVORN_KERNEL_INLINE V Mul(V a, V b) { return _mm_mul_ps(a, b); }
HALVORN_KERNEL_INLINE V Splat(float a) { return _mm_set1_ps(a); }
// Two floats from memory and back (any alignment of 4).
HALVORN_KERNEL_INLINE V Pair(const float* p) { return _mm_castsi128_ps(_mm_loadu_si64(p)); }
HALVORN_KERNEL_INLINE void StorePair(float* p, V v) { _mm_storeu_si64(p, _mm_castps_si128(v)); }
HALVORN_KERNEL_INLINE float Lane0(V v) { return _mm_cvtss_f32(v); }
HALVORN_KERNEL_INLINE float Lane1(V v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1)); }

HALVORN_KERNEL_INLINE uint32_t Bits(float f)
{
    uint32_t u;
    __builtin_memcpy(&u, &f, sizeof u);
    return u;
}
HALVORN_KERNEL_INLINE float FromBits(uint32_t u)
{
    float f;
    __builtin_memcpy(&f, &u, sizeof f);
    return f;
}
HALVORN_KERNEL_INLINE int32_t AsInt(const float* p, int i)
{
    int32_t v;
    __builtin_memcpy(&v, p + i, sizeof v);
    return v;
}
HALVORN_KERNEL_INLINE void PutInt(float* p, int i, int32_t v) { __builtin_memcpy(p + i, &v, sizeof v); }
HALVORN_KERNEL_INLINE bool Finite(float v) { return __builtin_isfinite(v); }
HALVORN_KERNEL_INLINE float Abs(float v) { return __builtin_fabsf(v); }

// The block-end flush of a filter state: tiny and non-finite values become 0.
HALVORN_KERNEL_INLINE float Flush(float v) { return (Abs(v) < k::kFlush || !Finite(v)) ? 0.0f : v; }
// The per-sample flush of the key path: tiny values only. A non-finite key state cannot reach a
// table (the rectifier's clamp reads it as 0) and is cleared after the block.
HALVORN_KERNEL_INLINE V FlushTiny(V v)
{
    const V mag = _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
    return _mm_andnot_ps(_mm_cmplt_ps(mag, Splat(k::kFlush)), v);
}

// All bits set in the lanes where v is finite, 0 elsewhere.
HALVORN_KERNEL_INLINE V FiniteMask(V v)
{
    return _mm_cmplt_ps(_mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))), Splat(__builtin_inff()));
}

// Integer part and whole-number value of a table coordinate. The fraction x - Whole(x) waits for
// the whole-number value; with SSE4.1 it comes from one rounding instruction instead of a
// conversion to an integer and back (same value, since every coordinate here is at most a few
// thousand in size).
HALVORN_KERNEL_INLINE long long Trunc(V x) { return _mm_cvttss_si64(x); }
#if defined(__SSE4_1__)
HALVORN_KERNEL_INLINE V Whole(V x, long long) { return _mm_round_ss(x, x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
// floor(x) as the conversion of floor(x) to float gives it: +0 for -0.
HALVORN_KERNEL_INLINE V Floor(V x, V)
{
    return _mm_add_ss(_mm_round_ss(x, x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC), _mm_setzero_ps());
}
#else
HALVORN_KERNEL_INLINE V Whole(V x, long long i) { return _mm_cvtsi64_ss(x, i); }
// floor(x) from the truncation t of x (whole-numbered, as a float): one below t when t lies above x.
HALVORN_KERNEL_INLINE V Floor(V x, V t) { return _mm_sub_ss(t, _mm_and_ps(_mm_cmplt_ss(x, t), Splat(1.0f))); }
#endif

// Lanes of neg where the sign bit of the same lane of m is set, lanes of pos elsewhere. With
// SSE4.1 one blend instruction; the selection is the same either way.
HALVORN_KERNEL_INLINE __m128i SelectBySign(__m128i neg, __m128i pos, __m128i m)
{
#if defined(__SSE4_1__)
    return _mm_castps_si128(_mm_blendv_ps(_mm_castsi128_ps(pos), _mm_castsi128_ps(neg), _mm_castsi128_ps(m)));
#else
    return _mm_xor_si128(pos, _mm_and_si128(_mm_xor_si128(pos, neg), _mm_srai_epi32(m, 31)));
#endif
}
HALVORN_KERNEL_INLINE V SelectBySign(V neg, V pos, V m)
{
    return _mm_castsi128_ps(SelectBySign(_mm_castps_si128(neg), _mm_castps_si128(pos), _mm_castps_si128(m)));
}

// p^n by repeated squaring.
HALVORN_KERNEL_INLINE float Power(float p, int n)
{
    float r = 1.0f;
    while (n > 0)
    {
        if (n & 1)
            r *= p;
        p *= p;
        n >>= 1;
    }
    return r;
}

// Reads the limit and the compress curve (bases bl and bc) at a clamped key level on the octave
// coordinate, and returns L x limit + Q x compress. The plain definition, used for key levels
// below 2^-22.
float RectifyPlain(const float* T, int bl, int bc, float y, float L, float Q)
{
    const uint32_t bits = Bits(y);
    const uint32_t mag = bits & 0x7fffffffu;
    const bool neg = (bits >> 31) != 0;
    int e;
    float f;
    if (mag >= 0x34800000u)   // |y| >= 2^-22
    {
        e = 127 - static_cast<int>(mag >> 23);
        f = FromBits((mag & 0x007fffffu) | 0x3f800000u) - 1.0f;
    }
    else
    {
        e = 23;
        f = Abs(y) * 4194304.0f;
    }
    const float v = neg ? 1.0f - f : f;
    const int kq = static_cast<int>(4.0f * v);   // 4v >= 0: truncation is floor
    const float phi = 4.0f * v - static_cast<float>(kq);
    const int j = neg ? 97 - kq - 4 * e : 97 - kq + 4 * e;
    const float lim = T[bl + j] + (T[bl + j - 1] - T[bl + j]) * phi;
    const float comp = T[bc + j] + (T[bc + j - 1] - T[bc + j]) * phi;
    return L * lim + Q * comp;
}

// The five sections of a resampling filter on a stereo pair. One section is
// w = x + f1 w1 + f2 w2, y = b0 w + b1 w1 + b2 w2, then the states move on (w2 = w1, w1 = w).
// They run skewed: at step t section k works on sample t - 2k, taking
// the output its predecessor made two steps before, so the sections of one step do not wait on
// each other and a section's latency spreads over two steps. Register j holds section j in lanes
// 0 and 1 and section j + 3 in lanes 2 and 3 (a sixth section is empty); the input of register j
// is the output of register j - 1, register 0 takes the resampler's input in its low half and
// the output of section 2 in its high half. Every section keeps its order of operations (an
// output nobody reads changes no state), so the results are those of running the sections one
// after another.
//
// A block of N samples takes N + 10 steps; in the first and last ones the sections without a
// sample keep their states.
struct SkewedResampler
{
    static constexpr int kLag = 2;
    static constexpr int kLast = 4;   // the output section
    V f1[3], f2[3], b0[3], b1[3], b2[3], w1[3], w2[3];
    V out[3], prev[3];

    void Load(const float* co, const float* F)
    {
        alignas(16) float v[7][3][4] = {};
        for (int k = 0; k < 5; ++k)
        {
            const int j = k % 3, lane = 2 * (k / 3);
            const float values[7][2] = {{co[5 * k], co[5 * k]},         {co[5 * k + 1], co[5 * k + 1]},
                                        {co[5 * k + 2], co[5 * k + 2]}, {co[5 * k + 3], co[5 * k + 3]},
                                        {co[5 * k + 4], co[5 * k + 4]}, {F[4 * k], F[4 * k + 1]},
                                        {F[4 * k + 2], F[4 * k + 3]}};
            for (int r = 0; r < 7; ++r)
            {
                v[r][j][lane] = values[r][0];
                v[r][j][lane + 1] = values[r][1];
            }
        }
        for (int j = 0; j < 3; ++j)
        {
            f1[j] = _mm_load_ps(v[0][j]);
            f2[j] = _mm_load_ps(v[1][j]);
            b0[j] = _mm_load_ps(v[2][j]);
            b1[j] = _mm_load_ps(v[3][j]);
            b2[j] = _mm_load_ps(v[4][j]);
            w1[j] = _mm_load_ps(v[5][j]);
            w2[j] = _mm_load_ps(v[6][j]);
            out[j] = prev[j] = _mm_setzero_ps();
        }
    }
    void Save(float* F) const
    {
        for (int k = 0; k < 5; ++k)
        {
            const int j = k % 3, lane = 2 * (k / 3);
            float a[4], b[4];
            _mm_storeu_ps(a, w1[j]);
            _mm_storeu_ps(b, w2[j]);
            F[4 * k] = Flush(a[lane]);
            F[4 * k + 1] = Flush(a[lane + 1]);
            F[4 * k + 2] = Flush(b[lane]);
            F[4 * k + 3] = Flush(b[lane + 1]);
        }
    }
    // One step of a block of N samples; x: the input pair of sample t.
    template <bool Masked>
    HALVORN_KERNEL_INLINE void Step(V x, int t, int N)
    {
        V in[3];
        in[0] = _mm_shuffle_ps(x, prev[2], _MM_SHUFFLE(1, 0, 1, 0));
        in[1] = prev[0];
        in[2] = prev[1];
        for (int j = 0; j < 3; ++j)
        {
            prev[j] = out[j];
            const V w = Add(Add(in[j], Mul(f1[j], w1[j])), Mul(f2[j], w2[j]));
            out[j] = Add(Add(Mul(b0[j], w), Mul(b1[j], w1[j])), Mul(b2[j], w2[j]));
            if (Masked)
            {
                const int lo = t - kLag * j, hi = t - kLag * (j + 3);
                const int32_t vl = (lo >= 0 && lo < N) ? -1 : 0;
                const int32_t vh = (hi >= 0 && hi < N) ? -1 : 0;
                const V m = _mm_castsi128_ps(_mm_setr_epi32(vl, vl, vh, vh));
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
    // The output of section 4 of this step (sample t - 8) in lanes 0 and 1.
    HALVORN_KERNEL_INLINE V Output() const { return _mm_movehl_ps(out[1], out[1]); }
};

#if defined(__AVX2__)
// The same resampler in the AVX2 copy: sections 0 to 3 share one 256-bit register (section k in
// lanes 2k and 2k + 1) and section 4 has the low half of a 128-bit one, so a step takes two
// registers' work instead of three. The sections lag three steps behind each other instead of two
// (section k works on sample t - 3k): handing the outputs on to the next section's lanes takes
// two moves within 128-bit halves and between them, and the third step keeps that latency out
// of the sections' own recurrence. Same operations on every section, same results.
struct SkewedResamplerAvx2
{
    static constexpr int kLag = 3;
    static constexpr int kLast = 4;
    __m256 f1, f2, b0, b1, b2, w1, w2;
    __m256 out1, out2, out3;   // outputs of the last three steps, the newest first
    V g1, g2, c0, c1, c2, v1, v2, outB;

    void Load(const float* co, const float* F)
    {
        alignas(32) float v[7][16] = {};   // rows of 64 bytes: every row starts 32-byte aligned
        for (int k = 0; k < 5; ++k)
            for (int ch = 0; ch < 2; ++ch)
            {
                const int lane = 2 * k + ch;
                for (int r = 0; r < 5; ++r)
                    v[r][lane] = co[5 * k + r];
                v[5][lane] = F[4 * k + ch];
                v[6][lane] = F[4 * k + 2 + ch];
            }
        f1 = _mm256_load_ps(v[0]);
        f2 = _mm256_load_ps(v[1]);
        b0 = _mm256_load_ps(v[2]);
        b1 = _mm256_load_ps(v[3]);
        b2 = _mm256_load_ps(v[4]);
        w1 = _mm256_load_ps(v[5]);
        w2 = _mm256_load_ps(v[6]);
        g1 = _mm_loadu_ps(v[0] + 8);
        g2 = _mm_loadu_ps(v[1] + 8);
        c0 = _mm_loadu_ps(v[2] + 8);
        c1 = _mm_loadu_ps(v[3] + 8);
        c2 = _mm_loadu_ps(v[4] + 8);
        v1 = _mm_loadu_ps(v[5] + 8);
        v2 = _mm_loadu_ps(v[6] + 8);
        out1 = out2 = out3 = _mm256_setzero_ps();
        outB = _mm_setzero_ps();
    }
    void Save(float* F) const
    {
        alignas(32) float a[12], b[12];
        _mm256_store_ps(a, w1);
        _mm256_store_ps(b, w2);
        _mm_storeu_ps(a + 8, v1);
        _mm_storeu_ps(b + 8, v2);
        for (int k = 0; k < 5; ++k)
        {
            F[4 * k] = Flush(a[2 * k]);
            F[4 * k + 1] = Flush(a[2 * k + 1]);
            F[4 * k + 2] = Flush(b[2 * k]);
            F[4 * k + 3] = Flush(b[2 * k + 1]);
        }
    }
    template <bool Masked>
    HALVORN_KERNEL_INLINE void Step(V x, int t, int N)
    {
        // Section k takes the output section k - 1 made three steps before: the lanes of out3
        // moved up by one section, the input pair in the lowest. (A permute across the whole
        // register would take more than twice as long as these two moves.)
        const __m256 xx = _mm256_castps128_ps256(_mm_movelh_ps(x, x));
        const __m256 low = _mm256_permute2f128_ps(out3, xx, 0x02);   // (x, x, section 0, section 1)
        const __m256 inA = _mm256_castpd_ps(_mm256_shuffle_pd(_mm256_castps_pd(low), _mm256_castps_pd(out3), 0x5));
        const V hiOut = _mm256_extractf128_ps(out3, 1);
        const V inB = _mm_movehl_ps(hiOut, hiOut);
        out3 = out2;
        out2 = out1;
        const __m256 w = _mm256_add_ps(_mm256_add_ps(inA, _mm256_mul_ps(f1, w1)), _mm256_mul_ps(f2, w2));
        out1 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(b0, w), _mm256_mul_ps(b1, w1)), _mm256_mul_ps(b2, w2));
        const V wB = Add(Add(inB, Mul(g1, v1)), Mul(g2, v2));
        outB = Add(Add(Mul(c0, wB), Mul(c1, v1)), Mul(c2, v2));
        if (Masked)
        {
            auto live = [t, N](int k) { return (t - kLag * k >= 0 && t - kLag * k < N) ? -1 : 0; };
            const int m0 = live(0), m1 = live(1), m2 = live(2), m3 = live(3), m4 = live(4);
            const __m256 m = _mm256_castsi256_ps(_mm256_setr_epi32(m0, m0, m1, m1, m2, m2, m3, m3));
            const V mB = _mm_castsi128_ps(_mm_setr_epi32(m4, m4, 0, 0));
            w2 = _mm256_blendv_ps(w2, w1, m);
            w1 = _mm256_blendv_ps(w1, w, m);
            v2 = _mm_blendv_ps(v2, v1, mB);
            v1 = _mm_blendv_ps(v1, wB, mB);
        }
        else
        {
            w2 = w1;
            w1 = w;
            v2 = v1;
            v1 = wB;
        }
    }
    // The output of section 4 of this step (sample t - 12) in lanes 0 and 1.
    HALVORN_KERNEL_INLINE V Output() const { return outB; }
};
using Resampler = SkewedResamplerAvx2;
#else
using Resampler = SkewedResampler;
#endif

// Runs a skewed resampler over a block of N samples: in(t) gives the input pair of sample t,
// emit(s, y) takes the output of sample s.
template <typename R, typename In, typename Emit>
HALVORN_KERNEL_INLINE void RunSkewed(R& r, int N, In in, Emit emit)
{
    constexpr int kBehind = R::kLag * R::kLast;
    constexpr int kFull = kBehind + R::kLag;   // every section, the empty one too
    const int total = N + kFull;
    const V zero = _mm_setzero_ps();
    int t = 0;
    for (; t < kFull && t < total; ++t)
    {
        r.template Step<true>(t < N ? in(t) : zero, t, N);
        if (t >= kBehind && t - kBehind < N)
            emit(t - kBehind, r.Output());
    }
    for (; t < N; ++t)
    {
        r.template Step<false>(in(t), t, N);
        emit(t - kBehind, r.Output());
    }
    for (; t < total; ++t)
    {
        r.template Step<true>(zero, t, N);
        if (t - kBehind < N)
            emit(t - kBehind, r.Output());
    }
}

// The audio path after the detector: input filter, gain element, trim, output shelf, output
// high-pass, output filter, on a stereo pair.
struct AudioPath
{
    V i0, i1, i2, i3, i4, s0, s1, s2, o0, o1, o2, f0, f1, f2, f3, f4;
    V is1, is2, sh, hp, os1, os2;

    void Load(const float* T, int iIn, int iShelf, int iOhp, int iOf, const float* F)
    {
        i0 = Splat(T[iIn]);
        i1 = Splat(T[iIn + 1]);
        i2 = Splat(T[iIn + 2]);
        i3 = Splat(T[iIn + 3]);
        i4 = Splat(T[iIn + 4]);
        s0 = Splat(T[iShelf]);
        s1 = Splat(T[iShelf + 1]);
        s2 = Splat(T[iShelf + 2]);
        o0 = Splat(T[iOhp]);
        o1 = Splat(T[iOhp + 1]);
        o2 = Splat(T[iOhp + 2]);
        f0 = Splat(T[iOf]);
        f1 = Splat(T[iOf + 1]);
        f2 = Splat(T[iOf + 2]);
        f3 = Splat(T[iOf + 3]);
        f4 = Splat(T[iOf + 4]);
        is1 = Pair(F + 11);
        is2 = Pair(F + 13);
        sh = Pair(F + 15);
        hp = Pair(F + 17);
        os1 = Pair(F + 19);
        os2 = Pair(F + 21);
    }
    void Save(float* F) const
    {
        const V st[6] = {is1, is2, sh, hp, os1, os2};
        for (int k = 0; k < 6; ++k)
        {
            float a[4];
            _mm_storeu_ps(a, st[k]);
            F[11 + 2 * k] = Flush(a[0]);
            F[12 + 2 * k] = Flush(a[1]);
        }
    }
    HALVORN_KERNEL_INLINE V Run(V x, V gain)
    {
        V y = Add(Mul(i0, x), is1);
        const V n1 = Add(Add(Add(is1, is2), Mul(i1, x)), Mul(i3, y));
        is2 = Add(Add(is2, Mul(i2, x)), Mul(i4, y));
        is1 = n1;
        x = Mul(Mul(y, gain), Splat(k::kOutputTrim));
        y = Add(Mul(s0, x), sh);
        sh = Add(Add(sh, Mul(s1, x)), Mul(s2, y));
        x = y;
        y = Add(Mul(o0, x), hp);
        hp = Add(Add(hp, Mul(o1, x)), Mul(o2, y));
        x = y;
        y = Add(Mul(f0, x), os1);
        const V m1 = Add(Add(Add(os1, os2), Mul(f1, x)), Mul(f3, y));
        os2 = Add(Add(os2, Mul(f2, x)), Mul(f4, y));
        os1 = m1;
        return y;
    }
};

// Per-call copies of the small curves in the form the detector reads them: every point with the
// step to its neighbour already formed (the same subtraction the plain reading does, so the same
// value), and the level points on a stride of eight. They save the detector a subtraction and
// some address arithmetic on its feedback path: the tables the feedback path reads have rows of
// at most 8 bytes, which the processor's addressing scales without an extra instruction.
struct Curves
{
    float rectValue[190][2];          // [j]: limit T[j], compress T[j]
    float rectStep[190][2];           // [j]: their steps to T[j - 1]
    float axis[31], axisStep[31];      // level axis curve (first member) and its steps
    float knob[25], knobStep[25];      // level knob curve and its steps
    alignas(16) float points[31][8];  // level points, six coefficients each (32 bytes a row)
    float zWeights[31][2];            // w2 and w3 of each level point

    void Build(const float* T, int iLim, int iComp, int iAxis, int iKnob, const float* levelPoints)
    {
        for (int j = 1; j < 190; ++j)
        {
            rectValue[j][0] = T[iLim + j];
            rectValue[j][1] = T[iComp + j];
            rectStep[j][0] = T[iLim + j - 1] - T[iLim + j];
            rectStep[j][1] = T[iComp + j - 1] - T[iComp + j];
        }
        for (int i = 0; i < 30; ++i)
        {
            axis[i] = T[iAxis + 2 * i];
            axisStep[i] = T[iAxis + 2 * i + 2] - T[iAxis + 2 * i];
        }
        for (int k = 0; k < 25; ++k)
        {
            knob[k] = T[iKnob + k];
            knobStep[k] = T[iKnob + k + 1] - T[iKnob + k];
        }
        for (int p = 0; p < 31; ++p)
        {
            for (int m = 0; m < 6; ++m)
                points[p][m] = levelPoints[6 * p + m];
            zWeights[p][0] = levelPoints[6 * p + 2];
            zWeights[p][1] = levelPoints[6 * p + 3];
        }
    }
};

// The detector and gain computer: every state of the per-sample loop, and one sample of it.
// Scalars travel in lane 0 of a vector register and are worked on with the scalar instructions,
// so no value makes a detour through memory or an integer register on its way round the loop;
// the two channels of the key path share the lanes of one register.
struct Detector
{
    // Key filter and key high-pass coefficients, smoothing pole and targets.
    V ka0, ka1, ka2, ka3, ka4, h0, h1, h2, pole, tMix, tLQ, tB;
    // States: key filter, key high-pass, internal mix (pairs); limit and compress weights as
    // (L0, Q0, L1, Q1); timing state and gain-grid value (lane 0); gain-element value (every
    // lane); the working group (w0..w3, and w4, w5 in lanes 0 and 1).
    V k1, k2, hs, mix, LQ;
    V s, g, b;
    V w03, w45;
    // Tables.
    const float* T;
    const Curves* cv;
    int iLim, iComp, iGain0;
    // The level point of the last sample, for the state block.
    int lastI = 0, lastKp = 0;
    V lastAf, lastPhi;

    // Rectifier of both channels and stereo link: the larger of the channels' L x limit + Q x
    // compress (r0 > r1 ? r0 : r1, which is what maxss does), in lane 0.
    //
    // The octave coordinate comes straight from the bits of y: with the biased exponent E, the
    // point is 605 - q for y >= 0, where q = bits 21..30 = 4E + (top two mantissa bits), and
    // q - 415 (+1 when the lower 21 mantissa bits are not all 0) for y < 0; the weight is the
    // lower 21 mantissa bits as a fraction, or its complement below 0. That is floor(4v) and
    // 4v - floor(4v) of the plain definition, value for value, without a conversion or a branch
    // on the sign. Key levels below 2^-22 take the plain definition; so do NaN key levels (the
    // lanes set in nan), which read 0. One test covers both rare cases.
    HALVORN_KERNEL_INLINE V Rectify(V y, V nan) const
    {
        const __m128i yb = _mm_castps_si128(y);
        const __m128i mag = _mm_and_si128(yb, _mm_set1_epi32(0x7fffffff));
        const __m128i tiny = _mm_cmpgt_epi32(_mm_set1_epi32(0x34800000), mag);
        if (__builtin_expect((_mm_movemask_ps(_mm_or_ps(_mm_castsi128_ps(tiny), nan)) & 3) != 0, 0))
        {
            float a[4], lq[4];
            _mm_storeu_ps(a, _mm_andnot_ps(nan, y));
            _mm_storeu_ps(lq, LQ);
            return _mm_max_ss(_mm_set_ss(RectifyPlain(T, iLim, iComp, a[0], lq[0], lq[1])),
                              _mm_set_ss(RectifyPlain(T, iLim, iComp, a[1], lq[2], lq[3])));
        }
        const __m128i low = _mm_and_si128(mag, _mm_set1_epi32(0x001fffff));
        const __m128i wNeg = _mm_and_si128(_mm_sub_epi32(_mm_setzero_si128(), low), _mm_set1_epi32(0x001fffff));
        const __m128i w = SelectBySign(wNeg, low, yb);
        const V phi = Sub(_mm_castsi128_ps(_mm_or_si128(_mm_slli_epi32(w, 2), _mm_set1_epi32(0x3f800000))),
                          Splat(1.0f));
        // The points are worked out in integer registers, where the table addresses are formed.
        const unsigned long long bits = static_cast<unsigned long long>(_mm_cvtsi128_si64(yb));
        auto point = [](uint32_t b) __attribute__((always_inline))
        {
            const uint32_t q = (b & 0x7fffffffu) >> 21;
            const uint32_t jPos = 605u - q;
            const uint32_t jNeg = q - 415u + ((b & 0x001fffffu) != 0u ? 1u : 0u);
            // Chosen by the sign without a branch: the key's sign changes unpredictably.
            const uint32_t neg = 0u - (b >> 31);
            return static_cast<long long>(jPos ^ ((jPos ^ jNeg) & neg));
        };
        // Each channel works in lane 0 of registers of its own, on scalar reads of its point
        // (limit, compress, limit step, compress step): no shuffle stands between the table
        // reads and the stereo link (a shuffle feeding arithmetic costs extra cycles on the
        // feedback path). The weights and the second channel's fraction are moved to lane 0
        // off that path.
        auto channel = [this](long long j, V ph, V L, V Q) __attribute__((always_inline))
        {
            const float* v = cv->rectValue[j];
            const float* d = cv->rectStep[j];
            const V lim = _mm_add_ss(_mm_load_ss(v), _mm_mul_ss(_mm_load_ss(d), ph));
            const V comp = _mm_add_ss(_mm_load_ss(v + 1), _mm_mul_ss(_mm_load_ss(d + 1), ph));
            return _mm_add_ss(_mm_mul_ss(L, lim), _mm_mul_ss(Q, comp));
        };
        const V r0 = channel(point(static_cast<uint32_t>(bits)), phi, LQ, _mm_shuffle_ps(LQ, LQ, 1));
        const V r1 = channel(point(static_cast<uint32_t>(bits >> 32)), _mm_shuffle_ps(phi, phi, 1),
                             _mm_movehl_ps(LQ, LQ), _mm_shuffle_ps(LQ, LQ, 3));
        return _mm_max_ss(r0, r1);
    }

    // Whether a smoothing step leaves the smoothed values (internal mix, weights, gain-grid
    // value) unchanged, bit for bit: then it does so on every sample of the block (same values,
    // same operations), and the loop may leave the steps out (the steady loop, which also
    // needs one threshold gain throughout the block).
    bool Settled() const
    {
        auto same = [](V x, V y) {
            return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(x), _mm_castps_si128(y))));
        };
        return (same(Add(Mul(Sub(mix, tMix), pole), tMix), mix) & 3) == 3 &&
               same(Add(Mul(Sub(LQ, tLQ), pole), tLQ), LQ) == 15 &&
               (same(_mm_add_ss(_mm_mul_ss(_mm_sub_ss(b, tB), pole), tB), b) & 1) == 1;
    }

    // One sample: a is the scaled audio pair, key the external key pair, gk the threshold gain
    // of the sample in every lane. Returns the gain-element value of the previous sample (the
    // gain of this one) in every lane. Last: whether this is the block's last sample, whose
    // level point the state block keeps. Steady: whether the smoothed values have settled (see
    // Settled()) and gk is the same on every sample of the block.
    template <bool Last, bool Steady>
    HALVORN_KERNEL_INLINE V Run(V a, V key, V gk)
    {
        // Internal mix and key filter.
        if (!Steady)
            mix = Add(Mul(Sub(mix, tMix), pole), tMix);
        const V in = Add(Mul(key, Splat(k::kKeyScale)), Mul(gk, Mul(mix, a)));
        const V u = Add(Mul(ka0, in), k1);
        const V n1 = Add(Add(Add(k1, k2), Mul(ka1, in)), Mul(ka3, u));
        const V n2 = Add(Add(k2, Mul(ka2, in)), Mul(ka4, u));
        k1 = FlushTiny(n1);
        k2 = FlushTiny(n2);
        // Feedback from the gain element, key high-pass.
        const V gPrev = g;
        const V v = Mul(u, gPrev);
        const V hh = Add(Mul(h0, v), hs);
        hs = FlushTiny(Add(Add(hs, Mul(h1, v)), Mul(h2, hh)));
        // Rectifier and stereo link. A NaN key level reads 0; the test stays off the feedback
        // path.
        const V ys = Mul(Splat(k::kRectifierScale), hh);
        const V y = _mm_min_ps(_mm_max_ps(ys, Splat(-k::kClamp)), Splat(k::kClamp));
        if (!Steady)
            LQ = Add(Mul(Sub(LQ, tLQ), pole), tLQ);
        V r = Rectify(y, _mm_cmpunord_ps(ys, ys));
        if (__builtin_expect(!Finite(Lane0(r)), 0))
            r = _mm_setzero_ps();

        // Timing network: the level coordinate, held to 0 .. 0.99999988 (maxss returns its
        // second operand, 0, for NaN).
        V lambda = _mm_add_ss(_mm_mul_ss(_mm_add_ss(_mm_mul_ss(w45, s), _mm_mul_ss(_mm_shuffle_ps(w45, w45, 1), r)),
                                         Splat(k::kLevelScale)),
                              Splat(0.5f));
        lambda = _mm_min_ss(_mm_max_ss(lambda, _mm_setzero_ps()), Splat(k::kClamp));
        const V x = _mm_mul_ss(Splat(30.0f), lambda);
        const long long i = Trunc(x);
        const V af = _mm_sub_ss(x, Whole(x, i));
        const V uu = _mm_mul_ss(Splat(23.0f),
                                _mm_add_ss(_mm_load_ss(cv->axis + i), _mm_mul_ss(_mm_load_ss(cv->axisStep + i), af)));
        const long long ku = Trunc(uu);
        const V fu = _mm_sub_ss(uu, Whole(uu, ku));
        const V gg = _mm_mul_ss(Splat(30.0f),
                                _mm_add_ss(_mm_load_ss(cv->knob + ku), _mm_mul_ss(_mm_load_ss(cv->knobStep + ku), fu)));
        // The point below, at most 29: clamping before the truncation gives the same whole
        // number (the coordinate is never NaN) one step sooner.
        const long long kp = Trunc(_mm_min_ss(gg, Splat(29.0f)));
        const V phi = _mm_sub_ss(gg, _mm_min_ss(Whole(gg, kp), Splat(29.0f)));
        if (Last)
        {
            lastI = static_cast<int>(i);
            lastAf = af;
            lastKp = static_cast<int>(kp);
            lastPhi = phi;
        }
        const float* lo = reinterpret_cast<const float*>(reinterpret_cast<const char*>(cv->points) + (kp << 5));
        const V phiv = _mm_shuffle_ps(phi, phi, 0);
        const V omp = Sub(Splat(1.0f), phiv);
        w03 = Add(Mul(_mm_load_ps(lo + 8), phiv), Mul(_mm_load_ps(lo), omp));
        w45 = Add(Mul(Pair(lo + 12), phiv), Mul(Pair(lo + 4), omp));
        // sNew = w0 s + w1 r, as (w0 s, w1 r) summed. z = w2 s + w3 r lies on the feedback path:
        // it is formed again in lane 0 from scalar reads of w2 and w3, by the same operations
        // as their lanes of w03, with no shuffle on the way.
        const V sr = _mm_unpacklo_ps(s, r);
        const V prod = Mul(w03, _mm_movelh_ps(sr, sr));
        const V sNew = _mm_add_ss(prod, _mm_shuffle_ps(prod, prod, 1));
        const V omp0 = _mm_sub_ss(Splat(1.0f), phi);
        const float* zLo = cv->zWeights[kp];
        const V w2 = _mm_add_ss(_mm_mul_ss(_mm_load_ss(zLo + 2), phi), _mm_mul_ss(_mm_load_ss(zLo), omp0));
        const V w3 = _mm_add_ss(_mm_mul_ss(_mm_load_ss(zLo + 3), phi), _mm_mul_ss(_mm_load_ss(zLo + 1), omp0));
        const V z = _mm_add_ss(_mm_mul_ss(w2, s), _mm_mul_ss(w3, r));
        s = _mm_and_ps(sNew, _mm_cmplt_ss(_mm_and_ps(sNew, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))),
                                          Splat(__builtin_inff())));   // non-finite reads 0

        // Gain element. floor(5000 e) for e of either sign: the truncation t, one below it when
        // t lies above; the three points around t are read at once and the pair is chosen
        // after. The points are read into every lane and the gain is formed in every lane: it
        // reaches the next sample's key path with no shuffle, which would cost a move between
        // the processor's shuffle and arithmetic units on the feedback path.
        if (!Steady)
            b = _mm_add_ss(_mm_mul_ss(_mm_sub_ss(b, tB), pole), tB);
        const V es = _mm_mul_ss(_mm_mul_ss(b, z), Splat(k::kGainElementScale));
        V e = _mm_min_ss(_mm_max_ss(es, Splat(-k::kClamp)), Splat(k::kClamp));
        if (__builtin_expect(__builtin_isnan(Lane0(es)), 0))
            e = _mm_setzero_ps();   // NaN reads 0
        const V e5 = _mm_mul_ss(Splat(5000.0f), e);
        const long long t = Trunc(e5);
        const V ft = Whole(e5, t);
        const V below = _mm_cmplt_ss(e5, ft);
        const V belowAll = _mm_shuffle_ps(below, below, 0);
        const V frac = _mm_sub_ss(e5, Floor(e5, ft));
        const V fracAll = _mm_shuffle_ps(frac, frac, 0);
        const float* gp = T + iGain0 + t;
        const V at = _mm_load1_ps(gp);
        const V below0 = SelectBySign(_mm_load1_ps(gp - 1), at, belowAll);
        const V above0 = SelectBySign(at, _mm_load1_ps(gp + 1), belowAll);
        g = Add(below0, Mul(Sub(above0, below0), fracAll));
        // The audio path's copy of the gain (a register of its own for the rest of the pass).
        return _mm_shuffle_ps(gPrev, gPrev, 0);
    }
};

template <bool OS, int MAXH>
void Audio(AudioCall& c, const RateConstants& rc)
{
    constexpr int MAXN = OS ? 2 * MAXH : MAXH;
    const int n = c.iFrames;
    if (n < 1 || n > MAXH)
        return;
    const int N = OS ? 2 * n : n;
    const int sh = OS ? 0 : kHighShift;
    const float* T = c.pfCoef;
    float* S = c.pfState;
    float* C = c.pfBlock;
    float* F = c.pfFilters;
    float* FB = c.pfFeedback;
    // Slot bases: the high-rate state block drops the dry delay (10 slots), the filter states the
    // resampling sections (20 slots).
    const int sb = OS ? 14 : 4;
    const int fb = OS ? 20 : 0;
    const int iKey = coef::kKeyFilter - sh, iHp = coef::kKeyHighPass - sh, iLim = coef::kLimitCurve - sh,
              iComp = coef::kCompressCurve - sh, iKnob = coef::kLevelKnob - sh, iAxis = coef::kLevelAxis - sh,
              iGain0 = coef::kGainZero - sh, iIn = coef::kInputFilter - sh, iShelf = coef::kOutputShelf - sh,
              iOhp = coef::kOutputHighPass - sh, iOf = coef::kOutputFilter - sh;

    // Stereo signals are kept interleaved (channel 0, channel 1) so a pair loads at once.
    alignas(16) float X[MAXH][2];    // host-rate input, then the processed output
    alignas(16) float K[MAXN][2];    // external key at the circuit rate
    alignas(16) float Dry[MAXH][2];
    float R[MAXH], W[MAXH];
    float Gk[MAXN];   // threshold gain of each circuit sample

    // 1. Input capture (the processed path never sees a non-finite sample).
    const float* in0 = c.ppfIn[0];
    const float* in1 = c.bMonoIn ? c.ppfIn[0] : c.ppfIn[1];
    for (int i = 0; i < n; ++i)
    {
        X[i][0] = in0[i];
        X[i][1] = in1[i];
    }
    const int sc = c.ppfSide ? (c.iSideCount > 2 ? 2 : c.iSideCount) : 0;
    if (sc == 0)
        __builtin_memset(K, 0, sizeof(float) * 2 * (OS ? 2 * n : n));
    else
    {
        const float* src0 = c.ppfSide[0];
        const float* src1 = c.ppfSide[sc == 2 ? 1 : 0];
        for (int i = 0; i < n; ++i)
        {
            V v = _mm_unpacklo_ps(_mm_load_ss(src0 + i), _mm_load_ss(src1 + i));
            v = _mm_and_ps(v, FiniteMask(v));
            if (OS)
            {
                StorePair(K[2 * i], v);
                StorePair(K[2 * i + 1], v);
            }
            else
                StorePair(K[i], v);
        }
    }
    const bool snap = AsInt(C, cblk::kSnap) != 0;
    PutInt(C, cblk::kSnap, 0);

    // 2. Hold and bypass ramp.
    const float M = __builtin_fmaxf(S[2] - static_cast<float>(n) * rc.fHoldDecay, C[cblk::kChange]);
    const float target = C[cblk::kBypassTarget];
    if (snap)
        for (int i = 0; i < n; ++i)
            R[i] = target;
    else
    {
        const float v = S[0];
        const float d = rc.fRampStep;
        if (v < target)
            for (int i = 0; i < n; ++i)
            {
                const float x = v + d * static_cast<float>(i + 1);
                R[i] = x < target ? x : target;
            }
        else
            for (int i = 0; i < n; ++i)
            {
                const float x = v - d * static_cast<float>(i + 1);
                R[i] = x > target ? x : target;
            }
    }
    S[0] = R[n - 1];

    // 3. Dry path: the input (delayed by 4 samples through each channel's ring at the lower
    // rates) times the ramp, and 0 where the ramp is 0.
    {
        alignas(16) float head[4][2];   // the ring's samples, the oldest first
        if (OS)
            for (int ch = 0; ch < 2; ++ch)
            {
                float* line = S + 6 + 4 * ch;
                const int pos = AsInt(S, 4 + ch) & 3;
                for (int k = 0; k < 4; ++k)
                    head[k][ch] = line[(pos + k) & 3];
                for (int i = n > 4 ? n - 4 : 0; i < n; ++i)
                    line[(pos + i) & 3] = X[i][ch];
                PutInt(S, 4 + ch, (pos + n) & 3);
            }
        const int lag = OS ? 4 : 0;
        for (int i = 0; i < n; ++i)
        {
            const V d = i < lag ? Pair(head[i]) : Pair(X[i - lag]);
            const V r = Splat(R[i]);
            StorePair(Dry[i], _mm_and_ps(Mul(d, r), _mm_cmpneq_ps(r, _mm_setzero_ps())));
        }
    }

    // 4. Wet weight.
    for (int i = 0; i < n; ++i)
    {
        W[i] = 1.0f - R[i];
        const V v = Pair(X[i]);
        StorePair(X[i], _mm_and_ps(Mul(v, Splat(W[i])), FiniteMask(v)));
    }

    // 5. Activity.
    bool loud = false;
    if (!(Abs(W[0]) < k::kWetThreshold && Abs(W[n - 1]) < k::kWetThreshold))
    {
        for (int i = 0; i < n && !loud; ++i)
            loud = Abs(X[i][0]) > k::kSilence || Abs(X[i][1]) > k::kSilence;
        for (int ch = 0; ch < sc && !loud; ++ch)
            for (int i = 0; i < n; ++i)
                if (Abs(c.ppfSide[ch][i]) > k::kSilence)
                {
                    loud = true;
                    break;
                }
    }
    const float H = loud ? 1.0f : M;
    float activity = snap ? 1.0f : H;
    if (activity < 0.0f)
        activity = 0.0f;

    if (activity >= 0.5f)
    {
        // 7. Block-smoothed gains on the external key; the threshold gain also scales the
        // internal key, so its per-sample ramp is formed again in the loop.
        const float p = snap ? 0.0f : rc.fPole;
        const float pN = Power(p, N);
        const int slots[3] = {sb, sb + 2, sb + 6};
        const int targets[3] = {cblk::kExtKeyGain, cblk::kBypassWeight, cblk::kThresholdGain};
        bool gkSteady = false;   // the threshold gain is the same on every sample
        float gkStart = 0.0f;
        for (int gi = 0; gi < 3; ++gi)
        {
            const float t = C[targets[gi]];
            float v0 = S[slots[gi]];
            if (!Finite(v0))
                v0 = t;
            const float start = snap ? t : v0;
            const float end = t + (start - t) * pN;
            S[slots[gi]] = end;
            const float step = (end - start) / static_cast<float>(N);
            if (gi == 2)
            {
                for (int j = 0; j < N; ++j)
                    Gk[j] = Abs(step) > 1e-30f ? start + step * static_cast<float>(j + 1) : start;
                gkSteady = !(Abs(step) > 1e-30f);
                gkStart = start;
            }
            if (Abs(step) > 1e-30f)
            {
                for (int j = 0; j < N; ++j)
                {
                    const float gj = start + step * static_cast<float>(j + 1);
                    K[j][0] *= gj;
                    K[j][1] *= gj;
                }
            }
            else if (Abs(start - 1.0f) <= 1e-30f)
            {
            }
            else if (Abs(start) < 1e-30f)
            {
                for (int j = 0; j < N; ++j)
                    K[j][0] = K[j][1] = 0.0f;
            }
            else
                for (int j = 0; j < N; ++j)
                {
                    K[j][0] *= start;
                    K[j][1] *= start;
                }
        }

        // 8-10. The per-sample loop. The states live in registers for the loop and go back to
        // their slots after it.
        auto finiteOr = [](float v, float alt) { return Finite(v) ? v : alt; };
        const float tMix = C[cblk::kIntMix], tL = C[cblk::kLimitWeight], tQ = C[cblk::kCompressWeight],
                    tB = C[cblk::kGainGrid];
        float* G = S + sb + 10;
        float* Lw = S + sb + 12;
        float* Qw = S + sb + 14;
        float* bs = S + sb + 20;
        float* mixS = S + sb + 8;
        Detector d;
        d.ka0 = Splat(T[iKey]);
        d.ka1 = Splat(T[iKey + 1]);
        d.ka2 = Splat(T[iKey + 2]);
        d.ka3 = Splat(T[iKey + 3]);
        d.ka4 = Splat(T[iKey + 4]);
        d.h0 = Splat(T[iHp]);
        d.h1 = Splat(T[iHp + 1]);
        d.h2 = Splat(T[iHp + 2]);
        d.pole = Splat(p);
        d.tMix = Splat(tMix);
        d.tLQ = _mm_setr_ps(tL, tQ, tL, tQ);
        d.tB = Splat(tB);
        d.s = _mm_set_ss(finiteOr(F[fb + 6], 0.0f));
        d.g = Splat(finiteOr(*G, 1.0f));
        d.b = _mm_set_ss(finiteOr(*bs, tB));
        d.mix = _mm_setr_ps(finiteOr(mixS[0], tMix), finiteOr(mixS[1], tMix), 0.0f, 0.0f);
        d.LQ = _mm_setr_ps(finiteOr(Lw[0], tL), finiteOr(Qw[0], tQ), finiteOr(Lw[1], tL), finiteOr(Qw[1], tQ));
        d.k1 = _mm_setr_ps(F[fb], F[fb + 2], 0.0f, 0.0f);
        d.k2 = _mm_setr_ps(F[fb + 1], F[fb + 3], 0.0f, 0.0f);
        d.hs = Pair(F + fb + 4);
        d.w03 = _mm_loadu_ps(C + cblk::kWork);
        d.w45 = Pair(C + cblk::kWork + 4);
        d.T = T;
        Curves curves;
        curves.Build(T, iLim, iComp, iAxis, iKnob, C + cblk::kLevelPoints);
        d.cv = &curves;
        d.iLim = iLim;
        d.iComp = iComp;
        d.iGain0 = iGain0;
        d.lastAf = d.lastPhi = _mm_setzero_ps();

        // The steady loop takes the threshold gain from a register.
        const bool steady = d.Settled() && gkSteady;
        const V gkAll = Splat(gkStart);
        AudioPath ap;
        ap.Load(T, iIn, iShelf, iOhp, iOf, F + fb);
        const V audioScale = Splat(k::kAudioScale);

        if (OS)
        {
            Resampler up, down;
            up.Load(T + coef::kUpSampler, F);
            down.Load(T + coef::kDownSampler, F + 43);
            // The resamplers do not take part in the detector's feedback: the up-sampler runs
            // first over the block (each host sample followed by a stuffed zero), the down-sampler
            // last (its odd outputs dropped).
            alignas(16) float A[MAXN][2];
            const V zero = _mm_setzero_ps();
            float(*pX)[2] = X;
            float(*pA)[2] = A;
            RunSkewed(up, N, [pX, zero](int t) { return (t & 1) ? zero : Pair(pX[t / 2]); },
                      [pA, audioScale](int s, V y) { StorePair(pA[s], Mul(y, audioScale)); });
            auto loop = [&](auto steady) __attribute__((always_inline))
            {
                constexpr bool S = decltype(steady)::value;
                int j = 0;
                for (; j + 1 < N; ++j)
                {
                    const V a = Pair(A[j]);
                    const V gk = S ? gkAll : _mm_load1_ps(Gk + j);
                    StorePair(A[j], ap.Run(a, d.template Run<false, S>(a, Pair(K[j]), gk)));
                }
                const V a = Pair(A[j]);
                StorePair(A[j], ap.Run(a, d.template Run<true, S>(a, Pair(K[j]), _mm_load1_ps(Gk + j))));
            };
            if (steady)
                loop(std::true_type());
            else
                loop(std::false_type());
            RunSkewed(down, N, [pA](int t) { return Pair(pA[t]); }, [pX](int s, V y) {
                if (!(s & 1))
                    StorePair(pX[s / 2], y);
            });
            up.Save(F);
            down.Save(F + 43);
        }
        else
        {
            const V inputGain = Splat(k::kInputGain);
            auto loop = [&](auto steady) __attribute__((always_inline))
            {
                constexpr bool S = decltype(steady)::value;
                int j = 0;
                for (; j + 1 < n; ++j)
                {
                    const V a = Mul(Mul(Pair(X[j]), inputGain), audioScale);
                    const V gk = S ? gkAll : _mm_load1_ps(Gk + j);
                    StorePair(X[j], ap.Run(a, d.template Run<false, S>(a, Pair(K[j]), gk)));
                }
                const V a = Mul(Mul(Pair(X[j]), inputGain), audioScale);
                StorePair(X[j], ap.Run(a, d.template Run<true, S>(a, Pair(K[j]), _mm_load1_ps(Gk + j))));
            };
            if (steady)
                loop(std::true_type());
            else
                loop(std::false_type());
        }
        ap.Save(F + fb);

        F[fb + 6] = Lane0(d.s);
        {
            float a1[4], a2[4];
            _mm_storeu_ps(a1, d.k1);
            _mm_storeu_ps(a2, d.k2);
            F[fb] = Flush(a1[0]);
            F[fb + 1] = Flush(a2[0]);
            F[fb + 2] = Flush(a1[1]);
            F[fb + 3] = Flush(a2[1]);
            _mm_storeu_ps(a1, d.hs);
            F[fb + 4] = Flush(a1[0]);
            F[fb + 5] = Flush(a1[1]);
        }
        // The level point of the last sample by both members of the level axis curve (the
        // second member is not read back, so it is formed for the last sample only).
        {
            const int li = d.lastI;
            const float lastA = Lane0(d.lastAf);
            const float uu2 = 23.0f * (T[iAxis + 2 * li + 1] + (T[iAxis + 2 * li + 3] - T[iAxis + 2 * li + 1]) * lastA);
            const int ku2 = static_cast<int>(uu2);
            const float g2 =
                30.0f * (T[iKnob + ku2] + (T[iKnob + ku2 + 1] - T[iKnob + ku2]) * (uu2 - static_cast<float>(ku2)));
            const int idx1 = static_cast<int>(g2);
            PutInt(S, sb + 16, d.lastKp);
            PutInt(S, sb + 17, idx1);
            S[sb + 18] = Lane0(d.lastPhi);
            S[sb + 19] = g2 - static_cast<float>(idx1);
        }
        _mm_storeu_ps(C + cblk::kWork, d.w03);
        StorePair(C + cblk::kWork + 4, d.w45);
        const float gLast = Lane0(d.g);
        *G = gLast;
        FB[kFeedbackGain] = Abs(gLast);
        mixS[0] = finiteOr(Lane0(d.mix), tMix);
        mixS[1] = finiteOr(Lane1(d.mix), tMix);
        {
            float lq[4];
            _mm_storeu_ps(lq, d.LQ);
            Lw[0] = finiteOr(lq[0], tL);
            Lw[1] = finiteOr(lq[2], tL);
            Qw[0] = finiteOr(lq[1], tQ);
            Qw[1] = finiteOr(lq[3], tQ);
        }
        *bs = finiteOr(Lane0(d.b), tB);

        // 11. Output activity.
        bool out = loud;
        for (int i = 0; i < n && !out; ++i)
            out = Abs(X[i][0]) > k::kSilence || Abs(X[i][1]) > k::kSilence;
        S[2] = out ? 1.0f : M;
        for (int i = 0; i < n; ++i)
        {
            X[i][0] *= W[i];
            X[i][1] *= W[i];
        }
    }
    else
    {
        S[2] = H;
        for (int i = 0; i < n; ++i)
            X[i][0] = X[i][1] = 0.0f;
    }

    // 12-13. Mix and output.
    FB[kFeedbackActivity] = activity;
    float* o0 = c.ppfOut[0];
    if (c.bMonoOut)
        for (int i = 0; i < n; ++i)
            o0[i] = (X[i][0] + Dry[i][0]) + (X[i][1] + Dry[i][1]);
    else
    {
        float* o1 = c.ppfOut[1];
        for (int i = 0; i < n; ++i)
        {
            o0[i] = X[i][0] + Dry[i][0];
            o1[i] = X[i][1] + Dry[i][1];
        }
    }
}

// The routine of a rate.
void Run(Rate e, AudioCall& c, const RateConstants& rc)
{
    switch (e)
    {
    case Rate::k44:
    case Rate::k48: Audio<true, 256>(c, rc); break;
    case Rate::k88:
    case Rate::k96: Audio<false, 512>(c, rc); break;
    default: Audio<false, 1024>(c, rc); break;
    }
}

#undef HALVORN_KERNEL_INLINE
}   // namespace kernel
}   // namespace
}   // namespace halvorn::compressor
