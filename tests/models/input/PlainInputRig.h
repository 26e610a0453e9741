// A stand-alone driver of the input stage's control and audio stages over its own copies of the
// model buffers, with the framework's control grid (a control run every control interval, a
// one-frame first sub-block after a reset). Lets the stages be tested without the engine.
#pragma once

#include <cstdint>
#include <vector>

#include "InputRates.h"

namespace halvorn::input::test {

class PlainInputRig
{
public:
    explicit PlainInputRig(int rateIndex);

    // Normalised values of Low Cut, High Cut and _bypass (quantised to their steps as the engine does).
    void SetValue(int index, float value);
    float Enable() const { return m_values[3]; }
    // Makes the next control run a reset run (as binding a model does).
    void Reset();
    // in/out: two channel pointers each (monoIn: one input; monoOut: one output carrying the sum).
    void Process(const float* const* in, float* const* out, int frames, bool monoIn = false, bool monoOut = false);

    const InputRateInfo& Rate() const { return *m_rate; }
    const uint32_t* Words(int k) const { return m_buffers[k].data(); }
    int Latency() const { return m_rate->latency; }
    bool smoothing = true;

private:
    const InputRateInfo* m_rate;
    std::vector<uint32_t> m_buffers[16];
    float m_values[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    int m_sinceControl = 0;
    bool m_resetPending = true;
};

}  // namespace halvorn::input::test
