// The equaliser's control stage: once per control tick it turns the 27 normalised parameter
// values into the coefficient block the block routine filters with. Every knob goes through
// small lookup tables to circuit coordinates, the coordinates glide toward their targets, and
// the filter coefficients are read by trilinear interpolation from the control table's grids.
// Called by the model's RunControl (and by the table generator to build the initial block).
#pragma once

#include <cstdint>

namespace HalvornEq
{

// Smoothing step per control tick: 2560 / 44100 in the 44.1 kHz family, 2560 / 48000 in the
// 48 kHz family, so a smoothed coordinate moves by at most 10 units per second.
constexpr float kControlStep44 = 0.058049887f;
constexpr float kControlStep48 = 0.053333335f;

struct EqControlArgs
{
    bool bChanged = false;          // the model's state was swapped or reset: jump, no smoothing
    int32_t iSteps = 1;             // control ticks since the last run
    bool bSmoothing = true;         // parameter smoothing on
    float* pfValues = nullptr;      // the 27 normalised values; value 26 is written
    const float* pfTables = nullptr;  // control table (buffer 7)
    uint32_t* puState = nullptr;    // control state (buffer 8), 109 words
    float* pfCoefficients = nullptr;  // coefficient block (buffer 9), 55 words
    const float* pfActivity = nullptr;  // activity value (buffer 10)
};

// One control tick. fFamilyStep is kControlStep44 or kControlStep48.
void EqControlStage(const EqControlArgs& xArgs, float fFamilyStep);

// The input lookup of the control stage: value x through lookup table k of the control table.
float EqControlLookup(const float* pfTables, int iLookup, float fValue);

}  // namespace HalvornEq
