/*
 * Computes the magnitude curve a display draws for a set of knob values. DesignDisplaySections
 * reads section coefficients and branch weights from a control table into a record, and
 * EvaluateDisplayResponse multiplies and sums the complex responses of those sections and some
 * fixed filters at each frequency point. ComputeResponseCurve designs once and evaluates in
 * pieces. The knob-to-table mapping follows EqControlStage without its gliding, so the curve shows
 * where the coefficients will settle.
 */
#include "EqDisplayResponse.h"

#include <cmath>
#include <vector>

#include "EqLayout.h"
#include "EqTables.h"

namespace HalvornEq
{
namespace
{

// The display design reads the 192 kHz family's control table. It is inflated when the library
// is loaded, into storage of its own, so a curve request never allocates or waits for another.
struct DisplayTableStore
{
    float afValues[kControlTableSize] = {};
    DisplayTableStore()
    {
        // The table is found by its buffer number, so its place in the list does not matter.
        for (int i = 0; i < kTableCount; ++i)
            if (kEqTables48[i].iBuffer == 7)
                InflateEqTable(kEqTables48[i].pData, kEqTables48[i].uSize, afValues, kControlTableSize);
    }
};
// Written just by its constructor and const afterwards, so concurrent curve requests can read it
// without a lock.
const DisplayTableStore g_xDisplayTables;

const float* DisplayTables() { return g_xDisplayTables.afValues; }

inline int FloorInt(float v)
{
    int i = static_cast<int>(v);
    if (static_cast<float>(i) > v)
        --i;
    return i;
}

// L(T, y) = (T[i+1] - T[i]) f + T[i].
inline float L(const float* T, float y)
{
    // There is no clamping here: callers keep y where both T[i] and T[i + 1] exist.
    const int i = FloorInt(y);
    const float f = y - static_cast<float>(i);
    return (T[i + 1] - T[i]) * f + T[i];
}
// The same over one value column of interleaved pairs (stride 2).
inline float L2(const float* T, float y)
{
    // Adding 1 to the base pointer selects the second column, so the index steps by two: y = 3.5
    // averages elements 6 and 8.
    const int i = FloorInt(y);
    const float f = y - static_cast<float>(i);
    return (T[2 * i + 2] - T[2 * i]) * f + T[2 * i];
}

// This is 1 - 2^-23. Multiplied by 24 it stays below 24, so the lookup's upper neighbour is at
// most point 24.
constexpr float kQ = 0.99999988079071044921875f;

inline float K(const float* T, int iCurve, float v)
{
    v = v > -kQ ? v : -kQ;
    v = v < kQ ? v : kQ;
    return L(T + kLookupStride * iCurve + kLookupFirstPoint, 24.0f * v);
}

// Grid coordinate of axis k (m intervals) for grid A (column 0) or B (column 1).
inline float Coordinate(const float* T, const GridSectionLayout& g, int k, int iColumn, float u)
{
    // Takes an input in 0..1 through the pair column and the warp table to a position in grid
    // units. On the gain axis m is 20, so u = 0.5 reads pair 10, and a warped result of 0.25
    // becomes position 5. A single-interval axis needs no scaling, hence the shortcut.
    const int m = k == 0 ? g.iAxis0Points - 1 : (k == 1 ? kGainPoints - 1 : 1);
    const float* P = T + g.iPairs[k] + iColumn;
    const float* W = T + g.iWarp[k];
    if (m == 1)
        return L(W, 23.0f * L2(P, u));
    const float fm = static_cast<float>(m);
    return fm * L(W, 23.0f * L2(P, fm * u));
}

void Trilinear(const float* pGrid, int iValues, int N1, int N2, const float r[3], float* pfOut)
{
    int i[3];
    float f[3];
    for (int k = 0; k < 3; ++k)
    {
        i[k] = FloorInt(r[k]);
        f[k] = r[k] - static_cast<float>(i[k]);
    }
    const float g1 = 1.0f - f[0];
    // The four in-plane weights come from one product each or a subtraction, and add up to 1. With
    // f[0] = 0.5 and f[1] = 0.25, q11 and q01 are 0.125, q10 and q00 are 0.375.
    const float q11 = f[1] * f[0], q01 = f[1] * g1;
    const float q10 = f[0] - q11, q00 = g1 - q01;
    const float q[4] = {q00, q10, q01, q11};
    const int da[4] = {0, 1, 0, 1}, db[4] = {0, 0, 1, 1};
    for (int m = 0; m < iValues; ++m)
    {
        float sum = 0.0f;
        for (int c = 0; c < 8; ++c)
        {
            // The low two bits of c choose the corner in the plane, matching the order of q, da
            // and db; bit 2 chooses the lower or upper plane.
            const int ab = c & 3, up = c >> 2;
            const float w = up ? f[2] * q[ab] : q[ab] - f[2] * q[ab];
            // Axis 0 varies fastest, the same point order that the stored strides describe for the
            // control stage.
            const int point = (i[0] + da[ab]) + N1 * (i[1] + db[ab]) + N1 * N2 * (i[2] + up);
            sum = sum + w * pGrid[point * iValues + m];
        }
        pfOut[m] = sum;
    }
}

void GridSection(const float* T, const GridSectionLayout& g, float u0, float u1, float u2, float* pfOut)
{
    const float uA[3] = {Coordinate(T, g, 0, 0, u0), Coordinate(T, g, 1, 0, u1), Coordinate(T, g, 2, 0, u2)};
    const float uB[3] = {Coordinate(T, g, 0, 1, u0), Coordinate(T, g, 1, 1, u1), Coordinate(T, g, 2, 1, u2)};
    Trilinear(T + g.iGridA, g.iValuesA, g.iAxis0Points, kGainPoints, uA, pfOut);
    // Grid B's values follow grid A's directly, giving 3 + 2 values for the low shelf and 4 + 3
    // for the other grid sections. The evaluation relies on this numerator-then-denominator order.
    Trilinear(T + g.iGridB, g.iValuesB, g.iAxis0Points, kGainPoints, uB, pfOut + g.iValuesA);
}

void RowSection(const float* T, const RowSectionLayout& s, float u, float* pfOut)
{
    // Turns the input into a position among the eleven rows: a warped value of 0.42 gives 4.2, row
    // 4 with 0.2 of row 5.
    const float r = 10.0f * L(T + s.iWarp, 23.0f * u);
    const int i = FloorInt(r);
    const float f = r - static_cast<float>(i);
    for (int j = 0; j < 4; ++j)
        pfOut[j] = (T[s.iRows4 + 4 * (i + 1) + j] - T[s.iRows4 + 4 * i + j]) * f + T[s.iRows4 + 4 * i + j];
    for (int j = 0; j < 3; ++j)
        pfOut[4 + j] = (T[s.iRows3 + 3 * (i + 1) + j] - T[s.iRows3 + 3 * i + j]) * f + T[s.iRows3 + 3 * i + j];
}

// The tag comes from the first operand, so both operands should belong to the same frequency
// point.
inline ResponsePoint Mul(const ResponsePoint& a, const ResponsePoint& b)
{
    return {a.fRe * b.fRe - a.fIm * b.fIm, a.fRe * b.fIm + a.fIm * b.fRe, a.fTag};
}
inline ResponsePoint Scale(const ResponsePoint& a, float g) { return {a.fRe * g, a.fIm * g, a.fTag}; }
inline ResponsePoint Add(const ResponsePoint& a, const ResponsePoint& b)
{
    return {a.fRe + b.fRe, a.fIm + b.fIm, a.fTag};
}

// A fixed section: nb numerator values in b, and denominator values in a. The count na is one
// higher than the number of values listed in a, as in kOutputNetwork with four values and na = 5.
struct Fixed
{
    float b[5];
    int nb;
    float a[4];
    int na;
};
constexpr Fixed kInputHighPass = {{0.9996074f, 3.3322954e-16f}, 2, {-0.000392622f}, 2};
constexpr Fixed kInputLowPass = {{0.000392622f, 0.000392622f}, 2, {-0.000392622f}, 2};
constexpr float kInputLowPassGain = 1.0212905f;
constexpr Fixed kInputCoupling = {{0.75359416f, 1.5071883f, -3.4003087e-12f, 6.792078e-18f}, 4,
                                  {-1.9991163f, -3.2410837e-05f, -2.3442752e-12f}, 4};
constexpr Fixed kOutputNetwork = {{0.77000487f, 4.5377927f, 9.539803f, 8.317561f, 2.458297f}, 5,
                                  {-4.9245844f, -8.6841755f, -6.5915775f, -1.8484677f}, 5};
constexpr Fixed kOutputResonance = {{1.0000437f, 0.00017954431f, 3.2393856e-08f}, 3, {-9.209713e-05f, -3.2393856e-08f}, 3};
constexpr Fixed kOutputLowPass = {{0.31230682f, 1.2492273f, 1.2492273f}, 3, {-2.0766878f, -1.2492273f}, 3};

ResponsePoint Eval(const Fixed& s, float x) { return EvaluateFilterResponse(s.b, s.nb, s.a, s.na, x); }
// Seven-value sections hold four numerator and three denominator values; the second 4 follows the
// same count convention as na.
ResponsePoint Eval3(const float* sec, float x) { return EvaluateFilterResponse(sec, 4, sec + 4, 4, x); }

}  // namespace

void DesignDisplaySections(const float* v, EqDisplayRecord& r)
{
    const float* T = DisplayTables();
    // Every knob value passes through here before it reaches a table index; without it a NaN or a
    // large type value would index outside the switch tables.
    auto lim = [&](int i) {
        const float x = v[i];
        if (x != x)
            return 1.0f;
        return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
    };
    // Type values (as weight-table coordinates 0..2; negative values read the first entry).
    const float tLow = 2.0f * lim(0);
    const float fHighType = lim(7);
    const float tHigh = fHighType + fHighType;
    // Same three-way choice as the high-band blend in EqControlStage: 0 for a shelf, 1 for a bell,
    // value 22 for a cut. The two must change together.
    const float X = fHighType < 0.3333333432674408f ? 0.0f : (fHighType >= 0.6666666865348816f ? lim(22) : 1.0f);
    auto weight = [&](const SwitchSectionLayout& s, float t) { return L(T + s.iTable, t > 0.0f ? t : 0.0f); };

    // The first K argument picks the lookup curve and lim picks the knob. These pairs have to
    // match kLookupParam in the control stage, or the curve would no longer follow the filters.
    GridSection(T, kSection1, K(T, 2, lim(1)), K(T, 0, lim(2)), K(T, 1, lim(2)), r.afLowShelf);
    r.fLowShelfWeight = weight(kSection2, tLow);
    GridSection(T, kSection3, K(T, 2, lim(1)), K(T, 0, lim(2)), K(T, 1, lim(2)), r.afLowBell);
    r.fLowBellWeight = weight(kSection4, tLow);
    RowSection(T, kSection5, K(T, 3, lim(1)), r.afLowCut);
    r.fLowCutWeight = weight(kSection6, tLow);
    GridSection(T, kSection7, K(T, 6, lim(3)), K(T, 4, lim(4)), K(T, 5, lim(4)), r.afLowMidBell);
    GridSection(T, kSection8, K(T, 9, lim(5)), K(T, 7, lim(6)), K(T, 8, lim(6)), r.afHighMidBell);
    RowSection(T, kSection9, K(T, 13, lim(8)), r.afHighCut);
    r.fHighCutWeight = weight(kSection10, tHigh);
    // Places the frequency in the shelf or bell half of the 18-point axis. For a bell with a
    // looked-up frequency of 0.5, s is 0.2353 + 0.5294 = 0.7647, position 13 of 17.
    const float s = K(T, 12, lim(8)) * 0.470588207244873046875f + X * 0.529411792755126953125f;
    GridSection(T, kSection11, s, K(T, 10, lim(9)), K(T, 11, lim(9)), r.afHighShelfBell);
    r.fHighShelfBellWeight = weight(kSection12, tHigh);
}

void EvaluateDisplayResponse(float* pfCurve, const float* pfPoints, int iCount, const EqDisplayRecord& r)
{
    if (iCount < 1 || !pfCurve || !pfPoints)
        return;
    // Points past the limit are left unwritten, which is why ComputeResponseCurve splits long
    // requests.
    const int n = iCount < kDisplayMaxPoints ? iCount : kDisplayMaxPoints;
    for (int i = 0; i < n; ++i)
    {
        const float x = pfPoints[i];
        // The input is split into a high-pass and a scaled low-pass path that are summed, so these
        // responses add, while sections in series multiply.
        ResponsePoint P = Add(Eval(kInputHighPass, x), Scale(Eval(kInputLowPass, x), kInputLowPassGain));
        P = Mul(P, Eval(kInputCoupling, x));
        // The three low branches run in parallel on the same input, so P must keep its value until
        // L3 is done. The weights then mix them according to the low type.
        const ResponsePoint L1 = Scale(Mul(P, EvaluateFilterResponse(r.afLowShelf, 3, r.afLowShelf + 3, 3, x)),
                                       r.fLowShelfWeight);
        const ResponsePoint L2 = Scale(Mul(P, Eval3(r.afLowBell, x)), r.fLowBellWeight);
        const ResponsePoint L3 = Scale(Mul(P, Eval3(r.afLowCut, x)), r.fLowCutWeight);
        P = Add(Add(L1, L2), L3);
        P = Mul(P, Eval3(r.afLowMidBell, x));
        P = Mul(P, Eval3(r.afHighMidBell, x));
        // The high band works the same way with two branches; both need P as it stands after the
        // mid bells.
        const ResponsePoint H1 = Scale(Mul(P, Eval3(r.afHighCut, x)), r.fHighCutWeight);
        const ResponsePoint H2 = Scale(Mul(P, Eval3(r.afHighShelfBell, x)), r.fHighShelfBellWeight);
        P = Add(H1, H2);
        P = Mul(P, Eval(kOutputNetwork, x));
        P = Mul(P, Eval(kOutputResonance, x));
        P = Mul(P, Eval(kOutputLowPass, x));
        // A magnitude that overflows to infinity fails the 3.4e38 test below, a limit just under
        // the largest float.
        const float m = std::sqrt(P.fRe * P.fRe + P.fIm * P.fIm);
        // A point that is not a number (or a division by a zero denominator) draws as 0.
        pfCurve[i] = m == m && m <= 3.4e38f ? m : 0.0f;
    }
}

void ComputeResponseCurve(float* pfCurve, const float* pfPoints, int iCount, const float* pfValues, int)
{
    if (!pfValues)
        return;
    EqDisplayRecord r = {};
    // The design does not depend on frequency, so it is done once for all pieces. pfValues must
    // reach index 22, which is read for a high cut.
    DesignDisplaySections(pfValues, r);
    // Requests through the private command channel carry any count: a longer curve is served in
    // pieces of a display's capacity, so every point asked for is written.
    if (!pfCurve || !pfPoints)
        return;
    // A request for 4500 points runs as 2000, 2000 and 500. A count of zero or less never enters
    // the loop.
    for (int iFirst = 0; iFirst < iCount;)
    {
        const int n = iCount - iFirst < kDisplayMaxPoints ? iCount - iFirst : kDisplayMaxPoints;
        EvaluateDisplayResponse(pfCurve + iFirst, pfPoints + iFirst, n, r);
        iFirst += n;
    }
}

}  // namespace HalvornEq
