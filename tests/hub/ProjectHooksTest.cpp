// A product with its own project: the model creates the product's project, and the effect, the
// model and the state records call each of its hooks at their step with what they hold. Also the
// comparison of project-specific payloads when the project leaves it to the generic one.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "CHalvornEffect.h"
#include "CHalvornEngine.h"
#include "CHalvornModelWithEngine.h"
#include "Halvorn.Command.Plugin.LoadSubplugin.pb.h"
#include "Halvorn.Command.Plugin.PresetChanged.pb.h"
#include "Halvorn.Command.Plugin.pb.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "HalvornProduct.h"
#include "HalvornStateCapture.h"
#include "NotificationRecorder.h"
#include "PluginEntry.h"
#include "RecordingProject.h"
#include "TestGainModel.h"
#include "platform/HalvornDesktop.h"
#include "runtime/CHalvornMainThread.h"
#include "vst2/Vst2Interface.h"

namespace projecttest {

// Each call makes a new project that the caller owns, so every model created for this product has
// a call log of its own.
std::unique_ptr<Project> MakeRecordingProject() { return std::make_unique<RecordingProject>(); }

}  // namespace projecttest

// The test product: the engine tests' gain model (Gain, Mode, Level) and its own project.
const HalvornProductInfo& GetHalvornProduct()
{
    // Built by the lambda on the first call and kept for the rest of the run, so the returned
    // reference stays valid. The project factory is set before the record can be seen by anyone,
    // which means the first model already gets a RecordingProject.
    static const HalvornProductInfo kProduct = [] {
        HalvornProductInfo product {"HalvornProjectTestProduct", vst2::FourCC('p', 'r', 'j', 't'),
                                    "Halvorn Project Test Product", 1, false, false, false, false,
                                    {0.25f, 0.5f, 1.0f}, &enginetest::MakeTestRigBay};
        product.makeProject = &projecttest::MakeRecordingProject;
        return product;
    }();
    return kProduct;
}

namespace {

using namespace projecttest;
namespace Plugin = Halvorn::Command::Plugin;

// Every vendor-specific call the effect makes: (index, the bytes).
std::vector<std::pair<int32_t, std::string>> g_vendorCalls;

// Plays the host with as little as the effect needs: a version, a sample rate of 48000 and 0 for
// everything else. As a plain function it has no object to keep state in, so vendor calls go into
// the global list.
intptr_t QuietHost(vst2::AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float)
{
    switch (opcode) {
    case vst2::audioMasterVersion:
        return vst2::kVstVersion;
    case vst2::audioMasterGetSampleRate:
        return 48000;
    case vst2::audioMasterVendorSpecific:
        // The value argument is the length in bytes. Copying by length keeps zero bytes inside a
        // serialized message, and the copy stays readable after the caller's buffer is gone.
        g_vendorCalls.emplace_back(index, std::string(static_cast<const char*>(ptr), static_cast<size_t>(value)));
        return 0;
    default:
        return 0;
    }
}

// Makes a payload that can be told from others by its two fields. The tests only carry and compare
// it; no module is loaded through this command.
google::protobuf::Any Payload(int32_t moduleIndex, const std::string& pluginId)
{
    Plugin::LoadSubplugin command;
    command.set_module_index(moduleIndex);
    command.set_plugin_id(pluginId);
    google::protobuf::Any any;
    any.PackFrom(command);
    return any;
}

// Writes its notifications into the project's log, so their order against the hooks shows.
class LoggingObserver : public CHalvornObserver
{
public:
    // Keeps a reference to the project, so the project has to outlive the observer.
    explicit LoggingObserver(RecordingProject& project) : m_rProject(project) {}
    bool OnNotify(int32_t flags) override
    {
        m_rProject.vCalls.push_back("notify " + std::to_string(flags));
        // A null model is added for each notification so that this list grows together with the
        // call log. The check over the handed models accepts null for this reason.
        m_rProject.vModels.push_back(nullptr);
        return true;
    }

private:
    RecordingProject& m_rProject;
};

// Starts each test with a fresh plug-in, created through the entry point and closed through the
// dispatcher as a host would do it. The effect and the project are reached from the returned
// record.
class ProjectHooks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        record = HalvornPluginMain(&QuietHost);
        ASSERT_NE(record, nullptr);
        // A void pointer has to be cast back to the type it was stored as, here AudioEffectX,
        // before the step down to the effect. A direct cast to CHalvornEffect would skip the
        // address adjustment that several base classes can require.
        effect = static_cast<CHalvornEffect*>(static_cast<vst2::AudioEffectX*>(record->object));
        project = dynamic_cast<RecordingProject*>(effect->GetProject());
        ASSERT_NE(project, nullptr) << "the model creates the product's own project";
    }
    void TearDown() override
    {
        // The record is null when the entry point returned none, and TearDown runs even after such
        // a failed SetUp.
        if (record)
            record->dispatcher(record, vst2::effClose, 0, 0, nullptr, 0.0f);
    }

    vst2::AEffect* record = nullptr;
    // Borrowed pointers into the plug-in behind record. The fixture deletes neither of them, and
    // they are of no use after effClose.
    CHalvornEffect* effect = nullptr;
    RecordingProject* project = nullptr;
};

}  // namespace

