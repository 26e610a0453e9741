/*
 * Wraps the input stage's control and audio routines in amp models, one class per host rate, and
 * in a rig bay that builds the model for a rate and draws its curve. Construction inflates the
 * rate's tables into numbered buffers. RunControl then passes knob values and buffers to the
 * control stage, and ProcessBlock runs the audio stage on the control outputs and its own state.
 * The two meet in the control outputs and activity buffers, which both receive.
 */
#include "BrackwenInputModels.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "HalvornDenormals.h"
#include "InputControlStage.h"
#include "InputProcessStage.h"
#include "InputRates.h"
#include "InputResponseCurve.h"
#include "InputTables.h"

using namespace halvorn::input;

namespace {

// Four parameters: two stepped knobs the host sees, and the framework's bypass and enable.
const AmpParameterDescriptor kInputParameters[4] = {
    {HalvornFourCC('c', 'C', '0', '1'), "Low Cut", "LC", 1, 0.0f, 11, 1, -1, 0},
    {HalvornFourCC('c', 'C', '0', '2'), "High Cut", "HC", 1, 1.0f, 11, 1, -1, 0},
    {HalvornFourCC('c', 'C', '0', '3'), "_bypass", "_bypass", 1, 0.0f, 2, 1, -1, 0},
    {HalvornFourCC('c', 'C', '0', '4'), "_enable", "_enable", 1, 1.0f, 2, 1, -1, 0},
};
// Position of "_enable" in kInputParameters; RunControl uses it to store that value back, so it
// must follow any reordering of the rows.
constexpr int kEnableParameter = 3;

// Entry i names the knob position i / 10, so both lists need exactly 11 entries in knob order.
// "Out" is the lowest Low Cut position but the highest High Cut position.
const char* const kLowCutTexts[11] = {"Out",   "20 Hz", "30 Hz",  "40 Hz",  "50 Hz", "60 Hz",
                                      "80 Hz", "100 Hz", "160 Hz", "200 Hz", "320 Hz"};
const char* const kHighCutTexts[11] = {"2 kHz",  "3 kHz",  "5 kHz",  "8.1 kHz", "10 kHz", "12 kHz",
                                       "14 kHz", "18 kHz", "20 kHz", "30 kHz",  "Out"};

// A missing buffer gives null, which lets callers gather all their pointers first and test them
// together.
uint32_t* Words(CHalvornAmpBuffer* buffer)
{
    return buffer ? static_cast<uint32_t*>(buffer->GetPointer(0)) : nullptr;
}

}  // namespace

// iRateIndex must be a valid row, 0 to 5, because it selects both the rate constants and the set
// of embedded tables.
CHalvornAmp_BrackwenInput::CHalvornAmp_BrackwenInput(int iRateIndex) : m_xRate(kInputRates[iRateIndex])
{
    std::strncpy(m_acModelName, m_xRate.modelName, sizeof m_acModelName - 1);
    m_llSampleRate = m_xRate.sampleRate;
    std::vector<uint32_t> words;
    for (const InputEmbeddedTable& table : kInputEmbeddedTables[iRateIndex]) {
        if (!InflateInputTable(table, words))
            throw std::runtime_error(std::string("input-stage table ") + std::to_string(table.buffer) + " of " +
                                     m_xRate.modelName + " is damaged");
        m_axBuffers[table.buffer].Append(words.data(), static_cast<int>(words.size()), false, false);
        // The count is compared after the append, so a buffer that does not hold exactly the
        // inflated words stops construction instead of leaving the stages to read past its end.
        if (m_axBuffers[table.buffer].GetCount() != static_cast<int>(words.size()))
            throw std::bad_alloc();
    }
    m_bSkipMeterCopy = true;  // no meters
    // Allocated only after the table loop: a throwing constructor does not run its own destructor,
    // so an array created before the throws above would leak.
    m_pParameters = new CHalvornAmpParameter[4];
    m_iNumParameters = 4;
    for (int i = 0; i < 4; ++i)
        m_pParameters[i].Setup(kInputParameters[i]);
}

// Frees the array the constructor allocated; pointer and count are cleared so that nothing later
// in destruction can walk the freed records.
CHalvornAmp_BrackwenInput::~CHalvornAmp_BrackwenInput()
{
    delete[] m_pParameters;
    m_pParameters = nullptr;
    m_iNumParameters = 0;
}

int CHalvornAmp_BrackwenInput::GetLatency() { return m_xRate.latency; }

int CHalvornAmp_BrackwenInput::GetMaxBlockSize() { return m_xRate.controlInterval; }

void CHalvornAmp_BrackwenInput::RunControl(bool bChanged, int iSideChainCount, int iControlArg, int iSteps,
                                           int iEngineValue, void* pEngineData)
{
    float values[4];
    for (int i = 0; i < 4; ++i)
        values[i] = m_pParameters[i].GetNormalised();
    const ControlBuffers buffers{Words(m_apBuffers[kControlTablesBuffer]), Words(m_apBuffers[kControlStateBuffer]),
                                 Words(m_apBuffers[kControlOutputsBuffer]), Words(m_apBuffers[kActivityBuffer])};
    // With a buffer missing, neither the control outputs nor the enable parameter is changed.
    if (!buffers.tables || !buffers.state || !buffers.outputs || !buffers.activity)
        return;
    InputControlStage(bChanged, iSteps, m_bControlFlagB, values, buffers, m_xRate.slewStep);
    // Taken from the same array the control stage was given; the other three values are not stored
    // back.
    m_pParameters[kEnableParameter].Store(values[3]);
}

