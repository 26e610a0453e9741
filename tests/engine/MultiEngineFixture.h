// Shared pieces of the multi-module engine's tests: a circuit model whose parameter names the test
// chooses, a mapping source with modules, surface parameters and meters, page tables over the test
// plug-ins (the recorder of the hosting tests and the module test plug-ins of ModuleTestPlugin.cpp),
// and a fixture that builds a multi-module engine over them.
//
// Default layout (MultiEngineFixture::DefaultLayout):
//   modules  0 "rec"   the recorder (out = in x 2 x its parameter 0), page table "Default"
//            1 "scale" mod_scale (out = in x 4 x parameter 0, latency 100), page table "Default"
//            2 ""      empty
//            3, 4      the input and output processing blocks (key kProcessingBlockKey, layers
//                      "Default" and "Output"): mod_io (input out = in + 1, output out = in x 3,
//                      latency 16), added by the mapping with the extended-features flag
//   the model runs modules 0..2 itself, in order, through the slots their slot parameters name
//   model parameters (host parameter i = model parameter i = surface parameter i):
//            0 "Gain A" (module 0), 1 "Tone A" (module 0), 2 "Gain B" (module 1), 3 "On B" (module 1,
//            kind 1), 4 "Solo" (kind 3), 5 "_soloMute", 6 "Mute", 7 "_enableOversampling",
//            8 "Module 1 Position", 9 "Module 2 Position", 10 "_plugin0MeterIndex0",
//            11 "_plugin0MeterIndex1", 12 "_plugin1MeterIndex", 13 "_modelGain" (the model's gain,
//            2 x value), 14 "_plugin3MakeupGainRatio", 15..19 spare, 20..24 the slot parameters of
//            modules 0..4 (parameter base 20)
//   surface parameters 0..4 as above (state 0 until a page binds them); surface meters
//            0 "Meter A1", 1 "Meter A2" (module 0), 2 "Meter B" (module 1)
//   further page tables: "offset" (mod_offset, out = in + parameter 0, latency 64), "rec" layer
//            "Alt", "missing" (a path that does not exist)
// The model's latency is kModelLatency; its module rate is ModelConfig().iModuleRate.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CHalvornAmp.h"
#include "CHalvornEngineMulti.h"
#include "CHalvornHWMapping.h"
#include "CHalvornPluginMux.h"
#include "CHalvornRigBay.h"
#include "HalvornMapLookup.h"
#include "MultiEngineTestSupport.h"

