#include "HalvornComplex.h"

#include <cmath>

CHalvornComplexValue ComplexPow(const CHalvornComplexValue& z, float p)
{
    constexpr float kEps = 1.1920929e-7f;   // 2^-23
    constexpr float kPi = 3.1415927f;
    const float fMagnitude = std::pow(std::sqrt(z.fRe * z.fRe + z.fIm * z.fIm), p);
    float fAngle;
    if (std::fabs(z.fIm) < kEps)
        fAngle = z.fRe >= 0.0f ? 0.0f : kPi;
    else if (std::fabs(z.fRe) < kEps)
        fAngle = z.fIm >= 0.0f ? kPi / 2.0f : -kPi / 2.0f;
    else
        fAngle = z.fRe >= 0.0f ? std::atan(z.fIm / z.fRe) : std::atan(z.fIm / z.fRe) + kPi;
    const float fTurn = fAngle * p;
    return {fMagnitude * std::cos(fTurn), fMagnitude * std::sin(fTurn), z.fTag};
}

CHalvornComplexValue ComplexDivide(const CHalvornComplexValue& a, const CHalvornComplexValue& b)
{
    if (std::fabs(b.fRe) >= std::fabs(b.fIm))
    {
        const float r = b.fIm / b.fRe;
        const float d = b.fRe + b.fIm * r;
        return {(a.fRe + a.fIm * r) / d, (a.fIm - a.fRe * r) / d, a.fTag};
    }
    const float r = b.fRe / b.fIm;
    const float d = b.fIm + b.fRe * r;
    return {(a.fRe * r + a.fIm) / d, (a.fIm * r - a.fRe) / d, a.fTag};
}
