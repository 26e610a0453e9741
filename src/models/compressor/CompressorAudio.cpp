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

// Limits v to the table range; NaN reads 0.
inline float Clamp(float v)
{
    if (!(v > -k::kClamp))
        return v != v ? 0.0f : -k::kClamp;
    return v > k::kClamp ? k::kClamp : v;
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

// Reads a rectifier curve (base b) at a clamped key level on the octave coordinate.
inline float OctaveLookup(const float* T, int b, float y)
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
    const bool pos = !(bits & 0x80000000u);
    const float v = pos ? f : 1.0f - f;
    const int kq = static_cast<int>(std::floor(4.0f * v));
    const float phi = 4.0f * v - static_cast<float>(kq);
    const int j = pos ? 97 + 4 * e - kq : 97 - 4 * e - kq;
    return T[b + j] + (T[b + j - 1] - T[b + j]) * phi;
}

// Resampling filter: five sections over a block of both channels in place.
template <int MAXN>
void Resample(const float* co, float* F, float (&x)[2][MAXN], int N)
{
    for (int s = 0; s < 5; ++s)
    {
        const float f1 = co[5 * s], f2 = co[5 * s + 1], b0 = co[5 * s + 2], b1 = co[5 * s + 3], b2 = co[5 * s + 4];
        float* st = F + 4 * s;
        for (int ch = 0; ch < 2; ++ch)
        {
            float w1 = st[ch], w2 = st[2 + ch];
            float* p = x[ch];
            for (int i = 0; i < N; ++i)
            {
                const float w = p[i] + f1 * w1 + f2 * w2;
                p[i] = b0 * w + b1 * w1 + b2 * w2;
                w2 = w1;
                w1 = w;
            }
            st[ch] = Flush(w1);
            st[2 + ch] = Flush(w2);
        }
    }
}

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
                R[i] = std::fmin(v + d * static_cast<float>(i + 1), target);
        else
            for (int i = 0; i < n; ++i)
                R[i] = std::fmax(v - d * static_cast<float>(i + 1), target);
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

        // 8. Detector and gain computer.
        const float ka0 = T[iKey], ka1 = T[iKey + 1], ka2 = T[iKey + 2], ka3 = T[iKey + 3], ka4 = T[iKey + 4];
        const float h0 = T[iHp], h1 = T[iHp + 1], h2 = T[iHp + 2];
        const int d = 1;   // the row stride of the level points (the table's element is the integer 1)
        (void)iStride;
        float* G = S + sb + 10;
        float* Lw = S + sb + 12;
        float* Qw = S + sb + 14;
        float* bs = S + sb + 20;
        float* mix = S + sb + 8;
        float s = F[fb + 6];
        if (!std::isfinite(s))
            s = 0.0f;
        float gPrev = std::isfinite(*G) ? *G : 1.0f;
        const float tMix = C[cblk::kIntMix], tL = C[cblk::kLimitWeight], tQ = C[cblk::kCompressWeight],
                    tB = C[cblk::kGainGrid];
        float* wg = C + cblk::kWork;
        float* A0 = X[0];   // the audio signal A_c replaces the processed input in place
        float* A1 = X[1];
        float* Ak[2] = {A0, A1};
        for (int j = 0; j < N; ++j)
        {
            float r2[2];
            for (int ch = 0; ch < 2; ++ch)
            {
                const float a = Ak[ch][j] * k::kAudioScale;
                Ak[ch][j] = a;
                float& m = mix[ch];
                m = (m - tMix) * p + tMix;
                const float sIn = K[ch][j] * k::kKeyScale + Gk[j] * (m * a);
                float& s1 = F[fb + 2 * ch];
                float& s2 = F[fb + 2 * ch + 1];
                const float u = ka0 * sIn + s1;
                const float n1 = s1 + s2 + ka1 * sIn + ka3 * u;
                const float n2 = s2 + ka2 * sIn + ka4 * u;
                s1 = Flush(n1);
                s2 = Flush(n2);
                const float v = u * gPrev;
                float& hs = F[fb + 4 + ch];
                const float h = h0 * v + hs;
                hs = Flush(hs + h1 * v + h2 * h);
                const float y = Clamp(k::kRectifierScale * h);
                float& L = Lw[ch];
                float& Q = Qw[ch];
                L = (L - tL) * p + tL;
                Q = (Q - tQ) * p + tQ;
                r2[ch] = L * OctaveLookup(T, iLim, y) + Q * OctaveLookup(T, iComp, y);
            }
            float r = std::fmax(r2[0], r2[1]);
            if (!std::isfinite(r))
                r = 0.0f;
            Gk[j] = gPrev;   // the gain of sample j for the audio path

            // g. Timing network.
            float lambda = Clamp((wg[4] * s + wg[5] * r) * k::kLevelScale + 0.5f);
            if (lambda < 0.0f)
                lambda = 0.0f;
            const float x = 30.0f * lambda;
            const int i = static_cast<int>(std::floor(x));
            const float af = x - static_cast<float>(i);
            const float uu = 23.0f * (T[iAxis + 2 * i] + (T[iAxis + 2 * i + 2] - T[iAxis + 2 * i]) * af);
            const float uu2 = 23.0f * (T[iAxis + 2 * i + 1] + (T[iAxis + 2 * i + 3] - T[iAxis + 2 * i + 1]) * af);
            const int ku = static_cast<int>(std::floor(uu));
            const float g = 30.0f * (T[iKnob + ku] + (T[iKnob + ku + 1] - T[iKnob + ku]) * (uu - static_cast<float>(ku)));
            const int ku2 = static_cast<int>(std::floor(uu2));
            const float g2 =
                30.0f * (T[iKnob + ku2] + (T[iKnob + ku2 + 1] - T[iKnob + ku2]) * (uu2 - static_cast<float>(ku2)));
            int kp = static_cast<int>(std::floor(g));
            if (kp > 29)
                kp = 29;
            const float phi = g - static_cast<float>(kp);
            PutInt(S, sb + 16, kp);
            PutInt(S, sb + 17, static_cast<int32_t>(std::floor(g2)));
            S[sb + 18] = phi;
            S[sb + 19] = g2 - std::floor(g2);
            const float* lo = C + cblk::kLevelPoints + 6 * kp;
            const float* hi = C + cblk::kLevelPoints + 6 * (kp + d);
            for (int m = 0; m < 6; ++m)
                wg[m] = hi[m] * phi + lo[m] * (1.0f - phi);
            float sNew = wg[0] * s + wg[1] * r;
            const float z = wg[2] * s + wg[3] * r;
            s = std::isfinite(sNew) ? sNew : 0.0f;

            // h. Gain element.
            float& b = *bs;
            b = (b - tB) * p + tB;
            const float e = Clamp(b * z * k::kGainElementScale);
            const float e5 = 5000.0f * e;
            const int ig = static_cast<int>(std::floor(e5));
            const float Gv = T[iGain0 + ig] + (T[iGain0 + ig + 1] - T[iGain0 + ig]) * (e5 - static_cast<float>(ig));
            gPrev = Gv;
        }
        F[fb + 6] = s;
        *G = gPrev;
        FB[kFeedbackGain] = std::fabs(gPrev);
        for (int ch = 0; ch < 2; ++ch)
        {
            if (!std::isfinite(mix[ch]))
                mix[ch] = tMix;
            if (!std::isfinite(Lw[ch]))
                Lw[ch] = tL;
            if (!std::isfinite(Qw[ch]))
                Qw[ch] = tQ;
        }
        if (!std::isfinite(*bs))
            *bs = tB;

        // 9. Audio path.
        for (int ch = 0; ch < 2; ++ch)
        {
            float* a = Ak[ch];
            {
                const float a0 = T[iIn], a1 = T[iIn + 1], a2 = T[iIn + 2], a3 = T[iIn + 3], a4 = T[iIn + 4];
                float s1 = F[fb + 11 + ch], s2 = F[fb + 13 + ch];
                for (int j = 0; j < N; ++j)
                {
                    const float x = a[j];
                    const float y = a0 * x + s1;
                    const float n1 = s1 + s2 + a1 * x + a3 * y;
                    s2 = s2 + a2 * x + a4 * y;
                    s1 = n1;
                    a[j] = y * Gk[j] * k::kOutputTrim;
                }
                F[fb + 11 + ch] = Flush(s1);
                F[fb + 13 + ch] = Flush(s2);
            }
            const int first[2] = {iShelf, iOhp};
            for (int q = 0; q < 2; ++q)
            {
                const float a0 = T[first[q]], a1 = T[first[q] + 1], a2 = T[first[q] + 2];
                float st = F[fb + 15 + 2 * q + ch];
                for (int j = 0; j < N; ++j)
                {
                    const float x = a[j];
                    const float y = a0 * x + st;
                    st = st + a1 * x + a2 * y;
                    a[j] = y;
                }
                F[fb + 15 + 2 * q + ch] = Flush(st);
            }
            {
                const float a0 = T[iOf], a1 = T[iOf + 1], a2 = T[iOf + 2], a3 = T[iOf + 3], a4 = T[iOf + 4];
                float s1 = F[fb + 19 + ch], s2 = F[fb + 21 + ch];
                for (int j = 0; j < N; ++j)
                {
                    const float x = a[j];
                    const float y = a0 * x + s1;
                    const float n1 = s1 + s2 + a1 * x + a3 * y;
                    s2 = s2 + a2 * x + a4 * y;
                    s1 = n1;
                    a[j] = y;
                }
                F[fb + 19 + ch] = Flush(s1);
                F[fb + 21 + ch] = Flush(s2);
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
