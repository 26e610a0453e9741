// The compressor's control stage: change tests, slew limiting of the normalised parameter values,
// the short curves, the trilinear lookup of the coefficient grid and of the gain grid, and the
// meter and activity outputs.
#include <cmath>
#include <cstring>

#include "CompressorDsp.h"

namespace halvorn::compressor {
namespace {

// A value the stage can use: NaN reads 0, everything else is held to 0..1.
inline float Normalised(float v)
{
    if (!(v >= 0.0f))
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

inline int32_t AsInt(const float* p, int i)
{
    int32_t v;
    std::memcpy(&v, p + i, sizeof v);
    return v;
}

inline void PutInt(float* p, int i, int32_t v) { std::memcpy(p + i, &v, sizeof v); }

// Linear interpolation of a table at x (x >= 0; the guard entry covers the top of the range).
inline float Lerp(const float* t, float x)
{
    const int i = static_cast<int>(std::floor(x));
    return t[i] + (t[i + 1] - t[i]) * (x - static_cast<float>(i));
}

inline float Slew(float s, float t, float k)
{
    if (t > s)
        return std::fmin(s + k, t);
    return std::fmax(s - k, t);
}

// One grid axis: index (not yet multiplied by the stride) and fraction of a smoothed value.
inline void GridAxis(const float* pfAxis, const float* pfKnob, int iPoints, float s, int& iIndex, float& fFraction)
{
    const float x = static_cast<float>(iPoints - 1) * s;
    const float u = pfAxis[2 * static_cast<int>(std::floor(x))] +
                    (pfAxis[2 * static_cast<int>(std::floor(x)) + 2] - pfAxis[2 * static_cast<int>(std::floor(x))]) *
                        (x - std::floor(x));
    float g = static_cast<float>(iPoints - 1) * Lerp(pfKnob, 23.0f * Normalised(u));
    if (!(g >= 0.0f))
        g = 0.0f;
    if (g > static_cast<float>(iPoints - 1) - 1e-6f)
        g = static_cast<float>(iPoints - 1) - 1e-6f;
    iIndex = static_cast<int>(std::floor(g));
    if (iIndex > iPoints - 2)
        iIndex = iPoints - 2;
    fFraction = g - static_cast<float>(iIndex);
}

}   // namespace

void RunCompressorControl(ControlCall& c)
{
    float* V = c.pfValues;
    const float* T = c.pfTable;
    float* S = c.pfState;
    float* C = c.pfBlock;
    const float ext = Normalised(V[prm::kExtInt]);
    const float thr = Normalised(V[prm::kThreshold]);
    const float att = Normalised(V[prm::kAttack]);
    const float mode = Normalised(V[prm::kMode]);
    const float rel = Normalised(V[prm::kRelease]);
    const float meter = std::isfinite(V[prm::kMeter]) ? V[prm::kMeter] : 0.0f;
    const float byp = Normalised(V[prm::kBypass]);
    const bool snap = c.bSnap;

    // 1-3: snap flag, bypass target, change tests.
    PutInt(C, cblk::kSnap, snap ? 1 : 0);
    C[cblk::kBypassTarget] = byp;
    bool changed = false;
    const float watched[7] = {ext, thr, att, mode, rel, meter, byp};
    for (int i = 0; i < 7; ++i)
    {
        float& last = S[cst::kLastSeen + i];
        if (!std::isfinite(last))
            last = 0.0f;
        if (i == 5)
        {
            if (std::fabs(watched[i] - last) > 0.01f)
            {
                last = watched[i];
                changed = true;
            }
        }
        else if (std::fabs(watched[i] - last) > 1.192e-7f)
        {
            last = watched[i];
            if (!snap)
                changed = true;
        }
    }
    C[cblk::kChange] = changed ? 1.0f : 0.0f;
    C[cblk::kReserved] = byp;

    // 4-5: effective side-chain switch, slew step and reset term.
    const float e = c.iSideChainCount >= 1 ? ext : 0.0f;
    const float K = (!snap && c.bSmoothing) ? static_cast<float>(c.iSteps) * c.fSlew : 1.0f;
    const float J = snap ? 1.0f : 0.0f;

    // 6: curve stages.
    struct CurveStage
    {
        float target;
        int table;
        float scale;
        int slot;
    };
    const CurveStage stages[7] = {
        {e, ctab::kExtKeyGain, 20.0f, cblk::kExtKeyGain},      {byp, ctab::kBypass, 1.0f, cblk::kBypassWeight},
        {e, ctab::kIntKeyWeight, 100.0f, cblk::kIntKeyWeight}, {thr, ctab::kThresholdGain, 10.0f, cblk::kThresholdGain},
        {e, ctab::kIntMix, 1.0f, cblk::kIntMix},               {mode, ctab::kLimitWeight, 2.0f, cblk::kLimitWeight},
        {mode, ctab::kCompressWeight, 2.0f, cblk::kCompressWeight}};
    for (int i = 0; i < 7; ++i)
    {
        float& s = S[cst::kCurveSmoothed + i];
        s = Normalised(s);
        if (std::fabs(s - stages[i].target) + J > 1e-30f)
        {
            s = Slew(s, stages[i].target, K);
            C[stages[i].slot] = Lerp(T + stages[i].table, stages[i].scale * s);
        }
    }

    // 7: coefficient-grid stage.
    {
        float* sm = S + cst::kGridSmoothed;   // attack, release, mode
        const float targets[3] = {att, rel, mode};
        float diff = J;
        for (int d = 0; d < 3; ++d)
        {
            sm[d] = Normalised(sm[d]);
            diff += std::fabs(sm[d] - targets[d]);
        }
        if (diff > 1e-30f)
        {
            static const int kPoints[3] = {11, 21, 3};
            static const int kAxisOffset[3] = {0, 24, 68};
            int idx[3];
            float frac[3];
            for (int d = 0; d < 3; ++d)
            {
                sm[d] = Slew(sm[d], targets[d], K);
                GridAxis(T + ctab::kGridAxes + kAxisOffset[d], T + ctab::kGridKnobs + 25 * d, kPoints[d], sm[d], idx[d],
                         frac[d]);
                idx[d] *= AsInt(T, ctab::kGridStrides + d);
                PutInt(S, cst::kGridIndex + d, idx[d]);
                S[cst::kGridFraction + d] = frac[d];
            }
            float* out = C + cblk::kWork;
            for (int m = 0; m < ctab::kBlock; ++m)
                out[m] = 0.0f;
            const int base = idx[0] + idx[1] + idx[2];
            const int sa = AsInt(T, ctab::kGridStrides), sr = AsInt(T, ctab::kGridStrides + 1),
                      smd = AsInt(T, ctab::kGridStrides + 2);
            for (int corner = 0; corner < 8; ++corner)
            {
                const int ca = corner & 1, cr = (corner >> 1) & 1, cm = (corner >> 2) & 1;
                const float wa = ca ? frac[0] : 1.0f - frac[0];
                const float war = cr ? wa * frac[1] : wa - wa * frac[1];
                const float w = cm ? war * frac[2] : war - war * frac[2];
                const int block = base + ca * sa + cr * sr + cm * smd;
                if (block < 0 || block >= ctab::kGridBlocks)
                    continue;
                const float* src = T + ctab::kGrid + block * ctab::kBlock;
                for (int m = 0; m < ctab::kBlock; ++m)
                    out[m] += src[m] * w;
            }
        }
    }

    // 8: gain-grid stage.
    {
        float* sm = S + cst::kGainSmoothed;   // mode, attack, release
        const float targets[3] = {mode, att, rel};
        float diff = J;
        for (int d = 0; d < 3; ++d)
        {
            sm[d] = Normalised(sm[d]);
            diff += std::fabs(sm[d] - targets[d]);
        }
        if (diff > 1e-30f)
        {
            int idx[3];
            float frac[3];
            for (int d = 0; d < 3; ++d)
            {
                sm[d] = Slew(sm[d], targets[d], K);
                GridAxis(T + ctab::kGainAxes + 8 * d, T + ctab::kGainKnobs + 25 * d, 3, sm[d], idx[d], frac[d]);
                idx[d] *= AsInt(T, ctab::kGainStrides + d);
                PutInt(S, cst::kGainIndex + d, idx[d]);
                S[cst::kGainFraction + d] = frac[d];
            }
            const float fm = frac[0], fa = frac[1], fr = frac[2];
            const int base = idx[0] + idx[1] + idx[2];
            const float* g = T + ctab::kGainGrid;
            // Corner weights in the order (1-fm)(1-fa), fm(1-fa), fa(1-fm), fm fa, first times
            // (1-fr), then times fr. Each factor (1 - f) is taken as w - w x f from the product w
            // in front of it, so the third weight is fa - fa x fm, not (1 - fm) x fa.
            const float fm0 = 1.0f - fm;
            const float plane[4] = {fm0 - fm0 * fa, fm - fm * fa, fa - fa * fm, fm * fa};
            const int offsets[8] = {0, 1, 3, 4, 9, 10, 12, 13};
            float acc = 0.0f;
            for (int q = 0; q < 8; ++q)
            {
                const float w = plane[q & 3];
                const float weight = q < 4 ? w - w * fr : w * fr;
                const int at = base + offsets[q];
                if (at >= 0 && at < 27)
                    acc += g[at] * weight;
            }
            C[cblk::kGainGrid] = acc;
        }
    }

    // 9: outputs.
    float fb0 = c.pfFeedback[kFeedbackGain];
    float fb1 = c.pfFeedback[kFeedbackActivity];
    if (!std::isfinite(fb0))
        fb0 = 0.0f;
    if (!std::isfinite(fb1))
        fb1 = 0.0f;
    V[prm::kMeter] = fb0 * k::kMeterScale;
    V[prm::kEnable] = std::fmax(fb1, C[cblk::kChange]);
}

}   // namespace halvorn::compressor