// The log is not cleared here, because the calls under test were made while SetUp built the
// effect.
TEST_F(ProjectHooks, TheModelSetUpHookRunsWhenTheSetupEnds)
{
    // The effect's construction ran the setup; the start-up hook came with its last steps.
    EXPECT_EQ(project->CallsOf("ModelSetUp").size(), 1u);
    EXPECT_TRUE(project->CallsOf("GetProjectSetupValue").empty()) << "asked only with the multi-module engine";
}

TEST_F(ProjectHooks, EachHookIsCalledAtItsStepWithWhatItsCallerHolds)
{
    // The hooks' model pointers are compared as plain addresses, so the expected one is taken as a
    // CHalvornModel. The address of the effect itself may differ from that of its model part.
    CHalvornModel* const model = effect;
    const google::protobuf::Any state = Payload(3, "state");
    const google::protobuf::Any settings = Payload(4, "settings");
    // The log is cleared before act runs and compared as a whole afterwards, so an extra call
    // fails a case just as a missing one does. A failed ASSERT leaves only the lambda, and the
    // loop goes on.
    struct Case {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> expected;  // the hook calls (and notifications) in order
    };
    // Lives outside the lambdas because one case compares its address with the one the project was
    // handed, which shows that the hook receives the caller's record and not a copy.
    Halvorn::ProcessState applied;
    // The cases share one effect and one project and run in this order, so values set in one can
    // still hold in the next. A case that depends on a setting therefore sets it itself.
    const Case cases[] = {
        {"a captured state asks for the project's payload first",
         [&] {
             project->xStatePayload = state;
             const Halvorn::ProcessState captured = Halvorn::CaptureProcessState(*effect);
             ASSERT_TRUE(captured.project_specific.has_value());
             EXPECT_EQ(Text(*captured.project_specific), Text(state));
         },
         {"GetProjectSpecificState"}},
        {"an applied state hands the payload over first and reports the record last",
         [&] {
             applied = Halvorn::CaptureProcessState(*effect);
             applied.project_specific = state;
             applied.details->parameters[0].value = 0.125f;
             // The capture above has already logged its own request for the payload. Dropping it
             // lets the front of the log be the first call of the apply step.
             project->Clear();
             ASSERT_TRUE(Halvorn::ApplyProcessState(applied, *effect));
             EXPECT_EQ(project->vCalls.front(), "ApplyProjectSpecificState " + Text(state));
             EXPECT_EQ(project->vCalls.back(), "AfterProcessStateApplied");
             EXPECT_EQ(project->pLastState, &applied);
             // Changing a parameter brings further entries between the two hooks. Only the first
             // and the last matter for this case, so the log is cut down to them before the common
             // comparison.
             project->vCalls = {project->vCalls.front(), project->vCalls.back()};
         },
         {"ApplyProjectSpecificState " + Text(state), "AfterProcessStateApplied"}},
        {"captured plug-in settings carry the project's settings payload",
         [&] {
             project->xSettingsPayload = settings;
             const Halvorn::PluginSettings captured = Halvorn::CapturePluginSettings(*effect);
             ASSERT_TRUE(captured.project_specific.has_value());
             EXPECT_EQ(Text(*captured.project_specific), Text(settings));
         },
         {"GetProjectSpecificSettings"}},
        {"applied plug-in settings hand their payload over unchanged",
         [&] {
             Halvorn::PluginSettings incoming;
             incoming.project_specific = settings;
             // The number in the expected notification, 268435456, is 1 << 28, so a single flag is
             // sent, and it follows the hook.
             Halvorn::ApplyPluginSettings(incoming, *effect);
         },
         {"ApplyProjectSpecificSettings " + Text(settings), "notify 268435456"}},
        {"a host parameter change reaches the engine, then the project",
         [&] { effect->setParameter(1, 0.75f); },
         {"notify 1", "ParameterChanged 1 0.750000", "notify 4"}},
        {"a guarded parameter keeps the engine's value for a change below 1e-4",
         [&] {
             project->xGuarded = {2};
             const float engineValue = effect->GetEngine()->GetParameterValue(2);
             // Earlier parameter changes may have asked too, so the list is emptied to make the
             // count below cover the next call alone.
             project->vGuardAsked.clear();
             // The step of 0.00005 is half of the 1e-4 limit, so the engine keeps its value. The
             // expected log holds no entry for this call, which means that neither the project nor
             // the observers hear of an ignored change.
             effect->setParameter(2, engineValue + 0.00005f);
             EXPECT_EQ(effect->GetEngine()->GetParameterValue(2), engineValue);
             // The project is asked with the parameter and the engine's value of it.
             ASSERT_EQ(project->vGuardAsked.size(), 1u);
             EXPECT_EQ(project->vGuardAsked[0].first, 2);
             EXPECT_EQ(project->vGuardAsked[0].second, engineValue);
             // A guarded parameter still follows a larger change. This call accounts for all three
             // expected entries, and it comes after the checks of vGuardAsked because it may ask
             // the project again.
             effect->setParameter(2, 0.125f);
             project->xGuarded.clear();
         },
         {"notify 1", "ParameterChanged 2 0.125000", "notify 4"}},
        {"a new sample rate is handed to the project before the observers hear of it",
         [&] { effect->setSampleRate(96000.0f); },
         {"AdjustSampleRateValue 96000", "notify 67108864"}},
        {"the model's project request is forwarded with its values and answered by the project",
         [&] {
             project->iRequestAnswer = 9;
             EXPECT_EQ(model->HandleProjectRequest(1, 2, 3, 4), 9);
         },
         {"HandleProjectRequest 1 2 3 4"}},
        {"a project operation opens with the values and closes with the token of its opening",
         [&] {
             // The pair holds the result and the token: the caller gets 5 back, while 77 has to
             // come out again in the closing call.
             project->xOperation = {5, 77};
             EXPECT_EQ(model->RunProjectOperation(6, 7, 8, 9), 5);
         },
         {"BeginProjectOperation 6 7 8 9", "EndProjectOperation 77"}},
        {"a refused mode request returns the mode to 0",
         [&] {
             model->SetModeValue(2);
             // Setting the mode to 2 can notify as well, so the log is cleared to leave only what
             // the request causes.
             project->Clear();
             EXPECT_FALSE(model->RequestModeValue(3));
             EXPECT_EQ(model->GetModeValue(), 0);
         },
         {"HandleModelRequest 3 0 0 0", "notify 524288"}},
        {"an accepted mode request leaves the mode to the project",
         [&] {
             model->SetModeValue(2);
             project->bModelRequestAnswer = true;
             project->Clear();
             EXPECT_TRUE(model->RequestModeValue(3));
             // The mode is still 2 and not the requested 3: on acceptance the model neither stores
             // the value nor notifies, and the project is left to change it.
             EXPECT_EQ(model->GetModeValue(), 2);
         },
         {"HandleModelRequest 3 0 0 0"}},
        {"the module text is the project's when it has one",
         [&] {
             project->sProjectString = "mine";
             EXPECT_EQ(effect->GetModuleText(1, 2), "mine");
         },
         {"GetProjectString 1 2"}},
        {"a parameter the project refuses is not automatable",
         [&] {
             project->xRefused = {0};
             EXPECT_FALSE(effect->IsParameterAutomatable(0));
             EXPECT_TRUE(effect->IsParameterAutomatable(1));
         },
         {"IsParameterAllowed 0", "IsParameterAllowed 1"}},
    };
    LoggingObserver observer(*project);
    // Registered only now, after the effect is complete, so no start-up notification reaches the
    // log. It is removed after the loop because the effect outlives this local observer.
    effect->AddObserver(&observer);
    for (const Case& c : cases) {
        project->Clear();
        c.act();
        EXPECT_EQ(project->vCalls, c.expected) << c.name;
        // Whatever was logged, a hook has to be handed this model and no other.
        for (const void* handed : project->vModels)
            EXPECT_TRUE(handed == nullptr || handed == model) << c.name;
    }
    effect->RemoveObserver(&observer);
}

