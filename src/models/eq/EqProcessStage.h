// The equaliser's block routine, one routine for all six rates: bypass ramp and dry path, the
// idle decision, the low-frequency shaper at the base rate, the rate raise (4 times at 44.1 / 48
// kHz, 2 times at 88.2 / 96 kHz, none at 176.4 / 192 kHz), the seven-section equaliser network
// at 176.4 / 192 kHz, the decimation sections, the half-band stages back to the base rate (two,
// one or none, matched by a dry delay of 12, 8 or 0 samples), and the mix. Called by the
// model's ProcessBlock.
#pragma once

#include <cstdint>

#include "EqLayout.h"

namespace HalvornEq
{

// The only constants that differ between the 44.1 and the 48 kHz routine.
struct EqRateConstants
{
    float fRampStep;        // 20 / fs
    float fHoldDecay;       // 1 / (2.2 fs)
    float fEnvelopeCoeff;   // exp(-2 pi 20 / fs)
    float fSmoothCoeff;     // exp(-2 pi 5 / (4 fs))
};

constexpr EqRateConstants kRate44 = {0.000453514745f, 1.0307153e-5f, 0.99715453f, 0.9998219f};
constexpr EqRateConstants kRate48 = {0.000416666677f, 9.4696970e-6f, 0.99738544f, 0.99983639f};
// The ramp, hold and envelope run at the base rate; the glide at the circuit rate, so it is the
// same within a family.
constexpr EqRateConstants kRate88 = {2.26757373e-4f, 5.15357669e-6f, 0.998576283f, 0.999821901f};
constexpr EqRateConstants kRate96 = {2.08333338e-4f, 4.73484852e-6f, 0.998691857f, 0.999836385f};
constexpr EqRateConstants kRate176 = {1.1337869e-4f, 2.5767883e-6f, 0.9992879f, 0.9998219f};
constexpr EqRateConstants kRate192 = {1.0416667e-4f, 2.3674243e-6f, 0.9993457f, 0.9998364f};

struct EqBlockArgs
{
    float** ppfInputs = nullptr;
    float** ppfOutputs = nullptr;
    int32_t iFrames = 0;
    bool bMonoInput = false;
    bool bMixDown = false;
    const float* pfFixed = nullptr;     // buffer 3
    float* pfBlockState = nullptr;      // buffer 4
    float* pfCoefficients = nullptr;    // buffer 9 (word 0 is cleared)
    float* pfActivity = nullptr;        // buffer 10
    const float* pfShaper = nullptr;    // buffer 12
    float* pfFilterState = nullptr;     // buffer 13
};

// Processes one block of at most 256 frames at 44.1 / 48 kHz (longer blocks are cut into
// 256-frame pieces).
void EqProcessStage(const EqBlockArgs& xArgs, const EqRateConstants& xRate);
// The same for any rate group: at most xLayout.iMaxFrames frames per piece (longer blocks are
// cut), block state in xLayout's places.
void EqProcessStage(const EqBlockArgs& xArgs, const EqRateConstants& xRate, const EqStageLayout& xLayout);

// The network runs on AVX registers when the processor has them (identical results). Tests pick
// a path: -1 by the processor (the default), 0 SSE2 only, 1 AVX where available.
void EqSetNetworkPath(int iPath);
bool EqNetworkAvxAvailable();

// ---- pieces of the routine, exposed for the tests ----

// The delta-form section of order N on interleaved stereo states, over n samples per channel,
// coefficients fixed; pfLeft and pfRight in place.
void EqRunSection(const float* pfCoeffs, int iOrder, float* pfStates, float* pfLeft, float* pfRight, int n);
// The flush after a block: states that are below 1e-30 in magnitude or not finite become 0.
void EqFlushStates(float* pfStates, int iCount);
// The low-frequency shaper on one channel's low band (x in place), envelope e in and out.
void EqShape(const float* pfShaper, float fEnvelopeCoeff, float* pfX, int n, float& fEnvelope);
// The same for both channels in one pass (identical results).
void EqShapeStereo(const float* pfShaper, float fEnvelopeCoeff, float* pfLeft, float* pfRight, int n,
                   float& fLeftEnvelope, float& fRightEnvelope);
// One half-band stage over 2m input samples of one channel, m outputs into pfOut; pfRing is the
// 64-word ring with its mirror, pfPosition the float slot that holds the integer position.
// pfIn and pfOut must not overlap.
void EqHalfBand(const float* pfTaps, float* pfRing, float* pfPosition, const float* pfIn, int iInCount, float* pfOut);

}  // namespace HalvornEq
