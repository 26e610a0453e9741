// Helpers of the compressor tests: a bound model of one rate from the product's rig bay, and a
// stereo driver through the framework's block loop with an optional side chain.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "CompressorModels.h"

namespace comptest {

using namespace halvorn::compressor;

constexpr int64_t kRates[6] = {44100, 48000, 88200, 96000, 176400, 192000};
constexpr double kPi = 3.14159265358979323846;

struct Rig
{
    std::unique_ptr<CHalvornRigBay> bay;
    CHalvornAmp* model = nullptr;

    explicit Rig(int64_t rate)
    {
        bay = MakeCompressorRigBay(rate, 0);
        if (bay)
            model = bay->GetModel();
        if (model)
            model->SetHostChannels(2, 2);
    }
    CHalvornAmpParameter* P(int i) { return model->GetParameterRecord(i); }
    void Set(int i, float v) { P(i)->Store(v); }

    // Processes a stereo signal in host blocks of `block` samples; side chain of sc channels.
    void Run(std::vector<float>& l, std::vector<float>& r, std::vector<float>& outL, std::vector<float>& outR,
             int block, const std::vector<float>* scL = nullptr, const std::vector<float>* scR = nullptr, int sc = 0)
    {
        outL.assign(l.size(), 0.0f);
        outR.assign(r.size(), 0.0f);
        const int n = static_cast<int>(l.size());
        for (int p = 0; p < n; p += block)
        {
            const int len = std::min(block, n - p);
            float* in[2] = {l.data() + p, r.data() + p};
            float* out[2] = {outL.data() + p, outR.data() + p};
            float* side[2] = {scL ? const_cast<float*>(scL->data()) + p : nullptr,
                              scR ? const_cast<float*>(scR->data()) + p : nullptr};
            model->ProcessFloat(in, out, len, sc > 0 ? side : nullptr, sc, 0, nullptr, nullptr);
        }
    }
};

inline std::vector<float> Sine(int n, double fs, double level, double hz = 1000.0)
{
    std::vector<float> v(static_cast<size_t>(n));
    const double amp = std::pow(10.0, level / 20.0);
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = static_cast<float>(amp * std::sin(2 * kPi * hz * i / fs));
    return v;
}

inline double RmsDb(const std::vector<float>& v, int from, int to)
{
    double s = 0;
    for (int i = from; i < to; ++i)
        s += static_cast<double>(v[static_cast<size_t>(i)]) * v[static_cast<size_t>(i)];
    return 10.0 * std::log10(s / (to - from) + 1e-30);
}

}   // namespace comptest
