// A plain driver of the compressor's routines over a copy of one rate's tables, without the
// engine: the control stage once per control interval (snap on the first run), then the audio
// stage sub-block by sub-block. The table generator calibrates and checks its tables with it.
#pragma once

#include <array>
#include <vector>

#include "CompressorDsp.h"

namespace halvorn::compressor {

class CompressorRunner
{
public:
    CompressorRunner(Rate eRate, std::array<std::vector<float>, kTableCount> tables)
        : m_eRate(eRate), m_t(std::move(tables))
    {
        for (int i = 0; i < prm::kCount; ++i)
            m_afValues[i] = m_t[3].size() > static_cast<size_t>(i) ? m_t[3][static_cast<size_t>(i)] : 0.0f;
        m_iInterval = ControlInterval(eRate);
        m_iSinceControl = m_iInterval;
    }

    void SetValue(int i, float v) { m_afValues[i] = v; }
    float Value(int i) const { return m_afValues[i]; }
    void SetSmoothing(bool b) { m_bSmoothing = b; }
    // Makes the next control run a snap run (as after a switch of the state copies).
    void Snap()
    {
        m_bSnap = true;
        m_iSinceControl = m_iInterval;
    }
    float* Buffer(int t) { return m_t[static_cast<size_t>(t)].data(); }
    float Feedback(int i) { return m_t[5][static_cast<size_t>(i)]; }
    Rate GetRate() const { return m_eRate; }

    // Processes n host samples of two channels (out may alias in); side chain of 0, 1 or 2 channels.
    void Process(const float* in0, const float* in1, float* out0, float* out1, int n, const float* sc0 = nullptr,
                 const float* sc1 = nullptr, int iSideCount = 0)
    {
        int p = 0;
        while (p < n)
        {
            if (m_iSinceControl >= m_iInterval)
            {
                ControlCall c;
                c.pfValues = m_afValues;
                c.pfTable = m_t[2].data();
                c.pfState = m_t[3].data();
                c.pfBlock = m_t[4].data();
                c.pfFeedback = m_t[5].data();
                c.iSideChainCount = iSideCount;
                c.bSnap = m_bSnap;
                c.iSteps = 1;
                c.bSmoothing = m_bSmoothing;
                c.fSlew = ConstantsFor(m_eRate).fSlew;
                RunCompressorControl(c);
                m_iSinceControl = 0;
            }
            int len = m_iInterval - m_iSinceControl;
            if (len > n - p)
                len = n - p;
            if (m_bSnap)
                len = 1;
            m_bSnap = false;
            const float* ins[2] = {in0 + p, in1 + p};
            float* outs[2] = {out0 + p, out1 + p};
            const float* scs[2] = {sc0 ? sc0 + p : nullptr, sc1 ? sc1 + p : nullptr};
            AudioCall a;
            a.ppfIn = const_cast<float**>(ins);
            a.ppfOut = outs;
            a.iFrames = len;
            a.ppfSide = iSideCount > 0 ? const_cast<float**>(scs) : nullptr;
            a.iSideCount = iSideCount;
            a.pfCoef = m_t[0].data();
            a.pfState = m_t[1].data();
            a.pfBlock = m_t[4].data();
            a.pfFeedback = m_t[5].data();
            a.pfFilters = m_t[7].data();
            RunCompressorAudio(m_eRate, a);
            m_iSinceControl += len;
            p += len;
        }
    }

private:
    Rate m_eRate;
    std::array<std::vector<float>, kTableCount> m_t;
    float m_afValues[prm::kCount] = {};
    int m_iInterval = 256;
    int m_iSinceControl = 0;
    bool m_bSnap = true;
    bool m_bSmoothing = true;
};

}   // namespace halvorn::compressor