// Inside a hosting plug-in of the maker, a post from a foreign thread wakes the hub through the
// host: one vendor-specific call, index 0, carrying an envelope with an empty HubNotify.
TEST_F(ProjectHooks, AHostedEffectWakesItsHubThroughOneVendorCallOfTheHost)
{
    effect->GetHub().PumpMessages();  // the test's thread owns the hub
    effect->GetFormatSettingsRecord()->iFormatCode = 5;
    // The list is global and still holds calls from the effect's construction or from earlier
    // tests.
    g_vendorCalls.clear();
    // Joined at once, so the post is finished before the test's thread reads the recorded calls,
    // and no lock is needed around them.
    std::thread([this] {
        auto envelope = std::make_unique<Halvorn::Interface::Hub::Message>();
        envelope->mutable_payload()->PackFrom(Plugin::PresetChanged());
        HubMessage message {std::unique_ptr<google::protobuf::Message>(std::move(envelope))};
        EXPECT_TRUE(effect->GetHub().PostMessage(&message, true));
    }).join();
    // Put back before the first ASSERT, so that an early return does not leave the effect marked
    // as hosted while it is closed.
    effect->GetFormatSettingsRecord()->iFormatCode = 2;
    ASSERT_EQ(g_vendorCalls.size(), 1u);
    EXPECT_EQ(g_vendorCalls[0].first, 0);
    Halvorn::Interface::Hub::Message sent;
    ASSERT_TRUE(sent.ParseFromString(g_vendorCalls[0].second));
    // The host gets a bare wake-up and not the posted PresetChanged message; zero payload bytes
    // mean that no field of HubNotify is set.
    EXPECT_TRUE(sent.payload().Is<Plugin::HubNotify>());
    EXPECT_TRUE(sent.payload().value().empty());
    // Handles the message that was posted, on the thread that owns the hub, before the effect is
    // closed.
    effect->GetHub().PumpMessages();
}

