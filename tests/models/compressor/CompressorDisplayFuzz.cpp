// Fuzz target: display-curve requests as the plug-in's private command channel can hand them on
// (any count, any levels, any knob values), and arbitrary sample data with arbitrary parameter
// values through the 44.1 kHz model.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "CompressorModels.h"

namespace {

float FloatAt(const uint8_t* data, size_t size, size_t i)
{
    uint8_t b[4] = {};
    for (size_t k = 0; k < 4; ++k)
        b[k] = size ? data[(4 * i + k) % size] : 0;
    float v;
    std::memcpy(&v, b, sizeof v);
    return v;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace halvorn::compressor;
    static std::unique_ptr<CHalvornRigBay> bay = MakeCompressorRigBay(44100, 0);
    if (!bay || !bay->GetModel() || size < 4)
        return 0;
    int32_t count;
    std::memcpy(&count, data, sizeof count);
    // The caller's arrays hold `count` entries; keep them within what a test can allocate.
    const int n = count > 6000 ? 6000 : count;
    std::vector<float> levels(n > 0 ? static_cast<size_t>(n) : 1u), out(levels.size());
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = FloatAt(data, size, i + 6);
    float knobs[5];
    for (int i = 0; i < 5; ++i)
        knobs[i] = FloatAt(data, size, static_cast<size_t>(i + 1));
    bay->CalculateDisplayCurve(out.data(), levels.data(), n, 0, knobs);

    CHalvornAmp* m = bay->GetModel();
    m->SetHostChannels(2, 2);
    for (int i = 0; i < 5; ++i)
        m->GetParameterRecord(i)->Store(knobs[i]);
    const int frames = static_cast<int>(levels.size() > 700 ? 700 : levels.size());
    std::vector<float> l(levels.begin(), levels.begin() + frames), r(l.rbegin(), l.rend()), ol(frames), orr(frames);
    float* in[2] = {l.data(), r.data()};
    float* outs[2] = {ol.data(), orr.data()};
    float* side[2] = {r.data(), l.data()};
    m->ProcessFloat(in, outs, frames, (count & 1) ? side : nullptr, (count & 1) ? 2 : 0, 0, nullptr, nullptr);
    return 0;
}
