/*
 * Turns normalised parameter values into filter coefficients, one control tick at a time.
 * EqControlStage sets the flags, sends the knobs through lookup curves to get target coordinates,
 * and runs twelve sections that each glide their stored coordinates toward the targets and
 * interpolate coefficients from the control table. The control state carries the coordinates from
 * tick to tick, and a section whose coordinates have arrived leaves its coefficients as they are.
 * The changed flag overrides that and makes every section recompute.
 */
#include "EqControlStage.h"

#include <cmath>
#include <cstring>

#include "EqLayout.h"

namespace HalvornEq
{
namespace
{

// Control-state words hold floats and integers side by side, so floats are moved in and out bit
// for bit.
inline float Bits(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
inline uint32_t Word(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Both neighbours are read even when t is 0, so a table needs an element after the highest index
// used.
inline float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// Moves s toward x by at most w.
inline float Glide(float s, float x, float w)
{
    // Stopping exactly on x matters: the sections compare s with the target to see that they have
    // settled. From 0.2 toward 1.0 with w = 0.058 the result is 0.258; from 0.97 it is 1.0.
    if (s < x)
    {
        const float v = s + w;
        return v < x ? v : x;
    }
    const float v = s - w;
    return v > x ? v : x;
}

// Floor of a float in the small ranges the stage uses, as an int (no library call).
inline int FloorInt(float v)
{
    // The cast truncates toward zero, so negative fractions need the correction: -1.5 becomes -1,
    // which is above -1.5, and ends as -2.
    int i = static_cast<int>(v);
    if (static_cast<float>(i) > v)
        --i;
    return i;
}

// Limits v to [lo, hi]; a NaN becomes lo, so no table index ever leaves its table.
inline float Limit(float v, float lo, float hi)
{
    // Comparisons with a NaN are false, so it passes this line unchanged and the next one picks
    // lo. Swapping the tests' form would lose that.
    v = v > hi ? hi : v;
    return v >= lo ? v : lo;
}

struct Context
{
    const float* T;
    uint32_t* S;
    float* C;
    // Added to the distance in each section's settled test, so 1.0 forces a recompute even when
    // the coordinates already match.
    float fChanged;   // c as 0.0 or 1.0
    // Farthest a coordinate may move in this run.
    float w;
};

// Computes one branch weight from a type value. The coordinate 0..1 is doubled to 0..2 and read
// from a four-entry table, so a type change fades between weights: 0.25 gives 0.5, halfway between
// entries 0 and 1. Capping j at 2 keeps j + 1 on the last entry.
void RunSwitch(const Context& x, const SwitchSectionLayout& L, float fTarget)
{
    float s = Bits(x.S[L.iStateWord]);
    if (std::fabs(s - fTarget) + x.fChanged <= 1e-30f)
        return;
    s = Glide(s, fTarget, x.w);
    x.S[L.iStateWord] = Word(s);
    const float v = s + s;
    int j = FloorInt(v);
    j = j < 0 ? 0 : (j > 2 ? 2 : j);
    const float* Sw = x.T + L.iTable;
    x.C[L.iSlot] = Lerp(Sw[j], Sw[j + 1], v - static_cast<float>(j));
}

void RunRow(const Context& x, const RowSectionLayout& L, float fTarget)
{
    float s = Bits(x.S[L.iStateWord]);
    if (std::fabs(s - fTarget) + x.fChanged <= 1e-30f)
        return;
    s = Glide(s, fTarget, x.w);
    x.S[L.iStateWord] = Word(s);
    // The warp table has 25 entries. At s = 1, v is 23 and entries 23 and 24 are read, the second
    // with weight 0.
    const float v = Limit(s, 0.0f, 1.0f) * 23.0f;
    int j = FloorInt(v);
    j = j > 23 ? 23 : j;
    const float* W = x.T + L.iWarp;
    // The factor 10 is kRowCount - 1 and turns the warped value into a row position: 0.95 gives
    // 9.5, midway between rows 9 and 10.
    const float r = Lerp(W[j], W[j + 1], v - static_cast<float>(j)) * 10.0f;
    int iRow = FloorInt(r);
    const float t = r - static_cast<float>(iRow);
    const float* R4 = x.T + L.iRows4;
    const float* R3 = x.T + L.iRows3;
    if (iRow >= kRowCount - 1 || iRow < 0)
    {
        // On (or, for a malformed table, beyond) the last row: that row itself.
        const int k = iRow < 0 ? 0 : kRowCount - 1;
        for (int m = 0; m < 4; ++m)
            x.C[L.iSlot4 + m] = R4[4 * k + m];
        for (int m = 0; m < 3; ++m)
            x.C[L.iSlot3 + m] = R3[3 * k + m];
        return;
    }
    for (int m = 0; m < 4; ++m)
        x.C[L.iSlot4 + m] = Lerp(R4[4 * iRow + m], R4[4 * (iRow + 1) + m], t);
    for (int m = 0; m < 3; ++m)
        x.C[L.iSlot3 + m] = Lerp(R3[3 * iRow + m], R3[3 * (iRow + 1) + m], t);
}

void Trilinear(const float* pGrid, int iValues, const int32_t* piOffset, const float* pfFrac, const int32_t* piStride,
               const int* piIndex, const int* piIntervals, float* pfOut)
{
    // Offsets count grid points, not floats. With 8 points on axis 0 the strides are 1, 8 and 168,
    // so indices 2, 3 and 1 give 2 + 24 + 168 = 194, and a three-value grid is read from element
    // 582.
    const int32_t base = piOffset[0] + piOffset[1] + piOffset[2];
    const float g = pfFrac[0], h = pfFrac[1], j = pfFrac[2];
    // Upper corners along an axis whose coordinate sits on its last point have weight 0 and are
    // not read: their offset collapses onto the point itself.
    const int32_t d0 = piIndex[0] >= piIntervals[0] ? 0 : piStride[0];
    const int32_t d1 = piIndex[1] >= piIntervals[1] ? 0 : piStride[1];
    const int32_t d2 = piIndex[2] >= piIntervals[2] ? 0 : piStride[2];
    const int32_t p[8] = {base, base + d0, base + d1, base + d0 + d1, base + d2, base + d0 + d2, base + d1 + d2,
                          base + d0 + d1 + d2};
    // Same corner order as p: bit 0 of the corner number is axis 0, bit 1 axis 1, bit 2 axis 2.
    // The two lists must be changed together.
    const float wgt[8] = {(1.0f - g) * (1.0f - h) * (1.0f - j), g * (1.0f - h) * (1.0f - j), (1.0f - g) * h * (1.0f - j),
                          g * h * (1.0f - j),       (1.0f - g) * (1.0f - h) * j, g * (1.0f - h) * j,
                          (1.0f - g) * h * j,       g * h * j};
    for (int m = 0; m < iValues; ++m)
    {
        float sum = 0.0f;
        for (int k = 0; k < 8; ++k)
            sum = sum + pGrid[p[k] * iValues + m] * wgt[k];
        pfOut[m] = sum;
    }
}

void RunGrid(const Context& x, const GridSectionLayout& L, const float afTarget[3])
{
    uint32_t* St = x.S + L.iStateWord;
    float s[3] = {Bits(St[0]), Bits(St[1]), Bits(St[2])};
    // One sum covers all three axes, so a single moving coordinate re-evaluates both grids.
    float d = x.fChanged;
    for (int k = 0; k < 3; ++k)
        d = d + std::fabs(s[k] - afTarget[k]);
    if (d <= 1e-30f)
        return;
    for (int k = 0; k < 3; ++k)
    {
        s[k] = Glide(s[k], afTarget[k], x.w);
        St[k] = Word(s[k]);
    }
    const int aiIntervals[3] = {L.iAxis0Points - 1, kGainPoints - 1, kGainPlanes - 1};
    int32_t aiStride[3];
    // The strides are integers stored in a float table; a numeric conversion would destroy them.
    for (int k = 0; k < 3; ++k)
        std::memcpy(&aiStride[k], x.T + L.iStrides + k, 4);
    int32_t aiOffA[3], aiOffB[3];
    int aiIdxA[3], aiIdxB[3];
    float afFracA[3], afFracB[3];
    for (int k = 0; k < 3; ++k)
    {
        const int N = aiIntervals[k];
        const float fN = static_cast<float>(N);
        const float u = Limit(s[k], 0.0f, 1.0f) * fN;
        int i = FloorInt(u);
        i = i > N ? N : i;
        const float t = u - static_cast<float>(i);
        // Pairs are interleaved, even elements for grid A and odd ones for grid B. The table holds
        // one pair more than the axis has points, which i = N reads with weight 0.
        const float* P = x.T + L.iPairs[k];
        const float a = Lerp(P[2 * i], P[2 * i + 2], t) * 23.0f;
        const float b = Lerp(P[2 * i + 1], P[2 * i + 3], t) * 23.0f;
        const float* W = x.T + L.iWarp[k];
        float coord[2];
        const float ab[2] = {a, b};
        for (int q = 0; q < 2; ++q)
        {
            const float v = Limit(ab[q], 0.0f, 23.0f);
            int jj = FloorInt(v);
            jj = jj > 23 ? 23 : jj;
            float c = Lerp(W[jj], W[jj + 1], v - static_cast<float>(jj));
            // The warped value is a fraction of the axis; multiplying by the interval count gives
            // grid units, so 0.25 on the 20-interval gain axis is 5.
            if (N != 1)
                c = c * fN;
            coord[q] = Limit(c, 0.0f, fN);
        }
        const int iA = FloorInt(coord[0]);
        const int iB = FloorInt(coord[1]);
        aiIdxA[k] = iA;
        aiIdxB[k] = iB;
        aiOffA[k] = iA * aiStride[k];
        aiOffB[k] = iB * aiStride[k];
        afFracA[k] = coord[0] - static_cast<float>(iA);
        afFracB[k] = coord[1] - static_cast<float>(iB);
        // Words 3 to 8 take the offsets and 9 to 14 the fractions, A and B alternating per axis.
        // RunGrid reads back just words 0 to 2.
        St[3 + 2 * k] = static_cast<uint32_t>(aiOffA[k]);
        St[4 + 2 * k] = static_cast<uint32_t>(aiOffB[k]);
        St[9 + 2 * k] = Word(afFracA[k]);
        St[10 + 2 * k] = Word(afFracB[k]);
    }
    Trilinear(x.T + L.iGridA, L.iValuesA, aiOffA, afFracA, aiStride, aiIdxA, aiIntervals, x.C + L.iSlotA);
    Trilinear(x.T + L.iGridB, L.iValuesB, aiOffB, afFracB, aiStride, aiIdxB, aiIntervals, x.C + L.iSlotB);
}

}  // namespace

float EqControlLookup(const float* pfTables, int iLookup, float fValue)
{
    // Staying short of 1 keeps i at 23 or below, so i + 1 is at most point 24. Negative values
    // index backwards into the copies of point 0: -0.3 gives -7.2, read between elements -8 and
    // -7.
    const float v = Limit(fValue, -0.9999999f, 0.9999999f) * 24.0f;
    const int i = FloorInt(v);
    const float t = v - static_cast<float>(i);
    const float* T = pfTables + kLookupStride * iLookup + kLookupFirstPoint;
    return Lerp(T[i], T[i + 1], t);
}

void EqControlStage(const EqControlArgs& xArgs, float fFamilyStep)
{
    float* V = xArgs.pfValues;
    uint32_t* S = xArgs.puState;
    float* C = xArgs.pfCoefficients;
    const float* T = xArgs.pfTables;
    const bool c = xArgs.bChanged;

    // 1. Flags.
    const uint32_t uChanged = c ? 1u : 0u;
    // Stored as an integer 1 or 0, not as a float.
    std::memcpy(&C[kCoeffChanged], &uChanged, 4);
    C[kCoeffBypass] = V[25];

    // 2. Parameter-change flag.
    float a = 0.0f;
    static constexpr int kWatched[11] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 25};
    for (int k : kWatched)
    {
        if (std::fabs(V[k] - Bits(S[k])) > 1.192e-7f)
        {
            // Updated even when c is set, so that the next tick does not report the same
            // difference again.
            S[k] = Word(V[k]);
            if (!c)
                a = 1.0f;
        }
    }
    C[kCoeffParamChange] = a;

    // 3. Input lookups.
    static constexpr int kLookupParam[kLookupCount] = {2, 2, 1, 1, 4, 4, 3, 6, 6, 5, 9, 9, 8, 8};
    // Entry k has gone through curve k; a gain knob feeds two curves, as value 2 does for curves 0
    // and 1.
    float lk[kLookupCount];
    for (int k = 0; k < kLookupCount; ++k)
        lk[k] = EqControlLookup(T, k, V[kLookupParam[k]]);

    // 4. High-band blend: the shelf half or the bell half of section 11's first axis.
    const float fHighType = V[7];
    float h;
    if (fHighType < 0.33333334f)
        h = 0.0f;
    else if (fHighType < 0.6666667f)
        h = 1.0f;
    else
        h = Limit(V[22], 0.0f, 1.0f);
    // The weights are 8/17 and 9/17, and this axis has 18 points, 17 intervals. With h = 0 the
    // frequency covers positions 0 to 8, with h = 1 positions 9 to 17, before the pair and warp
    // tables are applied.
    const float fBlend = 0.4705882f * lk[12] + 0.5294118f * h;

    // 5. Smoothing step.
    const float w = (!c && xArgs.bSmoothing) ? static_cast<float>(xArgs.iSteps) * fFamilyStep : 1.0f;

    const Context x{T, S, C, c ? 1.0f : 0.0f, w};
    const float fLowType = Limit(V[0], 0.0f, 1.0f);
    const float fHighTypeL = Limit(fHighType, 0.0f, 1.0f);

    // 6. The twelve sections.
    const float in1[3] = {lk[2], lk[0], lk[1]};
    RunGrid(x, kSection1, in1);
    RunSwitch(x, kSection2, fLowType);
    RunGrid(x, kSection3, in1);
    RunSwitch(x, kSection4, fLowType);
    RunRow(x, kSection5, lk[3]);
    RunSwitch(x, kSection6, fLowType);
    const float in7[3] = {lk[6], lk[4], lk[5]};
    RunGrid(x, kSection7, in7);
    const float in8[3] = {lk[9], lk[7], lk[8]};
    RunGrid(x, kSection8, in8);
    RunRow(x, kSection9, lk[13]);
    RunSwitch(x, kSection10, fHighTypeL);
    const float in11[3] = {fBlend, lk[10], lk[11]};
    RunGrid(x, kSection11, in11);
    RunSwitch(x, kSection12, fHighTypeL);

    // 7. Activity for "_enable".
    const float fActivity = xArgs.pfActivity ? *xArgs.pfActivity : 1.0f;
    // A parameter change counts as full activity, whatever the activity value says.
    V[26] = fActivity > a ? fActivity : a;
}

}  // namespace HalvornEq
