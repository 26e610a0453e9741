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

constexpr int kNumParameters = 27;
constexpr int kMaxFrames = 256;       // block length limit and control tick at 44.1 / 48 kHz
constexpr int kOversampling = 4;
constexpr int kLatency = 12;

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