TEST_F(ProjectHooks, ASettingsPayloadTravelsThroughTheHostChunkUnchanged)
{
    project->xSettingsPayload = Payload(8, "kept");
    void* data = nullptr;
    const int32_t size = effect->getChunk(&data, false);
    ASSERT_GT(size, 0);
    // The chunk buffer belongs to the effect, so the bytes are copied before the effect is used
    // again and the same chunk is handed back.
    const std::string chunk(static_cast<const char*>(data), static_cast<size_t>(size));
    // Writing the chunk asks the project for its payload. That entry is dropped so the log covers
    // the reading side.
    project->Clear();
    effect->setChunk(const_cast<char*>(chunk.data()), size, false);
    EXPECT_EQ(project->CallsOf("ApplyProjectSpecificSettings"),
              std::vector<std::string>{"ApplyProjectSpecificSettings " + Text(Payload(8, "kept"))});
}

TEST_F(ProjectHooks, TheProjectDecidesAComparisonItHandlesWithItsToken)
{
    Halvorn::ProcessState a = Halvorn::CaptureProcessState(*effect);
    // A copy of the same capture, so the two states can differ only in the payloads set next and
    // the result depends on nothing else.
    Halvorn::ProcessState b = a;
    a.project_specific = Payload(1, "a");
    b.project_specific = Payload(1, "b");
    struct Case {
        bool handled;
        bool equal;
        int32_t result;
        std::vector<std::string> calls;
    };
    const std::string sa = Payload(1, "a").value();
    const std::string sb = Payload(1, "b").value();
    // The payloads differ in every row. The first still gives 0 because the project's verdict
    // counts, and the second gives 5 for the same reason. In the third the project declines, so
    // its scripted verdict of equal is never asked for and the token goes unused.
    const Case cases[] = {
        {true, true, 0, {"CompareProjectSpecificState " + sa + " " + sb, "EqualProjectSpecificState " + sa + " " + sb + " 42"}},
        {true, false, 5, {"CompareProjectSpecificState " + sa + " " + sb, "EqualProjectSpecificState " + sa + " " + sb + " 42"}},
        {false, true, 5, {"CompareProjectSpecificState " + sa + " " + sb}},  // the generic comparison finds the difference
    };
    for (const Case& c : cases) {
        project->Clear();
        project->xComparison = {c.handled, 42};
        project->bEqual = c.equal;
        EXPECT_EQ(Halvorn::CompareProcessStates(a, b, *effect, false), c.result) << c.handled << c.equal;
        EXPECT_EQ(project->vCalls, c.calls) << c.handled << c.equal;
    }
}

