// A small circuit model for the engine's tests and benchmark: a gain whose control stage counts
// its runs and records where they happen, and a rig bay that builds it for a few rates (and throws
// for one, to stand for a model whose construction fails).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "CHalvornAmp.h"
#include "CHalvornPatchQueue.h"
#include "CHalvornRigBay.h"

namespace enginetest
{
// The model keeps a copy and answers its size and latency queries from it; the last two fields
// matter only while the model is constructed.
struct TestModelConfig
{
    int iInputs = 2;
    int iOutputs = 2;
    int iMaxBlock = 256;
    int iLatency = 12;
    int iExtraParameters = 0;
    int iKind15Elements = 0;   // elements of the model-state table (kind 15)
};

// Parameter indices of the test model.
enum TestParameter
{
    // These values index the parameter array directly, so their order must match the rows in the
    // CTestGainModel constructor.
    kGain = 0,      // continuous, gain = 2 x value
    kMode = 1,      // stepped, 3 steps, "Shelf" / "Bell" / "Cut"
    kLevel = 2,     // stepped, 31 steps, -15 .. 15 "dB"
    kBypass = 3,    // "_bypass"
    kEnable = 4,    // "_enable"
    kMeter = 5,     // "_meterOut", meter kind 1
    kFirstExtra = 6
};

// RunControl turns the live Gain value into m_fGain, and ProcessBlock applies that factor until
// the next control run. Both also write logs and counters, which are public so that tests can read
// them directly.
class CTestGainModel : public CHalvornAmp
{
public:
    // Runs past this limit are still counted but no longer logged, so a counter may exceed the
    // number of valid entries; readers must stop at the smaller of the two.
    static constexpr int kLog = 4096;

    CTestGainModel(int64_t llRate, const TestModelConfig& xConfig) : m_xConfig(xConfig)
    {
        m_llSampleRate = llRate;
        static const AmpParameterDescriptor kRows[] = {
            {HalvornFourCC('g', 'G', 'n', '1'), "Gain", "Gain", 0, 0.5f, 101, 1, -1, 0},
            {HalvornFourCC('g', 'M', 'd', '1'), "Mode", "Mode", 1, 0.0f, 3, 1, -1, 0},
            {HalvornFourCC('g', 'L', 'v', '1'), "Level", "Lvl", 1, 0.5f, 31, 1, -1, 0},
            {HalvornFourCC('g', 'B', 'p', '1'), "_bypass", "_bypass", 1, 0.0f, 2, 1, -1, 0},
            {HalvornFourCC('g', 'E', 'n', '1'), "_enable", "_enable", 1, 1.0f, 2, 1, -1, 0},
            {HalvornFourCC('g', 'M', 't', '1'), "_meterOut", "_meterOut", 0, 0.0f, 100, 1, 1, 0},
        };
        const int iRows = static_cast<int>(sizeof(kRows) / sizeof(kRows[0]));
        m_iNumParameters = iRows + xConfig.iExtraParameters;
        // The destructor below releases this array, so it must stay allocated with new[].
        m_pParameters = new CHalvornAmpParameter[static_cast<size_t>(m_iNumParameters)];
        for (int i = 0; i < iRows; ++i)
            m_pParameters[i].Setup(kRows[i]);
        // The extras share one name and differ in the last id character: gXxa, gXxb and so on.
        for (int i = 0; i < xConfig.iExtraParameters; ++i)
            m_pParameters[iRows + i].Setup(HalvornFourCC('g', 'X', 'x', static_cast<char>('a' + i)), "_extra", "_extra",
                                           0, 0.25f, 101, true, -1);
        if (xConfig.iKind15Elements > 0)
        {
            std::vector<float> v(static_cast<size_t>(xConfig.iKind15Elements), 0.0f);
            m_axBuffers[15].Append(v.data(), xConfig.iKind15Elements);
        }
        const float afState[4] = {1.0f, 2.0f, 3.0f, 4.0f};
        m_axBuffers[4].Append(afState, 4);
    }
    ~CTestGainModel() override { delete[] m_pParameters; }

    void RunControl(bool bChanged, int iSideChainCount, int iControlArg, int iSteps, int iEngineValue,
                    void* pEngineData) override
    {
        if (m_iControlRuns < kLog)
        {
            // m_llSamples is the number of frames finished so far, so this is the start position
            // of the block that follows: after one block of 256 frames the next run logs 256.
            m_allControlAt[static_cast<size_t>(m_iControlRuns)] = m_llSamples;
            m_abControlChanged[static_cast<size_t>(m_iControlRuns)] = bChanged;
        }
        ++m_iControlRuns;
        m_iLastSteps = iSteps;
        // A live value of 0.5 gives unity gain and 1.0 doubles the signal.
        m_fGain = 2.0f * HalvornLoadValue(m_vfLiveValues[kGain]);
        // The meter shows the gain it will apply.
        HalvornStoreValue(m_pParameters[kMeter].m_fValue, m_fGain);
    }

