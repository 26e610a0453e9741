// A product built only for the tests whose product switch selects the multi-module engine. Its
// mapping has four modules; three hold plug-ins we did not write or that are built beside it:
//   module 0 "eq"     Debian's DPF 3 Band EQ (surface "EQ Low" on its Low, "EQ High" on its High)
//   module 1 "delay"  Debian's LSP Delay Compensator Stereo ("Delay Gain" on its output gain)
//   module 2 "drive"  our BrackwenOutput ("Drive" on its Drive)
//   module 3 ""       empty, for the loading tests
// The plug-ins are named by their full paths (the build passes them), so the mapping finds them
// whatever the plug-in folders are. The circuit model applies "Trim" (gain 2 x value, unity at
// 0.5) and then runs the modules in order through the slots their slot parameters name. The module
// positions (0.2, 0.1, 0.3, 0.4) put the delay's control first in the order the host sees:
// Delay Gain, EQ Low, EQ High, Drive, Trim. The host is shown the names the mapping gives them,
// which for "EQ High" is "EQ Treble".
#include "MultiTestProduct.h"

#include <memory>
#include <string>
#include <vector>

#include "CHalvornAmp.h"
#include "CHalvornEngineMulti.h"
#include "CHalvornHWMapping.h"
#include "HalvornProductHooks.h"
#include "CHalvornPluginMux.h"
#include "CHalvornRigBay.h"
#include "Halvorn.Data.Qlx.pb.h"
#include "HalvornMapLookup.h"
#include "HalvornProduct.h"
#include "MultiEngineTestSupport.h"
#include "vst2/Vst2Interface.h"

namespace multiproduct
{
namespace
{

struct ModelRow
{
    const char* name;
    float defaultValue;
};

// Visible parameters first, as in every model; the slot parameters are hidden.
const ModelRow kRows[] = {
    {"EQ Low", 0.5f},  {"EQ High", 0.5f}, {"Delay Gain", 0.5f}, {"Drive", 0.0f},
    {"Trim", 0.5f},    {"Module 1 Position", 0.2f}, {"Module 2 Position", 0.1f}, {"Module 3 Position", 0.3f},
    {"Module 4 Position", 0.4f}, {"_slot0", 1.0f}, {"_slot1", 1.0f}, {"_slot2", 1.0f}, {"_slot3", 1.0f},
};
constexpr int kRowCount = static_cast<int>(sizeof(kRows) / sizeof(kRows[0]));

class CMultiProductModel : public CHalvornAmp
{
public:
    explicit CMultiProductModel(int64_t llRate)
    {
        m_llSampleRate = llRate;
        m_iNumParameters = kRowCount;
        m_pParameters = new CHalvornAmpParameter[static_cast<size_t>(kRowCount)];
        for (int i = 0; i < kRowCount; ++i)
            m_pParameters[i].Setup(HalvornFourCC('m', 'p', 'r', static_cast<char>('a' + i)), kRows[i].name, kRows[i].name,
                                   0, kRows[i].defaultValue, 1000, true, -1);
    }
    ~CMultiProductModel() override { delete[] m_pParameters; }

    void RunControl(bool, int, int, int, int, void*) override {}

    void ProcessBlock(float** ppfIn, float** ppfOut, int iFrames, bool bMonoInput, bool, float**, int, int, void*, int,
                      HalvornHostSync*) override
    {
        const float fGain = 2.0f * HalvornLoadValue(m_vfLiveValues[kTrim]);
        for (int c = 0; c < 2; ++c)
        {
            const float* pIn = bMonoInput ? ppfIn[0] : ppfIn[c];
            for (int i = 0; i < iFrames; ++i)
                ppfOut[c][i] = pIn[i] * fGain;
        }
        // The modules in order, in place, through the slots their slot parameters name.
        CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
        if (!pxMux)
            return;
        for (int m = 0; m < kModuleCount; ++m)
        {
            const float v = HalvornLoadValue(m_vfLiveValues[kSlotBase + m]);
            if (v >= 0.1f)
                continue;
            pxMux->Process(static_cast<int32_t>(v * CHalvornEngineMulti::kSlotScale + 0.5f), ppfOut, ppfOut, iFrames,
                           nullptr);
        }
    }