// Payloads the project leaves to the generic comparison are read as their type and compared field
// by field: the same fields written in another order are equal, unknown or unreadable ones differ.
TEST_F(ProjectHooks, UnhandledPayloadsAreComparedFieldByField)
{
    const google::protobuf::Any ordered = Payload(7, "x");
    google::protobuf::Any reordered = ordered;
    reordered.set_value(std::string("\x12\x01x\x08\x07", 5));  // plugin_id first, then module_index
    // Makes sure the bytes really differ. If they were the same, a plain comparison of bytes would
    // pass the first case as well.
    ASSERT_NE(reordered.value(), ordered.value());
    google::protobuf::Any unknown = ordered;
    // Only the type name changes and the value stays as it was, so a difference can come only from
    // the type being unknown.
    unknown.set_type_url("type.googleapis.com/Halvorn.Nowhere.Unknown");
    google::protobuf::Any broken = ordered;
    broken.set_value("\x12\x05x");  // a length beyond the bytes
    google::protobuf::Any empty;
    // A message with default fields packs to a type name and no value bytes. The table expects it
    // to equal a missing payload, while a message with fields set does not.
    empty.PackFrom(Plugin::LoadSubplugin());
    struct Case {
        const char* name;
        std::optional<google::protobuf::Any> a;
        std::optional<google::protobuf::Any> b;
        int32_t result;
    };
    const Case cases[] = {
        {"the same fields in another order", ordered, reordered, 0},
        {"a different field value", ordered, Payload(7, "y"), 5},
        {"a type this build does not know, even with equal bytes", unknown, unknown, 5},
        {"a payload that does not read as its type", broken, ordered, 5},
        {"an empty message against none", empty, std::nullopt, 0},
        {"a message with fields against none", std::nullopt, ordered, 5},
    };
    Halvorn::ProcessState a = Halvorn::CaptureProcessState(*effect);
    Halvorn::ProcessState b = a;
    for (const Case& c : cases) {
        a.project_specific = c.a;
        b.project_specific = c.b;
        EXPECT_EQ(Halvorn::CompareProcessStates(a, b, *effect, false), c.result) << c.name;
    }
}

