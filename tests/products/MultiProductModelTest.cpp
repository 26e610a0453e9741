// The multi-module test product in this process: the model over the multi-module engine at set-up,
// programs that carry their modules, the module operations, and the surface's and the hub's
// requests that load a module.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "CHalvornEffect.h"
#include "CHalvornEngineMulti.h"
#include "Halvorn.Command.Plugin.LoadSubplugin.pb.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "CHalvornMXClient.h"
#include "CHalvornPlugin.h"
#include "CHalvornPluginMux.h"
#include "CHalvornPluginVST2.h"
#include "ConvertingPlugin.h"
#include "HalvornStateCapture.h"
#include "platform/HalvornDesktop.h"
#include "Halvorn.Interface.OSD.pb.h"
#include "MultiProductTestSupport.h"
#include "NotificationRecorder.h"
#include "MultiTestProduct.h"
#include "PluginEntry.h"
#include "Project.h"
#include "VstHost.h"

namespace {

using namespace multiproduct;

class MultiProductModel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HALVORN_REQUIRE_MODULE_PLUGINS();
        host = MakeInstance();
        ASSERT_TRUE(host->Valid());
        effect = EffectOf(*host);
        engine = dynamic_cast<CHalvornEngineMulti*>(effect->GetEngine());
        ASSERT_NE(engine, nullptr);
    }

    static std::unique_ptr<vsthost::HostInstance> MakeInstance()
    {
        auto instance = std::make_unique<vsthost::HostInstance>(&HalvornPluginMain, vsthost::HostInstance::Options{});
        if (instance->Valid())
            instance->Start(48000.0f, 512);
        return instance;
    }
    static CHalvornEffect* EffectOf(vsthost::HostInstance& instance)
    {
        return static_cast<CHalvornEffect*>(static_cast<vst2::AudioEffectX*>(instance.Effect()->object));
    }

    // A parameter of a module's hosted plug-in, read and written behind the engine's back.
    static float Hosted(int32_t slot, int32_t index)
    {
        return CHalvornPluginMux::GetProcessMux()->GetParameter(slot, index);
    }
    static void SetHosted(int32_t slot, int32_t index, float value)
    {
        CHalvornPluginMux::GetProcessMux()->Forward<int>(slot, 0, [&](CHalvornPlugin& plugin) {
            plugin.SetParameter(index, value);
            return 0;
        });
    }

    std::string ModuleKey(int module) const { return engine->GetModules().at(size_t(module)).m_sPluginKey; }
    int32_t ModuleSlot(int module) const { return engine->GetModules().at(size_t(module)).m_iPluginHandle; }

    // Model parameter p as the host sees it.
    static int HostIndex(int parameter)
    {
        for (int h = 0; h < kHostParameterCount; ++h)
            if (kHostOrder[h] == parameter)
                return h;
        return -1;
    }
    intptr_t Command(const google::protobuf::Message& payload)
    {
        Halvorn::Interface::Hub::Message message;
        message.mutable_payload()->PackFrom(payload);
        std::string bytes = message.SerializeAsString();
        return host->Dispatch(vst2::effVendorSpecific, -5978, static_cast<intptr_t>(bytes.size()), bytes.data());
    }
    // The hub's command that loads a plug-in key, with one of its pages, into a module.
    void LoadThroughTheHub(int module, const std::string& key, const std::string& page = "Default")
    {
        Halvorn::Command::Plugin::LoadSubplugin load;
        load.set_module_index(module);
        load.set_plugin_id(key);
        load.set_pagetable(page);
        Command(load);
    }

    ThirdPartyLeaksIgnored leaksIgnored;
    std::unique_ptr<vsthost::HostInstance> host;
    CHalvornEffect* effect = nullptr;
    CHalvornEngineMulti* engine = nullptr;
};

}  // namespace

TEST_F(MultiProductModel, SetUpTakesTheSlotsFromTheEnginesModules)
{
    ASSERT_EQ(effect->GetSubPluginSlotCount(), kModuleCount);
    const char* keys[] = {kEqKey, kDelayKey, kDriveKey, ""};
    for (int m = 0; m < kModuleCount; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(ModuleKey(m), keys[m]);
        EXPECT_EQ(effect->GetSubPluginIdentifier(m), keys[m]);
        const bool holds = m != kEmptyModule;
        EXPECT_EQ(ModuleSlot(m) >= 0, holds);
        EXPECT_EQ(effect->GetSubPluginFlag(m), holds);
        // The identity is the current program's too, so that selecting it again keeps the module.
        EXPECT_EQ(effect->GetProgramSlotText1(0, m), holds ? keys[m] : "");
    }
    EXPECT_EQ(effect->GetSubPluginTextB(kEmptyModule), "");
}

TEST_F(MultiProductModel, SetUpGivesTheProductsMidiDefaults)
{
    // Pitch bend drives "Trim" and the modulation wheel "Drive", full range, from the start.
    EXPECT_EQ(effect->GetMidiController(HostIndex(kTrim)), 128);
    EXPECT_EQ(effect->GetMidiController(HostIndex(kDrive)), 1);
    EXPECT_FLOAT_EQ(effect->GetMidiRangeLow(HostIndex(kTrim)), 0.0f);
    EXPECT_FLOAT_EQ(effect->GetMidiRangeHigh(HostIndex(kTrim)), 1.0f);
    for (int p : {kEqLow, kEqHigh, kDelayGain})
        EXPECT_EQ(effect->GetMidiController(HostIndex(p)), -1) << p;
}

