// A small rig for the multi-module engine's page and parameter tests: a circuit model whose
// parameters carry the names the engine looks for, a mapping source whose modules, surface
// parameters and meters a test writes down, page tables that put the probe plug-in
// (MultiProbePlugin.cpp) into modules, and a process multiplexer made before the engine so that
// a test can choose which mux slot a module lands in.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CHalvornAmp.h"
#include "CHalvornEngineMulti.h"
#include "CHalvornHWMapping.h"
#include "CHalvornPluginMux.h"
#include "CHalvornRigBay.h"
#include "MultiEngineTestSupport.h"
#include "MultiProbeLog.h"

namespace multitest {

// Model parameters: host parameters 0..23 are plain controls ("s0".."s23"); the hidden ones after
// them are the module slot parameters (base 24), the solo mute, the oversampling switch, three
// meter parameters of module 5 and module 3's make-up ratio.
constexpr int kSurfaceCount = 24;
constexpr int kSlotBase = 24;
constexpr int kSlotParameters = 8;
constexpr int kSoloMute = kSlotBase + kSlotParameters;   // 32
constexpr int kOversampling = kSoloMute + 1;             // 33
constexpr int kMeterParameter0 = kOversampling + 1;      // 34.."_plugin5MeterIndex0"..2
constexpr int kMakeupRatio = kMeterParameter0 + 3;       // 37
constexpr int kModelParameters = kMakeupRatio + 1;

inline std::string ProbePath(int iVariant)
{
    return std::string(HALVORN_MULTIPROBE_DIR) + "/multiprobe" + std::to_string(iVariant) + ".so";
}

class CRigModel : public CHalvornAmp
{
public:
    explicit CRigModel(int64_t llRate)
    {
        m_llSampleRate = llRate;
        m_iNumParameters = kModelParameters;
        m_pParameters = new CHalvornAmpParameter[static_cast<size_t>(m_iNumParameters)];
        auto setup = [&](int i, const std::string& sName) {
            const int64_t llId =
                HalvornFourCC('r', 'g', static_cast<char>('A' + i / 26), static_cast<char>('a' + i % 26));
            m_pParameters[i].Setup(llId, sName, sName, 0, 0.0f, 101, true, -1);
        };
        for (int i = 0; i < kSurfaceCount; ++i)
            setup(i, "s" + std::to_string(i));
        for (int i = 0; i < kSlotParameters; ++i)
            setup(kSlotBase + i, "_slot" + std::to_string(i));
        setup(kSoloMute, "_soloMute");
        setup(kOversampling, "_enableOversampling");
        for (int i = 0; i < 3; ++i)
            setup(kMeterParameter0 + i, "_plugin5MeterIndex" + std::to_string(i));
        setup(kMakeupRatio, "_plugin3MakeupGainRatio");
    }
    ~CRigModel() override { delete[] m_pParameters; }

    void ProcessBlock(float** ppfIn, float** ppfOut, int iFrames, bool, bool, float**, int, int, void*, int,
                      HalvornHostSync*) override
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < iFrames; ++i)
                ppfOut[c][i] = ppfIn[c][i];
    }
    int GetNumInputs() override { return 2; }
    int GetNumOutputs() override { return 2; }
};

inline std::unique_ptr<CHalvornRigBay> MakeRigBay(int64_t llRate, int)
{
    return std::make_unique<CSingleModelRigBay>(std::make_unique<CRigModel>(llRate));
}

// The mapping source the test writes down. Custom parameters resolve through a table by name;
// the texts of custom parameters name the custom name.
class CRigSource : public IHalvornHWMapSource
{
public:
    std::string GetMapFileBaseName() override { return "rig"; }
    void GetSubSystems(const PluginFormatSettings&, std::vector<CHalvornHWSubSystem>& vxOut) override
    {
        vxOut = m_vxModules;
    }
    std::vector<CHalvornHWParameter> GetParameterList() override { return m_vxParameters; }
    std::vector<CHalvornHWParameter> GetMeterList() override { return m_vxMeters; }
    std::map<int32_t, float> ResolveCustom(const std::string& sName, int32_t, float fValue) override
    {
        std::map<int32_t, float> xResult;
        auto found = m_xCustomTargets.find(sName);
        if (found != m_xCustomTargets.end())
            for (int32_t iTarget : found->second)
                xResult[iTarget] = fValue;
        return xResult;
    }
    std::string GetCustomLabel(const std::string& sName, int32_t) override { return "label:" + sName; }
    std::string GetCustomDisplay(const std::string& sName, int32_t) override { return "display:" + sName; }
    std::string GetCustomDisplayForValue(const std::string& sName, int32_t, float) override
    {
        return "value:" + sName;
    }
    bool ParseCustom(const std::string&, const std::string&, float* pfValue) override
    {
        *pfValue = m_fParsed;
        return true;
    }
    std::string GetCustomName(const std::string& sName, int32_t) override { return "name:" + sName; }

    std::vector<CHalvornHWSubSystem> m_vxModules;
    std::vector<CHalvornHWParameter> m_vxParameters;
    std::vector<CHalvornHWParameter> m_vxMeters;
    std::map<std::string, std::vector<int32_t>> m_xCustomTargets;
    float m_fParsed = 0.0f;
};

// A surface parameter of module iModule named sName in state 1 (kept bound by its lock value).
inline CHalvornHWParameter SurfaceParameter(const std::string& sName, int iModule, int iKind = 0, int iState = 1)
{
    CHalvornHWParameter p;
    p.m_sName = sName;
    p.m_iIndex = iModule;
    p.m_iKind = iKind;
    p.m_iMode = iState;
    p.m_iKeepOnReset = 1;
    return p;
}

