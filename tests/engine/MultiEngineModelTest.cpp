// The model over a multi-module engine: its hardware-mapping and module queries answer from the
// engine, its module-load request reaches the engine's load, and hub envelopes from hosted modules
// wait in the hub's queue only while the engine reconfigures its modules.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "CHalvornEffect.h"
#include "CHalvornEngineMulti.h"
#include "CHalvornModelWithEngine.h"
#include "CHalvornPluginVST2.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "MultiEngineFixture.h"
#include "PluginEntry.h"
#include "Project.h"
#include "RecordingPlugin.h"
#include "TempHome.h"
#include "TestProduct.h"
#include "VstHost.h"
#include "runtime/CHalvornMainThread.h"

using namespace multitest;
using Halvorn::OS::CHalvornMainThread;

namespace
{
// The model, counting the changes of its host parameters that reach it from the engine (each one
// begins an edit of the parameter).
class CCountingModel : public CHalvornModelWithEngine
{
public:
    using CHalvornModelWithEngine::CHalvornModelWithEngine;
    void BeginParameterEdit(int32_t index) override
    {
        if (index == 0)
            iEditsOf0.fetch_add(1);
    }
    std::atomic<int> iEditsOf0{0};
};

class MultiEngineModel : public MultiEngineFixture
{
protected:
    MultiEngineModel()
    {
        CHalvornMainThread::Get().SetManualMode(true);
        format.bUndoEnabled = 1;
        format.iMultistateCount = 1;
        format.bExtendedFeaturesSupport = 1;
        Build(DefaultLayout());
    }
    // A new model over a new engine of the layout (the engine goes before the model it reads).
    void Build(const MultiLayout& xLayout)
    {
        engines.clear();
        model = std::make_unique<CCountingModel>(format);
        MakeEngine(xLayout, "Test", model->GetFormatSettingsRecord());
        model->ModelWithEngineSetup(engine, CHalvornModelWithEngine::kProgramNameLength);
    }
    ~MultiEngineModel() override
    {
        // The engine reads the format settings the model holds: it goes first.
        engines.clear();
        model.reset();
        CHalvornMainThread::Get().Pump();
        CHalvornMainThread::Get().SetManualMode(false);
    }

    PluginFormatSettings format;
    std::unique_ptr<CCountingModel> model;
};
} // namespace

TEST_F(MultiEngineModel, QueriesAnswerFromTheEngine)
{
    EXPECT_FALSE(model->GetHardwarePluginKeys().empty());
    EXPECT_EQ(model->GetHardwarePluginKeys(), engine->GetHardwarePluginKeys());
    EXPECT_EQ(model->GetHardwarePluginMapNames(), engine->GetHardwarePluginMapNames());
    EXPECT_EQ(model->FindModuleIndex(SlotOf(1)), 1);
    EXPECT_EQ(model->FindModuleIndex(9876), -1);
    EXPECT_EQ(model->GetModuleParameterDisplayForValue(0, 0.5f),
              Mux()->GetParameterDisplayForValue(SlotOf(3), 0, 100, 0.5f));
    EXPECT_EQ(model->GetModuleProductName(), Mux()->GetInfoString(SlotOf(3)));
    EXPECT_NE(model->GetModuleInfoText().find("QLX 1\n"), std::string::npos);
    EXPECT_FALSE(model->HubDeliveryMustWait());
    // The model took the engine's reserved parameter range.
    EXPECT_EQ(model->GetSecondTableCount(), 20);
}

