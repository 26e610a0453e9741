// Layout of the compressor's model tables: element counts of the eight tables per rate family,
// the positions of filters and curves in the coefficient table, the regions of the control
// table, the slots of the state block, the filter states, the control state and the control
// block. The generator (tools/compressor_tables) and the model share this header.
#pragma once

#include <cstdint>

namespace halvorn::compressor {

enum class Rate { k44, k48, k88, k96, k176, k192 };
constexpr int kRateCount = 6;

inline int64_t RateHz(Rate e)
{
    switch (e)
    {
    case Rate::k44: return 44100;
    case Rate::k48: return 48000;
    case Rate::k88: return 88200;
    case Rate::k96: return 96000;
    case Rate::k176: return 176400;
    default: return 192000;
    }
}
inline bool IsOversampled(Rate e) { return e == Rate::k44 || e == Rate::k48; }
// The rate the circuit runs at: twice the host rate at 44.1 and 48 kHz, the host rate above.
inline double CircuitRate(Rate e) { return static_cast<double>(RateHz(e)) * (IsOversampled(e) ? 2.0 : 1.0); }
// The control interval (longest sub-block) in host samples.
inline int ControlInterval(Rate e) { return IsOversampled(e) ? 256 : (e == Rate::k88 || e == Rate::k96 ? 512 : 1024); }
inline int Latency(Rate e) { return IsOversampled(e) ? 4 : 0; }

// Table number (0-based) -> model buffer.
constexpr int kTableCount = 8;
constexpr int kTableBuffer[kTableCount] = {3, 4, 7, 8, 9, 10, 12, 13};
// Element counts: [low-rate family, high-rate family].
constexpr int kTableElements[kTableCount][2] = {
    {10664, 10564}, {35, 25}, {133489, 133489}, {45, 45}, {204, 204}, {2, 2}, {1, 1}, {63, 23}};
inline int TableElements(Rate e, int t) { return kTableElements[t][IsOversampled(e) ? 0 : 1]; }

// ---- coefficient table (buffer 3); positions at 44.1 / 48 kHz, everything from the key filter
// on sits kHighShift places lower at the higher rates ----
constexpr int kHighShift = 25;
namespace coef {
constexpr int kUpSampler = 0;          // 5 sections x (f1, f2, b0, b1, b2)
constexpr int kKeyFilter = 25;         // a0..a4
constexpr int kKeyHighPass = 30;       // a0..a2
constexpr int kLimitCurve = 37;        // base of the limit curve, 190 points
constexpr int kCompressCurve = 236;    // base of the compress curve, 190 points
constexpr int kCurvePoints = 190;
constexpr int kLevelKnob = 431;        // 25 points
constexpr int kRowStride = 456;        // int32 1
constexpr int kLevelAxis = 457;        // 31 points x 2
constexpr int kGainCurve = 522;        // 10001 points, control -1 .. 1
constexpr int kGainZero = 5522;        // control value 0
constexpr int kGainPoints = 10001;
constexpr int kInputFilter = 10525;
constexpr int kOutputShelf = 10530;
constexpr int kOutputHighPass = 10533;
constexpr int kOutputFilter = 10536;
constexpr int kDownSampler = 10541;
constexpr int kStateCopy = 10566;
constexpr int kFilterCopy = 10601;
}   // namespace coef

// ---- control table (buffer 7) ----
namespace ctab {
constexpr int kExtKeyGain = 0;        // 21 + guard
constexpr int kBypass = 22;           // 2 + guard
constexpr int kIntKeyWeight = 25;     // 101 + guard
constexpr int kThresholdGain = 127;   // 11 + guard
constexpr int kIntMix = 139;          // 2 + guard
constexpr int kLimitWeight = 142;     // 3 + guard
constexpr int kCompressWeight = 146;  // 3 + guard
constexpr int kGrid = 150;            // 693 blocks of 192
constexpr int kBlock = 192;
constexpr int kGridBlocks = 693;
constexpr int kGridKnobs = kGrid + kGridBlocks * kBlock;   // attack, release, mode: 25 each
constexpr int kGridStrides = kGridKnobs + 75;              // int32 1, 11, 231
constexpr int kGridAxes = kGridStrides + 3;                // attack 12x2, release 22x2, mode 4x2
constexpr int kGainGrid = kGridAxes + 76;                  // 27
constexpr int kGainKnobs = kGainGrid + 27;                 // mode, attack, release: 25 each
constexpr int kGainStrides = kGainKnobs + 75;              // int32 1, 3, 9
constexpr int kGainAxes = kGainStrides + 3;                // 3 x 4 x 2
constexpr int kSize = kGainAxes + 24;
static_assert(kSize == 133489, "control table size");
}   // namespace ctab

// ---- control block (buffer 9) ----
namespace cblk {
constexpr int kSnap = 0, kBypassTarget = 1, kChange = 2, kReserved = 3, kExtKeyGain = 4, kBypassWeight = 5,
              kIntKeyWeight = 6, kThresholdGain = 7, kIntMix = 8, kLimitWeight = 9, kCompressWeight = 10,
              kWork = 11, kLevelPoints = 17, kGainGrid = 203, kSize = 204;
}   // namespace cblk

// ---- control state (buffer 8) ----
namespace cst {
// Last seen values of ext, thr, att, mode, rel, meter, byp (slot 7 holds the enable default).
constexpr int kLastSeen = 0;
// Smoothed inputs of the seven curve stages.
constexpr int kCurveSmoothed = 8;
// Coefficient-grid stage: smoothed attack, release, mode; indices (int32, pre-multiplied); fractions.
constexpr int kGridSmoothed = 15, kGridIndex = 18, kGridFraction = 21;
// Gain-grid stage: smoothed mode, attack, release; indices; fractions.
constexpr int kGainSmoothed = 24, kGainIndex = 27, kGainFraction = 30;
constexpr int kSize = 45;
}   // namespace cst

// ---- feedback values (buffer 10) ----
constexpr int kFeedbackGain = 0, kFeedbackActivity = 1;

// Parameter indices.
namespace prm {
constexpr int kExtInt = 0, kThreshold = 1, kAttack = 2, kMode = 3, kRelease = 4, kMeter = 5, kBypass = 6,
              kEnable = 7, kCount = 8, kVisible = 5;
}   // namespace prm

// Fixed constants of the circuit.
namespace k {
constexpr float kClamp = 0.99999988f;
constexpr float kKeyScale = -0.42452016f;
constexpr float kAudioScale = -0.42452008f;
constexpr float kRectifierScale = 0.34245744f;
constexpr float kLevelScale = 1.4285715f;
constexpr float kGainElementScale = 0.12393241f;
constexpr float kOutputTrim = 0.987f;
constexpr float kSilence = 5e-8f;
constexpr float kWetThreshold = 1.192e-7f;
constexpr float kFlush = 1e-30f;
constexpr float kInputGain = 12.589254f;
constexpr float kMeterScale = 0.46511629f;   // 20/43: the gain-element value 2.15 reads 1.0
constexpr float kLimitWeightOff = -7.4505806e-9f;
constexpr float kGainGridDefault = 1.13335f;
}   // namespace k

}   // namespace halvorn::compressor
