#include "InputResponseCurve.h"

#include <cmath>

#include "InputEmbeddedTables.h"
#include "InputGrid.h"

namespace halvorn::input {

namespace {

constexpr int kPointList = 2000;
constexpr double kPi = 3.14159265358979323846;
constexpr double kTiny = 1.0 / 8388608.0;  // 2^-23

struct Polar {
    double magnitude, angle;
};

Polar ToPolar(std::complex<double> w)
{
    const double re = w.real(), im = w.imag();
    double angle;
    if (std::fabs(im) < kTiny)
        angle = re < 0.0 ? kPi : 0.0;
    else if (std::fabs(re) < kTiny)
        angle = im < 0.0 ? -kPi / 2.0 : kPi / 2.0;
    else
        angle = std::atan(im / re) + (re < 0.0 ? kPi : 0.0);
    return Polar{std::hypot(re, im), angle};
}

std::complex<double> Power(const Polar& p, int m)
{
    const double r = std::pow(p.magnitude, m);
    return std::complex<double>(r * std::cos(p.angle * m), r * std::sin(p.angle * m));
}

// Smith's division: the larger of the denominator's parts is divided out first.
std::complex<double> Divide(std::complex<double> n, std::complex<double> d)
{
    const double a = n.real(), b = n.imag(), c = d.real(), e = d.imag();
    if (std::fabs(c) >= std::fabs(e)) {
        if (c == 0.0)
            return std::complex<double>(0.0, 0.0);  // only for D = 0, which no stable section reaches
        const double r = e / c, den = c + e * r;
        return std::complex<double>((a + b * r) / den, (b - a * r) / den);
    }
    const double r = c / e, den = c * r + e;
    return std::complex<double>((a * r + b) / den, (b * r - a) / den);
}

}  // namespace

void ComputeResponseCoefficients(const float* values, int /*flag*/, ResponseCoefficients& rec)
{
    const uint32_t* t = kInputDisplayControlTables;
    const float vL = values[0];
    const float vH = values[1];
    const GridCoordinate lowNum = KnobToGrid(t, kLowCutKnobCurve, kLowCutMap, false, vL);
    const GridCoordinate lowDen = KnobToGrid(t, kLowCutKnobCurve, kLowCutMap, true, vL);
    const GridCoordinate highNum = KnobToGrid(t, kHighCutKnobCurve, kHighCutMap, false, vH);
    const GridCoordinate highDen = KnobToGrid(t, kHighCutKnobCurve, kHighCutMap, true, vH);
    rec.cellLowNum = lowNum.cell;
    rec.cellLowDen = lowDen.cell;
    rec.cellHighNum = highNum.cell;
    rec.cellHighDen = highDen.cell;
    rec.fracLowNum = lowNum.fraction;
    rec.fracLowDen = lowDen.fraction;
    rec.fracHighNum = highNum.fraction;
    rec.fracHighDen = highDen.fraction;
    InterpolateGrid(t, kNumeratorGrid, 3, lowNum.cell + 11 * highNum.cell, 1, 11, lowNum.fraction, highNum.fraction,
                    rec.k);
    InterpolateGrid(t, kDenominatorGrid, 2, lowDen.cell + 11 * highDen.cell, 1, 11, lowDen.fraction, highDen.fraction,
                    rec.k + 3);
}

std::complex<double> EvaluateFilterResponse(const float* b, int n, const float* a, int d, double x)
{
    const std::complex<double> w(std::cos(2.0 * kPi * x) - 1.0, std::sin(2.0 * kPi * x));
    const Polar p = ToPolar(w);
    std::complex<double> num(n > 0 ? b[n - 1] : 0.0, 0.0);
    for (int m = 1; m <= n - 1; ++m)
        num += static_cast<double>(b[n - 1 - m]) * Power(p, m);
    std::complex<double> den(1.0, 0.0);
    if (d > 1) {
        den = Power(p, d - 1);
        for (int m = 1; m <= d - 2; ++m)
            den -= static_cast<double>(a[d - 2 - m]) * Power(p, m);
        den -= static_cast<double>(a[d - 2]);
    }
    return Divide(num, den);
}

void ComputeResponseCurve(float* out, const float* x, int count, const float* values, int flag)
{
    ResponseCoefficients rec;
    ComputeResponseCoefficients(values, flag, rec);
    if (count <= 0 || out == nullptr || x == nullptr)
        return;
    // H(w) = (k0 w^2 + k1 w + k2) / (w^2 - k3 w - k4).
    const float numerator[3] = {rec.k[0], rec.k[1], rec.k[2]};
    const float denominator[3] = {rec.k[3], rec.k[4], 0.0f};
    std::complex<double> acc[kPointList];
    for (int first = 0; first < count; first += kPointList) {
        const int points = count - first < kPointList ? count - first : kPointList;
        for (int i = 0; i < points; ++i)
            acc[i] = std::complex<double>(1.0, 0.0) * EvaluateFilterResponse(numerator, 3, denominator, 3, x[first + i]);
        for (int i = 0; i < points; ++i)
            out[first + i] = static_cast<float>(std::hypot(acc[i].real(), acc[i].imag()));
    }
}

}  // namespace halvorn::input