namespace multitest
{
inline std::string ModulePluginPath(const std::string& sName)
{
    return std::string(HALVORN_MODULE_PLUGIN_DIR) + "/" + sName + ".so";
}

inline std::string RecorderPluginPath(const std::string& sVariant = "recorder")
{
    return std::string(HALVORN_ENGINE_RECORDER_DIR) + "/" + sVariant + ".so";
}

constexpr int kModelLatency = 12;
constexpr int kIoLatency = 16;
constexpr int kScaleLatency = 100;
constexpr int kOffsetLatency = 64;
constexpr int kSlotBase = 20;
constexpr int kModelGainParameter = 13;
constexpr int kParameterCount = 25;

// ---- circuit model ----------------------------------------------------------------------------

struct MultiModelConfig
{
    std::vector<std::string> vsNames;
    int iLatency = kModelLatency;
    int iModuleRate = 1;
};

inline MultiModelConfig& ModelConfig()
{
    static MultiModelConfig xConfig;
    return xConfig;
}

inline std::vector<std::string> DefaultModelNames()
{
    std::vector<std::string> vs = {"Gain A",          "Tone A",
                                   "Gain B",          "On B",
                                   "Solo",            "_soloMute",
                                   "Mute",            "_enableOversampling",
                                   "Module 1 Position", "Module 2 Position",
                                   "_plugin0MeterIndex0", "_plugin0MeterIndex1",
                                   "_plugin1MeterIndex", "_modelGain",
                                   "_plugin3MakeupGainRatio"};
    while (vs.size() < static_cast<size_t>(kSlotBase))
        vs.push_back("_spare");
    for (int m = 0; m < 5; ++m)
        vs.push_back("Slot " + std::to_string(m));
    return vs;
}

// Output = input x 2 x "_modelGain" (unity at its default 0.5) when the model has that parameter.
class CMultiTestModel : public CHalvornAmp
{
public:
    explicit CMultiTestModel(int64_t llRate, const MultiModelConfig& xConfig) : m_xConfig(xConfig)
    {
        m_llSampleRate = llRate;
        m_iModuleRate = xConfig.iModuleRate;
        m_iNumParameters = static_cast<int>(xConfig.vsNames.size());
        m_pParameters = new CHalvornAmpParameter[static_cast<size_t>(m_iNumParameters)];
        for (int i = 0; i < m_iNumParameters; ++i)
        {
            const std::string& s = xConfig.vsNames[static_cast<size_t>(i)];
            const bool bStepped = s == "On B" || s == "Solo" || s == "Mute" || s == "_soloMute" ||
                                  s == "_enableOversampling";
            m_pParameters[i].Setup(HalvornFourCC('m', 't', static_cast<char>('A' + i / 26), static_cast<char>('a' + i % 26)),
                                   s, s, bStepped ? 1 : 0, s == "_modelGain" ? 0.5f : (s == "On B" ? 1.0f : 0.0f), bStepped ? 2 : 1000,
                                   true, -1);
            if (s == "_modelGain")
                m_iGainParameter = i;
            // The slot parameters of the modules that the model runs itself (not the blocks).
            if (s.rfind("Slot ", 0) == 0 && i < kSlotBase + 3)
                m_viSlotParameters.push_back(i);
        }
    }
    ~CMultiTestModel() override { delete[] m_pParameters; }

    void RunControl(bool, int, int, int, int, void*) override {}

    void ProcessBlock(float** ppfIn, float** ppfOut, int iFrames, bool bMonoInput, bool, float**, int, int, void*, int,
                      HalvornHostSync*) override
    {
        const float fGain = m_iGainParameter >= 0 ? 2.0f * HalvornLoadValue(m_vfLiveValues[m_iGainParameter]) : 1.0f;
        for (int c = 0; c < GetNumOutputs(); ++c)
        {
            const float* pIn = bMonoInput ? ppfIn[0] : ppfIn[c];
            for (int i = 0; i < iFrames; ++i)
                ppfOut[c][i] = pIn[i] * fGain;
        }
        // Like a product's model, it runs the hosted modules whose slot parameters name a slot, in
        // module order, in place on its outputs.
        if (CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux())
            for (int iParameter : m_viSlotParameters)
            {
                const float v = HalvornLoadValue(m_vfLiveValues[iParameter]);
                if (v >= 0.1f)
                    continue;
                const int32_t iSlot = static_cast<int32_t>(v * CHalvornEngineMulti::kSlotScale + 0.5f);
                pxMux->Process(iSlot, ppfOut, ppfOut, iFrames, nullptr);
            }
        ++m_iBlocks;
    }

    int GetLatency() override { return m_xConfig.iLatency; }
    int GetNumInputs() override { return 2; }
    int GetNumOutputs() override { return 2; }
    int GetMaxBlockSize() override { return 4096; }

