// Small element-wise loops of the input stage's audio routine, four samples at a time. Each lane
// does exactly what the plain loop would, so results do not depend on the vector width.
#pragma once

#include <emmintrin.h>

namespace halvorn::input {

// a[i] = a[i] * b[i]
inline void Multiply(float* a, const float* b, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(a + i, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    for (; i < n; ++i)
        a[i] = a[i] * b[i];
}

// g[i] = 1 - r[i]
inline void OneMinus(const float* r, float* g, int n)
{
    const __m128 one = _mm_set1_ps(1.0f);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(g + i, _mm_sub_ps(one, _mm_loadu_ps(r + i)));
    for (; i < n; ++i)
        g[i] = 1.0f - r[i];
}

// out[i] = a[i] + b[i]
inline void Add(const float* a, const float* b, float* out, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    for (; i < n; ++i)
        out[i] = a[i] + b[i];
}

// The largest of peak and the four lanes of p (lanes that hold NaN are passed over).
inline float LanePeak(__m128 p, float peak)
{
    float lanes[4];
    _mm_storeu_ps(lanes, p);
    for (float v : lanes)
        if (v > peak)
            peak = v;
    return peak;
}

// The larger of peak and |v|; a NaN v is passed over.
inline float SamplePeak(float v, float peak)
{
    const float a = v < 0.0f ? -v : v;
    return a > peak ? a : peak;
}

// The largest |x[i]| and peak; NaN samples are passed over.
inline float PeakMagnitude(const float* x, int n, float peak)
{
    const __m128 signMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 p = _mm_set1_ps(peak);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        p = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + i), signMask), p);  // a NaN sample yields p
    peak = LanePeak(p, peak);
    for (; i < n; ++i) {
        peak = SamplePeak(x[i], peak);
    }
    return peak;
}

// out[i] = x[i] * g[i], in one pass with PeakMagnitude(out, n, peak), which it returns.
inline float MultiplyPeak(const float* x, const float* g, float* out, int n, float peak)
{
    const __m128 signMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 p = _mm_set1_ps(peak);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_mul_ps(_mm_loadu_ps(x + i), _mm_loadu_ps(g + i));
        _mm_storeu_ps(out + i, v);
        p = _mm_max_ps(_mm_and_ps(v, signMask), p);  // a NaN sample yields p
    }
    peak = LanePeak(p, peak);
    for (; i < n; ++i) {
        out[i] = x[i] * g[i];
        peak = SamplePeak(out[i], peak);
    }
    return peak;
}

// out[i] = y[i] * g[i] + dry[i], in one pass with PeakMagnitude(y, n, peak), which it returns.
inline float MultiplyAddPeak(const float* y, const float* g, const float* dry, float* out, int n, float peak)
{
    const __m128 signMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 p = _mm_set1_ps(peak);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_loadu_ps(y + i);
        p = _mm_max_ps(_mm_and_ps(v, signMask), p);  // a NaN sample yields p
        _mm_storeu_ps(out + i, _mm_add_ps(_mm_mul_ps(v, _mm_loadu_ps(g + i)), _mm_loadu_ps(dry + i)));
    }
    peak = LanePeak(p, peak);
    for (; i < n; ++i) {
        peak = SamplePeak(y[i], peak);
        out[i] = y[i] * g[i] + dry[i];
    }
    return peak;
}

// even[i] = x[2i], odd[i] = x[2i + 1] for i < m
inline void Deinterleave(const float* x, float* even, float* odd, int m)
{
    int i = 0;
    for (; i + 4 <= m; i += 4) {
        const __m128 a = _mm_loadu_ps(x + 2 * i);
        const __m128 b = _mm_loadu_ps(x + 2 * i + 4);
        _mm_storeu_ps(even + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(odd + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    for (; i < m; ++i) {
        even[i] = x[2 * i];
        odd[i] = x[2 * i + 1];
    }
}

}  // namespace halvorn::input
