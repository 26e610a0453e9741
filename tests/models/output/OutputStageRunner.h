// OutputStageRunner: a test fixture that runs one output-stage circuit of one rate over plain
// arrays with a block loop of its own (a control run at every control interval, sub-blocks that
// never cross one, a snap run on the first block), so tests can look at the control and audio
// routines without the framework. The per-rate model classes run the same routines.
#pragma once

#include "OutputStageDsp.h"
#include "OutputStageTables.h"

namespace halvorn::output {

class OutputStageRunner
{
public:
    explicit OutputStageRunner(Rate rate);   // throws std::runtime_error when a table fails

    Rate GetRate() const { return m_eRate; }
    // Stores a normalised parameter value (record order) as a model record would: clamped to
    // 0..1, the two-step parameters quantised; a value that is not a number is refused.
    void SetValue(int index, float value);
    float GetValue(int index) const { return m_afValues[index]; }
    void SetSmoothing(bool on) { m_bSmoothing = on; }
    // The next control run carries the snap flag and is followed by a one-sample sub-block.
    void RequestSnap() { m_bSnapPending = true; }

    void Process(const float* const* in, float* const* out, int frames, bool monoIn = false, bool monoOut = false);

    float* Table(int t) { return m_xTables.v[t].data(); }
    float LastEnable() const { return m_afValues[prm::kEnable]; }

private:
    void Control(bool snap);

    Rate m_eRate;
    OutputStageTables m_xTables;
    float m_afValues[prm::kCount] = {0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f};
    bool m_bSmoothing = true;
    bool m_bSnapPending = true;
    int m_iSinceControl = 0;
};

}   // namespace halvorn::output
