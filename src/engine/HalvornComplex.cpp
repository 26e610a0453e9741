/*
 * Evaluates a filter section's response at one frequency. EvaluateFilterResponse sums numerator
 * and denominator from powers made by ComplexPow, then divides them with ComplexDivide.
 */
#include "HalvornComplex.h"

#include <cmath>

CHalvornComplexValue ComplexPow(const CHalvornComplexValue& z, float p)
{
    constexpr float kEps = 1.1920929e-7f;   // 2^-23
    constexpr float kPi = 3.1415927f;
    const float fMagnitude = std::pow(std::sqrt(z.fRe * z.fRe + z.fIm * z.fIm), p);
    float fAngle;
    // The imaginary part is tested first, so zero gets angle 0 and no division by a tiny real part
    // takes place. For -1 + 1i, atan gives -pi/4 and adding pi gives 3 pi/4.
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
    // Dividing by the larger part keeps |r| at most 1. For (4 + 2i) / (1 + 1i), r is 1 and d is 2,
    // giving 3 - 1i.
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

CHalvornComplexValue EvaluateFilterResponse(const float* b, int nb, const float* a, int na, float x)
{
    const float theta = 6.2831855f * x;
    const CHalvornComplexValue w = {std::cos(theta) - 1.0f, std::sin(theta), x};
    CHalvornComplexValue N = {0.0f, 0.0f, x};
    // With nb = 3 this sums b[2] + b[1] w + b[0] w^2. At x = 0, w is zero and only b[2] remains.
    if (nb >= 1)
    {
        N = {b[nb - 1], 0.0f, x};
        for (int k = 1; k <= nb - 1; ++k)
        {
            const CHalvornComplexValue p = ComplexPow(w, static_cast<float>(k));
            N.fRe = N.fRe + b[nb - 1 - k] * p.fRe;
            N.fIm = N.fIm + b[nb - 1 - k] * p.fIm;
        }
    }
    CHalvornComplexValue D = {1.0f, 0.0f, x};
    // na counts the unstored leading 1, so na = 3 reads a[0] and a[1] and gives w^2 - a[0] w -
    // a[1]. Below 2 the denominator stays 1.
    if (na >= 2)
    {
        D = {-a[na - 2], 0.0f, x};
        for (int k = 1; k <= na - 1; ++k)
        {
            const CHalvornComplexValue p = ComplexPow(w, static_cast<float>(k));
            if (k == na - 1)
            {
                D.fRe = D.fRe + p.fRe;
                D.fIm = D.fIm + p.fIm;
            }
            else
            {
                D.fRe = D.fRe - a[na - 2 - k] * p.fRe;
                D.fIm = D.fIm - a[na - 2 - k] * p.fIm;
            }
        }
    }
    CHalvornComplexValue q = ComplexDivide(N, D);
    q.fTag = x;
    return q;
}