    int GetLatency() override { return 0; }
    int GetNumInputs() override { return 2; }
    int GetNumOutputs() override { return 2; }
    int GetMaxBlockSize() override { return 4096; }
};

std::unique_ptr<CHalvornRigBay> MakeRigBay(int64_t llRate, int)
{
    return std::make_unique<multitest::CSingleModelRigBay>(std::make_unique<CMultiProductModel>(llRate));
}

CHalvornHWParameter ModuleControl(const char* pszName, int32_t iModule)
{
    CHalvornHWParameter x;
    x.m_sName = pszName;
    x.m_iIndex = iModule;
    x.m_iKind = 0;
    x.m_iMode = 1;          // a module control, bound by the module's page
    x.m_iKeepOnReset = 1;
    x.m_xMapValue.m_sName = pszName;
    return x;
}

class CMultiProductSource : public IHalvornHWMapSource
{
public:
    std::string GetMapFileBaseName() override { return "HalvornMultiTestProduct"; }
    void GetSubSystems(const PluginFormatSettings&, std::vector<CHalvornHWSubSystem>& vxOut) override
    {
        vxOut.clear();
        for (const char* pszKey : {kEqKey, kDelayKey, kDriveKey, ""})
            vxOut.emplace_back(pszKey, pszKey, "Modules", kSlotBase);
    }
    std::vector<CHalvornHWParameter> GetParameterList() override
    {
        CHalvornHWParameter xTrim;
        xTrim.m_sName = "Trim";
        xTrim.m_iIndex = -1;
        xTrim.m_xMapValue.m_sDisplayName = "Trim";
        return {ModuleControl("EQ Low", 0), ModuleControl("EQ High", 0), ModuleControl("Delay Gain", 1),
                ModuleControl("Drive", 2), xTrim};
    }
};

CHalvornParamMapValue Map(const char* pszControl, int32_t iTarget, const char* pszShown = nullptr)
{
    CHalvornParamMapValue x;
    x.m_sName = pszControl;
    x.m_sMapsTo = pszControl;
    x.m_sDisplayName = pszShown ? pszShown : pszControl;   // the name the host is shown
    x.m_iId = iTarget;
    x.m_fValue = -1.0f;   // the control keeps its value when the page is applied
    return x;
}

CHalvornPluginPagetable Page(const char* pszKey, const char* pszLayer, const char* pszPath,
                             std::vector<CHalvornParamMapValue> vxMaps)
{
    CHalvornPluginPagetable x;
    x.m_sPluginId = pszKey;
    x.m_sPluginName = pszKey;
    x.m_sDisplayName = std::string(pszKey) + " " + pszLayer;
    x.m_sDisplayNameShort = pszKey;
    x.m_sMapName = pszLayer;
    x.m_sPluginPath = pszPath;
    x.m_vxParameters = std::move(vxMaps);
    return x;
}

CHalvornHWMapping* BuildMapping(bool bConverter, bool bMissing = false)
{
    // The plug-ins are named by full path: nothing is looked up in folders.
    static multitest::NullMapLookup s_xLookup;
    std::vector<CHalvornPluginPagetable> vxPages = {
        Page(kEqKey, "Default", EqPluginPath(), {Map("EQ Low", 0), Map("EQ High", 2, kEqHighShownName)}),
        Page(kEqKey, kEqAltLayer, EqPluginPath(), {Map("EQ Low", 1)}),
        Page(kDelayKey, "Default", DelayPluginPath(), {Map("Delay Gain", 10)}),
        Page(kDriveKey, "Default", DrivePluginPath(), {Map("Drive", 0)}),
    };
    // An equaliser layer whose display curve is estimated from the plug-in's measured response.
    CHalvornPluginPagetable xMeasured = Page(kEqKey, kEqMeasuredLayer, EqPluginPath(), {Map("EQ Low", 0)});
    xMeasured.m_iMapType = Halvorn::Data::Qlx::QLX_TYPE_MIXDECK1_EQUALIZER;
    xMeasured.m_bEstimateDisplayCurves = true;
    vxPages.push_back(std::move(xMeasured));
    // On request, a page for the converting test plug-in, which a test loads into a module itself.
    if (bConverter)
        vxPages.push_back(Page(kConvertKey, "Default", ConvertPluginPath(), {Map("Drive", 0)}));
    // On request, a page whose plug-in file is not there, so that loading it fails.
    if (bMissing)
        vxPages.push_back(Page(kMissingKey, "Default", "/nonexistent/halvorn-missing-module.so", {Map("Drive", 0)}));
    return new CHalvornHWMapping(new CMultiProductSource, s_xLookup, std::move(vxPages));
}

CHalvornHWMapping* MakeMapping() { return BuildMapping(false); }

}  // namespace

std::vector<std::string>& HookCalls()
{
    static std::vector<std::string> s_vsCalls;
    return s_vsCalls;
}

const Halvorn::Product::ProductHookTable* Hooks()
{
    static Halvorn::Product::ProductHookTable s_xTable = [] {
        Halvorn::Product::ProductHookTable x;
        x.pfnAdjustSubpluginName = [](std::string& sName) {
            HookCalls().push_back("name " + sName);
            if (sName.rfind("alias-", 0) == 0)
                sName.erase(0, 6);
        };
        x.pfnAdjustSubpluginPresetName = [](std::string& sPreset, std::string& sName) {
            HookCalls().push_back("preset " + sPreset + " " + sName);
        };
        x.pfnOnSubpluginLoaded = [](void*, int32_t iModule, const std::string& sName) {
            HookCalls().push_back("loaded " + std::to_string(iModule) + " " + sName);
        };
        // The version checks' requirements: a hosted "drive" must be at least 99.0.0 (so every
        // load of it warns), and nothing requires more of this product.
        x.pfnCheckOtherComponentVersion = [](const std::string& sKey, Halvorn::Product::ComponentVersionRecord& xRecord) {
            HookCalls().push_back("other " + sKey);
            if (sKey != kDriveKey)
                return false;
            xRecord.sDisplayName = "Drive Module";
            xRecord.sMinimumVersion = "99.0.0";
            return true;
        };
        x.pfnCheckOwnVersionAgainst = [](const std::string& sText, Halvorn::Product::ComponentVersionRecord&) {
            HookCalls().push_back("own " + sText);
            return false;
        };
        return x;
    }();
    return &s_xTable;
}

const char* EqPluginPath() { return HALVORN_MULTI_EQ_PLUGIN; }
const char* DelayPluginPath() { return HALVORN_MULTI_DELAY_PLUGIN; }
const char* DrivePluginPath() { return HALVORN_MULTI_DRIVE_PLUGIN; }
const char* ConvertPluginPath() { return HALVORN_MULTI_CONVERT_PLUGIN; }
CHalvornHWMapping* ConvertingMapping() { return BuildMapping(true); }
CHalvornHWMapping* MappingWithMissingPlugin() { return BuildMapping(false, true); }

}  // namespace multiproduct

const HalvornProductInfo& GetHalvornProduct()
{
    return multiproduct::ProductForTests();
}

HalvornProductInfo& multiproduct::ProductForTests()
{
    static HalvornProductInfo kProduct = [] {
        HalvornProductInfo x = {
            "HalvornMultiTestProduct",
            vst2::FourCC('m', 'u', 'l', 't'),
            "Halvorn Multi Test Product",
            1,
            false,
            true,    // the multi-module engine
            false,
            false,
            // The default program, in the order the host sees: Delay Gain, EQ Low, EQ High, Drive, Trim.
            {0.5f, 0.5f, 0.5f, 0.0f, 0.5f},
            &multiproduct::MakeRigBay,
        };
        x.pitchBendParameter = "Trim";
        x.modulationWheelParameter = "Drive";
        x.makeMultiEngineMapping = &multiproduct::MakeMapping;
        x.macrosEnabled = true;   // the engine keeps a macro set
        x.productHooks = multiproduct::Hooks();
        x.presetSubPluginHosting = true;  // presets name the modules of this mapping
        return x;
    }();
    return kProduct;
}
