/*
 * Runs the control and audio routines of one output-stage circuit over plain arrays. Process cuts
 * the host's frames into sub-blocks that end at control intervals, and Control runs between them,
 * writing the block table that the audio routine then reads. Control and audio share the tables,
 * so the control run has to come before the audio it governs. The enable value returned by a
 * control run is stored back among the parameters.
 */
#include "OutputStageRunner.h"

#include <algorithm>
#include <cmath>

namespace halvorn::output {

OutputStageRunner::OutputStageRunner(Rate rate) : m_eRate(rate), m_xTables(rate) {}

void OutputStageRunner::SetValue(int index, float value)
{
    if (index < 0 || index >= prm::kCount || std::isnan(value))
        return;
    float v = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    // Values below 0.5 become 0 and the rest 1: 0.49 * 2 truncates to 0, 0.5 * 2 gives 1, and 1 *
    // 2 = 2 is limited to 1.
    if (index == prm::kHiddenDriveOn || index == prm::kBypass || index == prm::kEnable)
        v = std::min(std::trunc(v * 2.0f), 1.0f);   // two steps of size 1
    m_afValues[index] = v;
}

void OutputStageRunner::Control(bool snap)
{
    ControlCall c;
    c.pfValues = m_afValues;
    c.pfTable = Table(2);
    c.pfState = Table(3);
    c.pfBlock = Table(4);
    c.pfActivity = Table(5);
    c.bSnap = snap;
    c.iSteps = 1;
    c.bSmoothing = m_bSmoothing;
    c.fSlew = ConstantsFor(m_eRate).slew;
    const float enable = RunOutputControl(c);
    SetValue(prm::kEnable, enable);
}

void OutputStageRunner::Process(const float* const* in, float* const* out, int frames, bool monoIn, bool monoOut)
{
    const int interval = ControlInterval(m_eRate);
    int done = 0;
    while (done < frames)
    {
        int n;
        if (m_bSnapPending)
        {
            m_bSnapPending = false;
            Control(true);
            m_iSinceControl = 0;
            n = 1;
        }
        else
        {
            if (m_iSinceControl >= interval)
            {
                Control(false);
                m_iSinceControl = 0;
            }
            // After a snap run one sample is already counted, so at an interval of 256 the next
            // sub-block is at most 255 frames.
            n = interval - m_iSinceControl;
            if (n > frames - done)
                n = frames - done;
        }
        const float* inP[2] = {in[0] + done, monoIn ? nullptr : in[1] + done};
        float* outP[2] = {out[0] + done, monoOut ? nullptr : out[1] + done};
        AudioCall a;
        a.ppfIn = inP;
        a.ppfOut = outP;
        a.iFrames = n;
        a.bMonoIn = monoIn;
        a.bMonoOut = monoOut;
        a.pfCoef = Table(0);
        a.pfState = Table(1);
        a.pfBlock = Table(4);
        a.pfActivity = Table(5);
        a.pfFilters = Table(7);
        RunOutputAudio(m_eRate, a);
        if (monoOut)
            for (int i = 0; i < n; ++i)
                outP[0][i] *= 0.5f;
        m_iSinceControl += n;
        done += n;
    }
}

}   // namespace halvorn::output
