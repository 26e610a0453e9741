#include "InputDecimator.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <cmath>

#include "InputVectorOps.h"
#include "InputWords.h"

namespace halvorn::input {

namespace {

// The non-zero taps in the order they enter each sum: h0, h2, ..., h14 on even history
// positions, the centre h15 on the odd one, then h16 .. h30.
struct Taps {
    float even[16];  // h0, h2, ..., h30
    float centre;    // h15
};

// y[k] = h0 E[k] + h2 E[k+1] + ... + h14 E[k+7] + h15 O[k+7] + h16 E[k+8] + ... + h30 E[k+15]
inline float OneOutput(const Taps& h, const float* E, const float* O, int k)
{
    float acc = h.even[0] * E[k];
    for (int i = 1; i < 8; ++i)
        acc = acc + h.even[i] * E[k + i];
    acc = acc + h.centre * O[k + 7];
    for (int i = 8; i < 16; ++i)
        acc = acc + h.even[i] * E[k + i];
    return acc;
}

int ScalarOutputs(const Taps& h, const float* E, const float* O, float* y, int from, int m)
{
    for (int k = from; k < m; ++k)
        y[k] = OneOutput(h, E, O, k);
    return m;
}

int Sse2Outputs(const Taps& h, const float* E, const float* O, float* y, int m)
{
    __m128 he[16];
    for (int i = 0; i < 16; ++i)
        he[i] = _mm_set1_ps(h.even[i]);
    const __m128 hc = _mm_set1_ps(h.centre);
    int k = 0;
    for (; k + 4 <= m; k += 4) {
        __m128 acc = _mm_mul_ps(he[0], _mm_loadu_ps(E + k));
        for (int i = 1; i < 8; ++i)
            acc = _mm_add_ps(acc, _mm_mul_ps(he[i], _mm_loadu_ps(E + k + i)));
        acc = _mm_add_ps(acc, _mm_mul_ps(hc, _mm_loadu_ps(O + k + 7)));
        for (int i = 8; i < 16; ++i)
            acc = _mm_add_ps(acc, _mm_mul_ps(he[i], _mm_loadu_ps(E + k + i)));
        _mm_storeu_ps(y + k, acc);
    }
    return k;
}

__attribute__((target("avx"))) int AvxOutputs(const Taps& h, const float* E, const float* O, float* y, int m)
{
    __m256 he[16];
    for (int i = 0; i < 16; ++i)
        he[i] = _mm256_set1_ps(h.even[i]);
    const __m256 hc = _mm256_set1_ps(h.centre);
    int k = 0;
    for (; k + 8 <= m; k += 8) {
        __m256 acc = _mm256_mul_ps(he[0], _mm256_loadu_ps(E + k));
        for (int i = 1; i < 8; ++i)
            acc = _mm256_add_ps(acc, _mm256_mul_ps(he[i], _mm256_loadu_ps(E + k + i)));
        acc = _mm256_add_ps(acc, _mm256_mul_ps(hc, _mm256_loadu_ps(O + k + 7)));
        for (int i = 8; i < 16; ++i)
            acc = _mm256_add_ps(acc, _mm256_mul_ps(he[i], _mm256_loadu_ps(E + k + i)));
        _mm256_storeu_ps(y + k, acc);
    }
    return k;
}

bool HasAvx()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

// Chosen once when the library is loaded, so the audio thread never meets a first-use guard.
const DecimatorPath g_defaultPath = HasAvx() ? DecimatorPath::Avx : DecimatorPath::Sse2;

}  // namespace

DecimatorPath DefaultDecimatorPath() { return g_defaultPath; }

void HalfBandDecimate(const uint32_t* taps, uint32_t* ringIndex, uint32_t* ring, const float* x, float* y, int m,
                      DecimatorPath path)
{
    if (m < 1)
        return;
    if (m > kMaxInternalSamples / 2)
        m = kMaxInternalSamples / 2;
    Taps h;
    for (int i = 0; i < 16; ++i)
        h.even[i] = LoadF(taps, 2 * i);
    h.centre = LoadF(taps, 15);

    // The ring index is always even and below 32; anything else restarts at 0.
    int e = LoadI(ringIndex, 0);
    if (e < 0 || e >= 32 || (e & 1))
        e = 0;

    // Even and odd positions of the linear history: 31 samples from the ring, then the input.
    // E[t] is history position 2t, O[t] position 2t + 1; the input starts at position 31.
    float E[kMaxInternalSamples / 2 + 16];
    float O[kMaxInternalSamples / 2 + 16];
    for (int t = 0; t < 16; ++t)
        E[t] = LoadF(ring, e + 1 + 2 * t);
    for (int t = 0; t < 15; ++t)
        O[t] = LoadF(ring, e + 2 + 2 * t);
    Deinterleave(x, O + 15, E + 16, m);

    // The ring keeps the last 32 inputs, each at (e + position) mod 32 and 32 above it.
    const int n = 2 * m;
    for (int i = n > 32 ? n - 32 : 0; i < n; ++i) {
        const int pos = (e + i) & 31;
        const float v = std::isfinite(x[i]) ? x[i] : 0.0f;  // a non-finite sample must not linger
        StoreF(ring, pos, v);
        StoreF(ring, pos + 32, v);
    }
    StoreI(ringIndex, 0, (e + n) & 31);

    int done = 0;
    if (path == DecimatorPath::Avx)
        done = AvxOutputs(h, E, O, y, m);
    if (path != DecimatorPath::Scalar)
        done += Sse2Outputs(h, E + done, O + done, y + done, m - done);
    ScalarOutputs(h, E, O, y, done, m);
}

}  // namespace halvorn::input
