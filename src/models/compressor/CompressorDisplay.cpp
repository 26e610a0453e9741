// The compressor's display curve: the static transfer curve at the current Threshold and
// Comp. Mode, blended from the four stored curves around the two settings and read at the
// requested input levels.
#include <cmath>

#include "CompressorDsp.h"

namespace halvorn::compressor {
namespace {

inline float Setting(float v)
{
    if (!(v >= 0.0f))
        return 0.0f;   // NaN and negative values read as 0
    return v > 1.0f ? 1.0f : v;
}

// Grid coordinate of a setting on an axis with `lines` intervals: base line and fraction.
inline void Coordinate(float v, float lines, int iMaxBase, int& iBase, float& fFraction)
{
    const float p = 23.0f * Setting(v);
    int i = static_cast<int>(std::floor(p));
    if (i > 23)
        i = 23;
    const float t = kDisplayKnob[i] + (kDisplayKnob[i + 1] - kDisplayKnob[i]) * (p - static_cast<float>(i));
    const float h = lines * t;
    iBase = static_cast<int>(std::floor(h));
    if (iBase > iMaxBase)
        iBase = iMaxBase;
    if (iBase < 0)
        iBase = 0;
    fFraction = h - static_cast<float>(iBase);
}

}   // namespace

void ComputeResponseCurve(float* pfOut, const float* pfLevels, int iCount, const float* pfValues, int iFlag)
{
    (void)iFlag;
    if (iCount < 1 || !pfOut || !pfLevels || !pfValues)
        return;
    // The working copy holds kMaxDisplayPoints levels: a longer request is cut to that length.
    if (iCount > kMaxDisplayPoints)
        iCount = kMaxDisplayPoints;
    int hb, mb;
    float hf, mf;
    Coordinate(pfValues[prm::kThreshold], 20.0f, kDisplayLines - 2, hb, hf);
    Coordinate(pfValues[prm::kMode], 2.0f, kDisplayModes - 2, mb, mf);
    const float* t00 = kDisplayTable + (hb + kDisplayLines * mb) * kDisplayPoints;
    const float* t10 = kDisplayTable + (hb + 1 + kDisplayLines * mb) * kDisplayPoints;
    const float* t01 = kDisplayTable + (hb + kDisplayLines * (mb + 1)) * kDisplayPoints;
    const float* t11 = kDisplayTable + (hb + 1 + kDisplayLines * (mb + 1)) * kDisplayPoints;
    float curve[kDisplayPoints];
    for (int j = 0; j < kDisplayPoints; ++j)
    {
        float c = 0.0f;
        c += t00[j] * (1.0f - hf) * (1.0f - mf);
        c += t10[j] * hf * (1.0f - mf);
        c += t01[j] * (1.0f - hf) * mf;
        c += t11[j] * hf * mf;
        curve[j] = c;
    }
    float levels[kMaxDisplayPoints];
    for (int i = 0; i < iCount; ++i)
        levels[i] = pfLevels[i];
    for (int i = 0; i < iCount; ++i)
    {
        float u = levels[i] * 0.013888889f;
        if (!(u >= -0.99999988f))
            u = u != u ? 0.99999988f : -0.99999988f;
        if (u > 0.99999988f)
            u = 0.99999988f;
        u *= 37.0f;
        const int kk = static_cast<int>(std::floor(u));
        const float r = u - static_cast<float>(kk);
        levels[i] = curve[38 + kk] + (curve[39 + kk] - curve[38 + kk]) * r;
    }
    for (int i = 0; i < iCount; ++i)
        pfOut[i] = levels[i];
}

}   // namespace halvorn::compressor
