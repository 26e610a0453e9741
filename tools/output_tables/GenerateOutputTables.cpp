// Generates the output stage's embedded model tables for all six rates and writes them, each
// zlib-compressed, as a C++ source file for the halvorn_model_output library.
//
// Usage: halvorn_output_tables <output.cpp>
//
// Every value the stage's design states explicitly is used as given (filter sections, emphasis
// rows, smoother and DC-blocker coefficients); the rest is computed from the design's rules in
// double precision and stored as 32-bit floats (knob maps, gain curves, path levels, shaper curves).
#include <zlib.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "OutputStageDrive.h"
#include "OutputStageLayout.h"
#include "ShaperCurveDesign.h"

using namespace halvorn::output;
using halvorn::output::tables::ShaperCurves;

namespace {

using Row = std::array<float, 5>;

// Emphasis and de-emphasis rows (e0..e4, d0..d4) at "Drive Character" 0, 0.5 and 1, per rate set.
struct CharacterSet
{
    Row emphasis[3];
    Row deemphasis[3];
};

// Set A: 44.1 and 88.2 kHz. Row 0 with the precision of the initial state values.
const CharacterSet kSetA = {
    {{0.35243145f, 0.19178297f, 0.0052520125f, -1.4869200f, -0.0052520125f},
     {1.0f, 1.017133f, 0.01006087f, -1.017133f, -0.01006087f},
     {2.837431f, 4.219033f, 0.01490222f, -0.544171f, -0.01490222f}},
    {{1.4159582f, 1.6795881f, 0.011795514f, -0.84767187f, -0.011795514f},
     {1.0f, 1.017133f, 0.01006087f, -1.017133f, -0.01006087f},
     {0.7062356f, 0.5986561f, 0.008330412f, -1.186185f, -0.008330412f}},
};
// Set B: 48 and 96 kHz.
const CharacterSet kSetB = {
    {{0.36684865f, 0.18709472f, 0.0047166119f, -1.4533975f, -0.0047166119f},
     {1.0f, 0.97383481f, 0.0088547394f, -0.97383481f, -0.0088547394f},
     {2.72592f, 3.9618452f, 0.012857107f, -0.51000524f, -0.012857107f}},
    {{1.3957208f, 1.5969578f, 0.010307154f, -0.80551624f, -0.010307154f},
     {1.0f, 0.97383481f, 0.0088547394f, -0.97383481f, -0.0088547394f},
     {0.71647567f, 0.57713276f, 0.0073848246f, -1.1441815f, -0.0073848246f}},
};
// Set C: 176.4 kHz.
const CharacterSet kSetC = {
    {{0.48517877f, 0.15037836f, 0.0020850413f, -1.1800208f, -0.0020850413f},
     {1.0f, 0.67746532f, 0.0033629383f, -0.67746532f, -0.0033629383f},
     {2.061096f, 2.4321361f, 0.0042974702f, -0.30994424f, -0.0042974702f}},
    {{1.2634132f, 1.0598905f, 0.0037301211f, -0.53306425f, -0.0037301211f},
     {1.0f, 0.67746532f, 0.0033629383f, -0.67746532f, -0.0033629383f},
     {0.79150671f, 0.42192391f, 0.002952416f, -0.83891046f, -0.002952416f}},
};
// Set D: 192 kHz.
const CharacterSet kSetD = {
    {{0.50320774f, 0.14494854f, 0.0018484246f, -1.138533f, -0.0018484246f},
     {1.0f, 0.63974565f, 0.0029186581f, -0.63974565f, -0.0029186581f},
     {1.9872508f, 2.2625506f, 0.0036732832f, -0.2880491f, -0.0036732832f}},
    {{1.2473539f, 0.99498868f, 0.0032179039f, -0.50028074f, -0.0032179039f},
     {1.0f, 0.63974565f, 0.0029186581f, -0.63974565f, -0.0029186581f},
     {0.80169708f, 0.4010736f, 0.002579784f, -0.79767948f, -0.002579784f}},
};

// Up-sampling sections (f1, f2, b0, b1, b2) in processing order, and the down-sampler's fifth
// numerator (the up-sampler's scaled by -22 dB); the down-sampler's first four sections are the
// up-sampler's.
struct Resampler
{
    float up[5][5];
    float down5[3];
};
const Resampler kResampler44 = {
    {{0.24771552f, -0.93676442f, 0.097921178f, 0.018903062f, 0.097921178f},
     {0.44381040f, -0.60807598f, 0.19047520f, 0.12261362f, 0.19047520f},
     {0.63345343f, -0.37639761f, 0.15874277f, 0.19407091f, 0.15874277f},
     {0.30839479f, -0.79642564f, 0.18400726f, 0.059790500f, 0.18400726f},
     {0.78914237f, -0.19308679f, 9.5565004f, 17.955244f, 9.5565004f}},
    {0.75909984f, 1.4262357f, 0.75909984f},
};
const Resampler kResampler48 = {
    {{0.24771552f, -0.93676442f, 0.032216277f, 0.039385993f, 0.032216277f},
     {0.44381040f, -0.60807598f, 0.26056230f, 0.050299902f, 0.26056230f},
     {0.63345343f, -0.37639761f, 0.19801231f, 0.12746544f, 0.19801231f},
     {0.78914237f, -0.19308679f, 0.10350874f, 0.19447753f, 0.10350874f},
     {0.30839479f, -0.79642564f, 30.261240f, 9.8329535f, 30.261240f}},
    {2.4037356f, 0.78105921f, 2.4037356f},
};

struct RateDesign
{
    const CharacterSet* set;
    float levelScale;    // path levels: 1 with the resampler, -22 dB at host-rate circuits
    float kB;            // shaper branch B smoother (one-pole near 600 Hz at the circuit rate)
    float dc[3];         // DC blocker a, b, c (7 Hz high-pass at the circuit rate)
    const Resampler* resampler;
};

const RateDesign kDesign[kRateCount] = {
    {&kSetA, 1.0f, 0.95816410f, {0.99975073f, -1.0213184e-16f, -0.00049854123f}, &kResampler44},
    {&kSetB, 1.0f, 0.96149600f, {0.99977100f, -1.5672142e-16f, -0.00045804400f}, &kResampler48},
    {&kSetA, kMinus22dB, 0.9581641f, {0.99975073f, -1.0213184e-16f, -0.00049854122f}, nullptr},
    {&kSetB, kMinus22dB, 0.961496f, {0.999771f, -1.5672142e-16f, -0.000458044f}, nullptr},
    {&kSetC, kMinus22dB, 0.97885615f, {0.99987537f, -8.1423583e-17f, -0.00024930167f}, nullptr},
    {&kSetD, kMinus22dB, 0.9805572f, {0.9998855f, -1.0972126e-16f, -0.00022904822f}, nullptr},
};

double Clamp01(double x) { return x < 0 ? 0 : (x > 1 ? 1 : x); }

std::vector<float> ControlTable(const RateDesign& d)
{
    std::vector<float> t(kControlTableCount, 0.0f);
    auto knob = [&](int base) {
        for (int k = 0; k <= 22; ++k)
            t[base + k] = static_cast<float>(k / 23.0);
        // Just below 1, so the character coordinate stays below 2 and the upper row is row 2.
        t[base + 23] = t[base + 24] = 0.999999f;
    };
    auto rows = [&](int baseA, int baseB, const Row* r) {
        for (int p = 0; p < 3; ++p)
        {
            for (int c = 0; c < 3; ++c)
                t[baseA + 3 * p + c] = r[p][c];
            for (int c = 0; c < 2; ++c)
                t[baseB + 2 * p + c] = r[p][3 + c];
        }
    };
    knob(ctl::kKnobCurve1);
    rows(ctl::kEmphasisA, ctl::kEmphasisB, d.set->emphasis);
    t[ctl::kCharGain + 0] = static_cast<float>(std::pow(10.0, 6.0 / 20.0));
    t[ctl::kCharGain + 1] = 1.0f;
    t[ctl::kCharGain + 2] = t[ctl::kCharGain + 3] = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
    for (int k = 0; k <= 1000; ++k)
    {
        t[ctl::kDriveIn + k] = static_cast<float>(std::pow(10.0, -1.5 + 3.0 * k / 1000.0));
        t[ctl::kDriveOut + k] = static_cast<float>(std::pow(10.0, 1.5 - 3.0 * k / 1000.0));
    }
    t[ctl::kDriveIn + 1001] = t[ctl::kDriveIn + 1000];
    t[ctl::kDriveOut + 1001] = t[ctl::kDriveOut + 1000];
    knob(ctl::kKnobCurve2);
    rows(ctl::kDeemphasisA, ctl::kDeemphasisB, d.set->deemphasis);
    for (int k = 0; k <= 23; ++k)
    {
        const double level = Clamp01((k / 23.0 - 0.05) / 0.45);
        t[ctl::kDriveLevel + k] = static_cast<float>(static_cast<double>(d.levelScale) * level);
        t[ctl::kCleanLevel + k] = static_cast<float>(static_cast<double>(d.levelScale) * (1.0 - level));
    }
    t[ctl::kDriveLevel + 24] = t[ctl::kDriveLevel + 23];
    t[ctl::kCleanLevel + 24] = t[ctl::kCleanLevel + 23];
    const float values[8] = {0.0f, 0.17f, 0.34f, 0.45f, 0.56f, 0.56f, 0.56f, 0.56f};
    const float breaks[8] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1e20f, 1e20f, 1e20f};
    const float slopes[8] = {0.68f, 0.68f, 0.44f, 0.44f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 8; ++i)
    {
        t[ctl::kCurveValues + i] = values[i];
        t[ctl::kCurveBreaks + i] = breaks[i];
        t[ctl::kCurveSlopes + i] = slopes[i];
    }
    return t;
}

