// Generator of the compressor's embedded model tables. Builds the eight tables of every rate from
// the design in CompressorDesign.cpp, calibrates the design's free parameters by running the real
// control and audio routines until the orientation figures hold, sweeps every grid position of
// every rate family for numerical trouble, and writes a C++ source with the zlib-compressed
// tables and the display table. Exits non-zero (and writes nothing) when a check fails.
//
// Orientation figures at 44.1 kHz, 1 kHz sine, internal key, Threshold at its middle (threshold
// gain 1), Attack, Release and Comp. Mode at their first steps, and the tolerances held here:
//   reduction relative to the low-level gain: -40 dBFS < 0.5 dB; -30 dBFS 1.4 +- 1.0 dB;
//   -20 dBFS 6.9 +- 1.5 dB; -10 dBFS 13.1 +- 1.0 dB; 0 dBFS 19.7 +- 2.0 dB;
//   low-level gain -0.15 +- 0.5 dB;
//   step -40 -> -10 dBFS: reduction 7 +- 2 dB after 5 ms, 12.5 +- 1.5 dB after 40 ms;
//   step back: 2.5 +- 1.0 dB after 200 ms, below 0.6 dB after 400 ms.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>
#include <zlib.h>

#include "CompressorDesign.h"
#include "CompressorRunner.h"

using namespace halvorn::compressor;
using design::DesignParameters;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Orientation
{
    double lowGain = 0, gr40 = 0, gr30 = 0, gr20 = 0, gr10 = 0, gr0 = 0;
    double att5 = 0, att40 = 0, rel200 = 0, rel400 = 0;
};

CompressorRunner MakeRunner(Rate e, const DesignParameters& p)
{
    CompressorRunner r(e, design::BuildTables(e, p));
    r.SetValue(prm::kExtInt, 0.0f);
    r.SetValue(prm::kThreshold, 0.5f);
    r.SetValue(prm::kAttack, 0.0f);
    r.SetValue(prm::kMode, 0.0f);
    r.SetValue(prm::kRelease, 0.0f);
    return r;
}

// Gain in dB of a steady sine at level dB (output RMS over the last 100 ms against the input).
double SteadyGain(const DesignParameters& p, double level)
{
    CompressorRunner r = MakeRunner(Rate::k44, p);
    const int n = 44100 * 6 / 10;
    std::vector<float> x(n), y(n);
    const double amp = std::pow(10.0, level / 20.0);
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] = static_cast<float>(amp * std::sin(2 * kPi * 1000.0 * i / 44100.0));
    r.Process(x.data(), x.data(), y.data(), y.data(), n);
    double si = 0, so = 0;
    for (int i = n - 4410; i < n; ++i)
    {
        si += static_cast<double>(x[static_cast<size_t>(i)]) * x[static_cast<size_t>(i)];
        so += static_cast<double>(y[static_cast<size_t>(i)]) * y[static_cast<size_t>(i)];
    }
    return 10.0 * std::log10(so / si);
}

// Reduction (dB, from the gain-element value against 2.15) averaged over the millisecond before
// each of the given times after a level step; first list after the step up, second after the
// step back down.
void StepFigures(const DesignParameters& p, Orientation& o, bool bRelease = true)
{
    CompressorRunner r = MakeRunner(Rate::k44, p);
    const int block = 16;
    std::vector<double> grTrace;
    double phase = 0;
    auto run = [&](double level, double seconds, std::vector<double>* trace) {
        const int n = static_cast<int>(seconds * 44100);
        const double amp = std::pow(10.0, level / 20.0);
        float x[block], y[block];
        for (int i = 0; i < n; i += block)
        {
            for (int k = 0; k < block; ++k)
            {
                x[k] = static_cast<float>(amp * std::sin(phase));
                phase += 2 * kPi * 1000.0 / 44100.0;
            }
            r.Process(x, x, y, y, block);
            if (trace)
                trace->push_back(20.0 * std::log10(2.15 / std::max(1e-9, static_cast<double>(r.Feedback(0)))));
        }
    };
    auto at = [&](const std::vector<double>& t, double seconds) {
        const int end = static_cast<int>(seconds * 44100 / block);
        const int len = 44100 / 1000 / block + 1;
        double s = 0;
        for (int i = end - len; i < end; ++i)
            s += t[static_cast<size_t>(std::max(0, i))];
        return s / len;
    };
    run(-40, 0.5, nullptr);
    std::vector<double> up, down;
    run(-10, bRelease ? 0.6 : 0.01, &up);
    o.att5 = at(up, 0.005);
    if (!bRelease)
        return;
    run(-40, 0.45, &down);
    o.att40 = at(up, 0.040);
    o.rel200 = at(down, 0.200);
    o.rel400 = at(down, 0.400);
}

