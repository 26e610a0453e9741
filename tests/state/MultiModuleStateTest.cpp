// Sub-plug-in records through a model over the multi-module engine with real hosted test plug-ins
// (tests/engine): a module and its state captured from one instance come back in another, compare
// equal there and unequal once the module's state or plug-in changes, and a record naming a
// plug-in the mapping does not know, or a slot the model does not have, leaves the modules alone.
#include <gtest/gtest.h>

#include <cstring>

#include "CHalvornModelWithEngine.h"
#include "HalvornStateCapture.h"
#include "MultiEngineFixture.h"
#include "platform/HalvornDesktop.h"
#include "runtime/CHalvornMainThread.h"

using namespace multitest;
using Halvorn::OS::CHalvornMainThread;

namespace {

constexpr int kOffsetParameters = 4;

// An offset module's chunk: "MTP1" and its parameters.
std::string OffsetChunk(float first)
{
    std::string chunk = "MTP1";
    for (int i = 0; i < kOffsetParameters; ++i) {
        const float v = i == 0 ? first : 0.0f;
        chunk.append(reinterpret_cast<const char*>(&v), sizeof(float));
    }
    return chunk;
}

std::string ModuleChunk(CHalvornEngine* engine, int module)
{
    const std::vector<uint8_t> bytes = engine->GetModuleChunk(module);
    return std::string(bytes.begin(), bytes.end());
}

class MultiModuleState : public MultiEngineFixture
{
protected:
    struct Instance {
        PluginFormatSettings format;
        std::unique_ptr<CHalvornModelWithEngine> model;
        CHalvornEngineMulti* engine = nullptr;
    };

    MultiModuleState()
    {
        CHalvornMainThread::Get().SetManualMode(true);
        for (Instance* instance : {&a, &b}) {
            instance->format.iMultistateCount = 1;
            instance->format.bExtendedFeaturesSupport = 1;
            instance->model = std::make_unique<CHalvornModelWithEngine>(instance->format);
            instance->engine = MakeEngine(DefaultLayout(), "Test", instance->model->GetFormatSettingsRecord());
            instance->model->ModelWithEngineSetup(instance->engine, CHalvornModelWithEngine::kProgramNameLength);
            // The three modules the model runs itself; the model records what the engine holds.
            if (instance->model->GetSubPluginSlotCount() == 0)
                instance->model->SetSubPluginSlotCount(3);
            instance->model->LoadSubPlugin("rec", "Default", 0, false, false, 0);
            instance->model->LoadSubPlugin("scale", "Default", 1, false, false, 0);
        }
    }
    ~MultiModuleState() override
    {
        // The engines read the format settings the models hold: they go first.
        engines.clear();
        a.model.reset();
        b.model.reset();
        CHalvornMainThread::Get().Pump();
        CHalvornMainThread::Get().SetManualMode(false);
        (void)Halvorn::Platform::TakeRecordedAlerts();
    }

    static std::string KeyOf(const Instance& instance, int module)
    {
        return instance.engine->GetModules().at(static_cast<size_t>(module)).m_sPluginKey;
    }

    Instance a;
    Instance b;
};

} // namespace

TEST_F(MultiModuleState, AModuleAndItsStateComeBackInAnotherInstance)
{
    ASSERT_TRUE(a.model->LoadSubPlugin("offset", "Default", 2, true, false, 0));
    a.model->SetSubPluginState(2, OffsetChunk(0.375f));
    ASSERT_EQ(ModuleChunk(a.engine, 2), OffsetChunk(0.375f));
    const Halvorn::ProcessState saved = Halvorn::ProcessStateFromMessage(
        Halvorn::ProcessStateToMessage(Halvorn::CaptureProcessState(*a.model)), true);

    ASSERT_EQ(KeyOf(b, 2), "");
    ASSERT_TRUE(Halvorn::ApplyProcessState(saved, *b.model));
    EXPECT_EQ(KeyOf(b, 2), "offset");
    EXPECT_TRUE(b.model->GetSubPluginFlag(2));
    EXPECT_EQ(ModuleChunk(b.engine, 2), OffsetChunk(0.375f));
    EXPECT_EQ(KeyOf(b, 0), "rec");
    EXPECT_EQ(Halvorn::CompareProcessStates(saved, Halvorn::CaptureProcessState(*b.model), *b.model, false), 0);
    // The same modules with the same states sound the same.
    const auto outA = Run(64, 0.25f, -0.5f);  // the last engine made: b's
    engine = a.engine;
    const auto outB = Run(64, 0.25f, -0.5f);
    EXPECT_EQ(outA, outB);

    b.model->SetSubPluginState(2, OffsetChunk(0.5f));
    EXPECT_EQ(Halvorn::CompareProcessStates(saved, Halvorn::CaptureProcessState(*b.model), *b.model, false), 9);
    b.model->LoadSubPlugin("scale", "Default", 2, true, false, 0);
    EXPECT_EQ(Halvorn::CompareProcessStates(saved, Halvorn::CaptureProcessState(*b.model), *b.model, false), 8);
    EXPECT_TRUE(Halvorn::Platform::TakeRecordedAlerts().empty());
}

TEST_F(MultiModuleState, ARecordOfAnUnknownPluginOrSlotLeavesTheModulesAlone)
{
    // A plug-in the mapping does not know: nothing loads, the module stays as it was, and the
    // state is kept for the slot so that saving again loses nothing.
    Halvorn::ProcessState foreign = Halvorn::CaptureProcessState(*b.model);
    foreign.details->host_details->sub_plugins[2] = {2, "nosuch", "Default", "their state"};
    ASSERT_TRUE(Halvorn::ApplyProcessState(foreign, *b.model));
    EXPECT_EQ(KeyOf(b, 2), "");
    EXPECT_FALSE(b.model->GetSubPluginFlag(2));
    EXPECT_EQ(b.model->GetPendingSubPluginData(2), "their state");
    const Halvorn::ProcessState again = Halvorn::CaptureProcessState(*b.model);
    EXPECT_EQ(again.details->host_details->sub_plugins[2].plugin_id, "nosuch");
    EXPECT_EQ(again.details->host_details->sub_plugins[2].chunk, "their state");
    EXPECT_EQ(Halvorn::CompareProcessStates(foreign, again, *b.model, false), 0);
    EXPECT_EQ(KeyOf(b, 0), "rec");
    EXPECT_EQ(KeyOf(b, 1), "scale");
    (void)Halvorn::Platform::TakeRecordedAlerts();

    // A slot the model does not have: refused with the corrupt-project alert, no module touched.
    Halvorn::ProcessState damaged = Halvorn::CaptureProcessState(*a.model);
    damaged.details->host_details->sub_plugins[1] = {9, "offset", "Default", OffsetChunk(1.0f)};
    const std::string chunk0 = ModuleChunk(a.engine, 0);
    EXPECT_FALSE(Halvorn::ApplyProcessState(damaged, *a.model));
    EXPECT_EQ(Halvorn::Platform::TakeRecordedAlerts().size(), 1u);
    EXPECT_EQ(KeyOf(a, 1), "scale");
    EXPECT_EQ(KeyOf(a, 2), "");
    EXPECT_EQ(ModuleChunk(a.engine, 0), chunk0);
}
