// Per-rate constants of the six input-stage model classes: name, rate, oversampling, latency,
// control interval and the single-precision constants of the control and audio stages.
#pragma once

#include <cstdint>

namespace halvorn::input {

// Buffer numbers of the model's tables.
enum InputBuffer : int {
    kAudioStateBuffer = 4,
    kControlTablesBuffer = 7,
    kControlStateBuffer = 8,
    kControlOutputsBuffer = 9,
    kActivityBuffer = 10,
    kDecimatorTapsBuffer = 12,
    kFilterStateBuffer = 13,
};

struct InputRateInfo {
    const char* modelName;
    int64_t sampleRate;
    int family;           // 0: 176.4 kHz circuit, 1: 192 kHz circuit
    int oversampling;     // 4, 2 or 1
    int latency;          // host frames; also the dry delay
    int controlInterval;  // host frames; also the largest block
    float slewStep;       // knob slew per control run
    float rampStep;       // bypass crossfade step per frame (50 ms)
    float holdDecay;      // activity hold decay per frame (2.2 s)
    float coefficientPole;  // 5 Hz one-pole smoother at the circuit rate
};

constexpr int kInputRateCount = 6;
extern const InputRateInfo kInputRates[kInputRateCount];

// Index into kInputRates for a supported host rate, or -1.
int InputRateIndex(int64_t sampleRate);

}  // namespace halvorn::input