// The control block the stages give for smoothed inputs of 0, change flag 1.
std::vector<float> InitialControlBlock(const std::vector<float>& t)
{
    std::vector<float> b(kControlBlockCount, 0.0f);
    b[cb::kChange] = 1.0f;
    for (int c = 0; c < 3; ++c)
    {
        b[cb::kEmphasis + c] = t[ctl::kEmphasisA + c];
        b[cb::kDeemphasis + c] = t[ctl::kDeemphasisA + c];
    }
    for (int c = 0; c < 2; ++c)
    {
        b[cb::kEmphasis + 3 + c] = t[ctl::kEmphasisB + c];
        b[cb::kDeemphasis + 3 + c] = t[ctl::kDeemphasisB + c];
    }
    b[cb::kCharGain] = t[ctl::kCharGain];
    b[cb::kDriveIn] = t[ctl::kDriveIn];
    b[cb::kDriveOut] = t[ctl::kDriveOut];
    b[cb::kDriveLevel] = t[ctl::kDriveLevel];
    b[cb::kCleanLevel] = t[ctl::kCleanLevel];
    return b;
}

// The audio stage's initial state: smoothed values at their "Drive" 0 / "Drive Character" 0
// targets, ramps at -30 / +30 dB, everything else 0. Slots the stage does not read repeat their
// neighbours (filter rows, character gain, clean level).
std::vector<float> InitialStateBlock(Rate r, const std::vector<float>& block)
{
    const StateLayout& s = StateFor(r);
    std::vector<float> v(static_cast<size_t>(TableElements(r, 1)), 0.0f);
    for (int c = 0; c < 5; ++c)
    {
        v[s.emphasis + c] = v[s.emphasis + 5 + c] = block[cb::kEmphasis + c];
        v[s.deemphasis + c] = v[s.deemphasis + 5 + c] = block[cb::kDeemphasis + c];
    }
    v[s.charGain] = v[s.charGain + 1] = block[cb::kCharGain];
    v[s.driveIn] = v[s.driveIn + 1] = block[cb::kDriveIn];
    v[s.driveOut] = v[s.driveOut + 1] = block[cb::kDriveOut];
    v[s.driveLevel] = v[s.driveLevel + 1] = block[cb::kDriveLevel];
    v[s.cleanLevel] = v[s.cleanLevel + 1] = block[cb::kCleanLevel];
    return v;
}

