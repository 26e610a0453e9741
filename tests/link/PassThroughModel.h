// A pass-through circuit model whose parameters a test describes one by one, and the rig bay that
// builds it: the surface tests use it for models with the parameter ids the surface client
// assumes (the order switch, the order entries, the side-chain routings).
#pragma once

#include <memory>

#include "CHalvornAmp.h"
#include "CHalvornRigBay.h"

namespace linktest {

using DescribeParameter = void (*)(int index, CHalvornAmpParameter& parameter);

class CPassThroughModel : public CHalvornAmp {
public:
    CPassThroughModel(int64_t rate, int count, DescribeParameter describe) {
        m_llSampleRate = rate;
        m_bSkipMeterCopy = true;
        m_iNumParameters = count;
        m_pParameters = new CHalvornAmpParameter[count];
        for (int i = 0; i < count; ++i)
            describe(i, m_pParameters[i]);
    }
    ~CPassThroughModel() override { delete[] m_pParameters; }
    void RunControl(bool, int, int, int, int, void*) override {}
    void ProcessBlock(float** in, float** out, int frames, bool, bool, float**, int, int, void*, int,
                      HalvornHostSync*) override {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                out[c][i] = in[c][i];
    }
    int GetNumInputs() override { return 2; }
    int GetNumOutputs() override { return 2; }
};

class CPassThroughRigBay : public CHalvornRigBay {
public:
    CPassThroughRigBay(int64_t rate, int count, DescribeParameter describe) {
        AdoptModel(std::make_unique<CPassThroughModel>(rate, count, describe));
        SetupModel();
    }
};

// The rig-bay factory of a model with Count parameters described by Describe.
template <int Count, DescribeParameter Describe>
std::unique_ptr<CHalvornRigBay> MakePassThroughRigBay(int64_t rate, int) {
    return std::make_unique<CPassThroughRigBay>(rate, Count, Describe);
}

}  // namespace linktest
