// Fixed layout of the equaliser's nine model tables: which model buffer each table fills, how
// many 32-bit elements it holds at each rate group, and where the control stage finds its lookup
// tables, grids, warp/pair/stride/switch tables inside the control table. Shared by the table
// generator, the control stage, the block routine and the tests.
#pragma once

#include <cstdint>

namespace HalvornEq
{

constexpr int kTableCount = 9;
// Model buffer filled by each table, in inflation order.
constexpr int kTableBuffer[kTableCount] = {3, 4, 5, 7, 8, 9, 10, 12, 13};
// Element counts of the 44.1 / 48 kHz models, in the same order.
constexpr int kTableSize44[kTableCount] = {494, 396, 375, 16322, 109, 55, 1, 1689, 66};

// Element counts of the 88.2 / 96 kHz and of the 176.4 / 192 kHz models: the fixed-coefficient
// table, the block state and the shaper table shrink with the oversampling stages they no longer
// carry; everything else keeps its size.
constexpr int kTableSize88[kTableCount] = {356, 258, 375, 16322, 109, 55, 1, 1657, 66};
constexpr int kTableSize176[kTableCount] = {208, 110, 375, 16322, 109, 55, 1, 1625, 66};

constexpr int kNumParameters = 27;
constexpr int kMaxFrames = 256;       // block length limit and control tick at 44.1 / 48 kHz
constexpr int kOversampling = 4;
constexpr int kLatency = 12;
// The network always runs at 176.4 / 192 kHz: a block holds at most this many circuit samples
// (256 x 4 at 44.1 / 48 kHz, 512 x 2 at 88.2 / 96 kHz, 1024 x 1 at 176.4 / 192 kHz).
constexpr int kMaxCircuitFrames = kMaxFrames * kOversampling;

// ---- control table (buffer 7) ----
constexpr int kLookupCount = 14;
constexpr int kLookupStride = 52;     // 26 copies of point 0, points 1..24, two copies of point 24
constexpr int kLookupFirstPoint = 25; // element of point 0 inside a lookup block
constexpr int kWarpSize = 25;
constexpr int kSwitchSize = 4;
constexpr int kGainPoints = 21;
constexpr int kGainPlanes = 2;
constexpr int kRowCount = 11;

// A three-axis grid section of the control table.
struct GridSectionLayout
{
    int iGridA;        // first element of grid A
    int iGridB;        // first element of grid B
    int iValuesA;      // values per point of grid A
    int iValuesB;      // values per point of grid B
    int iAxis0Points;  // 8, 9 or 18
    int iWarp[3];      // warp tables of axes 0, 1, 2
    int iStrides;      // three 32-bit integers: 1, axis-0 points, that times 21
    int iPairs[3];     // pair tables of axes 0, 1, 2
    int iStateWord;    // first control-state word (3 inputs, 6 offsets, 6 fractions)
    int iSlotA;        // first coefficient-block slot of grid A's values
    int iSlotB;        // first coefficient-block slot of grid B's values
};

struct RowSectionLayout
{
    int iWarp;
    int iRows4;
    int iRows3;
    int iStateWord;
    int iSlot4;
    int iSlot3;
};

struct SwitchSectionLayout
{
    int iTable;
    int iStateWord;
    int iSlot;
};

constexpr GridSectionLayout kSection1 = {728, 1736, 3, 2, 8, {2408, 2433, 2458}, 2483, {2486, 2504, 2548}, 27, 3, 6};
constexpr SwitchSectionLayout kSection2 = {2554, 42, 8};
constexpr GridSectionLayout kSection3 = {2558, 3902, 4, 3, 8, {4910, 4935, 4960}, 4985, {4988, 5006, 5050}, 43, 9, 13};
constexpr SwitchSectionLayout kSection4 = {5056, 58, 16};
constexpr RowSectionLayout kSection5 = {5060, 5085, 5129, 59, 17, 21};
constexpr SwitchSectionLayout kSection6 = {5162, 60, 24};
constexpr GridSectionLayout kSection7 = {5166, 6678, 4, 3, 9, {7812, 7837, 7862}, 7887, {7890, 7910, 7954}, 61, 25, 29};
constexpr GridSectionLayout kSection8 = {7960, 9472, 4, 3, 9, {10606, 10631, 10656}, 10681, {10684, 10704, 10748}, 76, 32, 36};
constexpr RowSectionLayout kSection9 = {10754, 10779, 10823, 91, 39, 43};
constexpr SwitchSectionLayout kSection10 = {10856, 92, 46};
constexpr GridSectionLayout kSection11 = {10860, 13884, 4, 3, 18, {16152, 16177, 16202}, 16227, {16230, 16268, 16312}, 93, 47, 51};
constexpr SwitchSectionLayout kSection12 = {16318, 108, 54};
constexpr int kControlTableSize = 16322;

// ---- coefficient block (buffer 9) ----
constexpr int kCoeffChanged = 0;
constexpr int kCoeffBypass = 1;
constexpr int kCoeffParamChange = 2;
constexpr int kCoeffBlockSize = 55;

// ---- block-state table (buffer 4) ----
constexpr int kStateRamp = 0;
constexpr int kStateHold = 2;
constexpr int kStateDryPos = 4;        // left, right
constexpr int kStateDryRing = 6;       // 12 left, then 12 right
constexpr int kStateEnvelope = 30;     // left, right
constexpr int kStateHalfBand1Pos = 136;
constexpr int kStateHalfBand1Ring = 138;  // left 64, right 64
constexpr int kStateHalfBand2Pos = 266;
constexpr int kStateHalfBand2Ring = 268;
constexpr int kBlockStateSize = 396;

// Where one rate group keeps its block state, and how it reaches the circuit rate. The 44.1 / 48
// kHz layout is the one the constants above name; the higher rates drop the delay-line words and
// half-band histories they do not need and move the rest down.
struct EqStageLayout
{
    int iFactor;          // oversampling factor: 4, 2 or 1
    int iMaxFrames;       // block length limit and control tick: 256, 512, 1024
    int iDryDelay;        // dry-path delay in samples, the model's latency: 12, 8, 0
    int iDryPos;          // two integer positions (left, right)
    int iDryRing;         // left ring, then right ring, iDryDelay words each
    int iEnvelope;        // shaper envelopes (left, right)
    int iSmoothed;        // block-state word of coefficient-block word 3
    int iHalfBandStages;  // 2, 1 or 0
    int iHalfBand1Pos;    // positions (left, right) and 64-word rings with mirror (left, right)
    int iHalfBand1Ring;
    int iHalfBand2Pos;
    int iHalfBand2Ring;
    const int* piTableSizes;
};

constexpr EqStageLayout kLayout44 = {4, 256, 12, 4, 6, 30, 32, 2, 136, 138, 266, 268, kTableSize44};
constexpr EqStageLayout kLayout88 = {2, 512, 8, 4, 6, 22, 24, 1, 128, 130, 0, 0, kTableSize88};
constexpr EqStageLayout kLayout176 = {1, 1024, 0, 4, 4, 4, 6, 0, 0, 0, 0, 0, kTableSize176};

// Block-state word holding the current (smoothed) value of coefficient-block word w (3..54).
constexpr int SmoothedWordFor(int iCoeffWord)
{
    // EQ1 (3..7) -> 32..36, gain 8 -> 42; then every 7-coefficient group gets 14 words, a gain
    // word follows its group when the group has one.
    return iCoeffWord <= 7    ? 32 + (iCoeffWord - 3)
           : iCoeffWord == 8  ? 42
           : iCoeffWord <= 15 ? 44 + (iCoeffWord - 9)
           : iCoeffWord == 16 ? 58
           : iCoeffWord <= 23 ? 60 + (iCoeffWord - 17)
           : iCoeffWord == 24 ? 74
           : iCoeffWord <= 31 ? 76 + (iCoeffWord - 25)
           : iCoeffWord <= 38 ? 90 + (iCoeffWord - 32)
           : iCoeffWord <= 45 ? 104 + (iCoeffWord - 39)
           : iCoeffWord == 46 ? 118
           : iCoeffWord <= 53 ? 120 + (iCoeffWord - 47)
                              : 134;
}
// The same word in another rate group's block state.
constexpr int SmoothedWordFor(int iCoeffWord, const EqStageLayout& xLayout)
{
    return SmoothedWordFor(iCoeffWord) - 32 + xLayout.iSmoothed;
}

// ---- fixed-coefficient table (buffer 3) ----
constexpr int kFixedSplitHighPass = 0;   // b0, b1, a1
constexpr int kFixedSplitLowPass = 3;    // b0, b1, a1
constexpr int kFixedPostUp = 6;          // third order
constexpr int kFixedDecim4 = 13;         // fourth order
constexpr int kFixedDecim2a = 22;        // second order
constexpr int kFixedDecim2b = 27;        // second order

// ---- shaper table (buffer 12) ----
constexpr int kShaperColumns = 65;
constexpr int kShaperRows = 25;
constexpr int kShaperValues = kShaperColumns * kShaperRows;   // 1625
constexpr int kHalfBandTaps = 32;

// ---- filter states (buffer 13) ----
constexpr int kFsSplitHighPass = 0;
constexpr int kFsSplitLowPass = 2;
constexpr int kFsPostUp = 4;
constexpr int kFsEq1 = 10;
constexpr int kFsEq2 = 14;   // EQ2..EQ7 follow at 6-word intervals
constexpr int kFsDecim4 = 50;  // left s1..s4, then right s1..s4
constexpr int kFsDecim2a = 58;
constexpr int kFsDecim2b = 62;
constexpr int kFilterStateSize = 66;

// The 27 parameter defaults, as the parameter table and the initial control state hold them.
constexpr float kParameterDefaults[kNumParameters] = {
    1.0f, 0.666667f, 0.5f, 0.571429f, 0.5f, 0.571429f, 0.5f, 1.0f, 0.571429f, 0.5f,
    0.0f, 0.0f, 0.5f, 0.0f, 0.571429f, 0.5f, 0.0f, 0.0f, 0.5f, 0.0f,
    0.0f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f};

}  // namespace HalvornEq
