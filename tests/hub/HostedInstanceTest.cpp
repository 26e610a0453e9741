// An instance hosted as a sub-plug-in by another plug-in of the maker (format code 5): what it
// tells its hosting plug-in (hub wake-ups, bypass, module loads, the current preset) and when,
// what it refuses (program selection by number), and how it compares a state converted from an
// older preset.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "CHalvornEngine.h"
#include "CHalvornPresetManager.h"
#include "Halvorn.Command.Plugin.PresetChanged.pb.h"
#include "Halvorn.Command.Plugin.SubPluginLoadedPreset.pb.h"
#include "Halvorn.Command.Plugin.UpdatedSubPlugin.pb.h"
#include "Halvorn.Command.Plugin.UpdatedSubPluginBypass.pb.h"
#include "Halvorn.Command.Plugin.pb.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "HubCommandHandlers.h"
#include "ManualMainThread.h"
#include "Project.h"
#include "StateModelFixture.h"
#include "runtime/CHalvornOSMacAsyncService.h"

namespace {

namespace Plugin = Halvorn::Command::Plugin;
using Envelope = Halvorn::Interface::Hub::Message;

PluginFormatSettings FormatCode(int32_t code)
{
    PluginFormatSettings format = statetest::Format();
    format.iFormatCode = code;
    return format;
}

// The state test model under a format code; what it hands to the host and what its observers
// hear go into one log, so their order shows.
class HostedModel : public statetest::StateModel, public CHalvornObserver
{
public:
    explicit HostedModel(int32_t code) : StateModel(FormatCode(code))
    {
        SetSubPluginSlotCount(2);
        AddObserver(this);
    }
    ~HostedModel() override { RemoveObserver(this); }
    void GiveMainThreadService() { SetAsyncService(Halvorn::OS::CreateAsyncService()); }

    int32_t SendToHost(const google::protobuf::Message& message) override
    {
        Envelope envelope;
        EXPECT_TRUE(envelope.ParseFromString(message.SerializeAsString()));
        const std::string& url = envelope.payload().type_url();
        log.push_back("host " + url.substr(url.rfind('.') + 1));
        sent.push_back(envelope);
        return 0;
    }
    bool OnNotify(int32_t flags) override
    {
        log.push_back("notify " + std::to_string(flags));
        return true;
    }

    std::vector<std::string> log;
    std::vector<Envelope> sent;
};

// An engine whose module load answers "loaded".
class LoadingEngine : public CHalvornEngine
{
public:
    using CHalvornEngine::CHalvornEngine;
    int LoadModule(const std::string&, const std::string&, int, bool, IPluginResponder*, bool) override { return 2; }
};

// The hub's commands reach the model through the plug-in core's handlers, as in an effect.
class HostedInstance : public ManualMainThread
{
protected:
    void SetUp() override
    {
        ManualMainThread::SetUp();
        InstallHubCommandHandlers();
    }
};

}  // namespace

TEST_F(HostedInstance, AWakeUpFromAnotherThreadAsksTheHostingPluginAndPostsNoJob)
{
    for (const int32_t code : {5, 2}) {
        HostedModel model(code);
        model.GiveMainThreadService();
        model.GetHub().PumpMessages();  // the test's thread owns the hub
        int seen = 0;
        auto subscription = model.GetHub().Subscribe([&seen](HubMessage*, CHalvornModel*) {
            ++seen;
            return false;
        });
        std::thread([&model] {
            auto envelope = std::make_unique<Envelope>();
            envelope->mutable_payload()->PackFrom(Plugin::PresetChanged());
            HubMessage message {std::unique_ptr<google::protobuf::Message>(std::move(envelope))};
            EXPECT_TRUE(model.GetHub().PostMessage(&message, true));
        }).join();
        Main().Pump();
        if (code == 5) {
            ASSERT_EQ(model.sent.size(), 1u);
            EXPECT_TRUE(model.sent[0].payload().Is<Plugin::HubNotify>());
            EXPECT_TRUE(model.sent[0].payload().value().empty());
            EXPECT_EQ(seen, 0) << "no main-thread job pumped the hub";
            model.GetHub().PumpMessages();  // as the hosting plug-in's HubNotify does
            EXPECT_EQ(seen, 1);
        } else {
            EXPECT_TRUE(model.sent.empty());
            EXPECT_EQ(seen, 1) << "the main-thread job pumped the hub";
        }
    }
}

