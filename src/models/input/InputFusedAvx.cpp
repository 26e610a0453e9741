#include "InputFusedAvx.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "InputDecimator.h"
#include "InputVectorOps.h"
#include "InputWords.h"

namespace halvorn::input {

namespace {

// Both channels' even and odd history positions, interleaved: E[2t + c] is position 2t of
// channel c, O[2t + c] position 2t + 1. Sample t of the block sits at position 31 + t.
inline float* HistorySlot(float* E, float* O, int t)
{
    const int p = 31 + t;
    return (p & 1) ? O + (p - 1) : E + p;
}

struct StereoTaps {
    float even[16];  // h0, h2, ..., h30
    float centre;    // h15
    __m256 evenV[16];
    __m256 centreV;
};

// Four outputs k .. k+3 of both channels, interleaved; each lane sums in HalfBandDecimate's order.
__attribute__((target("avx"), always_inline)) inline __m256 FourOutputs(const StereoTaps& h, const float* E,
                                                                       const float* O, int k)
{
    __m256 acc = _mm256_mul_ps(h.evenV[0], _mm256_loadu_ps(E + 2 * k));
    for (int i = 1; i < 8; ++i)
        acc = _mm256_add_ps(acc, _mm256_mul_ps(h.evenV[i], _mm256_loadu_ps(E + 2 * (k + i))));
    acc = _mm256_add_ps(acc, _mm256_mul_ps(h.centreV, _mm256_loadu_ps(O + 2 * (k + 7))));
    for (int i = 8; i < 16; ++i)
        acc = _mm256_add_ps(acc, _mm256_mul_ps(h.evenV[i], _mm256_loadu_ps(E + 2 * (k + i))));
    return acc;
}

// The same sums taken apart, so that the fused loop can spread them between the section's
// samples: term 0 starts a sum, terms 1 .. 16 add to it, in FourOutputs' order.
template <int T>
__attribute__((target("avx"), always_inline)) inline __m256 AddTerm(__m256 acc, const StereoTaps& h, const float* Ek,
                                                                   const float* Ok)
{
    if (T == 0)
        return _mm256_mul_ps(h.evenV[0], _mm256_loadu_ps(Ek));
    if (T == 8)
        return _mm256_add_ps(acc, _mm256_mul_ps(h.centreV, _mm256_loadu_ps(Ok + 2 * 7)));
    constexpr int i = T < 8 ? T : T - 1;
    return _mm256_add_ps(acc, _mm256_mul_ps(h.evenV[i], _mm256_loadu_ps(Ek + 2 * i)));
}

// Terms From .. To - 1 of G sums of four outputs each, at k, k + 4, ... (Ek = E + 2 k, Ok = O + 2 k).
template <int From, int To, int G>
__attribute__((target("avx"), always_inline)) inline void AddTerms(__m256 (&acc)[G], const StereoTaps& h,
                                                                  const float* Ek, const float* Ok)
{
    if constexpr (From < To) {
        for (int g = 0; g < G; ++g)
            acc[g] = AddTerm<From>(acc[g], h, Ek + 8 * g, Ok + 8 * g);
        AddTerms<From + 1, To, G>(acc, h, Ek, Ok);
    }
}

inline float OneOutput(const StereoTaps& h, const float* E, const float* O, int k, int c)
{
    float acc = h.even[0] * E[2 * k + c];
    for (int i = 1; i < 8; ++i)
        acc = acc + h.even[i] * E[2 * (k + i) + c];
    acc = acc + h.centre * O[2 * (k + 7) + c];
    for (int i = 8; i < 16; ++i)
        acc = acc + h.even[i] * E[2 * (k + i) + c];
    return acc;
}

// Where a stage's outputs go: interleaved into a plain array, or into the next stage's history.
struct ToArray {
    float* Y;
    __attribute__((target("avx"), always_inline)) void Four(int k, __m256 v) const { _mm256_storeu_ps(Y + 2 * k, v); }
    void One(int k, int c, float v) const { Y[2 * k + c] = v; }
};

struct ToHistory {
    float* E;
    float* O;
    // k is even: outputs k and k + 2 sit on odd positions, side by side, k + 1 and k + 3 on even ones.
    __attribute__((target("avx"), always_inline)) void Four(int k, __m256 v) const
    {
        const __m128 lo = _mm256_castps256_ps128(v);
        const __m128 hi = _mm256_extractf128_ps(v, 1);
        _mm_storeu_ps(O + 30 + k, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(1, 0, 1, 0)));
        _mm_storeu_ps(E + 32 + k, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 2, 3, 2)));
    }
    void One(int k, int c, float v) const { HistorySlot(E, O, k)[c] = v; }
};