Orientation Measure(const DesignParameters& p, bool full)
{
    Orientation o;
    o.lowGain = SteadyGain(p, -60);
    o.gr10 = o.lowGain - SteadyGain(p, -10);
    o.gr30 = o.lowGain - SteadyGain(p, -30);
    if (full)
    {
        o.gr40 = o.lowGain - SteadyGain(p, -40);
        o.gr20 = o.lowGain - SteadyGain(p, -20);
        o.gr0 = o.lowGain - SteadyGain(p, 0);
    }
    StepFigures(p, o);
    return o;
}

// Bisection of one parameter on a monotone figure (increasing says whether the figure rises
// with the parameter), in the log domain.
void Bisect(double& param, double lo, double hi, double target, bool increasing,
            const std::function<double()>& figure)
{
    for (int it = 0; it < 18; ++it)
    {
        param = std::sqrt(lo * hi);
        const double v = figure();
        if ((v < target) == increasing)
            lo = param;
        else
            hi = param;
    }
    param = std::sqrt(lo * hi);
}

bool Within(const char* what, double v, double target, double tol)
{
    const bool ok = std::fabs(v - target) <= tol;
    std::printf("  %-34s %8.3f  (target %6.2f +- %.2f)%s\n", what, v, target, tol, ok ? "" : "  FAILED");
    return ok;
}

bool Calibrate(DesignParameters& p)
{
    // Each free parameter mainly sets one figure: the detector gain the reduction at -10 dBFS,
    // the compress curve's knee the reduction at -30 dBFS, the attack time the reduction 5 ms
    // after the step up, the release time the reduction 200 ms after the step down. Three rounds
    // of one bisection per parameter settle their interplay.
    for (int round = 0; round < 3; ++round)
    {
        const double low = SteadyGain(p, -60);
        Bisect(p.dDetectorGain, 0.05, 20.0, 13.1, true, [&] { return low - SteadyGain(p, -10); });
        Bisect(p.dCompressKnee, 0.0007, 1.4, 1.4, true, [&] { return low - SteadyGain(p, -30); });
        Orientation o;
        Bisect(p.dAttack, 0.0002, 0.2, 7.0, false, [&] {
            StepFigures(p, o, false);
            return o.att5;
        });
        Bisect(p.dRelease, 0.01, 1.0, 2.5, true, [&] {
            StepFigures(p, o, true);
            return o.rel200;
        });
        std::printf("compressor tables: round %d: gain %.4g knee %.4g attack %.4g release %.4g\n", round,
                    p.dDetectorGain, p.dCompressKnee, p.dAttack, p.dRelease);
    }
    const Orientation o = Measure(p, true);
    std::printf("compressor tables: detector gain %.5g, compress knee %.5g, attack %.4g ms, release %.4g ms\n",
                p.dDetectorGain, p.dCompressKnee, p.dAttack * 1e3, p.dRelease * 1e3);
    bool ok = true;
    ok &= Within("low-level gain (dB)", o.lowGain, -0.15, 0.5);
    ok &= Within("reduction at -40 dBFS (dB)", o.gr40, 0.0, 0.5);
    ok &= Within("reduction at -30 dBFS (dB)", o.gr30, 1.4, 1.0);
    ok &= Within("reduction at -20 dBFS (dB)", o.gr20, 6.9, 1.5);
    ok &= Within("reduction at -10 dBFS (dB)", o.gr10, 13.1, 1.0);
    ok &= Within("reduction at 0 dBFS (dB)", o.gr0, 19.7, 2.0);
    ok &= Within("reduction 5 ms after step up", o.att5, 7.0, 2.0);
    ok &= Within("reduction 40 ms after step up", o.att40, 12.5, 1.5);
    ok &= Within("reduction 200 ms after step down", o.rel200, 2.5, 1.0);
    ok &= Within("reduction 400 ms after step down", o.rel400, 0.3, 0.3);
    return ok;
}