// A hosted plug-in reports changes of its parameter from a thread of its own while the main thread
// switches the sample rate back and forth (each switch rebuilds the order the host sees the
// parameters in): every report reaches the model as a change of the host parameter it drives.
TEST_F(MultiEngineModel, ReportsDuringSampleRateSwitchesAllReachTheModel)
{
    // "Gain A" (host parameter 0) drives the recorder's parameter 0 in module 0.
    MultiLayout xLayout = DefaultLayout();
    xLayout.vxParameters[0] = Surface("Gain A", 0, 0, 1, 0);
    Build(xLayout);
    model->SetSubPluginSlotCount(5);
    model->SetSubPluginIdentity("rec", "Default", 0, false, false, 0);   // the model listens to module 0
    ASSERT_EQ(model->HostParameterIndex(0), 0);
    const int iSlot = SlotOf(0);
    model->iEditsOf0.store(0);
    // The plug-in reports rising values until the main thread has switched often enough (or for
    // three seconds at most).
    std::atomic<bool> bDone{false};
    std::atomic<int> iReported{0};
    std::thread xPlugin([&] {
        for (int k = 1; !bDone.load(); ++k)
        {
            engine->ForwardModuleParameterChange(iSlot, 0, static_cast<float>(k) / (1 << 24));
            iReported.store(k);
        }
    });
    while (iReported.load() == 0)
        std::this_thread::yield();
    const auto xEnd = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int i = 0; i < 3000 && std::chrono::steady_clock::now() < xEnd; ++i)
        engine->SetSampleRate(i % 2 ? 44100 : 48000);
    bDone.store(true);
    xPlugin.join();
    const int iReports = iReported.load();
    EXPECT_EQ(model->iEditsOf0.load(), iReports) << "reports lost while the parameter order was rebuilt";
    EXPECT_FLOAT_EQ(model->GetParameterValue(0, 0), static_cast<float>(iReports) / (1 << 24));
}

TEST_F(MultiEngineModel, TheModelsModuleLoadReachesTheEngine)
{
    model->SetSubPluginSlotCount(5);
    EXPECT_TRUE(model->SetSubPluginIdentity("offset", "Default", 2, false, false, 0));
    EXPECT_EQ(engine->GetModules()[2].m_sPluginKey, "offset");
    EXPECT_GE(SlotOf(2), 0);
    // The processing blocks are the engine's own: the model does not load into them.
    EXPECT_FALSE(model->SetSubPluginIdentity("rec", "Default", 3, false, false, 0));
    EXPECT_EQ(engine->GetModules()[3].m_sPluginKey, kProcessingBlockKey);
}

TEST_F(MultiEngineModel, TheModelsRequestForTheModulesReachesEveryHostedPluginAsTheEditorNotification)
{
    // Every module with a key hosts its own recorder (the processing blocks too); module 2 is empty.
    MultiLayout xLayout = DefaultLayout();
    for (CHalvornPluginPagetable& xPage : xLayout.vxPagetables)
        if (xPage.m_sPluginId == "scale" || xPage.m_sPluginId == kProcessingBlockKey)
            xPage.m_sPluginPath = RecorderPluginPath();
    Build(xLayout);
    const std::vector<int> viHosted = {0, 1, 3, 4};
    std::vector<recorder::RecorderState*> vpxStates;
    for (int m : viHosted)
    {
        auto* pxPlugin = dynamic_cast<CHalvornPluginVST2*>(PluginIn(SlotOf(m)));
        ASSERT_NE(pxPlugin, nullptr) << m;
        recorder::RecorderState* pxState = recorder::StateOf(pxPlugin->GetEffect());
        ASSERT_NE(pxState, nullptr) << m;
        pxState->ClearCalls();
        vpxStates.push_back(pxState);
    }
    ASSERT_EQ(SlotOf(2), -1);

    model->ForwardToModules();
    for (size_t i = 0; i < vpxStates.size(); ++i)
    {
        SCOPED_TRACE("module " + std::to_string(viHosted[i]));
        const std::vector<recorder::Call> vxCalls = vpxStates[i]->Calls();
        ASSERT_EQ(vxCalls.size(), 1u);
        EXPECT_EQ(vxCalls[0].opcode, vst2::effVendorSpecific);
        EXPECT_EQ(vxCalls[0].index, -5968);
        EXPECT_EQ(vxCalls[0].value, 0);
        EXPECT_FALSE(vxCalls[0].hasPtr);
        EXPECT_EQ(vxCalls[0].opt, 0.0f);
    }
}

