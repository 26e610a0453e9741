// The output stage's control and audio routines as plain functions over the model's tables.
// The per-rate model classes hand them pointers into their buffers; tests can drive them over
// plain arrays. Both run on the audio thread: no allocation, no lock, no system call, no throw.
#pragma once

#include <cstdint>

#include "OutputStageLayout.h"

namespace halvorn::output {

// Constants of one rate (the circuit rate is twice the host rate at 44.1 and 48 kHz).
struct RateConstants
{
    float slew;       // control-stage slew per control run: 10 normalised units per second
    float ramp;       // bypass crossfade step per host sample: 20 / fs (50 ms)
    float hold;       // activity-hold change per host sample: -1 / (2.2 fs)
    float pole;       // coefficient smoothing pole: a 5 Hz one-pole at the circuit rate
    float up;         // gain slew factors per circuit sample: 60 dB in 110 ms
    float down;
    // How a smoothed value's per-sample increment is formed from its change over a block of N
    // samples: times 1/N (44.1 to 88.2 kHz) or divided by N (96 kHz and above).
    bool divideIncrement;
};
const RateConstants& ConstantsFor(Rate r);

// ---- control stage ----
struct ControlCall
{
    const float* pfValues = nullptr;       // the six normalised parameter values, record order
    const float* pfTable = nullptr;        // control table (buffer 7)
    float* pfState = nullptr;              // control state (buffer 8)
    float* pfBlock = nullptr;              // control block (buffer 9)
    const float* pfActivity = nullptr;     // activity value (buffer 10)
    bool bSnap = false;
    int iSteps = 1;
    bool bSmoothing = true;
    float fSlew = 0.0f;                    // RateConstants::slew
};

// One control run: writes the control block and state; returns the enable value
// (max(activity value, change flag)). A parameter value that is not a finite number keeps the
// last value seen; finite values are clamped to 0..1.
float RunOutputControl(const ControlCall& c);

// ---- audio stage ----
struct AudioCall
{
    const float* const* ppfIn = nullptr;   // two channels (one with bMonoIn)
    float* const* ppfOut = nullptr;        // two channels (one with bMonoOut)
    int iFrames = 0;
    bool bMonoIn = false;
    bool bMonoOut = false;
    const float* pfCoef = nullptr;         // coefficient table (buffer 3)
    float* pfState = nullptr;              // state block (buffer 4)
    float* pfBlock = nullptr;              // control block (buffer 9)
    float* pfActivity = nullptr;           // activity value (buffer 10)
    float* pfFilters = nullptr;            // filter states (buffer 13)
};

// One call of the audio stage of the given rate. A block longer than the rate's control interval
// is processed as consecutive calls of at most that length; iFrames < 1 touches nothing. Input samples that
// are not finite numbers are taken as 0, and a recursive state that is no longer finite is reset.
void RunOutputAudio(Rate r, const AudioCall& c);

}   // namespace halvorn::output
