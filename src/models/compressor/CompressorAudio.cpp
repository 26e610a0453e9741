// The compressor's audio stage. At 44.1 and 48 kHz the circuit runs at twice the host rate behind
// a zero-stuffing up-sampler and a decimating down-sampler (the dry path is delayed by the same
// 4 samples); from 88.2 kHz up it runs at the host rate with no delay. Block-wide passes over
// fixed stack arrays; only the detector and gain computer run sample by sample.
#include <cmath>
#include <cstring>

#include "CompressorDsp.h"

namespace halvorn::compressor {
namespace {

inline float Flush(float v) { return (std::fabs(v) < k::kFlush || !std::isfinite(v)) ? 0.0f : v; }
// The per-sample flush of the key path: tiny values only. A non-finite key state cannot reach a
// table (the rectifier's clamp reads it as 0) and is cleared after the block.
inline float FlushTiny(float v) { return std::fabs(v) < k::kFlush ? 0.0f : v; }

// Limits v to the table range; NaN reads 0.
inline float Clamp(float v)
{
    if (!(v > -k::kClamp))
        return v != v ? 0.0f : -k::kClamp;
    return v > k::kClamp ? k::kClamp : v;
}

// floor() for the table coordinates, without a library call (the argument is finite and within
// the int range after the clamps).
inline int Floor(float x)
{
    const int i = static_cast<int>(x);
    return static_cast<float>(i) > x ? i - 1 : i;
}

inline int32_t AsInt(const float* p, int i)
{
    int32_t v;
    std::memcpy(&v, p + i, sizeof v);
    return v;
}
inline void PutInt(float* p, int i, int32_t v) { std::memcpy(p + i, &v, sizeof v); }

// p^n by repeated squaring.
inline float Power(float p, int n)
{
    float r = 1.0f;
    while (n > 0)
    {
        if (n & 1)
            r *= p;
        p *= p;
        n >>= 1;
    }
    return r;
}

// Reads the limit and the compress curve (bases bl and bc) at a clamped key level on the octave
// coordinate, and returns L x limit + Q x compress.
inline float Rectify(const float* T, int bl, int bc, float y, float L, float Q)
{
    uint32_t bits;
    std::memcpy(&bits, &y, sizeof bits);
    const uint32_t mag = bits & 0x7fffffffu;
    int e;
    float f;
    if (mag >= 0x34800000u)   // |y| >= 2^-22
    {
        e = 127 - static_cast<int>(mag >> 23);
        uint32_t mant = (mag & 0x007fffffu) | 0x3f800000u;
        float m;
        std::memcpy(&m, &mant, sizeof m);
        f = m - 1.0f;
        if (e < 1)   // not reached after the clamp; kept inside the curve all the same
        {
            e = 1;
            f = 0.99999988f;
        }
    }
    else
    {
        e = 23;
        f = std::fabs(y) * 4194304.0f;
    }
    // Both sides without a branch (the sign of an audio signal is not predictable): v = f for
    // y >= 0 and 1 - f below, selected bit for bit.
    const uint32_t neg = bits >> 31;
    const uint32_t mask = 0u - neg;
    const float nf = 1.0f - f;
    uint32_t fb, nb;
    std::memcpy(&fb, &f, sizeof fb);
    std::memcpy(&nb, &nf, sizeof nb);
    const uint32_t vb = (fb & ~mask) | (nb & mask);
    float v;
    std::memcpy(&v, &vb, sizeof v);
    const int kq = static_cast<int>(4.0f * v);   // 4v >= 0: truncation is floor
    const float phi = 4.0f * v - static_cast<float>(kq);
    const int j = 97 - kq + 4 * e * (1 - 2 * static_cast<int>(neg));
    const float lim = T[bl + j] + (T[bl + j - 1] - T[bl + j]) * phi;
    const float comp = T[bc + j] + (T[bc + j - 1] - T[bc + j]) * phi;
    return L * lim + Q * comp;
}

// Resampling filter: five sections over a block of both channels in place. The sections and the
// channels run in one per-sample loop (independent recursions side by side); every section sees
// the same operations in the same order as a section-by-section pass, and its states are flushed
// once after the block.
template <int MAXN>
void Resample(const float* co, float* F, float (&x)[2][MAXN], int N)
{
    float f1[5], f2[5], b0[5], b1[5], b2[5], w1[5][2], w2[5][2];
    for (int s = 0; s < 5; ++s)
    {
        f1[s] = co[5 * s];
        f2[s] = co[5 * s + 1];
        b0[s] = co[5 * s + 2];
        b1[s] = co[5 * s + 3];
        b2[s] = co[5 * s + 4];
        for (int ch = 0; ch < 2; ++ch)
        {
            w1[s][ch] = F[4 * s + ch];
            w2[s][ch] = F[4 * s + 2 + ch];
        }
    }
    for (int i = 0; i < N; ++i)
    {
        float v0 = x[0][i], v1 = x[1][i];
        for (int s = 0; s < 5; ++s)
        {
            const float w0 = v0 + f1[s] * w1[s][0] + f2[s] * w2[s][0];
            const float w1c = v1 + f1[s] * w1[s][1] + f2[s] * w2[s][1];
            v0 = b0[s] * w0 + b1[s] * w1[s][0] + b2[s] * w2[s][0];
            v1 = b0[s] * w1c + b1[s] * w1[s][1] + b2[s] * w2[s][1];
            w2[s][0] = w1[s][0];
            w2[s][1] = w1[s][1];
            w1[s][0] = w0;
            w1[s][1] = w1c;
        }
        x[0][i] = v0;
        x[1][i] = v1;
    }
    for (int s = 0; s < 5; ++s)
        for (int ch = 0; ch < 2; ++ch)
        {
            F[4 * s + ch] = Flush(w1[s][ch]);
            F[4 * s + 2 + ch] = Flush(w2[s][ch]);
        }
}

// floor() of a non-negative coordinate.
inline int Index(float x) { return static_cast<int>(x); }

struct Offsets
{
    int t;         // coefficient-table shift from the key filter on
    int s;         // state slot of the smoothed external key gain
    int f;         // filter-state slot of the key filter
    int curveL, curveC, knob, stride, axis, gainZero;
};

template <bool OS, int MAXH>
void Audio(AudioCall& c, const RateConstants& rc)
{
    constexpr int MAXN = OS ? 2 * MAXH : MAXH;
    const int n = c.iFrames;
    if (n < 1 || n > MAXH)
        return;
    const int N = OS ? 2 * n : n;
    const int sh = OS ? 0 : kHighShift;
    const float* T = c.pfCoef;
    float* S = c.pfState;
    float* C = c.pfBlock;
    float* F = c.pfFilters;
    float* FB = c.pfFeedback;
    // Slot bases: the high-rate state block drops the dry delay (10 slots), the filter states the
    // resampling sections (20 slots).
    const int sb = OS ? 14 : 4;
    const int fb = OS ? 20 : 0;
    const int iKey = coef::kKeyFilter - sh, iHp = coef::kKeyHighPass - sh, iLim = coef::kLimitCurve - sh,
              iComp = coef::kCompressCurve - sh, iKnob = coef::kLevelKnob - sh, iStride = coef::kRowStride - sh,
              iAxis = coef::kLevelAxis - sh, iGain0 = coef::kGainZero - sh, iIn = coef::kInputFilter - sh,
              iShelf = coef::kOutputShelf - sh, iOhp = coef::kOutputHighPass - sh, iOf = coef::kOutputFilter - sh;

    float X[2][MAXN];
    float K[2][MAXN];
    float Dry[2][MAXH];
    float R[MAXH], W[MAXH];
    float Gk[MAXN];

    // 1. Input capture (the processed path never sees a non-finite sample).
    const float* in0 = c.ppfIn[0];
    const float* in1 = c.bMonoIn ? c.ppfIn[0] : c.ppfIn[1];
    for (int i = 0; i < n; ++i)
    {
        X[0][i] = in0[i];
        X[1][i] = in1[i];
    }
    const int sc = c.ppfSide ? (c.iSideCount > 2 ? 2 : c.iSideCount) : 0;
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* src = sc == 0 ? nullptr : c.ppfSide[sc == 2 ? ch : 0];
        for (int i = 0; i < n; ++i)
        {
            float v = src ? src[i] : 0.0f;
            v = std::isfinite(v) ? v : 0.0f;
            if (OS)
                K[ch][2 * i] = K[ch][2 * i + 1] = v;
            else
                K[ch][i] = v;
        }
    }
    const bool snap = AsInt(C, cblk::kSnap) != 0;
    PutInt(C, cblk::kSnap, 0);

