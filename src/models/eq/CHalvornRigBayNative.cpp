/*
 * Creates the equaliser's model for a sample rate, labels its parameters and draws its response
 * curve. BrackwenEQRegisterRigBay passes on the factory, the factory makes a CHalvornRigBayNative,
 * and the constructor builds the model through MakeModel before naming the parameters.
 * CalculateDisplayCurve works on a copy: it collects the normalised values, lays the caller's knob
 * values over them and hands the result to HalvornEq::ComputeResponseCurve.
 */
#include "CHalvornRigBayNative.h"

#include "CHalvornAmp_BrackwenEQ.h"
#include "EqDisplayResponse.h"
#include "HalvornDenormals.h"

namespace
{

std::unique_ptr<CHalvornAmp> MakeModel(int64_t llSampleRate)
{
    // The match is exact: 44100 gets a model, 44101 gets null.
    switch (llSampleRate)
    {
    case 44100: return std::make_unique<CHalvornAmp_BrackwenEQn44a>();
    case 48000: return std::make_unique<CHalvornAmp_BrackwenEQn48a>();
    case 88200: return std::make_unique<CHalvornAmp_BrackwenEQn88a>();
    case 96000: return std::make_unique<CHalvornAmp_BrackwenEQn96a>();
    case 176400: return std::make_unique<CHalvornAmp_BrackwenEQn176a>();
    case 192000: return std::make_unique<CHalvornAmp_BrackwenEQn192a>();
    default: return nullptr;  // any other rate: the engine runs the 44.1 kHz model
    }
}

} // namespace

CHalvornRigBayNative::CHalvornRigBayNative(int64_t llSampleRate, int)
{
    m_iOwnerId = 32;
    // The names belong to the model's parameters, so they wait until BuildModel has reported
    // success.
    if (BuildModel("BrackwenEQ", llSampleRate, &MakeModel))
        HalvornEq::SetParameterValueNames(this);
}

CHalvornRigBayNative::~CHalvornRigBayNative() = default;

bool CHalvornRigBayNative::CalculateDisplayCurve(float* pfCurve, const float* pfFrequencies, int iCount,
                                                 int iCurveIndex, const float* pfKnobValues)
{
    if (iCurveIndex != 0 || !m_pModel)
        return false;
    // Starts at zero so that ComputeResponseCurve, which looks at values up to index 22, reads 0
    // for a parameter the model does not have.
    float afValues[1000] = {};
    const int n = m_pModel->m_iNumParameters < 1000 ? m_pModel->m_iNumParameters : 1000;
    for (int i = 0; i < n; ++i)
        afValues[i] = m_pModel->m_pParameters[i].GetNormalised();
    if (pfKnobValues)
    {
        // Knob values replace just the leading, visible parameters; the rest keep the model's
        // current values.
        const int iVisible = GetVisibleParameterCount();
        for (int i = 0; i < iVisible && i < n; ++i)
        {
            const CHalvornAmpParameter& r = m_pModel->m_pParameters[i];
            // A knob value that is not a number draws as the top of its range.
            float v = pfKnobValues[i] == pfKnobValues[i] ? pfKnobValues[i] : 1.0f;
            if (r.m_iKind == 1 && r.m_iSteps >= 2)
            {
                // Up to 1000 steps, the range is cut into equal bands and truncated: with 3 steps
                // and a step size of 0.5, a knob at 0.4 gives 1.2, then 1, then 0.5. Finer
                // parameters round to the nearest step instead.
                const float k = r.m_iSteps <= 1000 ? v * static_cast<float>(r.m_iSteps)
                                                   : v * static_cast<float>(r.m_iSteps - 1) + 0.5f;
                // Out-of-range knob values are clamped before the integer part is taken.
                const float kc = k > 1e6f ? 1e6f : (k >= -1e6f ? k : -1e6f);
                v = r.m_fStepSize * static_cast<float>(static_cast<int>(kc));
            }
            // A stepped knob at 1.0 overshoots, 3 x 0.5 = 1.5 in the same example, and is brought
            // back to 1 here.
            v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
            afValues[i] = v;
        }
    }
    CHalvornDenormalGuard xGuard;
    HalvornEq::ComputeResponseCurve(pfCurve, pfFrequencies, iCount, afValues, 1);
    return true;
}