    MultiModelConfig m_xConfig;
    int m_iGainParameter = -1;
    std::vector<int> m_viSlotParameters;
    int m_iBlocks = 0;
};

inline std::unique_ptr<CHalvornRigBay> MakeMultiTestRigBay(int64_t llRate, int)
{
    return std::make_unique<CSingleModelRigBay>(std::make_unique<CMultiTestModel>(llRate, ModelConfig()));
}

// ---- mapping ----------------------------------------------------------------------------------

inline CHalvornParamMapValue ParamMap(const std::string& sMapsTo, int32_t iId, float fValue = 0.5f,
                                      float fBypassValue = -1.0f)
{
    CHalvornParamMapValue x;
    x.m_sName = sMapsTo.empty() ? "fixed" + std::to_string(iId) : sMapsTo;
    x.m_sMapsTo = sMapsTo;
    x.m_iId = iId;
    x.m_fValue = fValue;
    x.m_fBypassValue = fBypassValue;
    return x;
}

inline CHalvornPluginPagetable Pagetable(const std::string& sKey, const std::string& sLayer, const std::string& sPath,
                                         std::vector<CHalvornParamMapValue> vxParameters = {},
                                         std::vector<CHalvornParamMapValue> vxMeters = {}, int32_t iMapType = -1)
{
    CHalvornPluginPagetable x;
    x.m_sPluginId = sKey;
    x.m_sPluginName = sKey + " plug-in";
    x.m_sDisplayName = sKey + " " + sLayer;
    x.m_sDisplayNameShort = sKey;
    x.m_sMapName = sLayer;
    x.m_sPluginPath = sPath;
    x.m_iMapType = iMapType;
    x.m_vxParameters = std::move(vxParameters);
    // A meter map as the readers make it: the surface meter it feeds is its meter source.
    for (CHalvornParamMapValue& xMeter : vxMeters)
    {
        xMeter.m_sMeterSource = xMeter.m_sMapsTo;
        xMeter.m_sMapsTo.clear();
        xMeter.m_bIsMeter = true;
    }
    x.m_vxMeters = std::move(vxMeters);
    return x;
}

// A surface parameter or meter: its name, module, kind and state, with a map value naming a target.
inline CHalvornHWParameter Surface(const std::string& sName, int32_t iModule, int32_t iKind = 0, int32_t iState = 0,
                                   int32_t iTarget = -1)
{
    CHalvornHWParameter x;
    x.m_sName = sName;
    x.m_iIndex = iModule;
    x.m_iKind = iKind;
    x.m_iMode = iState;
    x.m_xMapValue.m_sName = sName;
    x.m_xMapValue.m_iId = iTarget;
    return x;
}

// A product's mapping source as a test sets it up.
class TestMapSource : public IHalvornHWMapSource
{
public:
    std::string GetMapFileBaseName() override { return "Test"; }
    void GetSubSystems(const PluginFormatSettings&, std::vector<CHalvornHWSubSystem>& vxOut) override
    {
        vxOut = vxModules;
    }
    std::vector<CHalvornHWParameter> GetParameterList() override { return vxParameters; }
    std::vector<CHalvornHWParameter> GetMeterList() override { return vxMeters; }
    std::vector<std::vector<CHalvornHWSubSystem>> GetCollectionList() override { return vvxCollections; }
    std::map<int32_t, float> ResolveCustom(const std::string& sName, int32_t iTarget, float fValue) override
    {
        return fnResolve ? fnResolve(sName, iTarget, fValue) : std::map<int32_t, float>();
    }
    std::string GetCustomLabel(const std::string& sName, int32_t) override { return "label " + sName; }
    std::string GetCustomDisplay(const std::string& sName, int32_t) override { return "display " + sName; }
    std::string GetCustomDisplayForValue(const std::string& sName, int32_t, float fValue) override
    {
        return "display " + sName + " " + std::to_string(fValue);
    }
    bool ParseCustom(const std::string&, const std::string& sText, float* pfValue) override
    {
        if (sText.empty() || !pfValue)
            return false;
        *pfValue = std::stof(sText);
        return true;
    }
    std::string GetCustomName(const std::string& sName, int32_t) override { return "name " + sName; }
    int MappingSourceCallA(int iA, int iB) override { return iA + iB; }
    int MappingSourceCallB(int iA, int iB) override { return iA - iB; }
    int MappingSourceCallC(int iA, int iB) override { return iA * iB; }
    int MappingSourceCallD(int iA, int iB) override { return iA * 1000 + iB; }