// A hosted module that sends a hub message while the engine switches it (the bypass reconfigures
// the modules, so the message is not dispatched on the spot, whichever thread switches): the hub is
// woken, and the next main-thread pump delivers it to the hub's consumers with the module's index,
// after the switch.
TEST_F(MultiEngineModel, AHubMessageAModuleSendsWhileBeingSwitchedReachesTheHubsConsumers)
{
    constexpr int kModule = 0;   // the recorder
    auto* pxPlugin = dynamic_cast<CHalvornPluginVST2*>(PluginIn(SlotOf(kModule)));
    ASSERT_NE(pxPlugin, nullptr);
    recorder::RecorderState* pxState = recorder::StateOf(pxPlugin->GetEffect());
    ASSERT_NE(pxState, nullptr);
    Halvorn::Interface::Hub::Message xSent;
    xSent.set_function_id(4711);
    pxState->bypassHubBytes = xSent.SerializeAsString();
    CHalvornMainThread::Get().Pump();

    struct Delivery
    {
        uint32_t uModule;
        bool bDuringTheSwitch;
    };
    std::vector<Delivery> vxDelivered;
    auto pxConsumer = model->GetHub().Subscribe([&](HubMessage* pxMessage, CHalvornModel*) {
        const auto* pxEnvelope = dynamic_cast<const Halvorn::Interface::Hub::Message*>(GetOwnedMessage(pxMessage));
        if (pxEnvelope && pxEnvelope->function_id() == 4711)
            vxDelivered.push_back({pxEnvelope->sub_plugin_index(), engine->IsReconfiguring()});
        return true;
    });
    for (const bool bOnTheMainThread : {false, true})
    {
        SCOPED_TRACE(bOnTheMainThread ? "switched on the main thread" : "switched off the main thread");
        vxDelivered.clear();
        {
            std::unique_ptr<Halvorn::OS::CHalvornMainLock> pxMain;
            if (bOnTheMainThread)
                pxMain = std::make_unique<Halvorn::OS::CHalvornMainLock>();
            engine->SetBypass(!bOnTheMainThread);
        }
        EXPECT_TRUE(vxDelivered.empty()) << "delivered before the main thread was pumped";
        CHalvornMainThread::Get().Pump();
        ASSERT_EQ(vxDelivered.size(), 1u);
        EXPECT_EQ(vxDelivered[0].uModule, static_cast<uint32_t>(kModule));
        EXPECT_FALSE(vxDelivered[0].bDuringTheSwitch);
    }
    pxState->bypassHubBytes.clear();
}

// A plug-in that sends a hub message while it opens in a module already belongs to that module:
// the consumers see the module's index, whether the module had no slot before the load (an empty
// module) or kept the one it had (another plug-in was loaded there).
TEST_F(MultiEngineModel, AHubMessageAModuleSendsWhileItOpensCarriesTheModulesIndex)
{
    constexpr int kModule = 2;   // empty in the default layout
    constexpr int64_t kFunction = 4712;
    std::vector<uint32_t> viSeen;
    for (const bool bHeldASlot : {false, true})
    {
        SCOPED_TRACE(bHeldASlot ? "the module held a slot" : "the module was empty");
        Build(DefaultLayout());
        model->SetSubPluginSlotCount(5);
        auto pxConsumer = model->GetHub().Subscribe([&](HubMessage* pxMessage, CHalvornModel*) {
            const auto* pxEnvelope = dynamic_cast<const Halvorn::Interface::Hub::Message*>(GetOwnedMessage(pxMessage));
            if (pxEnvelope && pxEnvelope->function_id() == kFunction)
                viSeen.push_back(pxEnvelope->sub_plugin_index());
            return true;
        });
        if (bHeldASlot)
            ASSERT_TRUE(model->SetSubPluginIdentity("offset", "Default", kModule, false, false, 0));
        const int32_t iSlotBefore = SlotOf(kModule);
        ASSERT_EQ(iSlotBefore >= 0, bHeldASlot);
        CHalvornMainThread::Get().Pump();
        viSeen.clear();
        {
            halvorn::test::ScopedEnv xOpenHub("HALVORN_RECORDER_OPEN_HUB_FUNCTION", std::to_string(kFunction));
            ASSERT_TRUE(model->SetSubPluginIdentity("rec", "Default", kModule, false, false, 0));
        }
        ASSERT_GE(SlotOf(kModule), 0);
        if (bHeldASlot)
            EXPECT_EQ(SlotOf(kModule), iSlotBefore);
        CHalvornMainThread::Get().Pump();
        ASSERT_EQ(viSeen.size(), 1u);
        EXPECT_EQ(viSeen[0], static_cast<uint32_t>(kModule));
    }
}

namespace
{
// A project that writes down the two values each display curve is handed to it with.
class CurveValuesProject : public Project
{
public:
    static std::vector<std::pair<float, int32_t>>& Values()
    {
        static std::vector<std::pair<float, int32_t>> s_vxValues;
        return s_vxValues;
    }
    void DisplayCurveCalculated(CHalvornModel*, const DisplayCurve&, float fValueA, int32_t iValueB) override
    {
        Values().emplace_back(fValueA, iValueB);
    }
};
} // namespace