// One half-band stage of both channels: taps, the history of this block and the rings.
template <int Outputs>
struct Stage {
    StereoTaps h;
    alignas(32) float E[2 * (Outputs + 16)];
    alignas(32) float O[2 * (Outputs + 16)];
    uint32_t* ringIndex[2];
    uint32_t* ring[2];
    int e[2];

    __attribute__((target("avx"))) void Begin(const uint32_t* taps, uint32_t* indexL, uint32_t* ringL,
                                              uint32_t* indexR, uint32_t* ringR)
    {
        for (int i = 0; i < 16; ++i) {
            h.even[i] = LoadF(taps, 2 * i);
            h.evenV[i] = _mm256_set1_ps(h.even[i]);
        }
        h.centre = LoadF(taps, 15);
        h.centreV = _mm256_set1_ps(h.centre);
        ringIndex[0] = indexL;
        ringIndex[1] = indexR;
        ring[0] = ringL;
        ring[1] = ringR;
        // The ring index is always even and below 32; anything else restarts at 0.
        for (int c = 0; c < 2; ++c) {
            e[c] = LoadI(ringIndex[c], 0);
            if (e[c] < 0 || e[c] >= 32 || (e[c] & 1))
                e[c] = 0;
            for (int t = 0; t < 16; ++t)
                E[2 * t + c] = LoadF(ring[c], e[c] + 1 + 2 * t);
            for (int t = 0; t < 15; ++t)
                O[2 * t + c] = LoadF(ring[c], e[c] + 2 + 2 * t);
        }
    }

    // Outputs from .. to - 1 of both channels; from is a multiple of four.
    template <class Sink>
    __attribute__((target("avx"), always_inline)) void Run(int from, int to, const Sink& sink) const
    {
        int k = from;
        for (; k + 4 <= to; k += 4)
            sink.Four(k, FourOutputs(h, E, O, k));
        for (; k < to; ++k) {
            sink.One(k, 0, OneOutput(h, E, O, k, 0));
            sink.One(k, 1, OneOutput(h, E, O, k, 1));
        }
    }

    // The ring keeps the last 32 of the block's N inputs, each at (e + position) mod 32 and 32
    // above it.
    __attribute__((target("avx"))) void End(int N)
    {
        for (int c = 0; c < 2; ++c) {
            for (int t = N > 32 ? N - 32 : 0; t < N; ++t) {
                const int pos = (e[c] + t) & 31;
                const float x = HistorySlot(E, O, t)[c];
                const float v = std::isfinite(x) ? x : 0.0f;  // a non-finite sample must not linger
                StoreF(ring[c], pos, v);
                StoreF(ring[c], pos + 32, v);
            }
            StoreI(ringIndex[c], 0, (e[c] + N) & 31);
        }
    }
};

// The section for both channels in lanes 0 and 1 (lanes 2 and 3 repeat them), as in
// RaiseAndFilter: the coefficients move before every sample.
struct Section {
    __m128 k0, k1, k2, k3, k4;
    __m128 i0, i1, i2, i3, i4;
    __m128 u, v;
};

// Glide false: every increment is zero and has been added once already, so adding it again would
// change nothing (k + 0 is k unless k is -0, which the first addition of +0 has turned into +0).
template <bool Glide>
__attribute__((target("avx"), always_inline)) inline void Step(Section& f, __m128 x, float* y)
{
    if (Glide) {
        f.k0 = _mm_add_ps(f.k0, f.i0);
        f.k1 = _mm_add_ps(f.k1, f.i1);
        f.k2 = _mm_add_ps(f.k2, f.i2);
        f.k3 = _mm_add_ps(f.k3, f.i3);
        f.k4 = _mm_add_ps(f.k4, f.i4);
    }
    const __m128 out = _mm_add_ps(_mm_mul_ps(f.k0, x), f.u);
    const __m128 nu = _mm_add_ps(_mm_add_ps(_mm_add_ps(f.u, f.v), _mm_mul_ps(f.k1, x)), _mm_mul_ps(f.k3, out));
    f.v = _mm_add_ps(_mm_add_ps(f.v, _mm_mul_ps(f.k2, x)), _mm_mul_ps(f.k4, out));
    f.u = nu;
    _mm_storel_pi(reinterpret_cast<__m64*>(y), out);
}

