// Design figures of the input stage's filters: the corner frequencies and DC gains of the Low Cut
// and High Cut steps, the flat gains of the "Out" positions and the half-band decimator taps.
// The table generator builds every embedded table from these; nothing else may restate them.
#pragma once

namespace halvorn::input::design {

constexpr int kSteps = 11;

// Low Cut steps 1..10 (step 0 is "Out"): first-order high-pass corners in Hz.
constexpr double kLowCutCornerHz[kSteps] = {0.0,     39.646,  56.928,  67.278,  82.229, 100.918,
                                            148.013, 185.016, 270.755, 326.499, 569.280};

// High Cut steps 0..9 (step 10 is "Out"): first-order low-pass corners in Hz and DC gains.
constexpr double kHighCutCornerHz[kSteps] = {1657.43,  2426.13,  4527.24,  7544.22,  9052.71, 11315.45,
                                             13578.18, 16558.37, 24245.37, 34813.09, 0.0};
constexpr double kHighCutDcGain[kSteps] = {0.990702, 0.991037, 0.991372, 0.991526, 0.991565, 0.991604,
                                           0.991629, 0.991652, 0.991686, 0.991708, 0.0};

// The "Out" positions: pole and zero cancel at 0.85.
constexpr double kOutPoleZero = 0.85;
constexpr double kLowCutOutGain = 1.0;
constexpr double kHighCutOutGain176 = 0.996329725;  // 176.4 kHz circuit
constexpr double kHighCutOutGain192 = 0.996294022;  // 192 kHz circuit
constexpr double kHighCutZero = -0.99;

// Circuit rates of the two families.
constexpr double kCircuitRate176 = 176400.0;
constexpr double kCircuitRate192 = 192000.0;

// Half-band decimator, taps h(0)..h(15); h(16)..h(30) mirror them, h(31) = 0.
constexpr float kHalfBandTaps[16] = {
    -0.00187761511f, 0.0f, 0.00492337253f, 0.0f, -0.00998784322f, 0.0f, 0.017985072f, 0.0f,
    -0.0306443088f,  0.0f, 0.0523052625f,  0.0f, -0.0989637747f,  0.0f, 0.315873742f, 0.5f};

}  // namespace halvorn::input::design
