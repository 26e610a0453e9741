// Layout of the output stage's eight model tables: element counts per rate, and where each
// coefficient and state value lives in the coefficient table, state block, control table,
// control state and control block. Shared by the table generator (tools/output_tables) and by
// the control and audio routines, so both always agree on every index.
#pragma once

#include <cstdint>

namespace halvorn::output {

// The six supported rates, in the order the tables are generated and stored.
enum class Rate : int
{
    k44 = 0,
    k48,
    k88,
    k96,
    k176,
    k192,
};
constexpr int kRateCount = 6;
constexpr int64_t kRateHz[kRateCount] = {44100, 48000, 88200, 96000, 176400, 192000};

// Oversampled (44.1 and 48 kHz: circuit at twice the host rate) or host-rate circuit.
constexpr bool IsOversampled(Rate r) { return r == Rate::k44 || r == Rate::k48; }
constexpr int64_t RateHz(Rate r) { return kRateHz[static_cast<int>(r)]; }
constexpr int ControlInterval(Rate r)
{
    return IsOversampled(r) ? 256 : (r == Rate::k88 || r == Rate::k96) ? 512 : 1024;
}
constexpr int Latency(Rate r) { return IsOversampled(r) ? 4 : 0; }

// ---- the eight tables, in constructor order, with the buffer each one fills ----
constexpr int kTableCount = 8;
constexpr int kTableBuffer[kTableCount] = {3, 4, 7, 8, 9, 10, 12, 13};

constexpr int kCoefCountLow = 20225;
constexpr int kCoefCountHigh = 20065;
constexpr int kStateCountLow = 56;
constexpr int kStateCountHigh = 46;
constexpr int kControlTableCount = 2162;
constexpr int kControlStateCount = 13;
constexpr int kControlBlockCount = 19;
constexpr int kActivityCount = 1;
constexpr int kAudioScalarCount = 1;
constexpr int kFilterStateCountLow = 110;
constexpr int kFilterStateCountHigh = 10;

constexpr int TableElements(Rate r, int table)
{
    const bool low = IsOversampled(r);
    switch (table)
    {
    case 0: return low ? kCoefCountLow : kCoefCountHigh;
    case 1: return low ? kStateCountLow : kStateCountHigh;
    case 2: return kControlTableCount;
    case 3: return kControlStateCount;
    case 4: return kControlBlockCount;
    case 5: return kActivityCount;
    case 6: return kAudioScalarCount;
    default: return low ? kFilterStateCountLow : kFilterStateCountHigh;
    }
}

// ---- shaper curves: 10001 points for inputs -1 .. +1 in steps of 1/5000 ----
constexpr int kCurvePoints = 10001;
constexpr int kCurveCentre = 5000;   // index of input 0 within a curve
constexpr float kCurveScale = 5000.0f;

// ---- coefficient table (buffer 3) ----
struct CoefLayout
{
    int upSections;     // first of 25 (5 sections x f1, f2, b0, b1, b2), -1 when absent
    int kA;             // smoothing coefficient of shaper branch A
    int kB;             // smoothing coefficient of shaper branch B
    int curveA;         // first point of curve A (input -1)
    int curveB;         // first point of curve B
    int dc;             // DC blocker a, b, c
    int downSections;   // first of 25, -1 when absent
    int stateCopy;      // copy of the initial state block
    int filterCopy;     // copy of the initial filter states
};
constexpr CoefLayout kCoefLow = {0, 25, 26, 28, 10030, 20031, 20034, 20059, 20115};
constexpr CoefLayout kCoefHigh = {-1, 0, 1, 3, 10005, 20006, -1, 20009, 20055};
constexpr const CoefLayout& CoefFor(Rate r) { return IsOversampled(r) ? kCoefLow : kCoefHigh; }

// ---- state block (buffer 4) ----
struct StateLayout
{
    int bypassRamp;     // 0 = processed, 1 = dry
    int hold;           // activity hold
    int delayPos;       // two 32-bit integer positions (oversampled rates only), -1 when absent
    int delayLines;     // 2 x 4 samples, -1 when absent
    int emphasis;       // 5 smoothed coefficients
    int charGain;
    int driveIn;        // channel 0, channel 1
    int shaper0;        // channel 0: branch A, branch B
    int shaper1;        // channel 1: branch A, branch B
    int driveOut;       // channel 0, channel 1
    int deemphasis;     // 5 smoothed coefficients
    int driveLevel;
    int cleanLevel;
};
constexpr StateLayout kStateLow = {0, 2, 4, 6, 14, 24, 26, 28, 36, 40, 42, 52, 54};
constexpr StateLayout kStateHigh = {0, 2, -1, -1, 4, 14, 16, 20, 24, 30, 32, 42, 44};
constexpr const StateLayout& StateFor(Rate r) { return IsOversampled(r) ? kStateLow : kStateHigh; }

// ---- filter states (buffer 13) ----
struct FilterLayout
{
    int up;         // up-sampling sections (10 per section), -1 when absent
    int emphasis;   // s1 ch0, s1 ch1, s2 ch0, s2 ch1
    int dc;         // ch0, ch1 (DC blocker state q + a x', see DcBlocker)
    int deemphasis; // s1 ch0, s1 ch1, s2 ch0, s2 ch1
    int down;       // down-sampling sections, -1 when absent
};
constexpr FilterLayout kFilterLow = {0, 50, 54, 56, 60};
constexpr FilterLayout kFilterHigh = {-1, 0, 4, 6, -1};
constexpr const FilterLayout& FilterFor(Rate r) { return IsOversampled(r) ? kFilterLow : kFilterHigh; }

// ---- control table (buffer 7) ----
namespace ctl {
constexpr int kKnobCurve1 = 0;        // 25
constexpr int kEmphasisA = 25;        // 3 points x (e0, e1, e2)
constexpr int kEmphasisB = 34;        // 3 points x (e3, e4)
constexpr int kCharGain = 40;         // 4
constexpr int kDriveIn = 44;          // 1002
constexpr int kDriveOut = 1046;       // 1002
constexpr int kKnobCurve2 = 2048;     // 25
constexpr int kDeemphasisA = 2073;    // 9
constexpr int kDeemphasisB = 2082;    // 6
constexpr int kDriveLevel = 2088;     // 25
constexpr int kCleanLevel = 2113;     // 25
constexpr int kCurveValues = 2138;    // 8
constexpr int kCurveBreaks = 2146;    // 8
constexpr int kCurveSlopes = 2154;    // 8
}   // namespace ctl

// ---- control state (buffer 8) ----
namespace cst {
constexpr int kLastDrive = 0;
constexpr int kLastChar = 1;
constexpr int kLastBypass = 4;
constexpr int kEmphasis = 6;
constexpr int kCharGain = 7;
constexpr int kDriveIn = 8;
constexpr int kDriveOut = 9;
constexpr int kDeemphasis = 10;
constexpr int kDriveLevel = 11;
constexpr int kCleanLevel = 12;
}   // namespace cst

// ---- control block (buffer 9) ----
namespace cb {
constexpr int kSnap = 0;   // 32-bit integer
constexpr int kBypass = 1;
constexpr int kChange = 2;
constexpr int kDriveOn = 3;
constexpr int kEmphasis = 4;     // 5
constexpr int kCharGain = 9;
constexpr int kDriveIn = 10;
constexpr int kDriveOut = 11;
constexpr int kDeemphasis = 12;  // 5
constexpr int kDriveLevel = 17;
constexpr int kCleanLevel = 18;
}   // namespace cb

// ---- the model's parameters, in record order ----
namespace prm {
constexpr int kDrive = 0;
constexpr int kCharacter = 1;
constexpr int kHiddenDrive = 2;
constexpr int kHiddenDriveOn = 3;
constexpr int kBypass = 4;
constexpr int kEnable = 5;
constexpr int kCount = 6;
}   // namespace prm

// -22 dB, the level the host-rate circuits carry in their path levels and drive-off trim.
constexpr float kMinus22dB = 0.07943282f;
constexpr float kPlus22dB = 12.589254f;

}   // namespace halvorn::output
