// The output stage's control stage: once per control interval it turns "Drive", "Drive Character"
// and "_bypass" into the control block the audio stage reads (filter coefficients, gains and path
// levels, slew-limited at 10 normalised units per second).
#include <cmath>
#include <cstring>

#include "OutputStageDsp.h"

namespace halvorn::output {
namespace {

constexpr float kChangeThreshold = 1.192e-7f;
constexpr float kTiny = 1e-30f;

// Linear interpolation of a table with n points at x; x is kept inside the table so that no
// value (even one that is not a number) can read outside it.
inline float Lerp(const float* t, int n, float x)
{
    if (!(x > 0.0f))
        x = 0.0f;
    const float top = static_cast<float>(n - 1);
    if (x > top)
        x = top;
    int i = static_cast<int>(x);   // x >= 0: truncation is floor
    if (i > n - 2)
        i = n - 2;
    return t[i] + (t[i + 1] - t[i]) * (x - static_cast<float>(i));
}

inline float Slew(float cur, float target, float step)
{
    if (target > cur)
    {
        const float v = cur + step;
        return v < target ? v : target;
    }
    const float v = cur - step;
    return v > target ? v : target;
}

// A character filter's five coefficients from the three stored points at the slewed character.
void CharacterFilter(const float* t, int knob, int partA, int partB, float s, float* out)
{
    const float x = 2.0f * Lerp(t + knob, 25, 23.0f * s);
    int i = static_cast<int>(x);
    if (i > 1)
        i = 1;   // the knob map ends just below 1, so x < 2 and i <= 1; kept for safety
    if (i < 0)
        i = 0;
    const float g = x - static_cast<float>(i);
    for (int c = 0; c < 3; ++c)
    {
        const float a = t[partA + 3 * i + c];
        const float b = t[partA + 3 * (i + 1) + c];
        out[c] = a + (b - a) * g;
    }
    for (int c = 0; c < 2; ++c)
    {
        const float a = t[partB + 2 * i + c];
        const float b = t[partB + 2 * (i + 1) + c];
        out[3 + c] = a + (b - a) * g;
    }
}

inline float SafeValue(float v, float last)
{
    if (!std::isfinite(v))
        return last;
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

}   // namespace

float RunOutputControl(const ControlCall& c)
{
    const float* t = c.pfTable;
    float* st = c.pfState;
    float* b = c.pfBlock;

    const float drive = SafeValue(c.pfValues[prm::kDrive], st[cst::kLastDrive]);
    const float chr = SafeValue(c.pfValues[prm::kCharacter], st[cst::kLastChar]);
    const float byp = SafeValue(c.pfValues[prm::kBypass], st[cst::kLastBypass]);

    // 1. Snap flag (a 32-bit integer) and bypass target.
    const int32_t snap = c.bSnap ? 1 : 0;
    std::memcpy(&b[cb::kSnap], &snap, sizeof snap);
    b[cb::kBypass] = byp;

    // 2. Change tests.
    float change = 0.0f;
    const float seen[3] = {drive, chr, byp};
    const int slot[3] = {cst::kLastDrive, cst::kLastChar, cst::kLastBypass};
    for (int k = 0; k < 3; ++k)
    {
        if (std::fabs(seen[k] - st[slot[k]]) > kChangeThreshold)
        {
            st[slot[k]] = seen[k];
            if (!c.bSnap)
                change = 1.0f;
        }
    }
    b[cb::kChange] = change;

    // 3. Drive position from the piecewise-linear drive curve.
    const float* xs = t + ctl::kCurveBreaks;
    const float* ys = t + ctl::kCurveValues;
    const float* ms = t + ctl::kCurveSlopes;
    float f = ys[0];
    if (drive > xs[0])
    {
        int i = drive >= xs[4] ? 4 : 0;
        i += drive >= xs[i + 2] ? 2 : 0;
        i += drive >= xs[i + 1] ? 1 : 0;
        f = (drive - xs[i]) * ms[i] + ys[i];
    }

    // 4. Drive-on amount; the stages rest while the drive is off.
    float on = 50.0f * drive;
    if (on > 1.0f)
        on = 1.0f;
    b[cb::kDriveOn] = on;
    if (on >= 0.5f)
    {
        // 5. Slew step and reset term.
        const float step = (!c.bSnap && c.bSmoothing) ? static_cast<float>(c.iSteps) * c.fSlew : 1.0f;
        const float force = c.bSnap ? 1.0f : 0.0f;
        auto moves = [&](int s, float target) { return std::fabs(st[s] - target) + force > kTiny; };

        // 6. Stages in order.
        if (moves(cst::kEmphasis, chr))
        {
            st[cst::kEmphasis] = Slew(st[cst::kEmphasis], chr, step);
            CharacterFilter(t, ctl::kKnobCurve1, ctl::kEmphasisA, ctl::kEmphasisB, st[cst::kEmphasis],
                            b + cb::kEmphasis);
        }
        if (moves(cst::kCharGain, chr))
        {
            st[cst::kCharGain] = Slew(st[cst::kCharGain], chr, step);
            b[cb::kCharGain] = Lerp(t + ctl::kCharGain, 4, 2.0f * st[cst::kCharGain]);
        }
        if (moves(cst::kDriveIn, f))
        {
            st[cst::kDriveIn] = Slew(st[cst::kDriveIn], f, step);
            b[cb::kDriveIn] = Lerp(t + ctl::kDriveIn, 1002, 1000.0f * st[cst::kDriveIn]);
        }
        if (moves(cst::kDriveOut, f))
        {
            st[cst::kDriveOut] = Slew(st[cst::kDriveOut], f, step);
            b[cb::kDriveOut] = Lerp(t + ctl::kDriveOut, 1002, 1000.0f * st[cst::kDriveOut]);
        }
        if (moves(cst::kDeemphasis, chr))
        {
            st[cst::kDeemphasis] = Slew(st[cst::kDeemphasis], chr, step);
            CharacterFilter(t, ctl::kKnobCurve2, ctl::kDeemphasisA, ctl::kDeemphasisB, st[cst::kDeemphasis],
                            b + cb::kDeemphasis);
        }
        if (moves(cst::kDriveLevel, f))
        {
            st[cst::kDriveLevel] = Slew(st[cst::kDriveLevel], f, step);
            b[cb::kDriveLevel] = Lerp(t + ctl::kDriveLevel, 25, 23.0f * st[cst::kDriveLevel]);
        }
        if (moves(cst::kCleanLevel, f))
        {
            st[cst::kCleanLevel] = Slew(st[cst::kCleanLevel], f, step);
            b[cb::kCleanLevel] = Lerp(t + ctl::kCleanLevel, 25, 23.0f * st[cst::kCleanLevel]);
        }
    }

    // 7. Enable value.
    const float act = *c.pfActivity;
    return act > change ? act : change;
}

}   // namespace halvorn::output
