// Design of the compressor's model tables. Every value the circuit's description gives (filter
// coefficients, knob curves, short curves, gain grid, sample points of the rectifier and gain
// curves, rows of the display curves) is used as given; the rest is designed here from a few
// parameters that the calibration in main.cpp adjusts.
#pragma once

#include <array>
#include <vector>

#include "CompressorLayout.h"

namespace halvorn::compressor::design {

// The free choices of the design.
struct DesignParameters
{
    // Detector gain: steady-state ratio of the timing state to the rectified level.
    double dDetectorGain = 0.5;
    // Compress curve at |y| = 0.05 (positive side), the knee between the given points 0.01 and 0.1.
    double dCompressKnee = 0.2;
    // Attack and release time constants at the first knob step of "Comp 1" (seconds).
    double dAttack = 0.002;
    double dRelease = 0.085;
};

// The design ranges, recorded here: the attack knob (steps 1..11) multiplies the attack time by
// kAttackStep per step (x 28.9 over the range); the release knob (steps 1..21) multiplies the
// release time by kReleaseStep per step (x 19.5 over the range). "Comp 2" runs 0.8 times the
// times of "Comp 1", "Limit" 5.7 times faster (and reads the steeper limit curve).
constexpr double kAttackStep = 1.4;
constexpr double kReleaseStep = 1.16;
constexpr double kModeTime[3] = {1.0, 0.8, 1.0 / 5.7};
// Width of the attack/release transition on the level axis: the level coordinate is
// 0.5 + kLevelSlope x (rectified level - timing state / detector gain) / 0.7.
constexpr double kLevelSlope = 0.35;

using Tables = std::array<std::vector<float>, kTableCount>;

// All eight tables of one rate.
Tables BuildTables(Rate e, const DesignParameters& p);

// The rectifier curves and the gain curve as functions (for checks).
double LimitCurve(double y);
double CompressCurve(double y, const DesignParameters& p);
double GainCurve(double control);

// The display's transfer-curve table (3 x 21 x 78) and its knob curve (25).
std::vector<float> BuildDisplayTable();
std::vector<float> BuildDisplayKnob();

}   // namespace halvorn::compressor::design
