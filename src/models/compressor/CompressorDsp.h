// The compressor's control and audio routines. They work only on the arrays handed to them (the
// model's buffers) and keep nothing between calls; the model classes, the table generator's
// calibration and the tests all drive the same routines.
#pragma once

#include <cstdint>

#include "CompressorLayout.h"

namespace halvorn::compressor {

// Per-rate constants of the routines.
struct RateConstants
{
    float fSlew;        // control-stage slew step per run (normalised units)
    float fHoldDecay;   // 1 / (2.2 fs), per host sample
    float fRampStep;    // 1 / (0.05 fs), per host sample
    float fPole;        // 5 Hz one-pole at the circuit rate
};
const RateConstants& ConstantsFor(Rate e);

struct ControlCall
{
    float* pfValues = nullptr;         // ext, thr, att, mode, rel, meter, byp, enable (read and written)
    const float* pfTable = nullptr;    // buffer 7
    float* pfState = nullptr;          // buffer 8
    float* pfBlock = nullptr;          // buffer 9
    const float* pfFeedback = nullptr; // buffer 10
    int iSideChainCount = 0;
    bool bSnap = false;
    int iSteps = 1;
    bool bSmoothing = true;
    float fSlew = 0.0f;
};
// One run of the control stage. Leaves the meter (index 5) and the activity (index 7) in the
// value array.
void RunCompressorControl(ControlCall& c);

struct AudioCall
{
    float** ppfIn = nullptr;
    float** ppfOut = nullptr;
    int iFrames = 0;
    bool bMonoIn = false;
    bool bMonoOut = false;
    float** ppfSide = nullptr;
    int iSideCount = 0;
    const float* pfCoef = nullptr;   // buffer 3
    float* pfState = nullptr;        // buffer 4
    float* pfBlock = nullptr;        // buffer 9
    float* pfFeedback = nullptr;     // buffer 10
    float* pfFilters = nullptr;      // buffer 13
};
// One sub-block of the audio stage (at most the rate's control interval of host samples).
void RunCompressorAudio(Rate e, AudioCall& c);
// The audio stage has a baseline copy and one compiled for AVX2, with the same results; it
// takes the AVX2 copy when the processor has AVX2. For tests: whether it has, and the choice
// (-1 by the processor, 0 the baseline copy, 1 the AVX2 copy where the processor has AVX2).
bool CompressorAudioHasAvx2();
void SetCompressorAudioPath(int iPath);

// The display curve: output levels in dB for input levels in dB at the Threshold (values[1]) and
// Comp. Mode (values[3]) settings. Counts above kMaxDisplayPoints are cut to it.
constexpr int kMaxDisplayPoints = 2000;
void ComputeResponseCurve(float* pfOut, const float* pfLevels, int iCount, const float* pfValues, int iFlag);

// The transfer-curve table of the display (3 modes x 21 threshold lines x 78 points).
constexpr int kDisplayModes = 3, kDisplayLines = 21, kDisplayPoints = 78;
constexpr int kDisplayTableSize = kDisplayModes * kDisplayLines * kDisplayPoints;
extern const float kDisplayTable[kDisplayTableSize];
extern const float kDisplayKnob[25];

}   // namespace halvorn::compressor