namespace {

// An engine that draws every curve and gives each slot a makeup gain and an estimate flag of its
// own (only slot 2's curve is estimated).
class CurveEngine : public CHalvornEngine
{
public:
    using CHalvornEngine::CHalvornEngine;
    // Fills all count points with 0.5 and reports drawn. With drawn false the points are filled
    // all the same, so the caller has to go by the result and not by the array.
    bool CalculateDisplayCurve(float* curve, const float*, int count, int, const float*, bool*) override
    {
        for (int i = 0; i < count; ++i)
            curve[i] = 0.5f;
        return drawn;
    }
    // Differs from slot to slot, so a value taken from the wrong slot shows: slot 1 gives 3.5 and
    // slot 2 gives 4.5.
    float GetModuleMakeupGain(int slot) const override { return 2.5f + static_cast<float>(slot); }
    bool GetModuleEstimatesDisplayCurves(int slot) const override { return slot == 2; }
    bool IsMultiModule() const override { return multiModule; }
    int LoadModule(const std::string&, const std::string&, int, bool, IPluginResponder*, bool) override
    {
        return loadResult;
    }
    // Older than the 1.3.0 that the version check test demands, whichever slot is asked.
    std::string GetModuleVersionText(int) const override { return "1.2.3"; }

    bool drawn = true;
    bool multiModule = false;
    int loadResult = 2;   // not loaded
};

// A model with a CurveEngine and without an effect around it. The engine is built from the model's
// own format record, so the model has to come first.
struct ModelWithEngine {
    explicit ModelWithEngine(bool multiModule, int32_t formatCode = 2)
    {
        format.iFormatCode = formatCode;
        model = std::make_unique<CHalvornModelWithEngine>(format);
        engine = std::make_unique<CurveEngine>(0, model->GetFormatSettingsRecord(), 0, &enginetest::MakeTestRigBay);
        // The engine kind and the project's setup value must be in place before the setup call,
        // which reads both; set later, they would have no effect on the mode.
        engine->multiModule = multiModule;
        ProjectOf(*model).iSetupValue = 6;
        model->ModelWithEngineSetup(engine.get(), CHalvornModelWithEngine::kProgramNameLength);
    }
    // Pumps while model and engine still exist, because members are destroyed only after this
    // body. Work queued for the main thread would otherwise run later, when the objects it refers
    // to are gone.
    ~ModelWithEngine() { Halvorn::OS::CHalvornMainThread::Get().Pump(); }

    PluginFormatSettings format;
    std::unique_ptr<CHalvornModelWithEngine> model;
    std::unique_ptr<CurveEngine> engine;
};

}  // namespace

TEST(ProjectSetupHooks, TheMultiModuleEngineTakesItsModeFromTheProjectAndAHostedInstanceSkipsTheStartUpHook)
{
    // In manual mode queued work runs only when pumped. The inner block ends the instances, whose
    // destructor pumps, before the mode is switched back.
    Halvorn::OS::CHalvornMainThread::Get().SetManualMode(true);
    {
        ModelWithEngine single(false);
        EXPECT_EQ(single.model->GetModeValue(), 0);
        EXPECT_TRUE(ProjectOf(*single.model).CallsOf("GetProjectSetupValue").empty());
        EXPECT_EQ(ProjectOf(*single.model).CallsOf("ModelSetUp").size(), 1u);

        ModelWithEngine multi(true);
        // The 6 comes from the project's iSetupValue; the single-module instance above is never
        // given it and stays at 0.
        EXPECT_EQ(multi.model->GetModeValue(), 6);
        EXPECT_EQ(ProjectOf(*multi.model).CallsOf("GetProjectSetupValue").size(), 1u);

        ModelWithEngine hosted(false, 5);
        EXPECT_TRUE(ProjectOf(*hosted.model).CallsOf("ModelSetUp").empty());
    }
    Halvorn::OS::CHalvornMainThread::Get().SetManualMode(false);
}