    void ProcessBlock(float** ppfIn, float** ppfOut, int iFrames, bool bMonoInput, bool bMixDown,
                      float** ppfSideChain, int iSideChainCount, int iEngineValue, void* pEngineData,
                      int iSubBlockOffset, HalvornHostSync* pSync) override
    {
        if (m_iBlocks < kLog)
            m_aiBlockFrames[static_cast<size_t>(m_iBlocks)] = iFrames;
        ++m_iBlocks;
        m_bLastMono = bMonoInput;
        m_bLastMixDown = bMixDown;
        m_iLastOffset = iSubBlockOffset;
        m_iEventsSeen += DrainEvents();
        const int MO = GetNumOutputs();
        float afMix[kMaxFrames];
        // The mix is built in a stack array, which keeps the audio thread from allocating but
        // limits mixing to kMaxFrames.
        const bool bMixLocal = bMixDown && iFrames <= kMaxFrames;
        if (bMixLocal)
            for (int i = 0; i < iFrames; ++i)
                afMix[i] = 0.0f;
        for (int c = 0; c < MO; ++c)
        {
            // Mono input feeds channel 0 to each output; otherwise output c reads input c, so
            // there must be at least as many inputs as outputs.
            const float* pIn = bMonoInput ? ppfIn[0] : ppfIn[c];
            if (bMixLocal)
                for (int i = 0; i < iFrames; ++i)
                    afMix[i] += pIn[i] * m_fGain;
            else
                for (int i = 0; i < iFrames; ++i)
                    ppfOut[c][i] = pIn[i] * m_fGain;
        }
        // Written only after all channels have been read, so an output that shares memory with an
        // input cannot spoil the sum. The channels are added, not averaged: two inputs of 1.0 at
        // unity gain give 2.0.
        if (bMixLocal)
            for (int i = 0; i < iFrames; ++i)
                ppfOut[0][i] = afMix[i];
        // Advances after the block, so that RunControl sees the position where the next one
        // begins.
        m_llSamples += iFrames;
    }

    // Records the patch graph it is offered (no copy: the audio thread allocates nothing).
    void SetPatchGraph(const std::vector<std::vector<PatchNode>>& vvxSets, int iNewest) override
    {
        ++m_iPatchOffers;
        // Points into the caller's vector, so it is valid only as long as the caller keeps that
        // set; iNewest must be a valid index.
        m_pvxPatchSet = &vvxSets[static_cast<size_t>(iNewest)];
    }

    // Reported only: ProcessBlock does not delay the signal.
    int GetLatency() override { return m_xConfig.iLatency; }
    int GetNumInputs() override { return m_xConfig.iInputs; }
    int GetNumOutputs() override { return m_xConfig.iOutputs; }
    int GetMaxBlockSize() override { return m_xConfig.iMaxBlock; }

    static constexpr int kMaxFrames = 4096;
    TestModelConfig m_xConfig;
    // Unity until the first control run, so a block processed before it passes unchanged.
    float m_fGain = 1.0f;
    int m_iControlRuns = 0;
    int m_iLastSteps = 0;
    int m_iBlocks = 0;
    int m_iEventsSeen = 0;
    int m_iLastOffset = 0;
    int m_iPatchOffers = 0;
    const std::vector<PatchNode>* m_pvxPatchSet = nullptr;
    bool m_bLastMono = false;
    bool m_bLastMixDown = false;
    int64_t m_llSamples = 0;
    // The logs are part of the object, so writing them allocates nothing.
    std::array<int64_t, kLog> m_allControlAt{};
    std::array<bool, kLog> m_abControlChanged{};
    std::array<int, kLog> m_aiBlockFrames{};
};

// Rates the test rig bay builds: 44100 and 48000 (48000 with one more parameter), 88200 (control
// interval 512, latency 8). 96000 throws from the model constructor; any other rate has no model.
class CTestRigBay : public CHalvornRigBay
{
public:
    static int s_iConstructed;

    CTestRigBay(int64_t llRate, int iArgument)
    {
        // Counted before the rate is examined, so a construction that throws counts too.
        ++s_iConstructed;
        m_iOwnerId = 32;
        TestModelConfig xConfig;
        bool bModel = true;
        switch (llRate)
        {
        case 44100:
            break;
        case 48000:
            xConfig.iExtraParameters = 1;
            break;
        case 88200:
            xConfig.iMaxBlock = 512;
            xConfig.iLatency = 8;
            break;
        case 96000:
            // Leaves before AdoptModel, so the caller gets the exception and no bay.
            throw std::runtime_error("model tables failed to build");
        default:
            bModel = false;
        }
        if (bModel)
        {
            // The model has to be in place before SetupModel, which works on it, and before
            // GiveValueTexts, which uses its records.
            AdoptModel(std::make_unique<CTestGainModel>(llRate, xConfig));
            m_bRateSupported = true;
        }
        else
            m_bRateSupported = false;
        SetupModel();
        // Without a model GetParameter returns null, and GiveValueTexts would dereference it.
        if (bModel)
            GiveValueTexts();
    }

    // The Mode names sit on its three step values. Level has 31 steps from -15 to 15, so one step
    // is 1 dB.
    void GiveValueTexts()
    {
        CHalvornAmpParameter* pMode = GetParameter(kMode);
        pMode->AddValueName("Shelf", 0.0f);
        pMode->AddValueName("Bell", 0.5f);
        pMode->AddValueName("Cut", 1.0f);
        CHalvornAmpParameter* pLevel = GetParameter(kLevel);
        pLevel->SetDecimals(1);
        pLevel->AddDisplayPoint(0.0f, -15.0f);
        pLevel->AddDisplayPoint(0.5f, 0.0f);
        pLevel->AddDisplayPoint(1.0f, 15.0f);
        pLevel->SetLabel("dB");
    }

    // The cast holds because this class adopts no other model type; a subclass that adopts one
    // must not use it.
    CTestGainModel* TestModel() const { return static_cast<CTestGainModel*>(GetModel()); }
};

inline std::unique_ptr<CHalvornRigBay> MakeTestRigBay(int64_t llRate, int iArgument)
{
    return std::make_unique<CTestRigBay>(llRate, iArgument);
}

// Has the same signature as MakeTestRigBay, so it can stand in for it; it throws a different type
// than the 96000 case, std::bad_alloc.
inline std::unique_ptr<CHalvornRigBay> MakeThrowingRigBay(int64_t, int)
{
    throw std::bad_alloc();
}
} // namespace enginetest