// Every grid position of every rate family, over a level staircase from -60 to +6 dBFS: no
// non-finite value, bounded output, and no sustained oscillation of the gain element at a
// steady level.
bool Sweep(const DesignParameters& p)
{
    const Rate families[4] = {Rate::k44, Rate::k48, Rate::k176, Rate::k192};
    const double levels[4] = {-60, -30, 0, 6};
    bool ok = true;
    for (Rate e : families)
    {
        const design::Tables base = design::BuildTables(e, p);
        const double fs = static_cast<double>(RateHz(e));
        const int seg = static_cast<int>(0.06 * fs);
        for (int m = 0; m < 3 && ok; ++m)
            for (int rl = 0; rl < 21 && ok; ++rl)
                for (int a = 0; a < 11 && ok; ++a)
                {
                    CompressorRunner r(e, base);
                    r.SetValue(prm::kExtInt, 0.0f);
                    r.SetValue(prm::kThreshold, 1.0f);   // the most key gain
                    r.SetValue(prm::kAttack, a / 10.0f);
                    r.SetValue(prm::kMode, m / 2.0f);
                    r.SetValue(prm::kRelease, rl / 20.0f);
                    std::vector<float> x(static_cast<size_t>(seg)), y(static_cast<size_t>(seg));
                    double phase = 0;
                    for (double level : levels)
                    {
                        const double amp = std::pow(10.0, level / 20.0);
                        for (int i = 0; i < seg; ++i)
                        {
                            x[static_cast<size_t>(i)] = static_cast<float>(amp * std::sin(phase));
                            phase += 2 * kPi * 997.0 / fs;
                        }
                        double gMin = 1e30, gMax = -1e30;
                        const int chunk = 64;
                        for (int i = 0; i < seg; i += chunk)
                        {
                            const int len = std::min(chunk, seg - i);
                            r.Process(x.data() + i, x.data() + i, y.data() + i, y.data() + i, len);
                            const double g = r.Feedback(0);
                            if (i >= seg / 2)
                            {
                                gMin = std::min(gMin, g);
                                gMax = std::max(gMax, g);
                            }
                        }
                        for (int i = 0; i < seg; ++i)
                        {
                            const float v = y[static_cast<size_t>(i)];
                            if (!std::isfinite(v) || std::fabs(v) > 8.0 * amp + 1e-3)
                            {
                                std::printf("compressor tables: %lld Hz a=%d r=%d m=%d at %.0f dBFS: output %g\n",
                                            static_cast<long long>(RateHz(e)), a, rl, m, level, v);
                                ok = false;
                                break;
                            }
                        }
                        // Sustained oscillation: the gain element swinging over more than 24 dB
                        // through the second half of a steady segment.
                        if (ok && gMin > 0 && 20 * std::log10(gMax / std::max(gMin, 1e-9)) > 24.0)
                        {
                            std::printf("compressor tables: %lld Hz a=%d r=%d m=%d at %.0f dBFS: gain swings %g..%g\n",
                                        static_cast<long long>(RateHz(e)), a, rl, m, level, gMin, gMax);
                            ok = false;
                        }
                        if (!ok)
                            break;
                    }
                }
    }
    return ok;
}

std::string Compress(const std::vector<float>& v)
{
    uLongf n = compressBound(static_cast<uLong>(v.size() * sizeof(float)));
    std::string out(n, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(v.data()),
                  static_cast<uLong>(v.size() * sizeof(float)), 9) != Z_OK)
        throw std::runtime_error("compression failed");
    out.resize(n);
    return out;
}

