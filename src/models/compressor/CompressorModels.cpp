/*
 * Connects the compressor's control and audio routines to the engine. A model copies one rate's
 * eight tables into numbered buffers, and both stages then work in those buffers: RunControl turns
 * the parameter records into a value array and stores the meter back, while ProcessBlock hands the
 * audio routine its pointers. The rig bay chooses the model class by sample rate, names the
 * visible parameter values, and computes display curves from parameter values alone, without the
 * model's buffers.
 */
#include "CompressorModels.h"

#include <cstring>
#include <vector>

#include "CompressorDsp.h"
#include "CompressorTables.h"
#include "HalvornDenormals.h"

namespace halvorn::compressor {

// Row order must follow the prm indices, because the records, the value array and the control
// routine all find a parameter by its position. The visible parameters have to stay in the first
// kVisible rows: the display curve replaces exactly those with knob values.
const AmpParameterDescriptor kCompressorParameters[prm::kCount] = {
    {HalvornFourCC('c', 'C', '0', '1'), "Ext/Int Sidechain", "Ext/Int", 1, 1.0f, 2, 1, -1, 0},
    {HalvornFourCC('c', 'C', '0', '2'), "Threshold", "Thres", 0, 0.5f, 100, 1, -1, 0},
    {HalvornFourCC('c', 'C', '0', '3'), "Attack", "Attack", 1, 0.1f, 11, 1, -1, 0},
    {HalvornFourCC('c', 'C', '0', '4'), "Comp. Mode", "CompMode", 1, 0.0f, 3, 1, -1, 0},
    {HalvornFourCC('c', 'C', '0', '5'), "Release", "Release", 1, 0.1f, 21, 1, -1, 0},
    {HalvornFourCC('c', 'C', '0', '6'), "_meterGainReduction", "_meterGainReduction", 0, 1.0f, 100, 1, 3, 0},
    {HalvornFourCC('c', 'C', '0', '7'), "_bypass", "_bypass", 1, 0.0f, 2, 1, -1, 0},
    {HalvornFourCC('c', 'C', '0', '8'), "_enable", "_enable", 1, 1.0f, 2, 1, -1, 0},
};

CCompressorModel::CCompressorModel(Rate eRate, const char* pszName) : m_eRate(eRate)
{
    // At most 31 characters are copied into the zero-filled array, so the last byte stays a
    // terminator even for a longer name.
    std::strncpy(m_szModelName, pszName, sizeof m_szModelName - 1);
    m_llSampleRate = RateHz(eRate);
    {
        // All eight tables are inflated and checked before any is appended.
        std::vector<std::vector<float>> tables;
        tables.reserve(kTableCount);
        for (int t = 0; t < kTableCount; ++t)
            tables.push_back(LoadTable(eRate, t));
        // The table index is not the buffer number: table 2 goes to buffer 7, for example, and
        // buffers 5, 6 and 11 get nothing here.
        for (int t = 0; t < kTableCount; ++t)
            m_axBuffers[kTableBuffer[t]].Append(tables[static_cast<size_t>(t)].data(),
                                                static_cast<int>(tables[static_cast<size_t>(t)].size()), false, false);
    }
    // The control stage writes the gain-reduction meter itself.
    m_bSkipMeterCopy = true;
    // The unique_ptr owns the records until all are set up. If Setup threw, this class's
    // destructor would not run, so a raw array would leak.
    std::unique_ptr<CHalvornAmpParameter[]> records(new CHalvornAmpParameter[prm::kCount]);
    for (int i = 0; i < prm::kCount; ++i)
        records[i].Setup(kCompressorParameters[i]);
    m_pParameters = records.release();
    m_iNumParameters = prm::kCount;
}

CCompressorModel::~CCompressorModel()
{
    // The pointer and count are cleared because the base destructor runs after this body and must
    // not find a freed array.
    delete[] m_pParameters;
    m_pParameters = nullptr;
    m_iNumParameters = 0;
}

// Runs the control stage once on the current parameter values. bChanged becomes the snap flag, and
// the unnamed arguments play no part.
void CCompressorModel::RunControl(bool bChanged, int iSideChainCount, int, int iSteps, int, void*)
{
    // The routine reads and writes this array, so it gets a local copy. Only the meter and the
    // enable value are stored back afterwards; changes to the other entries are dropped.
    float values[prm::kCount];
    for (int i = 0; i < prm::kCount; ++i)
        values[i] = m_pParameters[i].GetNormalised();
    ControlCall c;
    c.pfValues = values;
    c.pfTable = m_apBuffers[7] ? m_apBuffers[7]->GetFloats() : nullptr;
    c.pfState = m_apBuffers[8] ? m_apBuffers[8]->GetFloats() : nullptr;
    c.pfBlock = m_apBuffers[9] ? m_apBuffers[9]->GetFloats() : nullptr;
    c.pfFeedback = m_apBuffers[10] ? m_apBuffers[10]->GetFloats() : nullptr;
    // With a buffer missing, the run ends before anything is written, and the meter and enable
    // records keep their earlier values.
    if (!c.pfTable || !c.pfState || !c.pfBlock || !c.pfFeedback)
        return;
    c.iSideChainCount = iSideChainCount;
    c.bSnap = bChanged;
    c.iSteps = iSteps;
    c.bSmoothing = m_bControlFlagB;
    c.fSlew = ConstantsFor(m_eRate).fSlew;
    RunCompressorControl(c);

    // The parameter record receives the reading even when the engine has attached no meter object.
    const float meter = values[prm::kMeter];
    if (!m_vpMeters.empty() && m_vpMeters[0])
        m_vpMeters[0]->Set(meter);
    m_pParameters[prm::kMeter].Store(meter);
    m_pParameters[prm::kEnable].Store(values[prm::kEnable]);
}

// Processes one sub-block. iFrames must stay within the limit GetMaxBlockSize reports, for example
// 256 samples at 48 kHz and 512 at 96 kHz.
void CCompressorModel::ProcessBlock(float** ppfIn, float** ppfOut, int iFrames, bool bMonoInput, bool bMixDown,
                                    float** ppfSideChain, int iSideChainCount, int, void*, int, HalvornHostSync*)
{
    DrainEvents();   // no routine of the compressor reads events; the ring is kept empty
    AudioCall c;
    c.ppfIn = ppfIn;
    c.ppfOut = ppfOut;
    c.iFrames = iFrames;
    c.bMonoIn = bMonoInput;
    c.bMonoOut = bMixDown;
    c.ppfSide = ppfSideChain;
    // Without a side-chain array the count is forced to 0, so the routine is not told of channels
    // that have no pointers.
    c.iSideCount = ppfSideChain ? iSideChainCount : 0;
    c.pfCoef = m_apBuffers[3] ? m_apBuffers[3]->GetFloats() : nullptr;
    c.pfState = m_apBuffers[4] ? m_apBuffers[4]->GetFloats() : nullptr;
    // Buffers 9 and 10 are the ones RunControl uses: this block works with the control block left
    // by the latest control run, and the feedback written here is read by the next one.
    c.pfBlock = m_apBuffers[9] ? m_apBuffers[9]->GetFloats() : nullptr;
    c.pfFeedback = m_apBuffers[10] ? m_apBuffers[10]->GetFloats() : nullptr;
    c.pfFilters = m_apBuffers[13] ? m_apBuffers[13]->GetFloats() : nullptr;
    RunCompressorAudio(m_eRate, c);
}

namespace {

// Only exact rates match; 32000, for instance, gives null. A constructor's exception passes
// through to the caller.
std::unique_ptr<CHalvornAmp> MakeModel(int64_t llRate)
{
    switch (llRate)
    {
    case 44100: return std::make_unique<CHalvornAmp_BrackwenCompressorn44a>();
    case 48000: return std::make_unique<CHalvornAmp_BrackwenCompressorn48a>();
    case 88200: return std::make_unique<CHalvornAmp_BrackwenCompressorn88a>();
    case 96000: return std::make_unique<CHalvornAmp_BrackwenCompressorn96a>();
    case 176400: return std::make_unique<CHalvornAmp_BrackwenCompressorn176a>();
    case 192000: return std::make_unique<CHalvornAmp_BrackwenCompressorn192a>();
    default: return nullptr;
    }
}

}   // namespace

CHalvornRigBayNative::CHalvornRigBayNative(int64_t llSampleRate, int)
{
    // The names are set only after BuildModel reports success, since they are attached to the
    // model's parameters.
    if (BuildModel("BrackwenCompressor", llSampleRate, &MakeModel))
        SetParameterValueNames(this);
}

// Starts from the model's present values and lets the knobs replace the visible ones, so meter,
// bypass and enable keep the model's settings. pfKnobValues, when given, must hold kVisible
// entries; null draws the curve for the current settings.
bool CHalvornRigBayNative::CalculateDisplayCurve(float* pfCurve, const float* pfLevels, int iCount, int iCurveIndex,
                                                 const float* pfKnobValues)
{
    if (iCurveIndex != 0 || !m_pModel || !pfCurve || !pfLevels)
        return false;
    float values[prm::kCount];
    for (int i = 0; i < prm::kCount; ++i)
        values[i] = m_pModel->m_pParameters[i].GetNormalised();
    if (pfKnobValues)
        for (int i = 0; i < prm::kVisible; ++i)
        {
            const float v = pfKnobValues[i];
            // Stepped values quantised, all held to 0..1; a NaN knob keeps the model's value.
            if (v == v)
            {
                // The limits are applied after quantising, so a result of 1.2 enters the curve as
                // 1 and -0.1 as 0.
                const float q = m_pModel->m_pParameters[i].Quantise(v);
                values[i] = q < 0.0f ? 0.0f : (q > 1.0f ? 1.0f : q);
            }
        }
    // The requester's count is bounded by the routine's working storage. The curve is computed
    // with denormal numbers flushed, as the audio is, whatever mode the requesting thread runs in.
    CHalvornDenormalGuard xGuard;
    // A request for 5000 points computes 2000 and still returns true. A count of zero or less is
    // passed on as it is and returns false.
    ComputeResponseCurve(pfCurve, pfLevels, iCount > kMaxDisplayPoints ? kMaxDisplayPoints : iCount, values, 1);
    return iCount > 0;
}

std::unique_ptr<CHalvornRigBay> MakeCompressorRigBay(int64_t llSampleRate, int iArgument) noexcept
{
    // The function is noexcept, so an exception escaping it would end the process; a failed
    // allocation becomes null instead.
    try
    {
        return std::make_unique<CHalvornRigBayNative>(llSampleRate, iArgument);
    }
    catch (...)
    {
        return nullptr;
    }
}

int GetNumVisibleParameters() { return prm::kVisible; }

void SetParameterValueNames(CHalvornRigBay* pRigBay)
{
    if (!pRigBay || !pRigBay->GetModel())
        return;
    // Each lookup is tested before use, so a parameter the rig bay does not return is skipped
    // while the rest are still set up.
    auto rec = [&](int i) { return pRigBay->GetParameter(i); };
    if (auto* p = rec(prm::kExtInt))
        p->AddValueName("Internal", 0.0f);
    if (auto* p = rec(prm::kExtInt))
        p->AddValueName("External", 1.0f);

    if (auto* p = rec(prm::kThreshold))
        p->AddValueName("OFF", 0.0f);
    // The scale falls as the value rises and starts at 0.01 because 0 reads OFF. The middle point
    // is needed: a straight line between the ends would give about 8.3 dB at 0.5 instead of 0.
    const float thr[3][2] = {{0.01f, 40.0f}, {0.5f, 0.0f}, {1.0f, -24.0f}};
    for (const auto& pt : thr)
        if (auto* p = rec(prm::kThreshold))
            p->AddDisplayPoint(pt[0], pt[1]);
    if (auto* p = rec(prm::kThreshold))
        p->SetDecimals(1);
    if (auto* p = rec(prm::kThreshold))
        p->SetShowPlus(true);
    if (auto* p = rec(prm::kThreshold))
        p->SetLabel("dB");

    if (auto* p = rec(prm::kAttack))
        p->SetDecimals(0);
    // Eleven settings lie 0.1 apart, so on a straight line between these points 0.1 reads 1 + 0.1
    // x 10 = 2, a whole number.
    if (auto* p = rec(prm::kAttack))
        p->AddDisplayPoint(0.0f, 1.0f);
    if (auto* p = rec(prm::kAttack))
        p->AddDisplayPoint(1.0f, 11.0f);

    const char* modes[3] = {"Comp 1", "Comp 2", "Limit"};
    // The three modes sit at 0, 0.5 and 1, evenly spaced over the normalised range.
    for (int i = 0; i < 3; ++i)
        if (auto* p = rec(prm::kMode))
            p->AddValueName(modes[i], 0.5f * static_cast<float>(i));

    if (auto* p = rec(prm::kRelease))
        p->SetDecimals(0);
    // Here 21 settings lie 0.05 apart, so 0.1 reads 1 + 0.1 x 20 = 3.
    if (auto* p = rec(prm::kRelease))
        p->AddDisplayPoint(0.0f, 1.0f);
    if (auto* p = rec(prm::kRelease))
        p->AddDisplayPoint(1.0f, 21.0f);
}

}   // namespace halvorn::compressor

