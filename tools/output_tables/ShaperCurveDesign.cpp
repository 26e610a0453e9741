#include "ShaperCurveDesign.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "OutputStageLayout.h"

namespace halvorn::output::tables {
namespace {

[[noreturn]] void Fail(const char* what, double where, double value)
{
    std::fprintf(stderr, "output_tables: shaper design check failed: %s (at %.6f: %.9g)\n", what, where, value);
    std::exit(1);
}

struct Knot
{
    double x;
    double y;
    double d;        // slope at the knot
    bool fixed;      // slope given by the design; otherwise estimated
};

// Slopes of the free knots: the three-point (Bessel) estimate, which follows the local parabola
// through the knot and its neighbours and copes with the uneven knot spacing.
void EstimateSlopes(std::vector<Knot>& k)
{
    for (size_t i = 0; i < k.size(); ++i)
    {
        if (k[i].fixed)
            continue;
        if (i == 0 || i + 1 == k.size())
            Fail("free slope at an end knot", k[i].x, 0.0);
        const double h0 = k[i].x - k[i - 1].x;
        const double h1 = k[i + 1].x - k[i].x;
        const double s0 = (k[i].y - k[i - 1].y) / h0;
        const double s1 = (k[i + 1].y - k[i].y) / h1;
        k[i].d = (h1 * s0 + h0 * s1) / (h0 + h1);
    }
}

double EvalHermite(const std::vector<Knot>& k, double x)
{
    if (x <= k.front().x)
        return k.front().y;
    if (x >= k.back().x)
        return k.back().y;
    size_t i = 0;
    while (x > k[i + 1].x)
        ++i;
    const double h = k[i + 1].x - k[i].x;
    const double t = (x - k[i].x) / h;
    const double t2 = t * t;
    const double t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * k[i].y + (t3 - 2 * t2 + t) * h * k[i].d + (-2 * t3 + 3 * t2) * k[i + 1].y +
           (t3 - t2) * h * k[i + 1].d;
}

// The knee of the static curve for v >= 0.
constexpr double kKneeStart = 5.17;
constexpr double kKneeEnd = 6.87;

std::vector<Knot> KneeKnots()
{
    std::vector<Knot> k = {
        {kKneeStart, kKneeStart, 1.0, true},
        {5.394, 5.38737, 0, false},
        {5.406, 5.39866, 0, false},
        {5.506, 5.49032, 0, false},
        {5.994, 5.84042, 0, false},
        {6.006, 5.84642, 0, false},
        {6.506, 5.98557, 0, false},
        // Slope 0.06 here keeps the last two segments bending the same way as the rest.
        {6.606, 5.99337, 0.06, true},
        {kKneeEnd, 6.0, 0.0, true},
    };
    EstimateSlopes(k);
    return k;
}

double Knee(const std::vector<Knot>& knee, double v)
{
    const double m = std::fabs(v);
    double c;
    if (m <= kKneeStart)
        c = m;
    else if (m >= kKneeEnd)
        c = 6.0;
    else
        c = EvalHermite(knee, m);
    return v < 0 ? -c : c;
}

// The static curve at input s.
double Static(const std::vector<Knot>& knee, double s) { return Knee(knee, 15.0 * s + 0.006); }

std::vector<Knot> CurveAKnots(const std::vector<Knot>& knee)
{
    auto slopeS = [&](double s) { return (Static(knee, s + 1e-6) - Static(knee, s - 1e-6)) / 2e-6; };
    std::vector<Knot> k = {
        {-1.0, -5.93065, 0, true},
        {-0.9502, -6.08515, 0, true},
        {-0.9, -6.01912, 0, false},
        {-0.8032, -5.89537, 0, true},
        {-0.8, -5.89553, 0, false},
        {-0.7, -6.02096, 0, false},
        {-0.6, -6.17231, 0, false},
        {-0.5824, -6.17724, 0, true},
        {-0.5, -6.04778, 0, false},
        // At +-0.4 curve A takes the static curve's slope, so curve B is flat at its largest
        // magnitude there (B(-0.4) = -0.35238, B(0.4) = 0.35027) and stays within 0.353.
        {-0.4, -5.48804, slopeS(-0.4), true},
        {-0.3, -4.49412, 0, false},
        {-0.2, -3.16441, 0, false},
        {-0.1, -1.62528, 0, false},
        {-0.05, -0.81358, 0, false},
        {0.0, 0.009439, 16.496, true},
        {0.05, 0.83227, 0, false},
        {0.1, 1.643417, 0, false},
        {0.2, 3.18038, 0, false},
        {0.3, 4.50662, 0, false},
        {0.4, 5.496158, slopeS(0.4), true},
        {0.5, 6.05134, 0, false},
        {0.5814, 6.17771, 0, true},
        {0.6, 6.17226, 0, false},
        {0.7, 6.0194, 0, false},
        {0.8, 5.89503, 0, false},
        {0.8026, 5.89493, 0, true},
        {0.9, 6.02032, 0, false},
        {0.9496, 6.08558, 0, true},
        // The last point (input 0.9998; +1 repeats it).
        {0.9998, 5.928747, 0, true},
    };
    // The two end segments leave an extreme as a parabola.
    k.front().d = 2.0 * (k[1].y - k[0].y) / (k[1].x - k[0].x);
    k.back().d = 2.0 * (k.back().y - k[k.size() - 2].y) / (k.back().x - k[k.size() - 2].x);
    EstimateSlopes(k);
    return k;
}

}   // namespace

ShaperCurves DesignShaperCurves()
{
    const std::vector<Knot> knee = KneeKnots();
    const std::vector<Knot> knotsA = CurveAKnots(knee);

    // The knee must rise and bend one way only.
    double prev = Knee(knee, kKneeStart);
    double prevSlope = 1.0;
    for (int i = 1; i <= 20000; ++i)
    {
        const double v = kKneeStart + (kKneeEnd - kKneeStart) * i / 20000.0;
        const double c = Knee(knee, v);
        const double slope = (c - prev) / ((kKneeEnd - kKneeStart) / 20000.0);
        if (c < prev || c > 6.0)
            Fail("knee not monotone or above 6", v, c);
        if (slope > prevSlope + 1e-6)
            Fail("knee not bending one way", v, slope);
        prev = c;
        prevSlope = slope;
    }

    ShaperCurves out;
    out.a.resize(kCurvePoints);
    out.b.resize(kCurvePoints);
    for (int k = 0; k < kCurvePoints - 1; ++k)
    {
        const double s = (k - kCurveCentre) / 5000.0;
        const float a = static_cast<float>(EvalHermite(knotsA, s));
        out.a[k] = a;
        out.b[k] = static_cast<float>(Static(knee, s) - static_cast<double>(a));
    }
    out.a[kCurvePoints - 1] = out.a[kCurvePoints - 2];
    out.b[kCurvePoints - 1] = out.b[kCurvePoints - 2];

    // Checks the shipped tests repeat on the compiled tables; failing here stops the build early.
    for (int k = 0; k < kCurvePoints; ++k)
    {
        const double s = (k - kCurveCentre) / 5000.0;
        if (std::fabs(out.b[k]) > 0.353)
            Fail("|B| above 0.353", s, out.b[k]);
        const double sum = static_cast<double>(out.a[k] + out.b[k]);
        const double want = Static(knee, std::min(s, 0.9998));
        if (std::fabs(sum - want) > 1e-6)
            Fail("A + B differs from the static curve", s, sum);
    }
    return out;
}

}   // namespace halvorn::output::tables
