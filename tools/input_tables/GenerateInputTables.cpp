// Builds the input stage's embedded tables from the filter design (InputTableDesign.h) and writes
// them as zlib streams of little-endian 32-bit words into one C++ source file, which the model
// library compiles. Also writes a plain copy of the 192 kHz family's control tables, which the
// display curve reads whatever the host's rate.
//
// usage: halvorn_input_tables_gen OUTPUT.cpp
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "InputTableDesign.h"

namespace {

using namespace halvorn::input::design;
using Words = std::vector<uint32_t>;
constexpr double kPi = 3.14159265358979323846;

uint32_t FloatWord(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

void PushFloat(Words& words, double v) { words.push_back(FloatWord(static_cast<float>(v))); }

struct Section {
    double k0, k1, k2, k3, k4;
};

// Pole of a first-order section from its corner, bilinear transform without prewarping.
double Pole(double circuitRate, double cornerHz)
{
    const double a = kPi * cornerHz;
    return (circuitRate - a) / (circuitRate + a);
}

// Cell (i, j): Low Cut step i times High Cut step j, in the delta operator w = z - 1.
Section Cell(int family, int i, int j)
{
    const double rate = family == 0 ? kCircuitRate176 : kCircuitRate192;
    double zL, pL, gL;
    if (i == 0) {
        zL = pL = kOutPoleZero;
        gL = kLowCutOutGain;
    } else {
        zL = 1.0;
        pL = Pole(rate, kLowCutCornerHz[i]);
        gL = (1.0 + pL) / 2.0;
    }
    double zH, pH, gH;
    if (j == kSteps - 1) {
        zH = pH = kOutPoleZero;
        gH = family == 0 ? kHighCutOutGain176 : kHighCutOutGain192;
    } else {
        zH = kHighCutZero;
        pH = Pole(rate, kHighCutCornerHz[j]);
        gH = kHighCutDcGain[j] * (1.0 - pH) / (1.0 - kHighCutZero);
    }
    Section s;
    s.k0 = gL * gH;
    s.k1 = s.k0 * (2.0 - zL - zH);
    s.k2 = s.k0 * (1.0 - zL) * (1.0 - zH);
    s.k3 = pL + pH - 2.0;
    s.k4 = -(1.0 - pL) * (1.0 - pH);
    return s;
}

Words ControlTables(int family)
{
    Words w;
    for (int c = 0; c < kSteps * kSteps; ++c) {
        const Section s = Cell(family, c % kSteps, c / kSteps);
        PushFloat(w, s.k0);
        PushFloat(w, s.k1);
        PushFloat(w, s.k2);
    }
    for (int c = 0; c < kSteps * kSteps; ++c) {
        const Section s = Cell(family, c % kSteps, c / kSteps);
        PushFloat(w, s.k3);
        PushFloat(w, s.k4);
    }
    for (int knob = 0; knob < 2; ++knob) {
        for (int b = 0; b <= 22; ++b)
            PushFloat(w, b / 23.0);
        PushFloat(w, 0.999999);
        PushFloat(w, 0.999999);
    }
    w.push_back(1u);   // stride along the Low Cut axis
    w.push_back(11u);  // stride along the High Cut axis
    for (int knob = 0; knob < 2; ++knob) {
        for (int a = 0; a <= 10; ++a) {
            PushFloat(w, a / 10.0);
            PushFloat(w, a / 10.0);
        }
        PushFloat(w, 1.0);
        PushFloat(w, 1.0);
    }
    return w;
}

void PushCell00(Words& w, int family)
{
    const Section s = Cell(family, 0, 0);
    PushFloat(w, s.k0);
    PushFloat(w, s.k1);
    PushFloat(w, s.k2);
    PushFloat(w, s.k3);
    PushFloat(w, s.k4);
}

Words AudioState(int family, int oversampling)
{
    const int dry = oversampling == 4 ? 12 : oversampling == 2 ? 8 : 0;
    const int stages = oversampling == 4 ? 2 : oversampling == 2 ? 1 : 0;
    Words w(4, 0u);
    if (dry > 0)
        w.resize(w.size() + 2 + 2 * dry, 0u);
    PushCell00(w, family);  // smoothed coefficients
    PushCell00(w, family);  // spare copy
    w.resize(w.size() + stages * (2 + 2 * 64), 0u);
    return w;
}

Words ControlOutputs(int family)
{
    Words w{0u, FloatWord(0.0f), FloatWord(1.0f)};
    PushCell00(w, family);
    return w;
}

Words DecimatorTaps(int oversampling)
{
    const int stages = oversampling == 4 ? 2 : oversampling == 2 ? 1 : 0;
    if (stages == 0)
        return Words{FloatWord(0.0f)};
    Words w;
    for (int s = 0; s < stages; ++s) {
        for (int j = 0; j < 31; ++j)
            w.push_back(FloatWord(kHalfBandTaps[j <= 15 ? j : 30 - j]));
        w.push_back(FloatWord(0.0f));
    }
    return w;
}

std::string Bytes(const std::string& name, const Words& words, std::vector<unsigned char>& scratch)
{
    std::vector<unsigned char> raw(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b)
            raw[4 * i + b] = static_cast<unsigned char>(words[i] >> (8 * b));
    uLongf size = compressBound(raw.size());
    scratch.assign(size, 0);
    if (compress2(scratch.data(), &size, raw.data(), raw.size(), 9) != Z_OK) {
        std::fprintf(stderr, "compression of %s failed\n", name.c_str());
        std::exit(1);
    }
    std::string out = "const unsigned char " + name + "[] = {";
    for (uLongf i = 0; i < size; ++i) {
        if (i % 16 == 0)
            out += "\n    ";
        char buf[8];
        std::snprintf(buf, sizeof buf, "%u,", scratch[i]);
        out += buf;
    }
    out += "\n};\n";
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    static const int kOversampling[6] = {4, 4, 2, 2, 1, 1};
    static const char* const kRateNames[6] = {"44", "48", "88", "96", "176", "192"};
    static const int kBuffers[7] = {4, 7, 8, 9, 10, 12, 13};

    std::string body;
    std::string index = "const InputEmbeddedTable kInputEmbeddedTables[6][7] = {\n";
    std::vector<unsigned char> scratch;
    for (int r = 0; r < 6; ++r) {
        const int family = r % 2;
        const int os = kOversampling[r];
        const Words tables[7] = {AudioState(family, os),
                                 ControlTables(family),
                                 Words{0u, FloatWord(1.0f), 0u, FloatWord(1.0f), 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u},
                                 ControlOutputs(family),
                                 Words{FloatWord(1.0f)},
                                 DecimatorTaps(os),
                                 Words(4, 0u)};
        index += "    {\n";
        for (int t = 0; t < 7; ++t) {
            const std::string name = std::string("kRate") + kRateNames[r] + "Buffer" + std::to_string(kBuffers[t]);
            body += Bytes(name, tables[t], scratch);
            index += "        {" + std::to_string(kBuffers[t]) + ", " + name + ", sizeof " + name + ", " +
                     std::to_string(tables[t].size()) + "},\n";
        }
        index += "    },\n";
    }
    index += "};\n";

    const Words display = ControlTables(1);
    std::string plain = "const uint32_t kInputDisplayControlTables[705] = {";
    for (size_t i = 0; i < display.size(); ++i) {
        if (i % 8 == 0)
            plain += "\n    ";
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%08xu,", display[i]);
        plain += buf;
    }
    plain += "\n};\n";

    FILE* f = std::fopen(argv[1], "w");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(f,
                 "// Generated by halvorn_input_tables_gen from the input stage's filter design. Do not edit.\n"
                 "#include \"InputEmbeddedTables.h\"\n\nnamespace halvorn::input {\nnamespace {\n%s}  // namespace\n\n%s\n%s}  // namespace halvorn::input\n",
                 body.c_str(), index.c_str(), plain.c_str());
    const bool ok = std::fclose(f) == 0;
    return ok ? 0 : 1;
}