void CHalvornAmp_BrackwenInput::ProcessBlock(float** ppfIn, float** ppfOut, int iFrames, bool bMonoInput,
                                             bool bMixDown, float** ppfSideChain, int iSideChainCount,
                                             int iEngineValue, void* pEngineData, int iSubBlockOffset,
                                             HalvornHostSync* pSync)
{
    // Comes before the buffer check, so events are drained even when the block is not processed.
    DrainEvents();  // the input stage uses no events
    const halvorn::input::ProcessBuffers buffers{Words(m_apBuffers[kAudioStateBuffer]), Words(m_apBuffers[kControlOutputsBuffer]),
                                 Words(m_apBuffers[kActivityBuffer]), Words(m_apBuffers[kDecimatorTapsBuffer]),
                                 Words(m_apBuffers[kFilterStateBuffer])};
    if (!buffers.audioState || !buffers.controlOutputs || !buffers.activity || !buffers.decimatorTaps ||
        !buffers.filterState)
        return;
    InputProcessStage(m_xRate, buffers, ppfIn, ppfOut, iFrames, bMonoInput, bMixDown);
}

namespace halvorn::input {

namespace {

// The case numbers are rows of kInputRates, so both must keep the same order: 96000 is found in
// row 3 and builds the n96a class. A rate without a row gives null.
std::unique_ptr<CHalvornAmp> MakeModel(int64_t llSampleRate)
{
    switch (InputRateIndex(llSampleRate)) {
    case 0: return std::make_unique<CHalvornAmp_BrackwenInputn44a>();
    case 1: return std::make_unique<CHalvornAmp_BrackwenInputn48a>();
    case 2: return std::make_unique<CHalvornAmp_BrackwenInputn88a>();
    case 3: return std::make_unique<CHalvornAmp_BrackwenInputn96a>();
    case 4: return std::make_unique<CHalvornAmp_BrackwenInputn176a>();
    case 5: return std::make_unique<CHalvornAmp_BrackwenInputn192a>();
    default: return nullptr;
    }
}

}  // namespace

CHalvornRigBayNative::CHalvornRigBayNative(int64_t llSampleRate, int iArgument)
{
    // A model whose tables cannot be loaded is not built; the rig bay answers as one without a
    // model and the engine falls back as for a rate without one.
    if (BuildModel("BrackwenInput", llSampleRate, &MakeModel))
        SetParameterValueNames(this);
}

// Curve 0 is the only one served; another index or a missing model returns false and leaves
// pfCurve untouched. With a model present the result is true even when iCount is 0 and nothing is
// written.
bool CHalvornRigBayNative::CalculateDisplayCurve(float* pfCurve, const float* pfFrequencies, int iCount,
                                                 int iCurveIndex, const float* pfKnobValues)
{
    CHalvornAmp* model = GetModel();
    if (iCurveIndex != 0 || model == nullptr)
        return false;
    // One value per model parameter: the current values, or the caller's for the visible ones.
    constexpr int kMaxValues = 1000;
    float values[kMaxValues] = {};
    const int count = model->GetNumParameters() < kMaxValues ? model->GetNumParameters() : kMaxValues;
    int visible = 0;
    for (int i = 0; i < count; ++i) {
        const CHalvornAmpParameter* p = model->GetParameterRecord(i);
        values[i] = p->GetNormalised();
        if (pfKnobValues && !p->m_bHidden) {
            // pfKnobValues is packed: hidden parameters have no entry. If parameter 1 were hidden,
            // the caller's entry 1 would belong to parameter 2. The index advances before the
            // finite test, so a NaN entry keeps the current value without shifting those after it.
            const float v = pfKnobValues[visible++];
            if (std::isfinite(v))
                values[i] = p->Quantise(v);
        }
    }
    CHalvornDenormalGuard denormals;
    ComputeResponseCurve(pfCurve, pfFrequencies, iCount, values, 1);
    return true;
}

std::unique_ptr<CHalvornRigBay> MakeBrackwenInputRigBay(int64_t llSampleRate, int iArgument)
{
    return std::make_unique<CHalvornRigBayNative>(llSampleRate, iArgument);
}

void SetParameterValueNames(CHalvornRigBay* pRigBay)
{
    if (!pRigBay)
        return;
    CHalvornAmpParameter* lowCut = pRigBay->GetParameter(0);
    CHalvornAmpParameter* highCut = pRigBay->GetParameter(1);
    // Both knobs must exist before either is named, so a rig bay never ends up with only one of
    // them labelled.
    if (!lowCut || !highCut)
        return;
    // Eleven positions have ten gaps, hence the divisor: i = 3 puts "40 Hz" and "8.1 kHz" at 0.3,
    // and i = 10 lands on 1.0.
    for (int i = 0; i < 11; ++i) {
        lowCut->AddValueName(kLowCutTexts[i], i / 10.0f);
        highCut->AddValueName(kHighCutTexts[i], i / 10.0f);
    }
}

}  // namespace halvorn::input