// The initial filter states: all 0 except the DC blockers', which hold q + a x' with q = 0 and
// x' the shaper's output for the initial smoother values (see DcBlocker).
std::vector<float> InitialFilterStates(Rate r, const RateDesign& d, const ShaperCurves& curves,
                                       const std::vector<float>& state)
{
    const StateLayout& s = StateFor(r);
    const FilterLayout& f = FilterFor(r);
    std::vector<float> v(static_cast<size_t>(TableElements(r, 7)), 0.0f);
    const float* a = curves.a.data() + kCurveCentre;
    const float* b = curves.b.data() + kCurveCentre;
    v[f.dc] = d.dc[0] * ShaperOutput(a, b, state[s.shaper0], state[s.shaper0 + 1]);
    v[f.dc + 1] = d.dc[0] * ShaperOutput(a, b, state[s.shaper1], state[s.shaper1 + 1]);
    return v;
}

std::vector<float> CoefficientTable(Rate r, const RateDesign& d, const ShaperCurves& curves,
                                    const std::vector<float>& state, const std::vector<float>& filters)
{
    const CoefLayout& L = CoefFor(r);
    std::vector<float> t(static_cast<size_t>(TableElements(r, 0)), 0.0f);
    if (d.resampler)
    {
        for (int k = 0; k < 5; ++k)
            for (int c = 0; c < 5; ++c)
            {
                t[L.upSections + 5 * k + c] = d.resampler->up[k][c];
                t[L.downSections + 5 * k + c] = d.resampler->up[k][c];
            }
        for (int c = 0; c < 3; ++c)
            t[L.downSections + 20 + 2 + c] = d.resampler->down5[c];
    }
    t[L.kA] = 0.0f;
    t[L.kB] = d.kB;
    std::memcpy(&t[L.curveA], curves.a.data(), sizeof(float) * kCurvePoints);
    std::memcpy(&t[L.curveB], curves.b.data(), sizeof(float) * kCurvePoints);
    for (int c = 0; c < 3; ++c)
        t[L.dc + c] = d.dc[c];
    std::memcpy(&t[L.stateCopy], state.data(), sizeof(float) * state.size());
    std::memcpy(&t[L.filterCopy], filters.data(), sizeof(float) * filters.size());
    return t;
}