TEST_F(MultiProductModel, HostIndicesReachTheEnginesParametersInTheVisibleOrder)
{
    ASSERT_EQ(effect->GetParameterCount(), kHostParameterCount);
    for (int h = 0; h < kHostParameterCount; ++h) {
        EXPECT_EQ(effect->EngineParameterIndex(h), kHostOrder[h]) << h;
        EXPECT_EQ(effect->HostParameterIndex(kHostOrder[h]), h) << h;
    }
    // A host change reaches the engine's parameter behind it, and an engine report comes back to
    // the host index it is shown at.
    host->SetParameter(HostIndex(kEqLow), 0.25f);
    EXPECT_FLOAT_EQ(engine->GetParameterValue(kEqLow), 0.25f);
    EXPECT_FLOAT_EQ(engine->GetParameterValue(HostIndex(kEqLow)), 0.5f);  // EQ High, at the host's index of EQ Low
    effect->ParameterChanged(kEqLow, 0.75f);
    EXPECT_FLOAT_EQ(effect->GetParameterValue(HostIndex(kEqLow), 0), 0.75f);
    // A parameter the host does not see (a slot parameter) reports to no host index.
    EXPECT_EQ(effect->HostParameterIndex(kSlotBase), -1);
    const float before = effect->GetParameterValue(0, 0);
    effect->ParameterChanged(kSlotBase, 0.9f);
    EXPECT_FLOAT_EQ(effect->GetParameterValue(0, 0), before);
}

// The host is shown the names the mapping gives the controls, and a host change of a control
// whose binding changed refreshes the slots; one that was never bound does not.
TEST_F(MultiProductModel, HostNamesAndSlotRefreshFollowTheControlsBindings)
{
    EXPECT_EQ(effect->GetModuleText(kEqHigh, 63), kEqHighShownName);
    EXPECT_EQ(effect->GetParameterName(HostIndex(kEqHigh)), "EQ High");  // the record keeps its own name
    char name[64] = {};
    effect->getParameterName(HostIndex(kEqHigh), name);
    EXPECT_STREQ(name, kEqHighShownName);

    halvorn::test::NotificationRecorder recorder;
    effect->AddObserver(&recorder);
    host->SetParameter(HostIndex(kEqLow), 0.3f);
    EXPECT_EQ(recorder.Count(ModelFlags::kSubPluginSlots), 1);
    recorder.seen.clear();
    host->SetParameter(HostIndex(kTrim), 0.3f);
    EXPECT_EQ(recorder.Count(ModelFlags::kSubPluginSlots), 0);
    effect->RemoveObserver(&recorder);
}

TEST_F(MultiProductModel, ProgramChangeSavesTheOutgoingModulesAndRestoresTheIncoming)
{
    effect->SetProgramCount(2);
    // Program 0: the product's three modules; the drive plug-in's character (no control of ours
    // drives it) changed inside the plug-in, so only its state carries it.
    constexpr int kDriveModule = 2;
    constexpr int kCharacter = 1;
    SetHosted(ModuleSlot(kDriveModule), kCharacter, 0.9f);
    ASSERT_NEAR(Hosted(ModuleSlot(kDriveModule), kCharacter), 0.9f, 1e-6);
    host->SetParameter(HostIndex(kDrive), 0.8f);
    ASSERT_TRUE(effect->GetProgramSlotChunk(0, kDriveModule).empty());

    // Program 1 starts empty: every module is emptied, then the empty module gets the eq's other
    // layer while program 1 is current.
    effect->setProgram(1);
    EXPECT_FALSE(effect->GetProgramSlotChunk(0, kDriveModule).empty());  // the outgoing program kept it
    EXPECT_FALSE(effect->GetProgramSlotChunk(0, 0).empty());  // the DPF plug-in's parameter values
    for (int m = 0; m < kModuleCount; ++m)
        EXPECT_LT(ModuleSlot(m), 0) << m;
    EXPECT_TRUE(effect->SetSubPluginIdentity(kEqKey, kEqAltLayer, kEmptyModule, false, false, 0));
    EXPECT_EQ(effect->GetProgramSlotText1(1, kEmptyModule), kEqKey);
    EXPECT_EQ(effect->GetProgramSlotText2(1, kEmptyModule), kEqAltLayer);

    // Back to program 0: its three modules, the drive with its state; the eq of program 1 is gone.
    effect->setProgram(0);
    const char* keys[] = {kEqKey, kDelayKey, kDriveKey, ""};
    for (int m = 0; m < kModuleCount; ++m) {
        EXPECT_EQ(ModuleKey(m), keys[m]) << m;
        EXPECT_EQ(ModuleSlot(m) >= 0, m != kEmptyModule) << m;
        EXPECT_EQ(effect->GetSubPluginFlag(m), m != kEmptyModule) << m;
    }
    EXPECT_NEAR(Hosted(ModuleSlot(kDriveModule), kCharacter), 0.9f, 1e-6);
    EXPECT_NEAR(host->GetParameter(HostIndex(kDrive)), 0.8f, 1e-6);
    EXPECT_NEAR(Hosted(ModuleSlot(kDriveModule), 0), 0.8f, 1e-6);

    // And program 1 again: only its eq, on the other layer.
    effect->setProgram(1);
    EXPECT_EQ(ModuleKey(kEmptyModule), kEqKey);
    EXPECT_EQ(engine->GetModules()[kEmptyModule].m_sLayer, kEqAltLayer);
    EXPECT_GE(ModuleSlot(kEmptyModule), 0);
    for (int m = 0; m < kEmptyModule; ++m)
        EXPECT_LT(ModuleSlot(m), 0) << m;
}

