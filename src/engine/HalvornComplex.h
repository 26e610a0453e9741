// Single-precision complex values for response curves: a complex number with a tag that the
// operations carry along (the display evaluation keeps the frequency point there), a power by
// polar form and a division by Smith's method. Used by the equaliser's display response.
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