TEST_F(HostedInstance, TheHostingPluginHearsOfBypassBeforeTheObserversAndOfALoadAfterThem)
{
    HostedModel model(5);
    LoadingEngine engine {1, model.GetFormatSettingsRecord(), 0, nullptr, false};
    model.AttachEngine(&engine);

    model.log.clear();
    model.SetBypass(true);
    EXPECT_EQ(model.log, (std::vector<std::string>{"host UpdatedSubPluginBypass", "notify 8"}));
    ASSERT_EQ(model.sent.size(), 1u);
    EXPECT_TRUE(model.sent[0].payload().Is<Plugin::UpdatedSubPluginBypass>());
    EXPECT_EQ(model.sent[0].function_id(), -1);

    model.log.clear();
    model.SetSubPluginIdentity("mod1", "map", 1, true, false, 0);
    EXPECT_EQ(std::count(model.log.begin(), model.log.end(), "host UpdatedSubPlugin"), 1);
    const auto slots = std::find(model.log.begin(), model.log.end(), "notify 32");
    const auto notice = std::find(model.log.begin(), model.log.end(), "host UpdatedSubPlugin");
    ASSERT_NE(slots, model.log.end());
    EXPECT_LT(slots, notice) << "after the slots notice";
    model.AttachEngine(nullptr);
}

TEST_F(HostedInstance, EverySetterOfTheCurrentPresetTellsTheHostingPluginOnceAfterAnnouncingIt)
{
    HostedModel model(5);
    model.log.clear();
    model.SetCurrentPresetUUID("chosen");
    EXPECT_EQ(model.log, (std::vector<std::string>{"notify 4096", "host SubPluginLoadedPreset"}));

    // The hub's preset load goes through the same setter: one notice, not two.
    model.log.clear();
    model.sent.clear();
    Plugin::PresetOp op;
    op.set_sub_plugin_index(-1);
    op.mutable_load_preset()->set_uuid("loaded");
    auto envelope = std::make_unique<Envelope>();
    envelope->mutable_payload()->PackFrom(op);
    HubMessage message {std::unique_ptr<google::protobuf::Message>(std::move(envelope))};
    Project::FilterHubMessage(&message, &model);
    EXPECT_EQ(std::count(model.log.begin(), model.log.end(), "host SubPluginLoadedPreset"), 1);

    HostedModel outside(2);
    outside.SetCurrentPresetUUID("chosen");
    EXPECT_TRUE(outside.sent.empty());
}

namespace {

std::string ProgramUuid(int32_t program) { return "program-" + std::to_string(program); }

}  // namespace

TEST_F(HostedInstance, SelectingAProgramByNumberAnswersFalseAndChangesNothing)
{
    HalvornPresetProgramHooks hooks;
    hooks.programPresetUuid = &ProgramUuid;
    CHalvornModelWithEngine::SetPresetProgramHooks(hooks);
    for (const int32_t code : {5, 2}) {
        HostedModel model(code);
        model.SetCurrentPresetUUIDQuietly("before");
        model.log.clear();
        EXPECT_EQ(model.LoadProgramPreset(1), code != 5) << code;
        EXPECT_EQ(model.GetCurrentPresetUUID(), code == 5 ? "before" : "program-1") << code;
        EXPECT_EQ(model.log.empty(), code == 5) << code;
    }
    CHalvornModelWithEngine::SetPresetProgramHooks({});
}

// A state converted from an older preset is compared without its parameters, bypass and program
// only in a hosted instance without a streamed GUI.
TEST_F(HostedInstance, ATranslatedStateSkipsTheFirstComparisonStepOnlyWithoutAStreamedGui)
{
    struct Case {
        int32_t code;
        bool translated;
        bool gui;
        int32_t result;
    };
    const Case cases[] = {
        {5, true, false, 0}, {5, true, true, 3}, {5, false, false, 3}, {2, true, false, 3},
    };
    for (const Case& c : cases) {
        HostedModel model(c.code);
        model.SetStreamingGuiOpen(c.gui);
        const Halvorn::ProcessState a = Halvorn::CaptureProcessState(model);
        Halvorn::ProcessState b = a;
        b.details->bypass = !a.details->bypass;
        EXPECT_EQ(Halvorn::CompareProcessStates(a, b, model, c.translated), c.result)
            << c.code << " " << c.translated << " " << c.gui;
    }
}

TEST(ProductProject, AProductThatNamesNoProjectOfItsOwnGetsTheNeutralOne)
{
    statetest::StateModel model;
    ASSERT_NE(model.GetProject(), nullptr);
    EXPECT_TRUE(typeid(*model.GetProject()) == typeid(Project));
}
