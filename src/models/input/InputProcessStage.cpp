#include "InputProcessStage.h"

#include <cmath>

#include "InputControlStage.h"
#include "InputWords.h"

namespace halvorn::input {

namespace {

constexpr float kFullyBypassed = 1.192e-7f;
constexpr float kSignalThreshold = 5e-8f;
constexpr float kStateFloor = 1e-30f;

float PowBySquaring(float base, int exponent)
{
    float result = 1.0f;
    while (exponent > 0) {
        if (exponent & 1)
            result = result * base;
        base = base * base;
        exponent >>= 1;
    }
    return result;
}

float Peak(const float* x, int n, float peak)
{
    for (int i = 0; i < n; ++i) {
        const float a = std::fabs(x[i]);
        if (a > peak)
            peak = a;
    }
    return peak;
}

// Zero insertion by R: every input sample times R followed by R - 1 zeros.
template <int R>
void Upsample(const float* x, float* u, int n)
{
    const float gain = static_cast<float>(R);
    for (int i = 0; i < n; ++i) {
        u[R * i] = gain * x[i];
        for (int z = 1; z < R; ++z)
            u[R * i + z] = 0.0f;
    }
}

// The section in the delta operator, both channels in one pass, with the coefficients moving by
// their increments before every sample.
void Filter(float* l, float* r, int count, float k[5], const float inc[5], float s[4])
{
    float k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3], k4 = k[4];
    float uL = s[0], uR = s[1], vL = s[2], vR = s[3];
    for (int t = 0; t < count; ++t) {
        k0 = k0 + inc[0];
        k1 = k1 + inc[1];
        k2 = k2 + inc[2];
        k3 = k3 + inc[3];
        k4 = k4 + inc[4];
        const float xL = l[t];
        const float xR = r[t];
        const float yL = k0 * xL + uL;
        const float yR = k0 * xR + uR;
        const float nuL = uL + vL + k1 * xL + k3 * yL;
        const float nuR = uR + vR + k1 * xR + k3 * yR;
        vL = vL + k2 * xL + k4 * yL;
        vR = vR + k2 * xR + k4 * yR;
        uL = nuL;
        uR = nuR;
        l[t] = yL;
        r[t] = yR;
    }
    s[0] = uL;
    s[1] = uR;
    s[2] = vL;
    s[3] = vR;
}

template <int R>
void ProcessOne(const InputRateInfo& rate, const ProcessBuffers& b, const float* inL, const float* inR, float* outL,
                float* outR, int n, bool monoOut, DecimatorPath path)
{
    constexpr int kMaxFrames = kMaxInternalSamples / R;
    static_assert(kMaxFrames * R == kMaxInternalSamples, "block sizes");
    const AudioStateLayout layout = AudioLayout(R);
    uint32_t* audio = b.audioState;
    uint32_t* ctl = b.controlOutputs;

    // Copies first: the outputs may be the inputs.
    float xL[kMaxFrames], xR[kMaxFrames];
    for (int i = 0; i < n; ++i) {
        xL[i] = inL[i];
        xR[i] = inR[i];
    }

    const bool reset = LoadI(ctl, kResetFlag) != 0;
    StoreI(ctl, kResetFlag, 0);
    const float target = LoadF(ctl, kBypassTarget);
    const float change = LoadF(ctl, kChangeFlag);
    const float heldBefore = LoadF(audio, kActivityHold) - static_cast<float>(n) * rate.holdDecay;
    const float h0 = heldBefore > change ? heldBefore : change;

    // Bypass ramp: 0 processed, 1 bypassed.
    float ramp[kMaxFrames];
    if (reset) {
        for (int i = 0; i < n; ++i)
            ramp[i] = target;
    } else {
        const float v = LoadF(audio, kRampValue);
        const bool falling = v >= target;
        const float d = falling ? -rate.rampStep : rate.rampStep;
        const float first = v + d;
        for (int i = 0; i < n; ++i) {
            const float r = first + static_cast<float>(i) * d;
            ramp[i] = falling ? (r > target ? r : target) : (r < target ? r : target);
        }
    }
    StoreF(audio, kRampValue, ramp[n - 1]);

    // Dry path, delayed by the latency.
    float dryL[kMaxFrames], dryR[kMaxFrames];
    const int D = layout.dryLength;
    if (D > 0) {
        uint32_t* lineL = audio + kDryLines;
        uint32_t* lineR = audio + kDryLines + D;
        int iL = LoadI(audio, kDryIndexLeft);
        int iR = LoadI(audio, kDryIndexRight);
        if (iL < 0 || iL >= D)
            iL = 0;
        if (iR < 0 || iR >= D)
            iR = 0;
        for (int i = 0; i < n; ++i) {
            dryL[i] = LoadF(lineL, iL);
            StoreF(lineL, iL, xL[i]);
            iL = iL + 1 == D ? 0 : iL + 1;
            dryR[i] = LoadF(lineR, iR);
            StoreF(lineR, iR, xR[i]);
            iR = iR + 1 == D ? 0 : iR + 1;
        }
        StoreI(audio, kDryIndexLeft, iL);
        StoreI(audio, kDryIndexRight, iR);
    } else {
        for (int i = 0; i < n; ++i) {
            dryL[i] = xL[i];
            dryR[i] = xR[i];
        }
    }

    float gain[kMaxFrames];
    for (int i = 0; i < n; ++i) {
        dryL[i] = dryL[i] * ramp[i];
        dryR[i] = dryR[i] * ramp[i];
        gain[i] = 1.0f - ramp[i];
        xL[i] = xL[i] * gain[i];
        xR[i] = xR[i] * gain[i];
    }

    float inputPeak = 0.0f;
    if (!(std::fabs(gain[0]) < kFullyBypassed && std::fabs(gain[n - 1]) < kFullyBypassed))
        inputPeak = Peak(xR, n, Peak(xL, n, 0.0f));
    const float h1 = inputPeak > kSignalThreshold ? 1.0f : h0;
    float a = reset ? 1.0f : h1;
    a = a > 0.0f ? a : 0.0f;

    float h2 = h1;
    float yL[kMaxInternalSamples], yR[kMaxInternalSamples];
    if (a >= 0.5f) {
        const int N = R * n;
        Upsample<R>(xL, yL, n);
        Upsample<R>(xR, yR, n);

        const float K = PowBySquaring(reset ? 0.0f : rate.coefficientPole, N);
        float s[4];
        for (int i = 0; i < 4; ++i) {
            const float v = LoadF(b.filterState, i);
            s[i] = reset ? 0.0f : v;
        }
        const float invN = 1.0f / static_cast<float>(N);
        float k[5], inc[5];
        for (int c = 0; c < 5; ++c) {
            const float tgt = LoadF(ctl, kCoefficients + c);
            const float start = reset ? tgt : LoadF(audio, layout.coefficients + c);
            const float end = tgt + (start - tgt) * K;
            StoreF(audio, layout.coefficients + c, end);
            k[c] = start;
            inc[c] = (end - start) * invN;
        }
        Filter(yL, yR, N, k, inc, s);
        for (int i = 0; i < 4; ++i) {
            // Tiny states go to zero; a non-finite one (from non-finite input) would poison the
            // filter for good, so it is cleared too.
            if (!(std::fabs(s[i]) >= kStateFloor) || !std::isfinite(s[i]))
                s[i] = 0.0f;
            StoreF(b.filterState, i, s[i]);
        }

        int len = N;
        for (int stage = 0; stage < layout.stages; ++stage) {
            const int base = layout.stage(stage);
            const uint32_t* taps = b.decimatorTaps + 32 * stage;
            HalfBandDecimate(taps, audio + base, audio + base + 2, yL, yL, len / 2, path);
            HalfBandDecimate(taps, audio + base + 1, audio + base + 2 + 64, yR, yR, len / 2, path);
            len /= 2;
        }

        const float outPeak = Peak(yR, n, Peak(yL, n, inputPeak));
        h2 = outPeak > kSignalThreshold ? 1.0f : h1;
        for (int i = 0; i < n; ++i) {
            yL[i] = yL[i] * gain[i];
            yR[i] = yR[i] * gain[i];
        }
    } else {
        for (int i = 0; i < n; ++i)
            yL[i] = yR[i] = 0.0f;
    }

    StoreF(audio, kActivityHold, h2);
    StoreF(b.activity, 0, a);

    if (monoOut) {
        for (int i = 0; i < n; ++i) {
            const float l = yL[i] + dryL[i];
            const float r = yR[i] + dryR[i];
            outL[i] = l + r;
        }
    } else {
        for (int i = 0; i < n; ++i) {
            outL[i] = yL[i] + dryL[i];
            outR[i] = yR[i] + dryR[i];
        }
    }
}

}  // namespace