// A parameter map serving the surface name sMapsTo with hosted parameter iId.
inline CHalvornParamMapValue Map(const std::string& sMapsTo, int32_t iId, float fMin = 0.0f, float fMax = 1.0f)
{
    CHalvornParamMapValue x;
    x.m_sMapsTo = sMapsTo;
    x.m_iId = iId;
    x.m_fMin = fMin;
    x.m_fMax = fMax;
    x.m_fValue = 0.0f;
    return x;
}

inline CHalvornPluginPagetable Pagetable(const std::string& sKey, const std::string& sPath,
                                         const std::vector<CHalvornParamMapValue>& vxMaps,
                                         const std::vector<CHalvornParamMapValue>& vxMeters = {})
{
    CHalvornPluginPagetable x;
    x.m_sPluginId = sKey;
    x.m_sPluginName = sKey;
    x.m_sDisplayName = "Display " + sKey;
    x.m_sMapName = "Default";
    x.m_sPluginPath = sPath;
    x.m_vxParameters = vxMaps;
    x.m_vxMeters = vxMeters;
    return x;
}

// The engine with the handles a test needs to stand for a module load (the busy flag, the
// reconfiguring flag and the drain after it).
class CRigEngine : public CHalvornEngineMulti
{
public:
    using CHalvornEngineMulti::CHalvornEngineMulti;
    void HoldBusy() { AcquireBusy(); }
    void LetBusyGo() { ReleaseBusy(); }
    void SetReconfiguring(bool bOn) { m_bReconfiguring.store(bOn); }
    void Drain(IPluginResponder* pxListener) { DrainPendingChanges(pxListener); }
    std::recursive_mutex& EngineMutex() { return m_mtxEngine; }
    bool IsBusy() const { return m_uBusy.load() != 0; }
    // A hosted plug-in's report half way through being queued: in the queue, not yet counted in.
    void PushUncounted(int32_t iIndex, float fValue) { m_xReports.PushUncounted({iIndex, fValue, -1}); }
    void CountInPushed() { m_xReports.CountIn(); }
    // A report further back: its reporter has claimed the queue's next position and not written
    // it yet; then it writes it and counts it in (and hands on what stands from there: Drain).
    using ReportClaim = CHalvornPendingReports::Claim;
    bool ClaimReportPosition(ReportClaim& rxClaim) { return m_xReports.ClaimUnpublished(rxClaim); }
    void PublishClaimedReport(const ReportClaim& xClaim, int32_t iIndex, float fValue)
    {
        m_xReports.PublishClaimed(xClaim, {iIndex, fValue, -1});
    }
    // A host change held back half way: counted in, not yet in the queue of held changes; then put
    // there, and applied by its setter.
    void CountInHeldUnpushed() { m_xHeldChanges.CountInUnpushed(); }
    void PushCountedHeld(int32_t iIndex, float fValue)
    {
        m_xHeldChanges.PushCounted({iIndex, 0, fValue});
        ApplyHeldValues();
    }
};

// Builds engines over a source and page tables written by the test. Modules are given by key
// (empty: an empty module); every module's parameter base is kSlotBase.
class MultiEngineRig : public ::testing::Test
{
protected:
    void TearDown() override
    {
        m_vpxEngines.clear();
    }

    void AddModules(const std::vector<std::string>& vsKeys)
    {
        for (const std::string& sKey : vsKeys)
            m_pxSource->m_vxModules.emplace_back(sKey, "module", "group", kSlotBase);
    }

    // The process multiplexer, made now unless an engine made it; iBurn slot ids are taken first
    // so that the next module lands in slot iBurn.
    CHalvornPluginMux& MakeMux(int iBurn = 0)
    {
        CHalvornPluginMux* pxMux = CHalvornPluginMux::CreateProcessMux(44100, 4, 2);
        for (int i = 0; i < iBurn; ++i)
            pxMux->LoadHostedPlugin("");
        return *pxMux;
    }

    CRigEngine& Build()
    {
        if (!CHalvornPluginMux::GetProcessMux())
            MakeMux();
        HalvornMultiEngineSetup xSetup;
        xSetup.sProductName = "Rig";
        xSetup.pfnRigBayFactory = &MakeRigBay;
        xSetup.bMacrosEnabled = m_bMacros;
        // The source goes to the engine's mapping; the test keeps writing through its pointer
        // until the engine is built.
        xSetup.pxMapping = std::make_unique<CHalvornHWMapping>(m_pxSource.release(), m_xLookup, m_vxPagetables);
        m_vpxEngines.push_back(std::make_unique<CRigEngine>(0, &m_xSettings, 0, std::move(xSetup)));
        m_pxSource = std::make_unique<CRigSource>();
        return *m_vpxEngines.back();
    }

    static int SlotOf(const CHalvornEngineMulti& xEngine, int iModule)
    {
        return xEngine.GetModules()[static_cast<size_t>(iModule)].m_iPluginHandle;
    }

    std::unique_ptr<CRigSource> m_pxSource = std::make_unique<CRigSource>();
    std::vector<CHalvornPluginPagetable> m_vxPagetables;
    PluginFormatSettings m_xSettings{};
    bool m_bMacros = false;
    NullMapLookup m_xLookup;
    std::vector<std::unique_ptr<CRigEngine>> m_vpxEngines;
};

}  // namespace multitest