// One frame: the input sample times R, then R - 1 zeros.
// A zero-input step with settled coefficients, when k0 0, k1 0 and k2 0 are zeros (of either
// sign): adding such a zero changes nothing unless the sum so far is -0 (which becomes +0). The
// step leaves those three additions out, which shortens the recursion by one addition, and notes
// in `seen` whether u or v was -0 (then u + v may be too); a block that met one is run again the
// full way.
__attribute__((target("avx"), always_inline)) inline void ShortStep(Section& f, float* y, __m128i& seen)
{
    // -0 is the smallest float bit pattern read as a signed integer.
    seen = _mm_min_epi32(seen, _mm_min_epi32(_mm_castps_si128(f.u), _mm_castps_si128(f.v)));
    const __m128 out = f.u;
    const __m128 nu = _mm_add_ps(_mm_add_ps(f.u, f.v), _mm_mul_ps(f.k3, out));
    f.v = _mm_add_ps(f.v, _mm_mul_ps(f.k4, out));
    f.u = nu;
    _mm_storel_pi(reinterpret_cast<__m64*>(y), out);
}

// Frame i: its samples sit at R i .. R i + R - 1, so at HistorySlot(E + R i, O + R i, 0 .. R - 1).
template <int R, bool Glide, bool Short>
__attribute__((target("avx"), always_inline)) inline void Frame(Section& f, __m128 x, float* E, float* O, int i,
                                                               __m128i& seen)
{
    float* const Ei = E + R * i;
    float* const Oi = O + R * i;
    Step<Glide>(f, x, HistorySlot(Ei, Oi, 0));
    const __m128 zero = _mm_setzero_ps();
    for (int j = 1; j < R; ++j) {
        if (Short)
            ShortStep(f, HistorySlot(Ei, Oi, j), seen);
        else
            Step<Glide>(f, zero, HistorySlot(Ei, Oi, j));
    }
}