TEST(ProjectDisplayCurve, TheCurveItsArgumentsAndTheEnginesTwoValuesGoToTheProject)
{
    Halvorn::OS::CHalvornMainThread::Get().SetManualMode(true);
    {
        ModelWithEngine instance(false);
        RecordingProject& project = ProjectOf(*instance.model);
        float curve[4] = {};
        const float frequencies[4] = {100.0f, 200.0f, 400.0f, 800.0f};
        bool later = false;
        // The two values are the slot's makeup gain and estimate flag, as the engine gives them.
        const struct {
            int slot;
            const char* call;
        } slots[] = {
            {2, "DisplayCurveCalculated 4 2 11 4.500000 1"},
            {1, "DisplayCurveCalculated 4 1 11 3.500000 0"},
        };
        for (const auto& c : slots) {
            SCOPED_TRACE(c.slot);
            project.Clear();
            // Cleared on each pass, so the 0.5 checked at the end was written in this one. It is
            // the last of the four points, which shows that the whole count was used.
            curve[3] = 0.0f;
            ASSERT_TRUE(instance.model->CalculateDisplayCurveFor(curve, frequencies, 4, c.slot, 11, &later));
            EXPECT_EQ(project.vCalls, std::vector<std::string>{c.call});
            // The pointers themselves are compared, so the project has to receive the caller's
            // arrays and flag and not copies. This lets it change the curve in place.
            EXPECT_EQ(project.xLastCurve.pfCurve, curve);
            EXPECT_EQ(project.xLastCurve.pfFrequencies, frequencies);
            EXPECT_EQ(project.xLastCurve.pbLater, &later);
            EXPECT_EQ(curve[3], 0.5f);
        }

        // No curve, no hook.
        instance.engine->drawn = false;
        project.Clear();
        EXPECT_FALSE(instance.model->CalculateDisplayCurveFor(curve, frequencies, 4, 2, 11, &later));
        EXPECT_TRUE(project.vCalls.empty());
    }
    Halvorn::OS::CHalvornMainThread::Get().SetManualMode(false);
}

namespace {

// Knows one module only. For any other key it returns false and leaves the requirement untouched,
// which the test takes as no demand on the version.
bool NeedsNewerModule(const std::string& key, Halvorn::VersionRequirement* requirement)
{
    if (key != "old-module")
        return false;
    requirement->sDisplayName = "Old Module";
    requirement->sMinimumVersion = "1.3.0";
    return true;
}

}  // namespace

TEST(ProjectVersionCheck, AHostedModuleOlderThanRequiredIsReportedWhenItLoads)
{
    Halvorn::OS::CHalvornMainThread::Get().SetManualMode(true);
    {
        ModelWithEngine instance(false);
        // The loads below use slots 0 and 1.
        instance.model->SetSubPluginSlotCount(2);
        Halvorn::SetVersionRequirementLookup(&NeedsNewerModule);
        // Empties the record of alerts, so that the checks see only what the loads below cause.
        Halvorn::Platform::TakeRecordedAlerts();
        // A load that failed hosts nothing whose version could be checked.
        instance.model->SetSubPluginIdentity("old-module", "map", 1, false, false, 0);
        EXPECT_TRUE(Halvorn::Platform::TakeRecordedAlerts().empty()) << "nothing was loaded";
        instance.engine->loadResult = 1;
        instance.model->SetSubPluginIdentity("new-module", "map", 0, false, false, 0);
        EXPECT_TRUE(Halvorn::Platform::TakeRecordedAlerts().empty()) << "no requirement for it";
        // The same identity as in the failed load, now with a load that succeeds. The engine
        // reports 1.2.3 against the required 1.3.0, so exactly one alert is expected.
        instance.model->SetSubPluginIdentity("old-module", "map", 1, false, false, 0);
        const auto alerts = Halvorn::Platform::TakeRecordedAlerts();
        // The lookup is global, so it is removed before the ASSERT; an early return would
        // otherwise leave it active for other tests.
        Halvorn::SetVersionRequirementLookup(nullptr);
        ASSERT_EQ(alerts.size(), 1u);
        // The display name comes from the requirement and not from the module key, so users read
        // "Old Module" where the code holds old-module.
        EXPECT_EQ(alerts[0].title, "Old Module update needed");
        EXPECT_EQ(alerts[0].text, "This version of Old Module will not work correctly in " +
                                      Halvorn::ThisPluginMetadata().name +
                                      ". Please make sure to update to the latest version.");
    }
    Halvorn::OS::CHalvornMainThread::Get().SetManualMode(false);
}