AudioStateLayout AudioLayout(int oversampling)
{
    AudioStateLayout l;
    l.dryLength = oversampling == 4 ? 12 : oversampling == 2 ? 8 : 0;
    l.coefficients = l.dryLength > 0 ? kDryLines + 2 * l.dryLength : 4;
    l.stages = oversampling == 4 ? 2 : oversampling == 2 ? 1 : 0;
    return l;
}

void InputProcessStage(const InputRateInfo& rate, const ProcessBuffers& buffers, const float* const* in,
                       float* const* out, int n, bool monoIn, bool monoOut, DecimatorPath path)
{
    if (n < 1 || in == nullptr || out == nullptr || in[0] == nullptr || out[0] == nullptr)
        return;
    if ((!monoIn && in[1] == nullptr) || (!monoOut && out[1] == nullptr))
        return;
    const int largest = kMaxInternalSamples / rate.oversampling;
    for (int done = 0; done < n; done += largest) {
        const int count = n - done < largest ? n - done : largest;
        const float* inL = in[0] + done;
        const float* inR = (monoIn ? in[0] : in[1]) + done;
        float* outL = out[0] + done;
        float* outR = monoOut ? nullptr : out[1] + done;
        switch (rate.oversampling) {
        case 4:
            ProcessOne<4>(rate, buffers, inL, inR, outL, outR, count, monoOut, path);
            break;
        case 2:
            ProcessOne<2>(rate, buffers, inL, inR, outL, outR, count, monoOut, path);
            break;
        default:
            ProcessOne<1>(rate, buffers, inL, inR, outL, outR, count, monoOut, path);
            break;
        }
    }
}

}  // namespace halvorn::input
