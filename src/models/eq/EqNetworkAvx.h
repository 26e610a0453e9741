// The equaliser network of the block routine with AVX registers (eight lanes: four stereo
// sections at a time, skewed along the serial chain, in two passes over the block). Gives results identical to the SSE2 path;
// the block routine takes it when the processor supports AVX. Internal to the block routine.
#pragma once

namespace HalvornEq
{

// The longest block the network takes at the circuit rate.
constexpr int kEqNetworkMaxFrames = 1024;

struct EqSectionPlan
{
    int iOrder;
    float afC[9];       // coefficients when not gliding
    float afStart[9];   // smoothed start and per-sample step when gliding
    float afStep[9];
    bool bGliding;
    float* pfStates;    // interleaved by channel (the fourth-order decimator: left states, then right)
};

struct EqGainPlan
{
    int iMode;   // 0 gliding, 1 scale by start, 2 clear, 3 unchanged
    float fStart;
    float fStep;
};

struct EqNetworkPlan
{
    EqSectionPlan xUp, xEq1, xEq2, xEq3, xEq4, xEq5, xEq6, xEq7, xDec4, xDec2a, xDec2b;
    EqGainPlan xG8, xG16, xG24, xG46, xG54;
};

// Raises inL/inR (n samples) by 2^iShift (4, 2 or 1) with zero insertion, runs the post-upsampling section, the
// seven-section network and the three decimation sections, writing 4n samples to outL/outR and
// the sections' states back.
void EqRunNetworkAvx(const EqNetworkPlan& xPlan, const float* pfInL, const float* pfInR, float* pfOutL,
                     float* pfOutR, int L4, int iShift);

// The first outputs of a half-band stage, eight at a time: output o is
// ((h0 x0[o] + h1 x1[o]) + h2 x2[o]) + ..., with tap q's samples from ppfSrc[q] + o (at most 32
// taps). Returns how many outputs it wrote (a multiple of eight); the caller does the rest.
// bAnyZero becomes true when one of them is +0 or -0.
int EqHalfBandOutputsAvx(const float* const* ppfSrc, const float* pfTaps, int iTapCount, int m, float* pfOut,
                         bool& bAnyZero);

// The first samples of x (n in all) split into even and odd ones, sixteen at a time:
// pfEven[i] = x[2i], pfOdd[i] = x[2i + 1]. Returns how many pairs it wrote (a multiple of eight);
// bNonFinite becomes true when one of their samples is infinite or NaN.
int EqSplitEvenOddAvx(const float* x, int n, float* pfEven, float* pfOdd, bool& bNonFinite);

}  // namespace HalvornEq