namespace {

// The product with a project of its own that gives every sub-plug-in load a context (7) and writes
// down what each load that reaches it carried: (slot, context).
class SlotContextProject : public Project
{
public:
    static std::vector<std::pair<int32_t, int64_t>>& Loads()
    {
        static std::vector<std::pair<int32_t, int64_t>> loads;
        return loads;
    }
    int64_t GetSubPluginLoadArgument() const override { return 7; }
    void SubPluginLoaded(CHalvornModel*, int32_t slot, int64_t context) override
    {
        Loads().emplace_back(slot, context);
    }
};

class MultiProductWithProject : public MultiProductModel
{
protected:
    void SetUp() override
    {
        savedProject = ProductForTests().makeProject;
        ProductForTests().makeProject = [] { return std::unique_ptr<Project>(new SlotContextProject); };
        MultiProductModel::SetUp();
    }
    void TearDown() override
    {
        host.reset();
        ProductForTests().makeProject = savedProject;
        ProductForTests().skipProgramSlotReload = false;
    }

    std::unique_ptr<Project> (*savedProject)() = nullptr;
};

}  // namespace

// A program change reloads the incoming program's modules with the project's slot context; a
// product that keeps its slots over program changes neither unloads nor loads anything.
TEST_F(MultiProductWithProject, ProgramChangeReloadsTheModulesWithTheProjectsContextUnlessTheProductKeepsThem)
{
    effect->SetProgramCount(2);
    using Loads = std::vector<std::pair<int32_t, int64_t>>;
    struct Case {
        const char* name;
        bool keepSlots;
        int32_t from, to;
        Loads loads;  // what reached the project during the change to `to`
        std::vector<std::string> hooks;
        const char* keys[kModuleCount];
    } cases[] = {
        {"the unloads before an empty program carry no context", false, 0, 1, {{0, 0}, {1, 0}, {2, 0}}, {},
         {"", "", "", ""}},
        {"program 0's modules are loaded with the context", false, 1, 0, {{0, 7}, {1, 7}, {2, 7}},
         {"loaded 0 eq", "loaded 1 delay", "loaded 2 drive"}, {kEqKey, kDelayKey, kDriveKey, ""}},
        {"with the switch on the modules stay as they are", true, 0, 1, {}, {}, {kEqKey, kDelayKey, kDriveKey, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProductForTests().skipProgramSlotReload = c.keepSlots;
        ASSERT_EQ(effect->getProgram(), c.from);
        SlotContextProject::Loads().clear();
        HookCalls().clear();
        effect->setProgram(c.to);
        EXPECT_EQ(SlotContextProject::Loads(), c.loads);
        std::vector<std::string> loadedHooks;
        for (const std::string& call : HookCalls())
            if (call.rfind("loaded ", 0) == 0)
                loadedHooks.push_back(call);
        EXPECT_EQ(loadedHooks, c.hooks);
        for (int m = 0; m < kModuleCount; ++m)
            EXPECT_EQ(ModuleKey(m), c.keys[m]) << m;
    }
}

TEST_F(MultiProductModel, BankChunkRefreshesTheCurrentProgramsModuleStates)
{
    constexpr int kDriveModule = 2;
    ASSERT_TRUE(effect->GetProgramSlotChunk(0, kDriveModule).empty());
    void* data = nullptr;
    // A single program's chunk does not ask the modules; the bank does.
    ASSERT_GT(host->Dispatch(vst2::effGetChunk, 1, 0, &data), 0);
    EXPECT_TRUE(effect->GetProgramSlotChunk(0, kDriveModule).empty());
    ASSERT_GT(host->Dispatch(vst2::effGetChunk, 0, 0, &data), 0);
    const std::vector<uint8_t> first = effect->GetProgramSlotChunk(0, kDriveModule);
    EXPECT_FALSE(first.empty());
    // A change inside the plug-in reaches the record with the next bank.
    SetHosted(ModuleSlot(kDriveModule), 1, 0.9f);
    ASSERT_GT(host->Dispatch(vst2::effGetChunk, 0, 0, &data), 0);
    EXPECT_NE(effect->GetProgramSlotChunk(0, kDriveModule), first);
    // A module without chunks of its own (the DPF equaliser) is kept as its parameter values.
    EXPECT_FALSE(effect->GetProgramSlotChunk(0, 0).empty());
}

TEST_F(MultiProductModel, ModuleOperationsReachTheHostedPlugins)
{
    // The module list: key, layer and the mapping's display name.
    const auto list = effect->GetModuleList();
    ASSERT_EQ(list.size(), size_t(kModuleCount));
    EXPECT_EQ(list[0].a, kEqKey);
    EXPECT_EQ(list[0].b, "<standard>");
    EXPECT_EQ(list[0].text, "eq Default");
    EXPECT_EQ(effect->FindModuleText(kDelayKey, "<standard>"), "delay Default");
    EXPECT_EQ(effect->FindModuleText("nothing", "<standard>"), "Unknown");
    // No processing blocks without the extended features: no current module.
    EXPECT_EQ(effect->GetCurrentModuleIndex(), -1);

    struct Case {
        const char* name;
        int module;
        bool posted;
        bool probed;
    } cases[] = {
        {"our own product takes events and probes", 2, true, true},
        {"a plug-in without our requests takes no probe", 0, true, false},
        {"an empty module", kEmptyModule, false, false},
        {"a module index past the list", kModuleCount, false, false},
        {"a negative module index", -1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t posted = effect->PostModuleEvent(c.module, 1, {1, 2, 3});
        if (c.posted)
            EXPECT_GE(posted, 0);
        else
            EXPECT_EQ(posted, -1);
        const int32_t probe = effect->AddProbeForModule(c.module, HalvornProbeSetting {});
        if (c.probed) {
            EXPECT_GE(probe, 12);
            EXPECT_TRUE(effect->RemoveProbe(probe));
        } else {
            EXPECT_EQ(probe, -1);
        }
    }
    // The input and output forms address the processing blocks, which this product has not.
    effect->PostInputModuleEvent(1);
    effect->PostOutputModuleEvent(1);

    // A hosted plug-in asking for its host's format is told the process's plug-in format type.
    const int32_t before = GetPluginFormatType();
    for (int32_t type : {5, 0}) {
        SetPluginFormatType(type);
        EXPECT_EQ(CHalvornPluginMux::GetProcessMux()->GetHostFormatType(ModuleSlot(2)), type);
    }
    SetPluginFormatType(before);
}

// A probe added for a module lives in the module's hosted plug-in. Whatever takes that plug-in
// away (another load, emptying the module, closing the instance) ends the probe first: its id
// then reads as an empty probe, and removing it is still answered, with no access to the gone
// plug-in (run under AddressSanitizer).
TEST_F(MultiProductModel, AModulesProbeOutlivesTheModulesPlugin)
{
    constexpr int kDriveModule = 2;
    struct Case {
        const char* name;
        std::function<void(CHalvornEffect&, CHalvornEngineMulti&)> takeAway;
        bool closes;
    } cases[] = {
        {"another plug-in loaded into the module",
         [](CHalvornEffect& fx, CHalvornEngineMulti& e) { e.LoadModule(kEqKey, "Default", kDriveModule, false, &fx, false); },
         false},
        {"the module emptied",
         [](CHalvornEffect& fx, CHalvornEngineMulti& e) { e.LoadModule("", "", kDriveModule, false, &fx, false); },
         false},
        {"the instance closed", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto instance = MakeInstance();
        ASSERT_TRUE(instance->Valid());
        CHalvornEffect* fx = EffectOf(*instance);
        auto* multi = dynamic_cast<CHalvornEngineMulti*>(fx->GetEngine());
        ASSERT_NE(multi, nullptr);
        ASSERT_EQ(multi->GetModules().at(size_t(kDriveModule)).m_sPluginKey, kDriveKey);
        HalvornProbeSetting setting;
        setting.iType = HalvornProbeSetting::PEAK_METER;
        const int32_t id = fx->AddProbeForModule(kDriveModule, setting);
        ASSERT_GE(id, 12);
        ASSERT_EQ(fx->GetProbeData(id).value_or(HalvornProbeSetting {}).iType, HalvornProbeSetting::PEAK_METER)
            << "the probe runs in the hosted plug-in";
        if (c.closes) {
            instance.reset();
            continue;
        }
        c.takeAway(*fx, *multi);
        ASSERT_NE(multi->GetModules().at(size_t(kDriveModule)).m_sPluginKey, kDriveKey);
        const std::optional<HalvornProbeSetting> read = fx->GetProbeData(id);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->iType, HalvornProbeSetting::UNDEFINED) << "an ended probe reads empty";
        fx->UpdateProbe(id, setting);
        fx->ResetProbe(id);
        EXPECT_TRUE(fx->RemoveProbe(id));
        EXPECT_FALSE(fx->RemoveProbe(id));
    }
}

TEST_F(MultiProductModel, HardwareQueriesAnswerFromTheEnginesMapping)
{
    EXPECT_EQ(effect->GetHardwarePluginKeys(), (std::vector<std::string> {kDelayKey, kDriveKey, kEqKey}));
    EXPECT_EQ(effect->GetHardwarePluginMapNames(), (std::vector<std::string> {"Default", "Default", "Default"}));
    EXPECT_EQ(effect->GetHardwareDisplayName(kEqKey, kEqAltLayer), "eq Alt");
    EXPECT_EQ(effect->GetHardwareDisplayName(kEqKey, "<standard>"), "eq Default");
    EXPECT_EQ(effect->GetHardwareDisplayName("nothing", "Default"), "");
}

TEST_F(MultiProductModel, HubLoadSubpluginLoadsTheModule)
{
    LoadThroughTheHub(kEmptyModule, kDriveKey);
    EXPECT_EQ(ModuleKey(kEmptyModule), kDriveKey);
    EXPECT_GE(ModuleSlot(kEmptyModule), 0);
    EXPECT_TRUE(effect->GetSubPluginFlag(kEmptyModule));
    EXPECT_EQ(effect->GetSubPluginIdentifier(kEmptyModule), kDriveKey);
    EXPECT_EQ(effect->GetProgramSlotText1(0, kEmptyModule), kDriveKey);
    // A key the mapping does not know loads nothing and records nothing in the program.
    LoadThroughTheHub(kEmptyModule, "nothing");
    EXPECT_FALSE(effect->GetSubPluginFlag(kEmptyModule));
    EXPECT_EQ(effect->GetProgramSlotText1(0, kEmptyModule), kDriveKey);
}

// The product's hooks see every load: the names before it (and may adjust them), the version
// requirement of what loaded, the module after.
TEST_F(MultiProductModel, ProductHooksSurroundEachSubPluginLoad)
{
    HookCalls().clear();
    Halvorn::Platform::TakeRecordedAlerts();
    EXPECT_TRUE(effect->SetSubPluginIdentity("alias-drive", "Default", kEmptyModule, false, false, 0));
    EXPECT_EQ(ModuleKey(kEmptyModule), kDriveKey) << "the adjusted name is what loads";
    EXPECT_EQ(HookCalls(), (std::vector<std::string>{"name alias-drive", "preset Default drive", "other drive",
                                                     "loaded " + std::to_string(kEmptyModule) + " drive"}));
    // The product requires a newer drive than the one hosted: its alert names the module.
    const auto alerts = Halvorn::Platform::TakeRecordedAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Drive Module update needed");
    // A key that loads nothing is adjusted but never reported loaded.
    HookCalls().clear();
    effect->SetSubPluginIdentity("nothing", "Default", kEmptyModule, false, false, 0);
    EXPECT_EQ(HookCalls(), (std::vector<std::string>{"name nothing", "preset Default nothing"}));
}

// The factory asks the product once per instance whether this product is too old for anything.
TEST_F(MultiProductModel, EachNewInstanceChecksItsOwnVersionThroughTheProduct)
{
    HookCalls().clear();
    auto second = MakeInstance();
    ASSERT_TRUE(second->Valid());
    EXPECT_EQ(std::count(HookCalls().begin(), HookCalls().end(), std::string("own HalvornMultiTestProduct")), 1);
}

TEST_F(MultiProductModel, SurfaceSetSubPluginLoadsThroughTheLoadingForm)
{
    CHalvornMXClient client;
    effect->AddObserver(&client);
    effect->AddController(&client);
    namespace OSD = Halvorn::Interface::OSD;
    auto request = [&](const std::string& id, const std::string& page, int slot, bool retain) {
        OSD::ServerMsg message;
        auto* set = message.mutable_set_sub_plugin();
        set->set_plugin_id(id);
        set->set_page_table_name(page);
        set->set_sub_plugin_index(slot);
        set->set_retain_values(retain);
        return client.HandleServerMessage(message);
    };
    ASSERT_TRUE(request(kEqKey, kEqAltLayer, kEmptyModule, false));
    EXPECT_EQ(ModuleKey(kEmptyModule), kEqKey);
    EXPECT_EQ(engine->GetModules()[kEmptyModule].m_sLayer, kEqAltLayer);
    EXPECT_GE(ModuleSlot(kEmptyModule), 0);
    EXPECT_TRUE(effect->GetSubPluginFlag(kEmptyModule));
    EXPECT_EQ(effect->GetProgramSlotText2(0, kEmptyModule), kEqAltLayer);
    // Another layer of the same plug-in, keeping the values.
    ASSERT_TRUE(request(kEqKey, "Default", kEmptyModule, true));
    EXPECT_EQ(engine->GetModules()[kEmptyModule].m_sLayer, "Default");
    // An empty id with "<standard>" empties the module and records two empty texts.
    ASSERT_TRUE(request("", "<standard>", kEmptyModule, false));
    EXPECT_EQ(ModuleKey(kEmptyModule), "");
    EXPECT_LT(ModuleSlot(kEmptyModule), 0);
    EXPECT_FALSE(effect->GetSubPluginFlag(kEmptyModule));
    EXPECT_EQ(effect->GetSubPluginTextB(kEmptyModule), "");
    EXPECT_EQ(effect->GetProgramSlotText1(0, kEmptyModule), "");
    EXPECT_EQ(effect->GetProgramSlotText2(0, kEmptyModule), "");
    // A slot outside the table changes nothing.
    ASSERT_TRUE(request(kEqKey, "Default", kModuleCount, false));
    EXPECT_EQ(effect->GetSubPluginSlotCount(), kModuleCount);
    effect->RemoveController(&client);
    effect->RemoveObserver(&client);
}

// The product's map entries carry no values of their own: a load that applies stored values
// leaves each control where it is, and the host, the model's stored default and the hosted
// plug-in keep that value rather than going back to the default.
TEST_F(MultiProductModel, ALoadApplyingStoredValuesKeepsTheValueOfAControlWhoseMapEntryHasNone)
{
    const int eqLow = HostIndex(kEqLow);
    effect->setParameter(eqLow, 0.3f);
    ASSERT_FLOAT_EQ(effect->getParameter(eqLow), 0.3f);
    // The eq's other layer, applying stored values: "EQ Low" moves to the plug-in's parameter 1.
    ASSERT_TRUE(effect->SetSubPluginIdentity(kEqKey, kEqAltLayer, 0, true, false, 0));
    EXPECT_FLOAT_EQ(effect->getParameter(eqLow), 0.3f);
    EXPECT_FLOAT_EQ(effect->GetStoredDefaultValue(eqLow), 0.3f);
    EXPECT_FLOAT_EQ(Hosted(ModuleSlot(0), 1), 0.3f);
}

TEST_F(MultiProductModel, ParameterRemappingTablesFollowTheirOperations)
{
    // Off until a product gives its table: nothing changes.
    effect->SetParameterRemapping(0, 1);
    EXPECT_TRUE(effect->GetRemappingForward().empty());

    effect->InitialiseParameterRemapping({2, 0, 1});
    EXPECT_EQ(effect->GetRemappingForward(), (std::vector<int32_t> {2, 0, 1}));
    EXPECT_EQ(effect->GetRemappingReverse(), (std::vector<int32_t> {1, 2, 0, -1, -1}));
    effect->SetParameterRemapping(0, 4);  // host 0 now shows model 4; model 2 is shown nowhere
    EXPECT_EQ(effect->GetRemappingForward(), (std::vector<int32_t> {4, 0, 1}));
    EXPECT_EQ(effect->GetRemappingReverse(), (std::vector<int32_t> {1, 2, -1, -1, 0}));
    for (auto bad : {std::pair<int, int> {3, 0}, {-1, 0}, {0, 5}, {0, -1}}) {
        effect->SetParameterRemapping(bad.first, bad.second);
        EXPECT_EQ(effect->GetRemappingForward(), (std::vector<int32_t> {4, 0, 1}));
    }
    effect->ResetParameterRemapping();
    EXPECT_EQ(effect->GetRemappingForward(), (std::vector<int32_t> {2, 0, 1}));
    EXPECT_EQ(effect->GetRemappingReverse(), (std::vector<int32_t> {1, 2, 0, -1, -1}));
}

TEST_F(MultiProductModel, StoredStatesCompareTheirModulesBySlotPluginPageTableAndState)
{
    constexpr int kDriveModule = 2;
    const Halvorn::ProcessState live = Halvorn::CaptureProcessState(*effect);
    ASSERT_TRUE(live.details && live.details->host_details);
    ASSERT_EQ(live.details->host_details->sub_plugins.size(), size_t(kModuleCount));
    // Equal to itself, the empty module too.
    EXPECT_EQ(Halvorn::CompareProcessStates(live, live, *effect, false), 0);

    struct Case {
        const char* name;
        std::function<void(Halvorn::SubPlugin&)> change;
        int32_t expected;
    } cases[] = {
        {"another slot", [](Halvorn::SubPlugin& s) { s.index = kEmptyModule; }, 8},
        {"another plug-in", [](Halvorn::SubPlugin& s) { s.plugin_id = kDelayKey; }, 8},
        {"another page table", [](Halvorn::SubPlugin& s) { s.pagetable = kEqAltLayer; }, 8},
        {"the standard page table by its other name", [](Halvorn::SubPlugin& s) { s.pagetable = "Default"; }, 0},
        {"only the other record's state differs", [](Halvorn::SubPlugin& s) { s.chunk = "other"; }, 0},
    };
    for (const Case& c : cases) {
        Halvorn::ProcessState other = live;
        c.change(other.details->host_details->sub_plugins[kDriveModule]);
        EXPECT_EQ(Halvorn::CompareProcessStates(live, other, *effect, false), c.expected) << c.name;
    }
    // The plug-in's own state moves away from the stored one: 9, whichever record it is compared with.
    SetHosted(ModuleSlot(kDriveModule), 1, 0.9f);
    EXPECT_EQ(Halvorn::CompareProcessStates(live, live, *effect, false), 9);
    const Halvorn::ProcessState now = Halvorn::CaptureProcessState(*effect);
    EXPECT_EQ(Halvorn::CompareProcessStates(now, live, *effect, false), 0);
}

TEST_F(MultiProductModel, DamagedSubPluginRecordIsRefusedAndChangesNothing)
{
    const Halvorn::ProcessState good = Halvorn::CaptureProcessState(*effect);
    struct Case {
        const char* name;
        std::function<void(Halvorn::QlxHostDetails&)> damage;
    } cases[] = {
        {"a negative slot", [](Halvorn::QlxHostDetails& h) { h.sub_plugins[1].index = -1; }},
        {"a slot past this product's", [](Halvorn::QlxHostDetails& h) { h.sub_plugins[0].index = kModuleCount; }},
        {"a huge slot", [](Halvorn::QlxHostDetails& h) { h.sub_plugins[3].index = 0x7fffffff; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Halvorn::ProcessState damaged = good;
        damaged.details->parameters[0].value = 0.9f;
        damaged.details->host_details->sub_plugins[kEmptyModule].plugin_id = kEqKey;
        damaged.details->host_details->sub_plugins[kEmptyModule].pagetable = "Default";
        c.damage(*damaged.details->host_details);
        Halvorn::Platform::TakeRecordedAlerts();
        EXPECT_FALSE(Halvorn::ApplyProcessState(damaged, *effect));
        const auto alerts = Halvorn::Platform::TakeRecordedAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_NE(alerts[0].text.find("corrupt data"), std::string::npos) << alerts[0].text;
        // Nothing changed: values, modules and their slots.
        EXPECT_FLOAT_EQ(effect->GetParameterValue(0, 1), 0.5f);
        EXPECT_EQ(ModuleKey(kEmptyModule), "");
        EXPECT_LT(ModuleSlot(kEmptyModule), 0);
        EXPECT_EQ(Halvorn::CompareProcessStates(good, Halvorn::CaptureProcessState(*effect), *effect, false), 0);
    }
}

TEST_F(MultiProductModel, BankChunkCarriesEveryModuleIntoAFreshInstance)
{
    // The empty module gets a plug-in, the drive plug-in a state of its own.
    constexpr int kDriveModule = 2;
    LoadThroughTheHub(kEmptyModule, kEqKey, kEqAltLayer);
    ASSERT_EQ(ModuleKey(kEmptyModule), kEqKey);
    SetHosted(ModuleSlot(kDriveModule), 1, 0.9f);
    host->SetParameter(HostIndex(kEqHigh), 0.3f);
    void* data = nullptr;
    const intptr_t size = host->Dispatch(vst2::effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);
    std::string chunk(static_cast<const char*>(data), static_cast<size_t>(size));

    auto fresh = MakeInstance();
    ASSERT_TRUE(fresh->Valid());
    CHalvornEffect* restored = EffectOf(*fresh);
    auto* restoredEngine = dynamic_cast<CHalvornEngineMulti*>(restored->GetEngine());
    ASSERT_EQ(fresh->Dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(chunk.size()), chunk.data()), 1);
    const auto modules = restoredEngine->GetModules();
    const char* keys[] = {kEqKey, kDelayKey, kDriveKey, kEqKey};
    for (int m = 0; m < kModuleCount; ++m) {
        EXPECT_EQ(modules[size_t(m)].m_sPluginKey, keys[m]) << m;
        EXPECT_GE(modules[size_t(m)].m_iPluginHandle, 0) << m;
        EXPECT_TRUE(restored->GetSubPluginFlag(m)) << m;
    }
    EXPECT_EQ(modules[kEmptyModule].m_sLayer, kEqAltLayer);
    EXPECT_NEAR(Hosted(modules[kDriveModule].m_iPluginHandle, 1), 0.9f, 1e-6);
    EXPECT_NEAR(fresh->GetParameter(HostIndex(kEqHigh)), 0.3f, 1e-6);
    // The equaliser's high band follows the restored control.
    EXPECT_NEAR(Hosted(modules[0].m_iPluginHandle, 2), 0.3f, 1e-6);
}

TEST_F(MultiProductModel, ProductConstantsConfigureTheEnginesTheFactoryMakes)
{
    // The multi-module engine's setup follows the product's constants, preload switches included.
    struct Case {
        bool mapped, byType;
        std::vector<int32_t> types;
        bool macros;
    };
    for (const Case& c : {Case{false, false, {}, false}, Case{true, false, {}, true}, Case{false, true, {5, 6}, false}}) {
        HalvornProductInfo product = GetHalvornProduct();
        product.preloadMappedKeys = c.mapped;
        product.preloadByType = c.byType;
        product.preloadTypes = c.types;
        product.macrosEnabled = c.macros;
        const HalvornMultiEngineSetup setup = MakeProductMultiEngineSetup(product);
        EXPECT_EQ(setup.bPreloadMappedKeys, c.mapped);
        EXPECT_EQ(setup.bPreloadByType, c.byType);
        EXPECT_EQ(setup.viPreloadTypes, c.types);
        EXPECT_EQ(setup.bMacrosEnabled, c.macros);
        EXPECT_EQ(setup.sProductName, "Halvorn Multi Test Product");
        EXPECT_NE(setup.pxMapping, nullptr);
    }

    // This product switches macros on: the engine made through the plug-in's entry keeps them.
    Halvorn::Macro macro;
    macro.iId = 3;
    engine->SetMacro(macro);
    ASSERT_EQ(engine->GetMacros().size(), 1u);
    EXPECT_EQ(engine->GetMacros()[0].iId, 3);
}

TEST_F(MultiProductModel, MacrosTravelWithTheProcessStateOfTheEffect)
{
    // This product's engine keeps macros: the process state carries them out and back in.
    Halvorn::Macro macro;
    macro.iId = 4;
    macro.iOrder = 1;
    macro.xMetadata.sName = "Width";
    Halvorn::MacroFollowerMapping follower;
    follower.iModuleId = 0;
    follower.iFollowerParameter = 2;
    follower.iMappingMode = 1;
    follower.vxPoints.resize(2);
    follower.vxPoints[1].fMacroValue = 1.0f;
    follower.vxPoints[1].fMappedValue = 0.5f;
    macro.vxMappings.push_back(follower);
    effect->SetMacro(macro);

    const Halvorn::ProcessState captured = Halvorn::CaptureProcessState(*effect);
    ASSERT_TRUE(captured.details.has_value());
    ASSERT_TRUE(captured.details->mapping.has_value());

    effect->RemoveMacro(4);
    ASSERT_TRUE(engine->GetMacros().empty());
    ASSERT_TRUE(Halvorn::ApplyProcessState(captured, *effect));
    const std::vector<Halvorn::Macro> restored = engine->GetMacros();
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0].iId, 4);
    EXPECT_EQ(restored[0].xMetadata.sName, "Width");
    ASSERT_EQ(restored[0].vxMappings.size(), 1u);
    EXPECT_EQ(restored[0].vxMappings[0].iFollowerParameter, 2);
    EXPECT_FLOAT_EQ(restored[0].vxMappings[0].vxPoints[1].fMappedValue, 0.5f);
}

// Our own plug-ins write a fresh identifier into every chunk, so a hosted module's bytes differ from
// one save to the next with nothing changed. A state just captured and applied (as a preset is saved
// and loaded) still compares equal to the live state: each module is asked whether it holds the
// stored chunk rather than having its bytes compared whole.
TEST_F(MultiProductModel, AStateJustAppliedReadsUnchangedThoughItsModulesBytesDiffer)
{
    constexpr int kDriveModule = 2;
    SetHosted(ModuleSlot(kDriveModule), 1, 0.7f);
    const std::vector<uint8_t> first = engine->GetModuleChunk(kDriveModule);
    const std::vector<uint8_t> second = engine->GetModuleChunk(kDriveModule);
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);

    const Halvorn::ProcessState saved = Halvorn::CaptureProcessState(*effect);
    ASSERT_TRUE(Halvorn::ApplyProcessState(saved, *effect));
    EXPECT_NEAR(Hosted(ModuleSlot(kDriveModule), 1), 0.7f, 1e-6);
    const Halvorn::ProcessState live = Halvorn::CaptureProcessState(*effect);
    ASSERT_TRUE(saved.details && saved.details->host_details && live.details && live.details->host_details);
    EXPECT_NE(saved.details->host_details->sub_plugins[kDriveModule].chunk,
              live.details->host_details->sub_plugins[kDriveModule].chunk);
    EXPECT_EQ(Halvorn::CompareProcessStates(saved, live, *effect, false), 0);
    EXPECT_EQ(Halvorn::CompareProcessStates(live, saved, *effect, false), 0);
    // A real change of the module still shows.
    SetHosted(ModuleSlot(kDriveModule), 1, 0.2f);
    EXPECT_NE(Halvorn::CompareProcessStates(saved, Halvorn::CaptureProcessState(*effect), *effect, false), 0);
}

namespace {

// The product with one more page in its mapping: the converting test plug-in, a plug-in of ours
// whose engine answers distinct display-number conversions, under "Drive".
class MultiProductHostingOurPlugin : public MultiProductModel
{
protected:
    void SetUp() override
    {
        savedMapping = ProductForTests().makeMultiEngineMapping;
        ProductForTests().makeMultiEngineMapping = &ConvertingMapping;
        MultiProductModel::SetUp();
    }
    void TearDown() override
    {
        host.reset();
        ProductForTests().makeMultiEngineMapping = savedMapping;
    }

    CHalvornHWMapping* (*savedMapping)() = nullptr;
};

}  // namespace

// One plug-in of ours hosting another: the host asks the outer one by the request codes our
// plug-ins read (-5984 value to display number, -5985 display number to value); its engine asks
// the module's plug-in through the plug-in host, whose requests the inner one reads by the same
// codes. A code swapped on either side gives the other conversion.
TEST_F(MultiProductHostingOurPlugin, DisplayNumberConversionsOfAHostedPluginOfOursReachTheHost)
{
    ASSERT_TRUE(std::filesystem::exists(ConvertPluginPath())) << ConvertPluginPath();
    const int driveModule = 2;
    LoadThroughTheHub(driveModule, kConvertKey);
    ASSERT_EQ(ModuleKey(driveModule), kConvertKey);
    const int32_t slot = ModuleSlot(driveModule);
    ASSERT_GE(slot, 0);
    // The inner plug-in announced our requests, so the plug-in host sends them.
    ASSERT_TRUE(CHalvornPluginMux::GetProcessMux()->Forward(slot, false, [](CHalvornPlugin& plugin) {
        return static_cast<CHalvornPluginVST2&>(plugin).HasPrivateExtensions();
    }));

    // The host asks for our requests, as our plug-in host does.
    char canDo[] = "hasHalvornExtensions";
    ASSERT_EQ(host->Dispatch(vst2::effCanDo, 0, 0, canDo), 1);

    struct Case {
        const char* name;
        int32_t code;
        float in;
        float expected;
    } cases[] = {
        {"value to display number", -5984, 0.25f, converting::ValueToNumber(0, 0.25f)},
        {"display number to value", -5985, 30.0f, converting::NumberToValue(0, 30.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "Drive" reaches parameter 0 of the module's plug-in.
        float out = -1.0f;
        EXPECT_NE(host->Dispatch(vst2::effVendorSpecific, c.code, kDrive, &out, c.in), 0);
        EXPECT_FLOAT_EQ(out, c.expected);
        // The same through the engine's own operations.
        const float direct = c.code == -5984 ? engine->ValueToDisplayNumber(kDrive, c.in)
                                             : engine->DisplayNumberToValue(kDrive, c.in);
        EXPECT_FLOAT_EQ(direct, c.expected);
    }
}