    // 2. Hold and bypass ramp.
    const float M = std::fmax(S[2] - static_cast<float>(n) * rc.fHoldDecay, C[cblk::kChange]);
    const float target = C[cblk::kBypassTarget];
    if (snap)
        for (int i = 0; i < n; ++i)
            R[i] = target;
    else
    {
        const float v = S[0];
        const float d = rc.fRampStep;
        if (v < target)
            for (int i = 0; i < n; ++i)
                {
                    const float x = v + d * static_cast<float>(i + 1);
                    R[i] = x < target ? x : target;
                }
        else
            for (int i = 0; i < n; ++i)
                {
                    const float x = v - d * static_cast<float>(i + 1);
                    R[i] = x > target ? x : target;
                }
    }
    S[0] = R[n - 1];

    // 3. Dry path.
    for (int ch = 0; ch < 2; ++ch)
    {
        if (OS)
        {
            float* line = S + 6 + 4 * ch;
            int pos = AsInt(S, 4 + ch) & 3;
            for (int i = 0; i < n; ++i)
            {
                const float d = line[pos];
                line[pos] = X[ch][i];
                pos = (pos + 1) & 3;
                Dry[ch][i] = R[i] != 0.0f ? d * R[i] : 0.0f;
            }
            PutInt(S, 4 + ch, pos);
        }
        else
            for (int i = 0; i < n; ++i)
                Dry[ch][i] = R[i] != 0.0f ? X[ch][i] * R[i] : 0.0f;
    }

