/*
 * Runs the control and audio stages over buffers the rig owns, cutting each host block at the
 * control grid. The constructor inflates the chosen rate's tables into those buffers, and values
 * set later wait for the next control run. The frame count since that run carries over between
 * calls, so the grid does not restart with each block.
 */
#include "PlainInputRig.h"

#include <cmath>
#include <stdexcept>

#include "InputControlStage.h"
#include "InputProcessStage.h"
#include "InputTables.h"

namespace halvorn::input::test {

PlainInputRig::PlainInputRig(int rateIndex) : m_rate(&kInputRates[rateIndex])
{
    for (const InputEmbeddedTable& t : kInputEmbeddedTables[rateIndex])
        if (!InflateInputTable(t, m_buffers[t.buffer]))
            throw std::runtime_error("table did not inflate");
}

void PlainInputRig::SetValue(int index, float value)
{
    const int steps = index < 2 ? 11 : 2;
    // With 11 steps, 0.5 gives trunc(5.5) = 5 and so 0.5; 1.0 gives 11 and so 1.1, which the clamp
    // brings back to 1.
    float q = std::trunc(value * steps) * (1.0f / (steps - 1));
    m_values[index] = q < 0.0f ? 0.0f : q > 1.0f ? 1.0f : q;
}

void PlainInputRig::Reset() { m_resetPending = true; }

void PlainInputRig::Process(const float* const* in, float* const* out, int frames, bool monoIn, bool monoOut)
{
    const int interval = m_rate->controlInterval;
    bool changed = false;
    if (m_resetPending) {
        m_resetPending = false;
        changed = true;
        // Makes a control run due before this call's first frame.
        m_sinceControl = interval;
    }
    int p = 0;
    while (p < frames) {
        // Zero when a control run is due without a reset: that pass runs control alone, and the
        // next takes up to a full interval.
        int n = interval - m_sinceControl < frames - p ? interval - m_sinceControl : frames - p;
        if (changed)
            n = 1;
        if (m_sinceControl == interval) {
            const ControlBuffers cb{m_buffers[kControlTablesBuffer].data(), m_buffers[kControlStateBuffer].data(),
                                    m_buffers[kControlOutputsBuffer].data(), m_buffers[kActivityBuffer].data()};
            InputControlStage(changed, 1, smoothing, m_values, cb, m_rate->slewStep);
            m_sinceControl = 0;
            changed = false;
        }
        if (n > 0) {
            const ProcessBuffers pb{m_buffers[kAudioStateBuffer].data(), m_buffers[kControlOutputsBuffer].data(),
                                    m_buffers[kActivityBuffer].data(), m_buffers[kDecimatorTapsBuffer].data(),
                                    m_buffers[kFilterStateBuffer].data()};
            const float* i[2] = {in[0] + p, monoIn ? nullptr : in[1] + p};
            float* o[2] = {out[0] + p, monoOut ? nullptr : out[1] + p};
            InputProcessStage(*m_rate, pb, i, o, n, monoIn, monoOut);
        }
        m_sinceControl += n;
        p += n;
    }
}

}  // namespace halvorn::input::test