bool Emit(const char* path, const DesignParameters& p)
{
    std::vector<std::string> blobs;
    int index[kRateCount][kTableCount];
    for (int ri = 0; ri < kRateCount; ++ri)
    {
        const design::Tables t = design::BuildTables(static_cast<Rate>(ri), p);
        for (int ti = 0; ti < kTableCount; ++ti)
        {
            const std::string z = Compress(t[static_cast<size_t>(ti)]);
            int found = -1;
            for (size_t b = 0; b < blobs.size(); ++b)
                if (blobs[b] == z)
                    found = static_cast<int>(b);
            if (found < 0)
            {
                blobs.push_back(z);
                found = static_cast<int>(blobs.size()) - 1;
            }
            index[ri][ti] = found;
        }
    }
    const std::string tmp = std::string(path) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f)
        return false;
    std::fprintf(f,
                 "// Generated by tools/compressor_tables; do not edit.\n"
                 "// Calibrated design: detector gain %.6g, compress curve at |y| = 0.05: %.6g,\n"
                 "// \"Comp 1\" attack %.4g ms x %.2f per Attack step (11 steps), release %.4g ms x %.2f per\n"
                 "// Release step (21 steps); \"Comp 2\" x %.2f, \"Limit\" x %.4f of those times.\n",
                 p.dDetectorGain, p.dCompressKnee, p.dAttack * 1e3, design::kAttackStep, p.dRelease * 1e3,
                 design::kReleaseStep, design::kModeTime[1], design::kModeTime[2]);
    std::fprintf(f, "#include \"CompressorDsp.h\"\n"
                    "#include \"CompressorTables.h\"\n\nnamespace halvorn::compressor {\nnamespace {\n");
    for (size_t b = 0; b < blobs.size(); ++b)
    {
        std::fprintf(f, "const unsigned char kBlob%zu[%zu] = {", b, blobs[b].size());
        for (size_t i = 0; i < blobs[b].size(); ++i)
            std::fprintf(f, "%s%u,", i % 24 == 0 ? "\n" : "", static_cast<unsigned char>(blobs[b][i]));
        std::fprintf(f, "};\n");
    }
    std::fprintf(f, "}   // namespace\n\nconst EmbeddedTable kEmbeddedTables[kRateCount][kTableCount] = {\n");
    for (int ri = 0; ri < kRateCount; ++ri)
    {
        std::fprintf(f, "    {");
        for (int ti = 0; ti < kTableCount; ++ti)
            std::fprintf(f, "{kBlob%d, sizeof kBlob%d}, ", index[ri][ti], index[ri][ti]);
        std::fprintf(f, "},\n");
    }
    std::fprintf(f, "};\n\nconst float kDisplayTable[kDisplayTableSize] = {");
    const std::vector<float> d = design::BuildDisplayTable();
    for (size_t i = 0; i < d.size(); ++i)
        std::fprintf(f, "%s%.9ef,", i % 8 == 0 ? "\n" : "", static_cast<double>(d[i]));
    std::fprintf(f, "};\n\nconst float kDisplayKnob[25] = {");
    for (float v : design::BuildDisplayKnob())
        std::fprintf(f, "%.9ef,", static_cast<double>(v));
    std::fprintf(f, "};\n\n}   // namespace halvorn::compressor\n");
    const bool ok = std::fclose(f) == 0;
    return ok && std::rename(tmp.c_str(), path) == 0;
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    try
    {
        DesignParameters p;
        if (!Calibrate(p))
        {
            std::fprintf(stderr, "compressor tables: calibration missed its tolerances\n");
            return 1;
        }
        if (!Sweep(p))
        {
            std::fprintf(stderr, "compressor tables: the grid sweep found a fault\n");
            return 1;
        }
        if (!Emit(argv[1], p))
        {
            std::fprintf(stderr, "compressor tables: cannot write %s\n", argv[1]);
            return 1;
        }
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "compressor tables: %s\n", e.what());
        return 1;
    }
    return 0;
}