// The surface's curve of a module goes to the project with the module's makeup gain and estimate
// flag, as the module's page table gives them. The recorder answers a display request at once
// (twice its inputs); a curve of two points is asked of it directly also where the page table
// estimates the module's curves.
TEST_F(MultiEngineModel, AModulesCurveReachesTheProjectWithItsPageTablesMakeupGainAndEstimateFlag)
{
    halvorn::test::ScopedEnv xPrivate("HALVORN_RECORDER_PRIVATE", "1");
    const enginetest::ScopedTestProduct xProduct([](HalvornProductInfo& x) {
        x.makeProject = [] { return std::unique_ptr<Project>(new CurveValuesProject); };
    });
    const struct
    {
        bool bEstimate;
        int iPoints;
        int32_t iFlag;
    } kCases[] = {{false, 16, 0}, {true, 2, 1}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.bEstimate ? "estimated" : "not estimated");
        MultiLayout xLayout = DefaultLayout();
        for (CHalvornPluginPagetable& xPage : xLayout.vxPagetables)
            if (xPage.m_sPluginId == "rec")
            {
                xPage.m_fAutoMakeup = 0.5f;
                xPage.m_bEstimateDisplayCurves = c.bEstimate;
            }
        Build(xLayout);
        ASSERT_GE(SlotOf(0), 0);
        CurveValuesProject::Values().clear();
        const std::vector<float> vfPositions(static_cast<size_t>(c.iPoints), 0.25f);
        std::vector<float> vfCurve(static_cast<size_t>(c.iPoints), 0.0f);
        bool bLater = true;
        ASSERT_TRUE(model->CalculateDisplayCurveFor(vfCurve.data(), vfPositions.data(), c.iPoints, 0, 0, &bLater));
        EXPECT_FALSE(bLater);
        EXPECT_EQ(vfCurve[0], 0.5f);
        ASSERT_EQ(CurveValuesProject::Values().size(), 1u);
        EXPECT_EQ(CurveValuesProject::Values()[0].first, 0.5f);
        EXPECT_EQ(CurveValuesProject::Values()[0].second, c.iFlag);
    }
}

namespace
{
// The product's mapping: no mapping source, the default layout's page tables (its processing
// blocks among them).
CHalvornHWMapping* MappingWithProcessingBlocks()
{
    static NullMapLookup xLookup;
    return new CHalvornHWMapping(nullptr, xLookup, DefaultLayout().vxPagetables);
}
} // namespace

// The process-wide extended-features flag reaches the format settings of an instance made through
// the plug-in entry, and with them the engine choice: the multi-module engine with its processing
// blocks, unless the product refuses that engine.
TEST(MultiEngineThroughTheEntry, TheProcessExtendedFeaturesFlagChoosesTheEngine)
{
    EXPECT_FALSE(GetExtendedFeaturesFlag());   // nothing sets it unasked
    const struct
    {
        bool bFlag;
        bool bNeverUse;
        bool bMulti;
    } axCases[] = {{false, false, false}, {true, false, true}, {true, true, false}};
    for (const auto& c : axCases)
    {
        SCOPED_TRACE(::testing::Message() << "flag " << c.bFlag << ", never use " << c.bNeverUse);
        enginetest::ScopedTestProduct xProduct([&](HalvornProductInfo& p) {
            p.neverUseMultiEngine = c.bNeverUse;
            p.makeMultiEngineMapping = &MappingWithProcessingBlocks;
        });
        SetExtendedFeaturesFlag(c.bFlag);
        {
            vsthost::HostInstance xHost(&HalvornPluginMain, vsthost::HostInstance::Options {});
            ASSERT_TRUE(xHost.Valid());
            auto* pxEffect = static_cast<CHalvornEffect*>(static_cast<vst2::AudioEffectX*>(xHost.Effect()->object));
            auto* pxMulti = dynamic_cast<CHalvornEngineMulti*>(pxEffect->GetEffectEngine());
            EXPECT_EQ(pxMulti != nullptr, c.bMulti);
            EXPECT_EQ(pxEffect->GetExtendedFeaturesSupport(), c.bFlag);
            if (pxMulti)
            {
                EXPECT_EQ(pxMulti->GetModules().size(), 2u);   // the input and output blocks
            }
        }
        SetExtendedFeaturesFlag(false);
    }
}