std::vector<unsigned char> Compress(const std::vector<float>& v)
{
    const uLong srcLen = static_cast<uLong>(v.size() * sizeof(float));
    uLongf dstLen = compressBound(srcLen);
    std::vector<unsigned char> out(dstLen);
    // Store the floats little-endian whatever the build machine (x86-64 here: a plain copy).
    std::vector<unsigned char> raw(srcLen);
    for (size_t i = 0; i < v.size(); ++i)
    {
        uint32_t u;
        std::memcpy(&u, &v[i], 4);
        for (int b = 0; b < 4; ++b)
            raw[4 * i + b] = static_cast<unsigned char>(u >> (8 * b));
    }
    if (compress2(out.data(), &dstLen, raw.data(), srcLen, 9) != Z_OK)
    {
        std::fprintf(stderr, "output_tables: compression failed\n");
        std::exit(1);
    }
    out.resize(dstLen);
    return out;
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <output.cpp>\n", argv[0]);
        return 2;
    }
    const ShaperCurves curves = tables::DesignShaperCurves();

    std::string src;
    src += "// Generated by tools/output_tables; do not edit.\n";
    src += "#include \"OutputStageTableData.h\"\n\nnamespace halvorn::output {\nnamespace {\n";
    std::string index = "}   // namespace\n\nconst CompressedTable kOutputStageTables[kRateCount][kTableCount] = {\n";
    char buf[160];
    for (int ri = 0; ri < kRateCount; ++ri)
    {
        const Rate r = static_cast<Rate>(ri);
        const RateDesign& d = kDesign[ri];
        const std::vector<float> control = ControlTable(d);
        const std::vector<float> block = InitialControlBlock(control);
        const std::vector<float> state = InitialStateBlock(r, block);
        const std::vector<float> filters = InitialFilterStates(r, d, curves, state);
        std::vector<float> controlState(kControlStateCount, 0.0f);
        const float defaults[prm::kCount] = {0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f};
        std::memcpy(controlState.data(), defaults, sizeof defaults);

        const std::vector<float> tables[kTableCount] = {
            CoefficientTable(r, d, curves, state, filters),
            state,
            control,
            controlState,
            block,
            std::vector<float>(1, 1.0f),
            std::vector<float>(1, 0.0f),
            filters,
        };
        index += "    {";
        for (int ti = 0; ti < kTableCount; ++ti)
        {
            if (static_cast<int>(tables[ti].size()) != TableElements(r, ti))
            {
                std::fprintf(stderr, "output_tables: table %d of rate %d has the wrong size\n", ti, ri);
                return 1;
            }
            const std::vector<unsigned char> z = Compress(tables[ti]);
            std::snprintf(buf, sizeof buf, "const unsigned char kTable%d_%d[%zu] = {", ri, ti, z.size());
            src += buf;
            for (size_t i = 0; i < z.size(); ++i)
            {
                if (i % 24 == 0)
                    src += "\n";
                std::snprintf(buf, sizeof buf, "%u,", static_cast<unsigned>(z[i]));
                src += buf;
            }
            src += "\n};\n";
            std::snprintf(buf, sizeof buf, "{kTable%d_%d, sizeof kTable%d_%d, %zu}%s", ri, ti, ri, ti,
                          tables[ti].size(), ti + 1 < kTableCount ? ", " : "");
            index += buf;
        }
        index += "},\n";
    }
    index += "};\n\n}   // namespace halvorn::output\n";
    src += index;

    const std::string tmp = std::string(argv[1]) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f || std::fwrite(src.data(), 1, src.size(), f) != src.size() || std::fclose(f) != 0)
    {
        std::fprintf(stderr, "output_tables: cannot write %s\n", tmp.c_str());
        return 1;
    }
    if (std::rename(tmp.c_str(), argv[1]) != 0)
    {
        std::fprintf(stderr, "output_tables: cannot rename to %s\n", argv[1]);
        return 1;
    }
    return 0;
}
