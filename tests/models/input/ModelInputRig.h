// Drives one input-stage model the way the engine does: the product's rig bay creates and binds
// it, parameter values arrive through the rig bay (bypass through the model), and the framework's
// block loop runs the control grid and the block routine.
#pragma once

#include <cstdint>
#include <memory>

#include "BrackwenInputModels.h"
#include "InputRates.h"

namespace halvorn::input::test {

class ModelInputRig
{
public:
    // The block loop halves the sum when a stereo model feeds one host output.
    static constexpr float kMixDownScale = 0.5f;

    explicit ModelInputRig(int rateIndex)
        : m_bay(MakeBrackwenInputRigBay(kInputRates[rateIndex].sampleRate, 0)), m_model(m_bay->GetModel())
    {
    }

    CHalvornRigBay& Bay() { return *m_bay; }
    CHalvornAmp& Model() { return *m_model; }

    void SetValue(int index, float value)
    {
        if (index == 2)
            m_model->SetBypass(value >= 0.5f);
        else
            m_bay->SetParameterValue(index, value);
    }
    float Enable() const { return m_model->GetParameterRecord(3)->m_fValue; }
    void Reset() { m_model->ResetState(); }
    int Latency() const { return m_model->GetLatency(); }
    const uint32_t* Words(int k) const { return static_cast<const uint32_t*>(m_model->m_apBuffers[k]->GetPointer(0)); }

    void Process(const float* const* in, float* const* out, int frames, bool monoIn = false, bool monoOut = false)
    {
        m_model->SetHostChannels(monoIn ? 1 : 2, monoOut ? 1 : 2);
        m_model->ProcessFloat(const_cast<float**>(in), const_cast<float**>(out), frames, nullptr, 0, 0, nullptr, nullptr);
    }

private:
    std::unique_ptr<CHalvornRigBay> m_bay;
    CHalvornAmp* m_model;
};

}  // namespace halvorn::input::test