    std::vector<CHalvornHWSubSystem> vxModules;
    std::vector<CHalvornHWParameter> vxParameters;
    std::vector<CHalvornHWParameter> vxMeters;
    std::vector<std::vector<CHalvornHWSubSystem>> vvxCollections;
    std::function<std::map<int32_t, float>(const std::string&, int32_t, float)> fnResolve;
};

// What a test builds an engine from: the mapping source's content and the page tables.
struct MultiLayout
{
    std::vector<CHalvornHWSubSystem> vxModules;
    std::vector<CHalvornHWParameter> vxParameters;
    std::vector<CHalvornHWParameter> vxMeters;
    std::vector<std::vector<CHalvornHWSubSystem>> vvxCollections;
    std::function<std::map<int32_t, float>(const std::string&, int32_t, float)> fnResolve;
    std::vector<CHalvornPluginPagetable> vxPagetables;
    bool bNoSource = false;   // a mapping without a source (as in every product)
    bool bSideChainSupport = false;
    bool bPreloadMappedKeys = false;
    bool bPreloadByType = false;
    std::vector<int32_t> viPreloadTypes;
};

inline MultiLayout DefaultLayout()
{
    MultiLayout x;
    x.vxModules.emplace_back("rec", "Recorder", "Modules", kSlotBase);
    x.vxModules.emplace_back("scale", "Scaler", "Modules", kSlotBase);
    x.vxModules.emplace_back("", "", "Modules", kSlotBase);
    x.vxParameters = {Surface("Gain A", 0), Surface("Tone A", 0), Surface("Gain B", 1), Surface("On B", 1, 1),
                      Surface("Solo", -1, 3)};
    x.vxMeters = {Surface("Meter A1", 0, 0, 1), Surface("Meter A2", 0, 0, 1), Surface("Meter B", 1, 0, 1)};
    const std::string sRecorder = RecorderPluginPath();
    x.vxPagetables = {
        Pagetable("rec", "Default", sRecorder,
                  {ParamMap("Gain A", 0), ParamMap("Tone A", 1), ParamMap("", 2, 0.75f, 0.125f)},
                  {ParamMap("Meter A1", 0), ParamMap("Meter A2", 1)}),
        Pagetable("rec", "Alt", sRecorder, {ParamMap("Tone A", 0), ParamMap("Gain A", 1)}, {ParamMap("Meter A2", 0)}),
        Pagetable("scale", "Default", ModulePluginPath("mod_scale"), {ParamMap("Gain B", 0)}, {ParamMap("Meter B", 0)}),
        Pagetable("offset", "Default", ModulePluginPath("mod_offset"), {ParamMap("Gain B", 0)}, {}),
        Pagetable("missing", "Default", ModulePluginPath("no_such_module"), {}, {}),
        Pagetable(kProcessingBlockKey, "Default", ModulePluginPath("mod_io")),
        Pagetable(kProcessingBlockKey, "Output", ModulePluginPath("mod_io")),
    };
    return x;
}

// ---- fixture ----------------------------------------------------------------------------------

class MultiEngineFixture : public ::testing::Test
{
protected:
    MultiEngineFixture()
    {
        settings.bExtendedFeaturesSupport = 1;
        ModelConfig() = MultiModelConfig();
        ModelConfig().vsNames = DefaultModelNames();
    }

    ~MultiEngineFixture() override { engines.clear(); }

    // A new engine over the layout (the fixture keeps it; the last one made is `engine`).
    CHalvornEngineMulti* MakeEngine(const MultiLayout& xLayout = DefaultLayout(), const std::string& sProduct = "Test",
                                    PluginFormatSettings* pxSettings = nullptr)
    {
        TestMapSource* pxSource = nullptr;
        if (!xLayout.bNoSource)
        {
            pxSource = new TestMapSource;
            pxSource->vxModules = xLayout.vxModules;
            pxSource->vxParameters = xLayout.vxParameters;
            pxSource->vxMeters = xLayout.vxMeters;
            pxSource->vvxCollections = xLayout.vvxCollections;
            pxSource->fnResolve = xLayout.fnResolve;
        }
        HalvornMultiEngineSetup xSetup;
        xSetup.sProductName = sProduct;
        xSetup.pxMapping = std::make_unique<CHalvornHWMapping>(pxSource, lookup, xLayout.vxPagetables);
        xSetup.pfnRigBayFactory = &MakeMultiTestRigBay;
        xSetup.bSideChainSupport = xLayout.bSideChainSupport;
        xSetup.bPreloadMappedKeys = xLayout.bPreloadMappedKeys;
        xSetup.bPreloadByType = xLayout.bPreloadByType;
        xSetup.viPreloadTypes = xLayout.viPreloadTypes;
        engines.push_back(std::make_unique<CHalvornEngineMulti>(0, pxSettings ? pxSettings : &settings, 0,
                                                                std::move(xSetup)));
        engine = engines.back().get();
        engine->SetHostChannels(2, 2);
        return engine;
    }

