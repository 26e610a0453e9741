// Single-precision complex values for response curves: a complex number with a tag that the
// operations carry along (the display evaluation keeps the frequency point there), a power by
// polar form, a division by Smith's method, and the value of one delta-form filter section built
// on them. Used by the display responses of the equaliser and of the input stage.
#pragma once

struct CHalvornComplexValue
{
    float fRe;
    float fIm;
    float fTag;
};

// z raised to the (real) exponent p in polar form: |z|^p at p times the angle of z. The angle is
// 0 or pi for a value on the real axis, +-pi/2 on the imaginary axis, otherwise atan(im / re),
// plus pi when re < 0 (between pi/2 and 3 pi/2, not reduced). The tag is z's.
CHalvornComplexValue ComplexPow(const CHalvornComplexValue& z, float p);

// a / b by Smith's method (no intermediate overflow for large divisors); the tag is a's. A zero
// divisor gives infinities or not-a-number values, as float division does.
CHalvornComplexValue ComplexDivide(const CHalvornComplexValue& a, const CHalvornComplexValue& b);

// The value of one delta-form section at x, a normalised frequency (cycles per sample), with
// w = e^(j 2 pi x) - 1: N(w) = b[0] w^(nb-1) + ... + b[nb-1] (the first coefficient belongs to
// the highest power), D(w) = w^(na-1) - a[0] w^(na-2) - ... - a[na-2] (monic, the leading 1 not
// stored, the stored coefficients negated). N starts at b[nb-1] and D at -a[na-2]; the powers of
// w are added in rising order, each taken in polar form. x is in the result's tag.
CHalvornComplexValue EvaluateFilterResponse(const float* pfB, int iNb, const float* pfA, int iNa, float fX);