// Returns false, having written nothing, when Short met a zero state.
template <int R, bool Glide, bool Short>
__attribute__((target("avx"))) bool Run(const FusedStageIo& io)
{
    constexpr int kFirstOutputs = kMaxInternalSamples / 2;
    constexpr int kStages = R == 4 ? 2 : 1;
    const int n = io.n;
    const int N = R * n;
    const int m = N / 2;

    Stage<kFirstOutputs> first;
    first.Begin(io.taps, io.ringIndexL, io.ringL, io.ringIndexR, io.ringR);
    Stage<kFirstOutputs / 2> second;
    if (kStages == 2)
        second.Begin(io.taps2, io.ring2IndexL, io.ring2L, io.ring2IndexR, io.ring2R);

    Section f;
    f.k0 = _mm_set1_ps(io.k[0]);
    f.k1 = _mm_set1_ps(io.k[1]);
    f.k2 = _mm_set1_ps(io.k[2]);
    f.k3 = _mm_set1_ps(io.k[3]);
    f.k4 = _mm_set1_ps(io.k[4]);
    f.i0 = _mm_set1_ps(io.inc[0]);
    f.i1 = _mm_set1_ps(io.inc[1]);
    f.i2 = _mm_set1_ps(io.inc[2]);
    f.i3 = _mm_set1_ps(io.inc[3]);
    f.i4 = _mm_set1_ps(io.inc[4]);
    if (!Glide) {
        f.k0 = _mm_add_ps(f.k0, f.i0);
        f.k1 = _mm_add_ps(f.k1, f.i1);
        f.k2 = _mm_add_ps(f.k2, f.i2);
        f.k3 = _mm_add_ps(f.k3, f.i3);
        f.k4 = _mm_add_ps(f.k4, f.i4);
    }
    f.u = _mm_setr_ps(io.s[0], io.s[1], io.s[0], io.s[1]);
    f.v = _mm_setr_ps(io.s[2], io.s[3], io.s[2], io.s[3]);

    // Four frames per round. Between them run, a few terms at a time, the sums of the outputs whose
    // inputs the rounds before completed: they do not wait for the section's recursion, and spread
    // out like this the processor overlaps them with it (in one piece after the round they would
    // queue behind the recursion's waiting instructions).
    alignas(32) float Y[kMaxInternalSamples];
    const ToArray toY{Y};
    const ToHistory toSecond{second.E, second.O};
    float* const E = first.E;
    float* const O = first.O;
    const __m128 gain = _mm_set1_ps(static_cast<float>(R));
    constexpr int G = R / 2;  // first-stage sums of four outputs per round
    int i = 0;
    int done = 0;   // first-stage outputs made
    int done2 = 0;  // second-stage outputs made
    __m128i seen = _mm_setzero_si128();  // the smallest state ShortStep met, as integers
    for (; i + 4 <= n; i += 4) {
        const __m128 l = _mm_mul_ps(gain, _mm_loadu_ps(io.xL + i));
        const __m128 r = _mm_mul_ps(gain, _mm_loadu_ps(io.xR + i));
        const __m128 lo = _mm_unpacklo_ps(l, r);
        const __m128 hi = _mm_unpackhi_ps(l, r);
        if (i == 0) {  // no outputs are complete yet
            Frame<R, Glide, Short>(f, _mm_movelh_ps(lo, lo), E, O, i, seen);
            Frame<R, Glide, Short>(f, _mm_movehl_ps(lo, lo), E, O, i + 1, seen);
            Frame<R, Glide, Short>(f, _mm_movelh_ps(hi, hi), E, O, i + 2, seen);
            Frame<R, Glide, Short>(f, _mm_movehl_ps(hi, hi), E, O, i + 3, seen);
            continue;
        }
        // Four more second-stage outputs once the first stage has made those they need.
        const bool more = kStages == 2 && 2 * (done2 + 3) - 1 < done;
        __m256 acc[G];
        __m256 acc2[1];
        Frame<R, Glide, Short>(f, _mm_movelh_ps(lo, lo), E, O, i, seen);
        AddTerms<0, 4, G>(acc, first.h, E + 2 * done, O + 2 * done);
        if (more)
            AddTerms<0, 4, 1>(acc2, second.h, second.E + 2 * done2, second.O + 2 * done2);
        Frame<R, Glide, Short>(f, _mm_movehl_ps(lo, lo), E, O, i + 1, seen);
        AddTerms<4, 8, G>(acc, first.h, E + 2 * done, O + 2 * done);
        if (more)
            AddTerms<4, 8, 1>(acc2, second.h, second.E + 2 * done2, second.O + 2 * done2);
        Frame<R, Glide, Short>(f, _mm_movelh_ps(hi, hi), E, O, i + 2, seen);
        AddTerms<8, 12, G>(acc, first.h, E + 2 * done, O + 2 * done);
        if (more)
            AddTerms<8, 12, 1>(acc2, second.h, second.E + 2 * done2, second.O + 2 * done2);
        Frame<R, Glide, Short>(f, _mm_movehl_ps(hi, hi), E, O, i + 3, seen);
        AddTerms<12, 17, G>(acc, first.h, E + 2 * done, O + 2 * done);
        if (more)
            AddTerms<12, 17, 1>(acc2, second.h, second.E + 2 * done2, second.O + 2 * done2);
        for (int g = 0; g < G; ++g) {
            if (kStages == 2)
                toSecond.Four(done + 4 * g, acc[g]);
            else
                toY.Four(done + 4 * g, acc[g]);
        }
        done += 4 * G;
        if (more) {
            toY.Four(done2, acc2[0]);
            done2 += 4;
        }
    }
    for (; i < n; ++i) {
        const float l = static_cast<float>(R) * io.xL[i];
        const float r = static_cast<float>(R) * io.xR[i];
        Frame<R, Glide, Short>(f, _mm_setr_ps(l, r, l, r), E, O, i, seen);
    }
    if (Short && _mm_movemask_epi8(_mm_cmpeq_epi32(seen, _mm_set1_epi32(INT32_MIN))) != 0)
        return false;
    if (kStages == 2) {
        first.Run(done, m, toSecond);
        second.Run(done2, m / 2, toY);
        Deinterleave(Y, io.yL, io.yR, m / 2);
    } else {
        first.Run(done, m, toY);
        Deinterleave(Y, io.yL, io.yR, m);
    }

    float lanes[4];
    _mm_storeu_ps(lanes, f.u);
    io.s[0] = lanes[0];
    io.s[1] = lanes[1];
    _mm_storeu_ps(lanes, f.v);
    io.s[2] = lanes[0];
    io.s[3] = lanes[1];

    first.End(N);
    if (kStages == 2)
        second.End(m);
    return true;
}
// Settled knobs (the usual case) leave every increment at zero: the loop then skips them.
template <int R>
void Dispatch(const FusedStageIo& io)
{
    bool glide = false;
    for (int c = 0; c < 5; ++c)
        glide = glide || io.inc[c] != 0.0f;
    if (glide) {
        Run<R, true, false>(io);
        return;
    }
    bool zeroProducts = true;
    for (int c = 0; c < 3; ++c)
        zeroProducts = zeroProducts && std::isfinite(io.k[c] + io.inc[c]);
    if (!zeroProducts || !Run<R, false, true>(io))
        Run<R, false, false>(io);
}

}  // namespace

void RaiseFilterDecimateAvx2x(const FusedStageIo& io) { Dispatch<2>(io); }
void RaiseFilterDecimateAvx4x(const FusedStageIo& io) { Dispatch<4>(io); }

}  // namespace halvorn::input
