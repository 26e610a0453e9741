// Two pieces of the output stage's drive stage that more than the audio routine needs: the
// shaper's output (the table generator derives the DC blocker's initial state from it) and the DC
// blocker itself (tests check its response on its own). Both are inline and run per sample.
#pragma once

#include "OutputStageLayout.h"

namespace halvorn::output {

constexpr float kPostScale = -1.008f;
constexpr float kPostOffset = 0.023184f;

// A curve read at t = 5000 v with linear interpolation; v is within the shaper's input clamp.
inline float ReadCurve(const float* centre, float v)
{
    const float t = v * kCurveScale;
    int i = static_cast<int>(t);
    if (t < 0.0f)
        i -= 1;
    const float f = t - static_cast<float>(i);
    return centre[i] + (centre[i + 1] - centre[i]) * f;
}

// The shaper's output after the output scaling, from the two branch smoothers' values; this is
// the DC blocker's input. curveA and curveB point at the curves' input-0 points.
inline float ShaperOutput(const float* curveA, const float* curveB, float vA, float vB)
{
    const float x = ReadCurve(curveA, vA) + ReadCurve(curveB, vB);
    return x * kPostScale + kPostOffset;
}

// The DC blocker y = a x + q; q = q + b x + c y, transfer function (a z + b - a) / (z - 1 - c):
// a first-order high-pass with its pole at 1 + c (7 Hz). It runs in the equivalent form
//     y = a (x - x') + s;  s = y + b x + c y
// with x' the previous input and s = q + a x'. Its state s is of the size of the output rather
// than of the input: a constant input cancels exactly in x - x', and the output then decays
// towards b x / (-c) (zero in effect) however small it gets. The form with q keeps -a x in its
// state, so once |c y| drops below half a unit in the last place of q the state stops moving and
// the output stands at up to ulp(q) / (2 |c|), which in silence is the shaper's constant offset.
//
// The stored state is s. x' is not stored: it is the shaper's output for the branch smoothers'
// stored values (ShaperOutput), which the drive stage recomputes exactly at the start of a call.
// The initial state s = a x' (x' from the initial smoother values) is the form with q = 0.
struct DcBlocker
{
    float a, b, c;
    float s;    // q + a x'
    float xp;   // x', the previous input

    float Run(float x)
    {
        const float y = a * (x - xp) + s;
        s = y + b * x + c * y;
        xp = x;
        return y;
    }
};

}   // namespace halvorn::output
