// The input stage's control stage: once per control interval it reads the Low Cut, High Cut and
// bypass values, notes changes, slews the knobs and looks the filter coefficients up in the grid,
// leaving them in the control outputs for the audio stage. Runs on the audio thread.
#pragma once

#include <cstdint>

namespace halvorn::input {

// Words of the control state (14) and control outputs (8).
enum ControlStateWord : int {
    kLastLowCut = 0,
    kLastHighCut = 1,
    kLastBypass = 2,
    kSlewedLowCut = 4,
    kSlewedHighCut = 5,
    kLowCutCellNum = 6,
    kLowCutCellDen = 7,
    kHighCutCellNum = 8,
    kHighCutCellDen = 9,
    kLowCutFracNum = 10,
    kLowCutFracDen = 11,
    kHighCutFracNum = 12,
    kHighCutFracDen = 13,
};
enum ControlOutputWord : int {
    kResetFlag = 0,       // int32
    kBypassTarget = 1,
    kChangeFlag = 2,
    kCoefficients = 3,    // k0, k1, k2, k3, k4
};

struct ControlBuffers {
    const uint32_t* tables;  // buffer 7
    uint32_t* state;         // buffer 8
    uint32_t* outputs;       // buffer 9
    const uint32_t* activity;  // buffer 10
};

// values: Low Cut, High Cut, bypass, enable (normalised). values[3] receives the new enable value,
// the larger of the audio stage's activity and this run's change flag.
void InputControlStage(bool reset, int stepMultiplier, bool smoothing, float values[4], const ControlBuffers& buffers,
                       float slewStep);

}  // namespace halvorn::input