using halvorn::compressor::Rate;

// The Rate passed by each class selects its tables, slew constant, latency and block limit. It
// must agree with the case in MakeModel that creates the class, or the model would run with
// another rate's data.
CHalvornAmp_BrackwenCompressorn44a::CHalvornAmp_BrackwenCompressorn44a()
    : CCompressorModel(Rate::k44, "BrackwenCompressorn44a") {}
CHalvornAmp_BrackwenCompressorn48a::CHalvornAmp_BrackwenCompressorn48a()
    : CCompressorModel(Rate::k48, "BrackwenCompressorn48a") {}
CHalvornAmp_BrackwenCompressorn88a::CHalvornAmp_BrackwenCompressorn88a()
    : CCompressorModel(Rate::k88, "BrackwenCompressorn88a") {}
CHalvornAmp_BrackwenCompressorn96a::CHalvornAmp_BrackwenCompressorn96a()
    : CCompressorModel(Rate::k96, "BrackwenCompressorn96a") {}
CHalvornAmp_BrackwenCompressorn176a::CHalvornAmp_BrackwenCompressorn176a()
    : CCompressorModel(Rate::k176, "BrackwenCompressorn176a") {}
CHalvornAmp_BrackwenCompressorn192a::CHalvornAmp_BrackwenCompressorn192a()
    : CCompressorModel(Rate::k192, "BrackwenCompressorn192a") {}
