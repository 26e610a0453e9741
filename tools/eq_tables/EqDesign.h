// Design of the equaliser's embedded tables: analogue prototypes of every shelf, bell and cut
// the circuit can take, bilinear-transformed at the circuit rate (176.4 or 192 kHz) into the
// delta form the block routine runs, laid out in the control-table grids; plus the fixed
// coefficients, shaper rows, half-band taps and initial states the models start from.
#pragma once

#include <cstdint>
#include <vector>

namespace HalvornEqDesign
{

enum class Family
{
    k44,   // circuit at 176.4 kHz: 44.1, 88.2 and 176.4 kHz models
    k48    // circuit at 192 kHz: 48, 96 and 192 kHz models
};

double CircuitRate(Family eFamily);

// A delta-form section: b0..bN then a1..aN (H = N(D) / (D^N - a1 D^(N-1) - ... - aN), D = z - 1).
struct DeltaSection
{
    std::vector<double> b;
    std::vector<double> a;
};

// Gain in dB that the grids place at gain point p (0..20) of plane k (0 fine, 1 coarse).
double GridGainDb(int iPlane, int iPoint);

// The designed sections at one grid point, as the control table stores them.
DeltaSection LowShelfPoint(Family e, int iFreq, int iGain, int iPlane);   // order 2, axis 0: 8 points
DeltaSection LowBellPoint(Family e, int iFreq, int iGain, int iPlane);    // order 3, 8 points
DeltaSection MidBellPoint(Family e, bool bHighMid, int iFreq, int iGain, int iPlane);  // order 3, 9 points
DeltaSection HighShelfBellPoint(Family e, int iPoint, int iGain, int iPlane);  // order 3, 18 points
DeltaSection LowCutRow(Family e, int iRow);    // order 3, rows 0..10
DeltaSection HighCutRow(Family e, int iRow);   // order 3, rows 0..10

// The nine tables of the 44.1 or 48 kHz model, as floats, in buffer order 3, 4, 5, 7, 8, 9, 10,
// 12, 13.
std::vector<std::vector<float>> BuildModelTables(Family eFamily);

// The nine tables of a higher-rate model of the family: oversampling factor 2 (88.2 / 96 kHz) or
// 1 (176.4 / 192 kHz). The control table, control state, initial coefficient block, activity and
// filter state are the family's own; the split filters are made for the model's rate, the block
// state moves to the rate's layout and the shaper table keeps one half-band stage or none.
std::vector<std::vector<float>> BuildRateTables(Family eFamily, int iFactor);

// Control table (buffer 7) of a family.
std::vector<float> BuildControlTable(Family eFamily);
// Shaper rows and half-band taps (buffer 12 of the 44.1 / 48 kHz models).
std::vector<float> BuildShaperTable();

}  // namespace HalvornEqDesign