    // 4. Wet weight.
    for (int i = 0; i < n; ++i)
    {
        W[i] = 1.0f - R[i];
        for (int ch = 0; ch < 2; ++ch)
        {
            const float v = X[ch][i];
            X[ch][i] = std::isfinite(v) ? v * W[i] : 0.0f;
        }
    }

    // 5. Activity.
    bool loud = false;
    if (!(std::fabs(W[0]) < k::kWetThreshold && std::fabs(W[n - 1]) < k::kWetThreshold))
    {
        for (int ch = 0; ch < 2 && !loud; ++ch)
            for (int i = 0; i < n; ++i)
                if (std::fabs(X[ch][i]) > k::kSilence)
                {
                    loud = true;
                    break;
                }
        for (int ch = 0; ch < sc && !loud; ++ch)
            for (int i = 0; i < n; ++i)
                if (std::fabs(c.ppfSide[ch][i]) > k::kSilence)
                {
                    loud = true;
                    break;
                }
    }
    const float H = loud ? 1.0f : M;
    float activity = snap ? 1.0f : H;
    if (activity < 0.0f)
        activity = 0.0f;

    if (activity >= 0.5f)
    {
        // 6. Up-sampler or input gain.
        if (OS)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = n - 1; i >= 0; --i)
                {
                    X[ch][2 * i] = X[ch][i];
                    X[ch][2 * i + 1] = 0.0f;
                }
            Resample<MAXN>(T + coef::kUpSampler, F, X, N);
        }
        else
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < N; ++i)
                    X[ch][i] *= k::kInputGain;

        // 7. Block-smoothed gains on the external key; the threshold gain also scales the
        // internal key, so its per-sample ramp is kept in Gk.
        const float p = snap ? 0.0f : rc.fPole;
        const float pN = Power(p, N);
        const int slots[3] = {sb, sb + 2, sb + 6};
        const int targets[3] = {cblk::kExtKeyGain, cblk::kBypassWeight, cblk::kThresholdGain};
        for (int g = 0; g < 3; ++g)
        {
            const float t = C[targets[g]];
            float v0 = S[slots[g]];
            if (!std::isfinite(v0))
                v0 = t;
            const float start = snap ? t : v0;
            const float end = t + (start - t) * pN;
            S[slots[g]] = end;
            const float step = (end - start) / static_cast<float>(N);
            if (g == 2)
                for (int j = 0; j < N; ++j)
                    Gk[j] = std::fabs(step) > 1e-30f ? start + step * static_cast<float>(j + 1) : start;
            if (std::fabs(step) > 1e-30f)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int j = 0; j < N; ++j)
                        K[ch][j] *= start + step * static_cast<float>(j + 1);
            }
            else if (std::fabs(start - 1.0f) <= 1e-30f)
            {
            }
            else if (std::fabs(start) < 1e-30f)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int j = 0; j < N; ++j)
                        K[ch][j] = 0.0f;
            }
            else
                for (int ch = 0; ch < 2; ++ch)
                    for (int j = 0; j < N; ++j)
                        K[ch][j] *= start;
        }

        // 8. Detector and gain computer. The states live in locals for the loop and go back to
        // their slots after it.
        const float ka0 = T[iKey], ka1 = T[iKey + 1], ka2 = T[iKey + 2], ka3 = T[iKey + 3], ka4 = T[iKey + 4];
        const float h0 = T[iHp], h1 = T[iHp + 1], h2 = T[iHp + 2];
        const int d = 1;   // the row stride of the level points (the table's element is the integer 1)
        (void)iStride;
        float* G = S + sb + 10;
        float* Lw = S + sb + 12;
        float* Qw = S + sb + 14;
        float* bs = S + sb + 20;
        float* mix = S + sb + 8;
        const float tMix = C[cblk::kIntMix], tL = C[cblk::kLimitWeight], tQ = C[cblk::kCompressWeight],
                    tB = C[cblk::kGainGrid];
        auto finiteOr = [](float v, float alt) { return std::isfinite(v) ? v : alt; };
        float s = finiteOr(F[fb + 6], 0.0f);
        float gPrev = finiteOr(*G, 1.0f);
        float b = finiteOr(*bs, tB);
        float m0 = finiteOr(mix[0], tMix), m1 = finiteOr(mix[1], tMix);
        float L0 = finiteOr(Lw[0], tL), L1 = finiteOr(Lw[1], tL);
        float Q0 = finiteOr(Qw[0], tQ), Q1 = finiteOr(Qw[1], tQ);
        float k10 = F[fb], k20 = F[fb + 1], k11 = F[fb + 2], k21 = F[fb + 3];
        float hs0 = F[fb + 4], hs1 = F[fb + 5];
        float w[6];
        for (int m = 0; m < 6; ++m)
            w[m] = C[cblk::kWork + m];
        const float* levelPoints = C + cblk::kLevelPoints;
        int idx0 = 0, lastI = 0;
        float frac0 = 0.0f, lastA = 0.0f;
        float* A0 = X[0];   // the audio signal A_c replaces the processed input in place
        float* A1 = X[1];
        float* Ak[2] = {A0, A1};
        for (int j = 0; j < N; ++j)
        {
            const float a0 = A0[j] * k::kAudioScale;
            const float a1 = A1[j] * k::kAudioScale;
            A0[j] = a0;
            A1[j] = a1;
            m0 = (m0 - tMix) * p + tMix;
            m1 = (m1 - tMix) * p + tMix;
            const float in0 = K[0][j] * k::kKeyScale + Gk[j] * (m0 * a0);
            const float in1 = K[1][j] * k::kKeyScale + Gk[j] * (m1 * a1);
            // Key filter.
            const float u0 = ka0 * in0 + k10;
            const float u1 = ka0 * in1 + k11;
            const float n10 = k10 + k20 + ka1 * in0 + ka3 * u0, n20 = k20 + ka2 * in0 + ka4 * u0;
            const float n11 = k11 + k21 + ka1 * in1 + ka3 * u1, n21 = k21 + ka2 * in1 + ka4 * u1;
            k10 = FlushTiny(n10);
            k20 = FlushTiny(n20);
            k11 = FlushTiny(n11);
            k21 = FlushTiny(n21);
            // Feedback from the gain element, key high-pass.
            const float v0 = u0 * gPrev, v1 = u1 * gPrev;
            const float hh0 = h0 * v0 + hs0, hh1 = h0 * v1 + hs1;
            hs0 = FlushTiny(hs0 + h1 * v0 + h2 * hh0);
            hs1 = FlushTiny(hs1 + h1 * v1 + h2 * hh1);
            // Rectifier, stereo link.
            const float y0 = Clamp(k::kRectifierScale * hh0), y1 = Clamp(k::kRectifierScale * hh1);
            L0 = (L0 - tL) * p + tL;
            L1 = (L1 - tL) * p + tL;
            Q0 = (Q0 - tQ) * p + tQ;
            Q1 = (Q1 - tQ) * p + tQ;
            const float r0 = Rectify(T, iLim, iComp, y0, L0, Q0);
            const float r1 = Rectify(T, iLim, iComp, y1, L1, Q1);
            float r = r0 > r1 ? r0 : r1;   // stereo link: the louder channel
            if (!std::isfinite(r))
                r = 0.0f;
            Gk[j] = gPrev;   // the gain of sample j for the audio path

            // Timing network.
            float lambda = Clamp((w[4] * s + w[5] * r) * k::kLevelScale + 0.5f);
            lambda = lambda > 0.0f ? lambda : 0.0f;
            const float x = 30.0f * lambda;
            const int i = Index(x);
            const float af = x - static_cast<float>(i);
            const float uu = 23.0f * (T[iAxis + 2 * i] + (T[iAxis + 2 * i + 2] - T[iAxis + 2 * i]) * af);
            const int ku = Index(uu);
            const float g = 30.0f * (T[iKnob + ku] + (T[iKnob + ku + 1] - T[iKnob + ku]) * (uu - static_cast<float>(ku)));
            int kp = Index(g);
            if (kp > 29)
                kp = 29;
            const float phi = g - static_cast<float>(kp);
            idx0 = kp;
            frac0 = phi;
            lastI = i;
            lastA = af;
            const float* lo = levelPoints + 6 * kp;
            const float* hi = levelPoints + 6 * (kp + d);
            for (int m = 0; m < 6; ++m)
                w[m] = hi[m] * phi + lo[m] * (1.0f - phi);
            const float sNew = w[0] * s + w[1] * r;
            const float z = w[2] * s + w[3] * r;
            s = std::isfinite(sNew) ? sNew : 0.0f;

            // Gain element.
            b = (b - tB) * p + tB;
            const float e = Clamp(b * z * k::kGainElementScale);
            const float e5 = 5000.0f * e;
            const int ig = Floor(e5);
            gPrev = T[iGain0 + ig] + (T[iGain0 + ig + 1] - T[iGain0 + ig]) * (e5 - static_cast<float>(ig));
        }
        F[fb + 6] = s;
        F[fb] = Flush(k10);
        F[fb + 1] = Flush(k20);
        F[fb + 2] = Flush(k11);
        F[fb + 3] = Flush(k21);
        F[fb + 4] = Flush(hs0);
        F[fb + 5] = Flush(hs1);
        // The level point of the last sample by both members of the level axis curve (the
        // second member is not read back, so it is formed for the last sample only).
        {
            const float uu2 = 23.0f * (T[iAxis + 2 * lastI + 1] + (T[iAxis + 2 * lastI + 3] - T[iAxis + 2 * lastI + 1]) * lastA);
            const int ku2 = Index(uu2);
            const float g2 =
                30.0f * (T[iKnob + ku2] + (T[iKnob + ku2 + 1] - T[iKnob + ku2]) * (uu2 - static_cast<float>(ku2)));
            const int idx1 = Index(g2);
            PutInt(S, sb + 16, idx0);
            PutInt(S, sb + 17, idx1);
            S[sb + 18] = frac0;
            S[sb + 19] = g2 - static_cast<float>(idx1);
        }
        for (int m = 0; m < 6; ++m)
            C[cblk::kWork + m] = w[m];
        *G = gPrev;
        FB[kFeedbackGain] = std::fabs(gPrev);
        mix[0] = finiteOr(m0, tMix);
        mix[1] = finiteOr(m1, tMix);
        Lw[0] = finiteOr(L0, tL);
        Lw[1] = finiteOr(L1, tL);
        Qw[0] = finiteOr(Q0, tQ);
        Qw[1] = finiteOr(Q1, tQ);
        *bs = finiteOr(b, tB);

        // 9. Audio path: input filter, gain, trim, output shelf, output high-pass, output filter.
        // Both channels and all four filters run in one per-sample loop; each filter sees the
        // operations of a filter-by-filter pass in the same order, and the states are flushed
        // once after the block.
        {
            const float i0 = T[iIn], i1 = T[iIn + 1], i2 = T[iIn + 2], i3 = T[iIn + 3], i4 = T[iIn + 4];
            const float s0 = T[iShelf], s1c = T[iShelf + 1], s2c = T[iShelf + 2];
            const float o0 = T[iOhp], o1 = T[iOhp + 1], o2 = T[iOhp + 2];
            const float f0 = T[iOf], f1 = T[iOf + 1], f2 = T[iOf + 2], f3 = T[iOf + 3], f4 = T[iOf + 4];
            float is1[2] = {F[fb + 11], F[fb + 12]}, is2[2] = {F[fb + 13], F[fb + 14]};
            float sh[2] = {F[fb + 15], F[fb + 16]}, hp[2] = {F[fb + 17], F[fb + 18]};
            float os1[2] = {F[fb + 19], F[fb + 20]}, os2[2] = {F[fb + 21], F[fb + 22]};
            for (int j = 0; j < N; ++j)
            {
                const float gain = Gk[j];
                for (int ch = 0; ch < 2; ++ch)
                {
                    float x = Ak[ch][j];
                    float y = i0 * x + is1[ch];
                    const float n1 = is1[ch] + is2[ch] + i1 * x + i3 * y;
                    is2[ch] = is2[ch] + i2 * x + i4 * y;
                    is1[ch] = n1;
                    x = y * gain * k::kOutputTrim;
                    y = s0 * x + sh[ch];
                    sh[ch] = sh[ch] + s1c * x + s2c * y;
                    x = y;
                    y = o0 * x + hp[ch];
                    hp[ch] = hp[ch] + o1 * x + o2 * y;
                    x = y;
                    y = f0 * x + os1[ch];
                    const float m1 = os1[ch] + os2[ch] + f1 * x + f3 * y;
                    os2[ch] = os2[ch] + f2 * x + f4 * y;
                    os1[ch] = m1;
                    Ak[ch][j] = y;
                }
            }
            for (int ch = 0; ch < 2; ++ch)
            {
                F[fb + 11 + ch] = Flush(is1[ch]);
                F[fb + 13 + ch] = Flush(is2[ch]);
                F[fb + 15 + ch] = Flush(sh[ch]);
                F[fb + 17 + ch] = Flush(hp[ch]);
                F[fb + 19 + ch] = Flush(os1[ch]);
                F[fb + 21 + ch] = Flush(os2[ch]);
            }
        }

        // 10. Down-sampler.
        if (OS)
        {
            Resample<MAXN>(T + coef::kDownSampler, F + 43, X, N);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    X[ch][i] = X[ch][2 * i];
        }

        // 11. Output activity.
        bool out = loud;
        for (int ch = 0; ch < 2 && !out; ++ch)
            for (int i = 0; i < n; ++i)
                if (std::fabs(X[ch][i]) > k::kSilence)
                {
                    out = true;
                    break;
                }
        S[2] = out ? 1.0f : M;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                X[ch][i] *= W[i];
    }
    else
    {
        S[2] = H;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                X[ch][i] = 0.0f;
    }

    // 12-13. Mix and output.
    FB[kFeedbackActivity] = activity;
    float* o0 = c.ppfOut[0];
    if (c.bMonoOut)
        for (int i = 0; i < n; ++i)
            o0[i] = (X[0][i] + Dry[0][i]) + (X[1][i] + Dry[1][i]);
    else
    {
        float* o1 = c.ppfOut[1];
        for (int i = 0; i < n; ++i)
        {
            o0[i] = X[0][i] + Dry[0][i];
            o1[i] = X[1][i] + Dry[1][i];
        }
    }
}

}   // namespace