namespace HalvornEq
{

void SetParameterValueNames(CHalvornRigBay* pRigBay)
{
    if (!pRigBay || !pRigBay->GetModel())
        return;
    auto param = [&](int i) { return pRigBay->GetParameter(i); };
    // The control stage doubles these type values into switch-table positions 0, 1 and 2, so the
    // names must stay at 0, 0.5 and 1.
    for (int i : {0, 7})
        if (CHalvornAmpParameter* p = param(i))
        {
            p->AddValueName("Shelf", 0.0f);
            p->AddValueName("Bell", 0.5f);
            p->AddValueName("Cut", 1.0f);
        }
    if (CHalvornAmpParameter* p = param(1))
    {
        p->SetDecimals(1);
        const char* names[7] = {"35 Hz", "50 Hz", "70 Hz", "91 Hz", "150 Hz", "200 Hz", "300 Hz"};
        // Seven names span 0 to 1 in sixths: the default 0.666667 is k = 4, 150 Hz.
        for (int k = 0; k < 7; ++k)
            p->AddValueName(names[k], static_cast<float>(k) / 6.0f);
    }
    const char* lowMid[8] = {"0.3 kHz", "0.4 kHz", "0.5 kHz", "0.8 kHz", "1.2 kHz", "1.8 kHz", "2.8 kHz", "3.6 kHz"};
    const char* highMid[8] = {"0.8 kHz", "1.2 kHz", "1.8 kHz", "2.8 kHz", "3.6 kHz", "4.2 kHz", "6.5 kHz", "8.1 kHz"};
    const char* high[8] = {"3.6 kHz", "4.2 kHz", "6.5 kHz", "8.1 kHz", "10 kHz", "12 kHz", "16 kHz", "20 kHz"};
    const struct
    {
        int index;
        const char* const* names;
    } freqs[] = {{3, lowMid}, {5, highMid}, {8, high}};
    for (const auto& f : freqs)
        if (CHalvornAmpParameter* p = param(f.index))
        {
            p->SetDecimals(1);
            // Eight names span 0 to 1 in sevenths: 0.571429 is k = 4, which reads 1.2, 3.6 or 10
            // kHz depending on the table.
            for (int k = 0; k < 8; ++k)
                p->AddValueName(f.names[k], static_cast<float>(k) / 7.0f);
        }
    // Uneven scale, 0.5 dB apart around the centre and 4 dB at the ends; entry 15, at 15/30 = 0.5,
    // is 0 dB.
    static constexpr float kGainNumbers[31] = {-15, -11, -9, -7.5f, -6, -5, -4.5f, -4, -3.5f, -3, -2.5f,
                                               -2,  -1.5f, -1, -0.5f, 0, 0.5f, 1, 1.5f, 2, 2.5f, 3,
                                               3.5f, 4, 4.5f, 5, 6, 7.5f, 9, 11, 15};
    for (int i : {2, 4, 6, 9})
        if (CHalvornAmpParameter* p = param(i))
        {
            p->SetDecimals(1);
            for (int k = 0; k <= 30; ++k)
                p->AddDisplayPoint(static_cast<float>(k) / 30.0f, kGainNumbers[k]);
            p->SetLabel("dB");
        }
}

std::unique_ptr<CHalvornRigBay> BrackwenEQCreateRigBay(int64_t llSampleRate, int iArgument)
{
    return std::make_unique<CHalvornRigBayNative>(llSampleRate, iArgument);
}

void BrackwenEQRegisterRigBay() { HalvornRegisterRigBayFactory(&BrackwenEQCreateRigBay); }

}  // namespace HalvornEq
