// The input stage's audio routine: bypass crossfade against a latency-matched dry path, the
// activity gate, coefficient smoothing, and the Low Cut / High Cut section run at the circuit rate
// between zero-insertion upsampling and half-band decimation. Runs on the audio thread; no
// allocation, no locks, no library calls.
#pragma once

#include <cstdint>

#include "InputDecimator.h"
#include "InputRates.h"

namespace halvorn::input {

// Words of the audio state that are common to all rates.
enum AudioStateWord : int {
    kRampValue = 0,
    kActivityHold = 2,
    kDryIndexLeft = 4,
    kDryIndexRight = 5,
    kDryLines = 6,
};

// Layout of the audio state for an oversampling factor.
struct AudioStateLayout {
    int dryLength;     // 12, 8 or 0
    int coefficients;  // first smoothed coefficient
    int stages;        // decimator stages (2, 1, 0)
    int stage(int s) const { return coefficients + 10 + s * 130; }  // int32 indices L, R; ring L; ring R
    int words() const { return stage(stages); }
};
AudioStateLayout AudioLayout(int oversampling);

struct ProcessBuffers {
    uint32_t* audioState;            // buffer 4
    uint32_t* controlOutputs;        // buffer 9
    uint32_t* activity;              // buffer 10
    const uint32_t* decimatorTaps;   // buffer 12
    uint32_t* filterState;           // buffer 13
};

// One block of n frames (n <= the class's control interval; larger blocks are processed in pieces
// of that size). in/out: two channel pointers each (only in[0] with monoIn, only out[0] with
// monoOut, which then carries the sum of both outputs). Inputs and outputs may be the same arrays.
void InputProcessStage(const InputRateInfo& rate, const ProcessBuffers& buffers, const float* const* in,
                       float* const* out, int n, bool monoIn, bool monoOut,
                       DecimatorPath path = DefaultDecimatorPath());

}  // namespace halvorn::input
