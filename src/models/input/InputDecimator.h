// The half-band decimator of the input stage (2m samples in, m out) and its ring state. Each
// output is the 31-tap convolution in a fixed order of operations; the vectorised paths compute
// four or eight outputs side by side and give results identical to the plain path.
#pragma once

#include <cstdint>

namespace halvorn::input {

constexpr int kMaxInternalSamples = 1024;

enum class DecimatorPath { Scalar, Sse2, Avx };

// The path HalfBandDecimate uses on this processor (the widest one available).
DecimatorPath DefaultDecimatorPath();

// One stage for one channel. taps: 32 words (h0..h31); ringState: the int32 ring index followed
// by the 64-word mirrored ring. x holds 2m samples (m >= 1, 2m <= kMaxInternalSamples); y gets m
// outputs and may be the same array as x.
void HalfBandDecimate(const uint32_t* taps, uint32_t* ringIndex, uint32_t* ring, const float* x, float* y, int m,
                      DecimatorPath path);

inline void HalfBandDecimate(const uint32_t* taps, uint32_t* ringIndex, uint32_t* ring, const float* x, float* y,
                             int m)
{
    HalfBandDecimate(taps, ringIndex, ring, x, y, m, DefaultDecimatorPath());
}

}  // namespace halvorn::input
