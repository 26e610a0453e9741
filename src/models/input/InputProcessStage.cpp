#include "InputProcessStage.h"

#include <cmath>
#include <cstring>

#include "InputControlStage.h"
#include "InputFusedAvx.h"
#include "InputVectorOps.h"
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

// The dry path: a delay line of D frames whose next output sits at `index`. Per frame the
// output is the entry at the index, the input replaces it and the index advances, wrapping at D.
void DelayLine(uint32_t* line, uint32_t* indexWord, int D, const float* x, float* dry, int n)
{
    int index = LoadI(indexWord, 0);
    if (index < 0 || index >= D)
        index = 0;
    // Oldest first: the line from the index on, then the block.
    float linear[12 + kMaxInternalSamples];
    for (int k = 0; k < D; ++k)
        linear[k] = LoadF(line, (index + k) % D);
    std::memcpy(linear + D, x, sizeof(float) * n);
    std::memcpy(dry, linear, sizeof(float) * n);
    const int next = (index + n) % D;
    for (int k = 0; k < D; ++k)
        StoreF(line, (next + k) % D, linear[n + k]);
    StoreI(indexWord, 0, next);
}

// The rate raise and the section in one pass over the block. The raise is zero insertion by R:
// every input sample times R followed by R - 1 zeros. The section is in the delta operator, both
// channels side by side, with the coefficients moving by their increments before every sample.
// The section's outputs go to yL, yR (R n samples each).
template <int R>
void RaiseAndFilter(const float* xL, const float* xR, float* yL, float* yR, int n, const float k[5],
                    const float inc[5], float s[4])
{
    const float gain = static_cast<float>(R);
    float k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3], k4 = k[4];
    float uL = s[0], uR = s[1], vL = s[2], vR = s[3];
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < R; ++j) {
            k0 = k0 + inc[0];
            k1 = k1 + inc[1];
            k2 = k2 + inc[2];
            k3 = k3 + inc[3];
            k4 = k4 + inc[4];
            const float xl = j == 0 ? gain * xL[i] : 0.0f;
            const float xr = j == 0 ? gain * xR[i] : 0.0f;
            const float yl = k0 * xl + uL;
            const float yr = k0 * xr + uR;
            const float nuL = uL + vL + k1 * xl + k3 * yl;
            const float nuR = uR + vR + k1 * xr + k3 * yr;
            vL = vL + k2 * xl + k4 * yl;
            vR = vR + k2 * xr + k4 * yr;
            uL = nuL;
            uR = nuR;
            yL[R * i + j] = yl;
            yR[R * i + j] = yr;
        }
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
    if (n < 1 || n > kMaxFrames)
        return;
    const AudioStateLayout layout = AudioLayout(R);
    uint32_t* audio = b.audioState;
    uint32_t* ctl = b.controlOutputs;

    // The outputs may be the inputs: every read of the inputs comes before the outputs are written.
    const bool reset = LoadI(ctl, kResetFlag) != 0;
    StoreI(ctl, kResetFlag, 0);
    const float target = LoadF(ctl, kBypassTarget);
    const float change = LoadF(ctl, kChangeFlag);
    const float heldBefore = LoadF(audio, kActivityHold) - static_cast<float>(n) * rate.holdDecay;
    const float h0 = heldBefore > change ? heldBefore : change;

    // Bypass ramp: 0 processed, 1 bypassed. A ramp that has arrived stays at its target.
    float ramp[kMaxFrames];
    const float v = LoadF(audio, kRampValue);
    if (reset || v == target) {
        for (int i = 0; i < n; ++i)
            ramp[i] = target;
    } else {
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
        DelayLine(audio + kDryLines, audio + kDryIndexLeft, D, inL, dryL, n);
        DelayLine(audio + kDryLines + D, audio + kDryIndexRight, D, inR, dryR, n);
    } else {
        std::memcpy(dryL, inL, sizeof(float) * n);
        std::memcpy(dryR, inR, sizeof(float) * n);
    }

    float gain[kMaxFrames];
    Multiply(dryL, ramp, n);
    Multiply(dryR, ramp, n);
    OneMinus(ramp, gain, n);
    float xL[kMaxFrames], xR[kMaxFrames];
    const float peak = MultiplyPeak(inR, gain, xR, n, MultiplyPeak(inL, gain, xL, n, 0.0f));

    float inputPeak = 0.0f;
    if (!(std::fabs(gain[0]) < kFullyBypassed && std::fabs(gain[n - 1]) < kFullyBypassed))
        inputPeak = peak;
    const float h1 = inputPeak > kSignalThreshold ? 1.0f : h0;
    float a = reset ? 1.0f : h1;
    a = a > 0.0f ? a : 0.0f;

    float h2 = h1;
    bool written = false;  // the outputs are in place already
    float yL[kMaxInternalSamples], yR[kMaxInternalSamples];
    if (a >= 0.5f) {
        const int N = R * n;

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
        // With AVX the decimation stages run inside the section's loop.
        int stage = 0;
        if (R > 1 && path == DecimatorPath::Avx) {
            const int base = layout.stage(0);
            FusedStageIo io{xL, xR, n, k, inc, s,
                            b.decimatorTaps, audio + base, audio + base + 2, audio + base + 1, audio + base + 2 + 64,
                            nullptr, nullptr, nullptr, nullptr, nullptr, yL, yR};
            if (layout.stages > 1) {
                const int base2 = layout.stage(1);
                io.taps2 = b.decimatorTaps + 32;
                io.ring2IndexL = audio + base2;
                io.ring2L = audio + base2 + 2;
                io.ring2IndexR = audio + base2 + 1;
                io.ring2R = audio + base2 + 2 + 64;
            }
            if (R == 4)
                RaiseFilterDecimateAvx4x(io);
            else
                RaiseFilterDecimateAvx2x(io);
            stage = layout.stages;
        } else {
            RaiseAndFilter<R>(xL, xR, yL, yR, n, k, inc, s);
        }
        for (int i = 0; i < 4; ++i) {
            // Tiny states go to zero; a non-finite one (from non-finite input) would poison the
            // filter for good, so it is cleared too.
            if (!(std::fabs(s[i]) >= kStateFloor) || !std::isfinite(s[i]))
                s[i] = 0.0f;
            StoreF(b.filterState, i, s[i]);
        }

        int len = N >> stage;
        for (; stage < layout.stages; ++stage) {
            const int base = layout.stage(stage);
            const uint32_t* taps = b.decimatorTaps + 32 * stage;
            HalfBandDecimate(taps, audio + base, audio + base + 2, yL, yL, len / 2, path);
            HalfBandDecimate(taps, audio + base + 1, audio + base + 2 + 64, yR, yR, len / 2, path);
            len /= 2;
        }

        if (monoOut) {
            const float outPeak = PeakMagnitude(yR, n, PeakMagnitude(yL, n, inputPeak));
            h2 = outPeak > kSignalThreshold ? 1.0f : h1;
            Multiply(yL, gain, n);
            Multiply(yR, gain, n);
        } else {
            // Gain, dry path and the output peak in one pass per channel.
            const float outPeak =
                MultiplyAddPeak(yR, gain, dryR, outR, n, MultiplyAddPeak(yL, gain, dryL, outL, n, inputPeak));
            h2 = outPeak > kSignalThreshold ? 1.0f : h1;
            written = true;
        }
    } else {
        for (int i = 0; i < n; ++i)
            yL[i] = yR[i] = 0.0f;
    }

    StoreF(audio, kActivityHold, h2);
    StoreF(b.activity, 0, a);

    if (written)
        return;
    if (monoOut) {
        for (int i = 0; i < n; ++i) {
            const float l = yL[i] + dryL[i];
            const float r = yR[i] + dryR[i];
            outL[i] = l + r;
        }
    } else {
        Add(yL, dryL, outL, n);
        Add(yR, dryR, outR, n);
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
