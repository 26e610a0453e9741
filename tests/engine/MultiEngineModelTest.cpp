// The model over a multi-module engine: its hardware-mapping and module queries answer from the
// engine, its module-load request reaches the engine's load, and hub envelopes from hosted modules
// wait in the hub's queue only while the engine reconfigures its modules.
#include <gtest/gtest.h>

#include "CHalvornModelWithEngine.h"
#include "CHalvornEngineMulti.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "CHalvornPluginVST2.h"
#include "MultiEngineFixture.h"
#include "RecordingPlugin.h"
#include "runtime/CHalvornMainThread.h"

using namespace multitest;
using Halvorn::OS::CHalvornMainThread;

namespace
{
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
        model = std::make_unique<CHalvornModelWithEngine>(format);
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
    std::unique_ptr<CHalvornModelWithEngine> model;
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
