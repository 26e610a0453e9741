// The AVX path of the input stage's busiest work: zero-insertion raise, the Low Cut / High Cut
// section and the half-band stages (one at 2x, two at 4x) for both channels in one loop. The
// section's recursion runs both channels side by side and is bound by its latency; the
// decimators' sums, spread a few terms at a time between its samples, fill the processor's idle
// units meanwhile. Every operation keeps the order of the separate passes (RaiseAndFilter,
// HalfBandDecimate), so results are identical to them.
#pragma once

#include <cstdint>

namespace halvorn::input {

struct FusedStageIo {
    const float* xL;  // n frames in, already scaled by the bypass gain
    const float* xR;
    int n;            // frames, 1 .. kMaxInternalSamples / R
    const float* k;   // five section coefficients at the block's start
    const float* inc;  // their increments per internal sample
    float* s;         // section state uL, uR, vL, vR (read and written)
    const uint32_t* taps;  // the first stage's 32 words
    uint32_t* ringIndexL;  // the first stage's ring index and 64-word ring, per channel
    uint32_t* ringL;
    uint32_t* ringIndexR;
    uint32_t* ringR;
    const uint32_t* taps2;  // the second stage (4x only; unused at 2x)
    uint32_t* ring2IndexL;
    uint32_t* ring2L;
    uint32_t* ring2IndexR;
    uint32_t* ring2R;
    float* yL;  // n outputs of the last stage, per channel
    float* yR;
};

// R is 2 or 4. Only call when the processor has AVX.
void RaiseFilterDecimateAvx2x(const FusedStageIo& io);
void RaiseFilterDecimateAvx4x(const FusedStageIo& io);

}  // namespace halvorn::input