const RateConstants& ConstantsFor(Rate e)
{
    static const RateConstants kConstants[kRateCount] = {
        {2560.0f / 44100.0f, 1.0307153e-5f, 0.00045351475f, 0.99964386f},
        {2560.0f / 48000.0f, 9.469697e-6f, 0.00041666668f, 0.99967283f},
        {2560.0f / 44100.0f, 5.1535767e-06f, 0.00022675737f, 0.99964386f},
        {2560.0f / 48000.0f, 4.7348485e-06f, 0.00020833334f, 0.99967283f},
        {2560.0f / 44100.0f, 2.5767883e-06f, 0.00011337869f, 0.9998219f},
        {2560.0f / 48000.0f, 2.3674243e-06f, 0.00010416667f, 0.99983639f}};
    return kConstants[static_cast<int>(e)];
}

void RunCompressorAudio(Rate e, AudioCall& c)
{
    if (!c.ppfIn || !c.ppfOut || !c.ppfIn[0] || !c.ppfOut[0] || (!c.bMonoIn && !c.ppfIn[1]) ||
        (!c.bMonoOut && !c.ppfOut[1]) || !c.pfCoef || !c.pfState || !c.pfBlock || !c.pfFeedback || !c.pfFilters)
        return;
    const RateConstants& rc = ConstantsFor(e);
    switch (e)
    {
    case Rate::k44:
    case Rate::k48: Audio<true, 256>(c, rc); break;
    case Rate::k88:
    case Rate::k96: Audio<false, 512>(c, rc); break;
    default: Audio<false, 1024>(c, rc); break;
    }
}

}   // namespace halvorn::compressor