    CMultiTestModel* Model() const { return static_cast<CMultiTestModel*>(engine->GetCurrentModel()); }
    CHalvornPluginMux* Mux() const { return CHalvornPluginMux::GetProcessMux(); }
    int32_t SlotOf(int iModule) const { return engine->GetModules().at(static_cast<size_t>(iModule)).m_iPluginHandle; }
    float ModelValue(int iIndex) const { return engine->GetParameterValue(iIndex); }

    // Runs one stereo block of constant inputs through the engine; returns the outputs.
    std::vector<std::vector<float>> Run(int iFrames, float fLeft, float fRight)
    {
        std::vector<std::vector<float>> vvIn = {std::vector<float>(static_cast<size_t>(iFrames), fLeft),
                                                std::vector<float>(static_cast<size_t>(iFrames), fRight)};
        std::vector<std::vector<float>> vvOut(2, std::vector<float>(static_cast<size_t>(iFrames), 0.0f));
        float* apIn[2] = {vvIn[0].data(), vvIn[1].data()};
        float* apOut[2] = {vvOut[0].data(), vvOut[1].data()};
        engine->Process(apIn, apOut, iFrames, nullptr, 0, 0, nullptr, nullptr);
        return vvOut;
    }

    PluginFormatSettings settings;
    NullMapLookup lookup;
    std::vector<std::unique_ptr<CHalvornEngineMulti>> engines;
    CHalvornEngineMulti* engine = nullptr;
};

// The audio thread of the threaded tests: processes 256-frame stereo blocks of constant inputs, in
// place, through the engine until Stop, counting them; fnBad(left, right) tells a wrong block.
class AudioThread
{
public:
    using BadBlock = std::function<bool(const std::vector<float>&, const std::vector<float>&)>;

    AudioThread(CHalvornEngineMulti* pxEngine, float fLeft, float fRight, BadBlock fnBad)
    {
        m_xThread = std::thread([this, pxEngine, fLeft, fRight, fnBad] {
            std::vector<float> vL(256), vR(256);
            float* apIo[2] = {vL.data(), vR.data()};
            while (!m_bStop.load())
            {
                std::fill(vL.begin(), vL.end(), fLeft);
                std::fill(vR.begin(), vR.end(), fRight);
                pxEngine->Process(apIo, apIo, 256, nullptr, 0, 0, nullptr, nullptr);
                if (fnBad(vL, vR))
                    bBadSample.store(true);
                ++llBlocks;
            }
        });
    }
    ~AudioThread() { Stop(); }

    void Stop()
    {
        m_bStop.store(true);
        if (m_xThread.joinable())
            m_xThread.join();
    }

    std::atomic<long> llBlocks{0};
    std::atomic<bool> bBadSample{false};

private:
    std::atomic<bool> m_bStop{false};
    std::thread m_xThread;
};

// The plug-in loaded into a slot of the process multiplexer, or null.
inline CHalvornPlugin* PluginIn(int32_t iSlot)
{
    return CHalvornPluginMux::GetProcessMux()->Forward(iSlot, static_cast<CHalvornPlugin*>(nullptr),
                                                       [](CHalvornPlugin& p) { return &p; });
}
} // namespace multitest
