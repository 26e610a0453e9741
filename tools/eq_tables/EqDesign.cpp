#include "EqDesign.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "EqControlStage.h"
#include "EqLayout.h"

namespace HalvornEqDesign
{
namespace
{

constexpr double kPi = 3.14159265358979323846;

// Polynomials, lowest power first.
using Poly = std::vector<double>;

Poly Mul(const Poly& x, const Poly& y)
{
    Poly r(x.size() + y.size() - 1, 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        for (size_t j = 0; j < y.size(); ++j)
            r[i + j] += x[i] * y[j];
    return r;
}

Poly PowPoly(const Poly& x, int n)
{
    Poly r{1.0};
    for (int i = 0; i < n; ++i)
        r = Mul(r, x);
    return r;
}

// Analogue numerator and denominator in s (lowest power first, both of degree <= M) through the
// bilinear transform s = K w / (w + 2), w = z - 1, into a delta-form section of order M.
DeltaSection Bilinear(const Poly& ns, const Poly& ds, int M, double K)
{
    auto map = [&](const Poly& p) {
        Poly r(M + 1, 0.0);
        for (size_t k = 0; k < p.size(); ++k)
        {
            // p_k K^k w^k (w + 2)^(M - k)
            Poly t = PowPoly({2.0, 1.0}, M - static_cast<int>(k));
            Poly wk(k + 1, 0.0);
            wk[k] = p[k] * std::pow(K, static_cast<double>(k));
            t = Mul(t, wk);
            for (size_t i = 0; i < t.size(); ++i)
                r[i] += t[i];
        }
        return r;
    };
    Poly nw = map(ns), dw = map(ds);
    const double lead = dw[M];
    DeltaSection s;
    for (int i = 0; i <= M; ++i)
        s.b.push_back(nw[M - i] / lead);
    for (int i = 1; i <= M; ++i)
        s.a.push_back(-dw[M - i] / lead);
    return s;
}

// Delta-form polynomials back from a section: N(w), D(w), lowest power first.
void ToPolys(const DeltaSection& s, Poly& n, Poly& d)
{
    const int M = static_cast<int>(s.a.size());
    n.assign(M + 1, 0.0);
    d.assign(M + 1, 0.0);
    for (int i = 0; i <= M; ++i)
        n[M - i] = s.b[i];
    d[M] = 1.0;
    for (int i = 1; i <= M; ++i)
        d[M - i] = -s.a[i - 1];
}

DeltaSection FromPolys(const Poly& n, const Poly& d)
{
    const int M = static_cast<int>(d.size()) - 1;
    DeltaSection s;
    for (int i = 0; i <= M; ++i)
        s.b.push_back(n[M - i] / d[M]);
    for (int i = 1; i <= M; ++i)
        s.a.push_back(-d[M - i] / d[M]);
    return s;
}

// Every shelf and bell shares the real pole and zero at w = -0.15 that raise it to third order
// (the 0 dB form is (w + 0.15)^order over itself), so all interpolated points stay convex
// combinations of stable second-order parts.
const Poly kCommon{0.15, 1.0};
// Shelves and bells invert the signal, with the circuit's slight loss.
constexpr double kShelfBellGain = -0.9997;

DeltaSection Scale(DeltaSection s, double g)
{
    for (double& v : s.b)
        v *= g;
    return s;
}

DeltaSection RaiseOrder(const DeltaSection& s2)
{
    Poly n, d;
    ToPolys(s2, n, d);
    return FromPolys(Mul(n, kCommon), Mul(d, kCommon));
}

DeltaSection FlatForm(int iOrder, double g)
{
    const Poly p = PowPoly(kCommon, iOrder);
    Poly n = p;
    for (double& v : n)
        v *= g;
    return FromPolys(n, p);
}

double Prewarp(double f, double fs) { return 2.0 * fs * std::tan(kPi * f / fs); }

// Second-order analogue prototypes (lowest power of s first).
DeltaSection Peaking(double f0, double gainDb, double Q, double fs)
{
    const double w0 = Prewarp(f0, fs);
    const double A = std::pow(10.0, gainDb / 40.0);
    return Bilinear({w0 * w0, A / Q * w0, 1.0}, {w0 * w0, w0 / (A * Q), 1.0}, 2, 2.0 * fs);
}

// The shelves are critically damped (two coinciding real corners): the circuit's shelves rise
// gently, still 1.2 dB up one and a half octaves beyond the half-gain point at full boost.
constexpr double kShelfQ = 0.5;

DeltaSection LowShelf(double f0, double gainDb, double fs)
{
    const double w0 = Prewarp(f0, fs);
    const double A = std::pow(10.0, gainDb / 40.0);
    const double q = std::sqrt(A) / kShelfQ;
    return Bilinear({A * A * w0 * w0, A * q * w0, A}, {w0 * w0, q * w0, A}, 2, 2.0 * fs);
}

DeltaSection HighShelf(double f0, double gainDb, double fs)
{
    const double w0 = Prewarp(f0, fs);
    const double A = std::pow(10.0, gainDb / 40.0);
    const double q = std::sqrt(A) / kShelfQ;
    return Bilinear({A * w0 * w0, A * q * w0, A * A}, {A * w0 * w0, q * w0, 1.0}, 2, 2.0 * fs);
}

// Bandwidth of the bells narrows as the gain grows: about 3 octaves (half-gain points) near
// 0 dB, 2.6 at 5 dB, 2.1 at 14 dB.
double BellQ(double gainDb)
{
    const double g = std::fabs(gainDb);
    return 0.40 + 0.24 * (g < 14.0 ? g : 14.0) / 14.0;
}

// Steps of the knobs and the circuit's frequencies for them.
constexpr double kLowFreq[7] = {35, 50, 70, 91, 150, 200, 300};
constexpr double kLowMidCentre[8] = {307, 414, 514, 787, 1208, 1859, 2822, 3610};
constexpr double kHighMidCentre[8] = {787, 1208, 1859, 2822, 3610, 4140, 6250, 7850};
constexpr double kHighFreq[8] = {3600, 4200, 6500, 8100, 10000, 12000, 16000, 20000};
constexpr double kHighBellCentre[8] = {3580, 4140, 6250, 7850, 9490, 11300, 15100, 18200};
// Low cut: -3 dB points of rows 1..10; high cut: of rows 0..9.
constexpr double kLowCutCorner[10] = {40, 57, 67, 82, 100, 145, 180, 254, 297, 445};
constexpr double kHighCutCorner[10] = {2200, 2800, 4700, 7600, 9100, 11300, 13400, 16200, 23100, 31600};
// The low cut's pass-band gain and the corner of its DC-blocking pole.
constexpr double kLowCutGain = 0.99678;
constexpr double kDcBlockHz = 0.4933;
// The low cut's -3 dB points sit slightly above the nominal figures, as the circuit measures.
constexpr double kLowCutCornerScale = 1.035;
// The low shelf's half-gain point lies at twice the knob's frequency, the high shelf's at 0.45
// times it.
constexpr double kLowShelfMidpoint = 2.0;
constexpr double kHighShelfMidpoint = 0.45;

bool IsZeroDb(int iGain) { return iGain == 10; }

}  // namespace

double CircuitRate(Family e) { return e == Family::k44 ? 176400.0 : 192000.0; }

double GridGainDb(int iPlane, int iPoint)
{
    if (iPlane == 0)
        return -5.0 + 0.5 * iPoint;
    static constexpr double kEnds[4] = {-14.0, -11.0, -9.0, -7.5};
    if (iPoint <= 3)
        return kEnds[iPoint];
    if (iPoint >= 17)
        return -kEnds[20 - iPoint];
    return -7.5 + 15.0 * (iPoint - 3) / 14.0;
}

DeltaSection LowShelfPoint(Family e, int iFreq, int iGain, int iPlane)
{
    if (IsZeroDb(iGain))
        return FlatForm(2, kShelfBellGain);
    const int k = iFreq < 1 ? 0 : iFreq - 1;
    return Scale(LowShelf(kLowShelfMidpoint * kLowFreq[k], GridGainDb(iPlane, iGain), CircuitRate(e)), kShelfBellGain);
}

DeltaSection LowBellPoint(Family e, int iFreq, int iGain, int iPlane)
{
    if (IsZeroDb(iGain))
        return FlatForm(3, kShelfBellGain);
    const int k = iFreq < 1 ? 0 : iFreq - 1;
    const double g = GridGainDb(iPlane, iGain);
    return Scale(RaiseOrder(Peaking(kLowFreq[k], g, BellQ(g), CircuitRate(e))), kShelfBellGain);
}

DeltaSection MidBellPoint(Family e, bool bHighMid, int iFreq, int iGain, int iPlane)
{
    if (IsZeroDb(iGain))
        return FlatForm(3, kShelfBellGain);
    const int k = iFreq < 1 ? 0 : iFreq - 1;
    const double f0 = bHighMid ? kHighMidCentre[k] : kLowMidCentre[k];
    const double g = GridGainDb(iPlane, iGain);
    return Scale(RaiseOrder(Peaking(f0, g, BellQ(g), CircuitRate(e))), kShelfBellGain);
}

DeltaSection HighShelfBellPoint(Family e, int iPoint, int iGain, int iPlane)
{
    if (IsZeroDb(iGain) || iPoint == 0 || iPoint == 9)
        return FlatForm(3, kShelfBellGain);
    const double g = GridGainDb(iPlane, iGain);
    if (iPoint < 9)
        return Scale(RaiseOrder(HighShelf(kHighShelfMidpoint * kHighFreq[iPoint - 1], g, CircuitRate(e))),
                     kShelfBellGain);
    return Scale(RaiseOrder(Peaking(kHighBellCentre[iPoint - 10], g, BellQ(g), CircuitRate(e))), kShelfBellGain);
}

namespace
{

// Analogue first-order high-pass with its absolute -3 dB point at fc for pass-band gain g.
double HighPassPole(double fc, double g) { return fc * std::sqrt(2.0 * g * g - 1.0); }

DeltaSection LowCutActive(Family e, int iRow)
{
    const double fs = CircuitRate(e);
    const double fc = HighPassPole(kLowCutCorner[iRow - 1] * kLowCutCornerScale, kLowCutGain);
    const double w1 = Prewarp(fc, fs);
    const double w0 = Prewarp(kDcBlockHz, fs);
    // g s^2 / ((s + w1)(s + w0))
    const DeltaSection s2 = Bilinear({0.0, 0.0, kLowCutGain}, {w1 * w0, w1 + w0, 1.0}, 2, 2.0 * fs);
    return RaiseOrder(s2);
}

DeltaSection HighCutActive(Family e, int iRow)
{
    const double fs = CircuitRate(e);
    const double w1 = Prewarp(kHighCutCorner[iRow], fs);
    // w1 / (s + w1) as a first-order section, raised twice by the common factor.
    const DeltaSection s1 = Bilinear({w1}, {w1, 1.0}, 1, 2.0 * fs);
    Poly n, d;
    ToPolys(s1, n, d);
    const Poly c2 = Mul(kCommon, kCommon);
    return FromPolys(Mul(n, c2), Mul(d, c2));
}

}  // namespace

DeltaSection LowCutRow(Family e, int iRow)
{
    if (iRow == 0)
    {
        // Flat, with the poles of row 1 so the two rows blend smoothly.
        DeltaSection s = LowCutActive(e, 1);
        Poly n, d;
        ToPolys(s, n, d);
        return FromPolys(d, d);
    }
    return LowCutActive(e, iRow);
}

DeltaSection HighCutRow(Family e, int iRow)
{
    if (iRow == 10)
    {
        DeltaSection s = HighCutActive(e, 9);
        Poly n, d;
        ToPolys(s, n, d);
        return FromPolys(d, d);
    }
    return HighCutActive(e, iRow);
}

// ---- the control table ----

namespace
{

using namespace HalvornEq;

void PutInt(std::vector<float>& t, int i, int32_t v) { std::memcpy(&t[i], &v, 4); }

// A lookup block: 26 copies of point 0, points 1..24, two copies of point 24.
void PutLookup(std::vector<float>& t, int k, const double* pts)
{
    float* p = &t[kLookupStride * k];
    for (int i = 0; i < 26; ++i)
        p[i] = static_cast<float>(pts[0]);
    for (int i = 1; i <= 24; ++i)
        p[25 + i] = static_cast<float>(pts[i]);
    p[50] = p[51] = static_cast<float>(pts[24]);
}

void PutWarp(std::vector<float>& t, int at)
{
    for (int k = 0; k <= 22; ++k)
        t[at + k] = static_cast<float>(k / 23.0);
    t[at + 23] = t[at + 24] = 0.999999f;
}

// Pair table of an axis with n intervals: pairs at k/n, k = 0..n, then a copy of the last.
void PutPairs(std::vector<float>& t, int at, int n)
{
    for (int k = 0; k <= n + 1; ++k)
    {
        const float v = static_cast<float>((k > n ? n : k) / static_cast<double>(n));
        t[at + 2 * k] = v;
        t[at + 2 * k + 1] = v;
    }
}

void PutSwitch(std::vector<float>& t, int at, float v0, float v1, float v2)
{
    t[at] = v0;
    t[at + 1] = v1;
    t[at + 2] = v2;
    t[at + 3] = v2;
}

template <typename F>
void PutGrid(std::vector<float>& t, const GridSectionLayout& L, F design)
{
    const int N0 = L.iAxis0Points;
    for (int k = 0; k < kGainPlanes; ++k)
        for (int j = 0; j < kGainPoints; ++j)
            for (int i = 0; i < N0; ++i)
            {
                const DeltaSection s = design(i, j, k);
                const int P = i + N0 * j + N0 * kGainPoints * k;
                for (int m = 0; m < L.iValuesA; ++m)
                    t[L.iGridA + P * L.iValuesA + m] = static_cast<float>(s.b[m]);
                for (int m = 0; m < L.iValuesB; ++m)
                    t[L.iGridB + P * L.iValuesB + m] = static_cast<float>(s.a[m]);
            }
    for (int k = 0; k < 3; ++k)
        PutWarp(t, L.iWarp[k]);
    PutInt(t, L.iStrides, 1);
    PutInt(t, L.iStrides + 1, N0);
    PutInt(t, L.iStrides + 2, N0 * kGainPoints);
    PutPairs(t, L.iPairs[0], N0 - 1);
    PutPairs(t, L.iPairs[1], kGainPoints - 1);
    PutPairs(t, L.iPairs[2], 1);
}

template <typename F>
void PutRows(std::vector<float>& t, const RowSectionLayout& L, F design)
{
    PutWarp(t, L.iWarp);
    for (int r = 0; r < kRowCount; ++r)
    {
        const DeltaSection s = design(r);
        for (int m = 0; m < 4; ++m)
            t[L.iRows4 + 4 * r + m] = static_cast<float>(s.b[m]);
        for (int m = 0; m < 3; ++m)
            t[L.iRows3 + 3 * r + m] = static_cast<float>(s.a[m]);
    }
}

}  // namespace

std::vector<float> BuildControlTable(Family e)
{
    std::vector<float> t(kControlTableSize, 0.0f);

    // Knob curves, 25 points each at i/24.
    double gainPoint[25], gainPlane[25], lowFreq[25], lowCut[25], bandFreq[25], highCut[25];
    for (int i = 0; i <= 24; ++i)
    {
        gainPoint[i] = i <= 3 ? i / 16.0 : i == 4 ? 1.125 * std::ldexp(1.0, -53) : i <= 20 ? (i - 4) / 16.0 : (i - 8) / 16.0;
        gainPlane[i] = (i <= 3 || i >= 21) ? 1.0 : 0.0;
        lowFreq[i] = (4.0 + i) / 28.0;
        bandFreq[i] = (24.0 + 7.0 * i) / 192.0;
        highCut[i] = i <= 17 ? 0.7 * i / 24.0 : 0.0;
    }
    static constexpr double kLowCutCurve[25] = {0.2,   0.25, 0.3,   0.35,  0.4,   0.425, 0.45, 0.475, 0.5,
                                                0.55,  0.6,  0.65,  0.7,   0.725, 0.75, 0.775, 0.8,   0.825,
                                                0.85,  0.875, 0.9,  0.925, 0.95,  0.975, 1.0};
    for (int i = 0; i < 25; ++i)
        lowCut[i] = kLowCutCurve[i];
    static constexpr double kHighCutTail[7] = {0.55, 0.60833333, 0.66666667, 0.7125, 0.74166667, 0.77083333, 0.8};
    for (int i = 18; i <= 24; ++i)
        highCut[i] = kHighCutTail[i - 18];

    const double* curves[kLookupCount] = {gainPoint, gainPlane, lowFreq,   lowCut,    gainPoint, gainPlane, bandFreq,
                                          gainPoint, gainPlane, bandFreq, gainPoint, gainPlane, bandFreq,  highCut};
    for (int k = 0; k < kLookupCount; ++k)
        PutLookup(t, k, curves[k]);

    PutGrid(t, kSection1, [&](int i, int j, int k) { return LowShelfPoint(e, i, j, k); });
    PutSwitch(t, kSection2.iTable, 1, 0, 0);
    PutGrid(t, kSection3, [&](int i, int j, int k) { return LowBellPoint(e, i, j, k); });
    PutSwitch(t, kSection4.iTable, 0, 1, 0);
    PutRows(t, kSection5, [&](int r) { return LowCutRow(e, r); });
    PutSwitch(t, kSection6.iTable, 0, 0, 1);
    PutGrid(t, kSection7, [&](int i, int j, int k) { return MidBellPoint(e, false, i, j, k); });
    PutGrid(t, kSection8, [&](int i, int j, int k) { return MidBellPoint(e, true, i, j, k); });
    PutRows(t, kSection9, [&](int r) { return HighCutRow(e, r); });
    PutSwitch(t, kSection10.iTable, 0, 0, 1);
    PutGrid(t, kSection11, [&](int i, int j, int k) { return HighShelfBellPoint(e, i, j, k); });
    PutSwitch(t, kSection12.iTable, 1, 1, 0);
    return t;
}

// ---- the shaper ----

namespace
{

// Natural cubic spline through (x[i], y[i]), evaluated at integer columns 0..64; the knots keep
// their given values exactly.
void SplineRow(const std::vector<int>& xs, const std::vector<double>& ys, float* out)
{
    const int n = static_cast<int>(xs.size());
    std::vector<double> h(n - 1), alpha(n, 0.0), l(n, 1.0), mu(n, 0.0), z(n, 0.0), c(n, 0.0), b(n - 1), d(n - 1);
    for (int i = 0; i < n - 1; ++i)
        h[i] = xs[i + 1] - xs[i];
    for (int i = 1; i < n - 1; ++i)
        alpha[i] = 3.0 / h[i] * (ys[i + 1] - ys[i]) - 3.0 / h[i - 1] * (ys[i] - ys[i - 1]);
    for (int i = 1; i < n - 1; ++i)
    {
        l[i] = 2.0 * (xs[i + 1] - xs[i - 1]) - h[i - 1] * mu[i - 1];
        mu[i] = h[i] / l[i];
        z[i] = (alpha[i] - h[i - 1] * z[i - 1]) / l[i];
    }
    for (int j = n - 2; j >= 0; --j)
    {
        c[j] = z[j] - mu[j] * c[j + 1];
        b[j] = (ys[j + 1] - ys[j]) / h[j] - h[j] * (c[j + 1] + 2.0 * c[j]) / 3.0;
        d[j] = (c[j + 1] - c[j]) / (3.0 * h[j]);
    }
    for (int col = xs.front(); col <= xs.back(); ++col)
    {
        int j = 0;
        while (j < n - 2 && col > xs[j + 1])
            ++j;
        const double t = col - xs[j];
        out[col] = static_cast<float>(ys[j] + b[j] * t + c[j] * t * t + d[j] * t * t * t);
    }
    for (int i = 0; i < n; ++i)
        out[xs[i]] = static_cast<float>(ys[i]);
    out[0] = out[1];
    out[64] = out[63];
}

}  // namespace

std::vector<float> BuildShaperTable()
{
    std::vector<float> t(kShaperValues + 2 * kHalfBandTaps, 0.0f);
    // Row 1 (level 1) is given whole, every column as stored.
    static constexpr float kRow1[kShaperColumns] = {
        -1.632433f,  -1.632433f,  -1.580266f,  -1.52814f,   -1.475997f,  -1.423832f,  -1.371647f,   -1.319438f,
        -1.267194f,  -1.214905f,  -1.162562f,  -1.110168f,  -1.05773f,   -1.005259f,  -0.9527684f,  -0.9002685f,
        -0.8477649f, -0.7952571f, -0.7427386f, -0.6901984f, -0.6376229f, -0.5849985f, -0.532314f,   -0.4795626f,
        -0.4267426f, -0.3738583f, -0.3209187f, -0.2679365f, -0.2149259f, -0.1619006f, -0.1088722f,  -0.0558478f,
        -0.002830029f, 0.05018368f, 0.1032001f, 0.1562288f,  0.2092803f,  0.2623636f,  0.3154841f,   0.3686422f,
        0.421832f,   0.4750412f,  0.5282522f,  0.5814445f,  0.6345965f,  0.6876897f,  0.7407109f,   0.793655f,
        0.846526f,   0.8993365f,  0.9521058f,  1.004856f,   1.057605f,   1.110366f,   1.163139f,    1.21591f,
        1.26866f,    1.321364f,   1.374009f,   1.426602f,   1.47917f,    1.531736f,   1.584231f,    1.636319f,
        1.636319f};
    // The other rows: given values at columns 1, 16, 31, 32, 33, 48, 63 of rows 2, 4, 7 and the
    // base curve, joined by splines.
    const std::vector<int> cols = {1, 16, 31, 32, 33, 48, 63};
    const std::vector<double> row2 = {-0.815963, -0.422479, -0.0267182, -0.000281766, 0.0261452, 0.422577, 0.816253};
    const std::vector<double> row4 = {-0.202935, -0.105322, -0.00660673, 1.37833e-06, 0.00660503, 0.105399, 0.202903};
    const std::vector<double> row7 = {-0.0250234, -0.0130446, -0.000859178, -3.942e-05, 0.000778515, 0.0130938, 0.0249881};
    const std::vector<double> base = {-1.59694, -0.830981, -0.0441296, 0.00814264, 0.0599926, 0.830509, 1.59296};

    float rows[25][kShaperColumns] = {};
    std::copy(kRow1, kRow1 + kShaperColumns, rows[1]);
    SplineRow(cols, row2, rows[2]);
    SplineRow(cols, row4, rows[4]);
    SplineRow(cols, row7, rows[7]);
    float baseRow[kShaperColumns];
    SplineRow(cols, base, baseRow);
    // Rows 3, 5 and 6 (not measured) blend their neighbours' shapes at their own level.
    auto blend = [&](int k, int lo, int hi) {
        const double t = static_cast<double>(k - lo) / (hi - lo);
        for (int c = 0; c < kShaperColumns; ++c)
        {
            const double vlo = std::ldexp(static_cast<double>(rows[lo][c]), lo - 1);
            const double vhi = std::ldexp(static_cast<double>(rows[hi][c]), hi - 1);
            rows[k][c] = static_cast<float>(std::ldexp(vlo + (vhi - vlo) * t, 1 - k));
        }
    };
    blend(3, 2, 4);
    blend(5, 4, 7);
    blend(6, 4, 7);
    for (int k = 8; k <= 23; ++k)
        for (int c = 0; c < kShaperColumns; ++c)
            rows[k][c] = std::ldexp(baseRow[c], 1 - k);
    for (int c = 0; c < kShaperColumns; ++c)
        rows[0][c] = rows[1][c];
    for (int k = 0; k < kShaperRows; ++k)
        for (int c = 0; c < kShaperColumns; ++c)
            t[k * kShaperColumns + c] = rows[k][c];

    // The 31-tap half-band low-pass, once per 2-times stage.
    float h[kHalfBandTaps] = {};
    static constexpr float kTaps[8] = {-0.00187761511f, 0.00492337253f, -0.00998784322f, 0.017985072f,
                                       -0.0306443088f,  0.0523052625f,  -0.0989637747f,  0.315873742f};
    for (int i = 0; i < 8; ++i)
    {
        h[2 * i] = kTaps[i];
        h[30 - 2 * i] = kTaps[i];
    }
    h[15] = 0.5f;
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < kHalfBandTaps; ++i)
            t[kShaperValues + s * kHalfBandTaps + i] = h[i];
    return t;
}

// ---- the nine tables ----

namespace
{

float Quantise(float v, int steps)
{
    float q = (1.0f / static_cast<float>(steps - 1)) * static_cast<float>(static_cast<int>(v * static_cast<float>(steps)));
    return q < 0.0f ? 0.0f : (q > 1.0f ? 1.0f : q);
}

}  // namespace

std::vector<std::vector<float>> BuildModelTables(Family e)
{
    std::vector<std::vector<float>> tables(kTableCount);
    for (int i = 0; i < kTableCount; ++i)
        tables[i].assign(kTableSize44[i], 0.0f);

    // Buffer 3: split filters, post-upsampling and decimation sections.
    static constexpr float kFixed44[32] = {
        0.998949707f,  1.02348685e-15f, -0.00170824991f, 0.00105030683f, 0.00170824991f, -0.00170824991f,
        0.753621161f,  1.50724232f,     2.7226537e-12f,  3.15586311e-17f, -1.99919081f,  -3.52783682e-05f,
        -2.77734259e-12f, 0.80144769f,  4.78534651f,     10.2346926f,     9.13602448f,   2.79298759f,
        -5.05037308f,  -9.18768978f,    -7.2217927f,     -2.10013151f,    1.00004756f,   0.000195424713f,
        3.8376573e-08f, -0.000100244484f, -3.8376573e-08f, 0.357226789f,  1.42890716f,   1.42890716f,
        -2.24663258f,  -1.42890716f};
    static constexpr float kFixed48[32] = {
        0.999019027f,  9.2330657e-16f,  -0.00156956352f, 0.000980977202f, 0.00156956352f, -0.00156956352f,
        0.75359416f,   1.50718832f,     -3.40030868e-12f, 6.79207803e-18f, -1.9991163f,   -3.24108369e-05f,
        -2.34427516e-12f, 0.770004869f, 4.53779268f,     9.53980255f,     8.31756115f,   2.45829701f,
        -4.92458439f,  -8.68417549f,    -6.59157753f,    -1.84846771f,    1.00004375f,   0.00017954431f,
        3.23938565e-08f, -9.20971288e-05f, -3.23938565e-08f, 0.312306821f, 1.24922729f,  1.24922729f,
        -2.07668781f,  -1.24922729f};
    const float* fixed = e == Family::k44 ? kFixed44 : kFixed48;
    for (int i = 0; i < 32; ++i)
        tables[0][i] = fixed[i];

    // Buffer 7: control table.
    tables[3] = BuildControlTable(e);

    // Buffer 8: the parameter defaults, then zeros.
    for (int i = 0; i < kNumParameters; ++i)
        tables[4][i] = kParameterDefaults[i];

    // Buffer 9: the coefficient block the control stage makes of the defaults.
    {
        static constexpr int kSteps[kNumParameters] = {3, 7, 31, 8, 31, 8, 31, 3, 8, 31, 3, 8, 21, 3,
                                                       9, 21, 3, 9, 21, 3, 9, 21, 2, 11, 11, 2, 2};
        float values[kNumParameters];
        for (int i = 0; i < kNumParameters; ++i)
            values[i] = Quantise(kParameterDefaults[i], kSteps[i]);
        std::vector<float> state = tables[4];
        std::vector<uint32_t> words(state.size());
        std::memcpy(words.data(), state.data(), 4 * state.size());
        std::vector<float> block(kCoeffBlockSize, 0.0f);
        const float activity = 1.0f;
        EqControlArgs args;
        args.bChanged = true;
        args.iSteps = 1;
        args.bSmoothing = true;
        args.pfValues = values;
        args.pfTables = tables[3].data();
        args.puState = words.data();
        args.pfCoefficients = block.data();
        args.pfActivity = &activity;
        EqControlStage(args, e == Family::k44 ? kControlStep44 : kControlStep48);
        // Stored flags: no reset pending, bypass target 0, and a control change, so a block that
        // ran before any control run would keep the circuit running.
        block[kCoeffChanged] = 0.0f;
        block[kCoeffBypass] = 0.0f;
        block[kCoeffParamChange] = 1.0f;
        tables[5] = block;
        // Buffer 4: the smoothed coefficients start at the same values.
        for (int w = 3; w < kCoeffBlockSize; ++w)
            tables[1][SmoothedWordFor(w)] = block[w];
    }

    // Buffer 10: activity 1.
    tables[6][0] = 1.0f;
    // Buffer 12: shaper and half-band taps.
    tables[7] = BuildShaperTable();
    return tables;
}

std::vector<std::vector<float>> BuildRateTables(Family e, int iFactor)
{
    std::vector<std::vector<float>> family = BuildModelTables(e);
    if (iFactor == 4)
        return family;
    const HalvornEq::EqStageLayout& lay = iFactor == 2 ? HalvornEq::kLayout88 : HalvornEq::kLayout176;
    std::vector<std::vector<float>> tables(kTableCount);
    for (int i = 0; i < kTableCount; ++i)
    {
        tables[i] = family[i];
        tables[i].resize(static_cast<size_t>(lay.piTableSizes[i]), 0.0f);
    }
    // Buffer 3: the split filters run at the model's rate (the same 12 Hz high-pass / low-pass
    // pair); the sections after them run at the circuit rate and keep the family's values.
    static constexpr float kSplit88[6] = {0.99937648f, 3.2471855e-16f, -8.5448992e-4f,
                                          6.2351057e-4f, 8.5448992e-4f, -8.5448992e-4f};
    static constexpr float kSplit96[6] = {0.99941117f, 3.7556763e-16f, -7.8508985e-4f,
                                          5.8881741e-4f, 7.8508985e-4f, -7.8508985e-4f};
    static constexpr float kSplit176[6] = {0.999590039f, 3.48516788e-16f, -0.000427336228f,
                                           0.000409975706f, 0.000427336228f, -0.000427336228f};
    static constexpr float kSplit192[6] = {0.999607384f, 3.33229538e-16f, -0.000392621994f,
                                           0.000392621994f, 0.000392621994f, -0.000392621994f};
    const float* split = iFactor == 2 ? (e == Family::k44 ? kSplit88 : kSplit96)
                                      : (e == Family::k44 ? kSplit176 : kSplit192);
    std::fill(tables[0].begin(), tables[0].end(), 0.0f);
    for (int i = 0; i < 32; ++i)
        tables[0][i] = i < 6 ? split[i] : family[0][i];
    // Buffer 4: the smoothed coefficients start where the family's do; delay lines, positions,
    // envelopes and half-band histories start at zero.
    std::fill(tables[1].begin(), tables[1].end(), 0.0f);
    for (int w = 3; w < kCoeffBlockSize; ++w)
        tables[1][SmoothedWordFor(w, lay)] = family[1][SmoothedWordFor(w)];
    // Buffer 12: the shaper rows, then the first half-band stage's taps when the rate has one.
    return tables;
}

}  // namespace HalvornEqDesign
