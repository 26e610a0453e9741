// The display curve of a hosted module, end to end: the multi-module test product with a surface
// client, talking to a stand-in for the surface's display program on loopback. The program loads
// the eq on its measured layer into a module and asks for that module's curve; the plug-in
// measures a second instance of itself on the worker thread, and the result comes back through
// the instance's hub and the client's display filter as a send_display_data frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "CHalvornEffect.h"
#include "CHalvornEngineMulti.h"
#include "CHalvornMXClient.h"
#include "CHalvornPlugin.h"
#include "CHalvornPluginMux.h"
#include "FakeCompanion.h"
#include "Halvorn.Interface.OSD.pb.h"
#include "HalvornProductSettings.h"
#include "HubMessage.h"
#include "LinkFixture.h"
#include "MultiProductTestSupport.h"
#include "MultiTestProduct.h"
#include "PluginEntry.h"
#include "VstHost.h"
#include "settings/CHalvornSettingsStore.h"
#include "vst2/Vst2Interface.h"

namespace {

using namespace multiproduct;
namespace OSD = Halvorn::Interface::OSD;
using Msg = OSD::ClientMsg;

class MultiProductDisplayCurve : public LinkFixture
{
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        UseFastClock();
        HALVORN_REQUIRE_MODULE_PLUGINS();
        StorePortSetting(companion.Port());
        host = std::make_unique<vsthost::HostInstance>(&HalvornPluginMain, vsthost::HostInstance::Options{});
        ASSERT_TRUE(host->Valid());
        host->Start(48000.0f, 512);
        effect = static_cast<CHalvornEffect*>(static_cast<vst2::AudioEffectX*>(host->Effect()->object));
        engine = dynamic_cast<CHalvornEngineMulti*>(effect->GetEngine());
        ASSERT_NE(engine, nullptr);
        // The client joins the instance the way the effect adds its own when the product asks for one.
        client = std::make_unique<CHalvornMXClient>();
        effect->AddObserver(client.get());
        effect->AddController(client.get());
    }
    void TearDown() override
    {
        if (client) {
            effect->RemoveController(client.get());
            effect->RemoveObserver(client.get());
            client.reset();
        }
        host.reset();
        LinkFixture::TearDown();
    }

    // The port the instance's client reads, in the product's preferences under the test's HOME.
    static void StorePortSetting(int port)
    {
        PluginFormatSettings settings;
        CHalvornSettingsStore store(0, &settings,
                                    Halvorn::Settings::MakeBrackwenSettingsConfig(GetHalvornProduct().productString));
        store.AddProductSetting(CHalvornMXClient::TcpPortSetting());
        store.FindProductSetting("TCP_PORT_NR").SetInt(port);
        ASSERT_TRUE(store.SaveAllGroups());
    }

    // Pumps the main thread (and the program's socket) until the condition holds.
    template <class TCondition>
    bool Until(TCondition done, int timeoutMs = 10000)
    {
        return PumpUntil([&] {
            companion.Poll();
            return done();
        }, timeoutMs);
    }
    int32_t ModuleSlot(int module) const { return engine->GetModules().at(size_t(module)).m_iPluginHandle; }

    ThirdPartyLeaksIgnored leaksIgnored;
    FakeCompanion companion;
    std::unique_ptr<vsthost::HostInstance> host;
    CHalvornEffect* effect = nullptr;
    CHalvornEngineMulti* engine = nullptr;
    std::unique_ptr<CHalvornMXClient> client;
};

}  // namespace

TEST_F(MultiProductDisplayCurve, MeasuredCurveOfAHostedModuleReachesTheSurface)
{
    ASSERT_TRUE(Until([&] { return client->IsInfoSent() && companion.Count(Msg::kPluginMetadata) >= 1; }));

    // The program puts the eq, on its measured layer, into the empty module.
    OSD::ServerMsg load;
    load.mutable_set_sub_plugin()->set_plugin_id(kEqKey);
    load.mutable_set_sub_plugin()->set_page_table_name(kEqMeasuredLayer);
    load.mutable_set_sub_plugin()->set_sub_plugin_index(kEmptyModule);
    ASSERT_TRUE(companion.Send(load));
    ASSERT_TRUE(Until([&] { return ModuleSlot(kEmptyModule) >= 0 && effect->GetSubPluginFlag(kEmptyModule); }));

    // The program asks for the module's curve at 64 points from 20 Hz to 20 kHz. Asking starts a
    // measurement and answers nothing for the module at once; the measured curve arrives later,
    // as a frame of its own.
    constexpr int kPoints = 64;
    auto measure = [&]() -> OSD::SendDisplayData {
        OSD::ServerMsg request;
        for (int i = 0; i < kPoints; ++i)
            request.mutable_request_display_data()->add_values(20.0f * std::pow(1000.0f, i / float(kPoints - 1)));
        request.mutable_request_display_data()->set_sub_plugin_index(kEmptyModule);
        companion.vMessages.clear();
        EXPECT_TRUE(companion.Send(request));
        const OSD::SendDisplayData* found = nullptr;
        Until([&] {
            for (const Msg& m : companion.vMessages)
                if (m.msg_case() == Msg::kSendDisplayData && m.send_display_data().sub_plugin_index() == kEmptyModule &&
                    m.send_display_data().values_size() == kPoints)
                    found = &m.send_display_data();
            return found != nullptr;
        });
        if (!found) {
            ADD_FAILURE() << "no curve of module " << kEmptyModule << " reached the program";
            return {};
        }
        EXPECT_TRUE(found->valid_display_data());
        EXPECT_TRUE(found->estimate_display_curves());
        return *found;
    };

    // Every band at 0 dB: the measured magnitude is flat at unity.
    const OSD::SendDisplayData flat = measure();
    ASSERT_EQ(flat.values_size(), kPoints);
    for (int i = 0; i < kPoints; ++i)
        EXPECT_NEAR(flat.values(i), 1.0f, 0.2f) << i;

    // The low band all the way down (-24 dB), the high band left alone: the low end of the next
    // curve falls far below the high end, which stays near unity.
    CHalvornPluginMux::GetProcessMux()->Forward<int>(ModuleSlot(kEmptyModule), 0, [](CHalvornPlugin& plugin) {
        plugin.SetParameter(0, 0.0f);
        return 0;
    });
    const OSD::SendDisplayData cut = measure();
    ASSERT_EQ(cut.values_size(), kPoints);
    for (int i = 0; i < kPoints; ++i) {
        EXPECT_TRUE(std::isfinite(cut.values(i))) << i;
        EXPECT_GE(cut.values(i), 0.0f) << i;
    }
    EXPECT_LT(cut.values(0), 0.3f);
    EXPECT_NEAR(cut.values(kPoints - 1), 1.0f, 0.2f);
}

// Each parameter the program is told of is the one the host sees at that index: its name as the
// host is shown it (the mapping's, "EQ Treble" for "EQ High") and the engine's step count of it.
TEST_F(MultiProductDisplayCurve, ParametersAreDescribedAsTheHostSeesThemAtTheirIndex)
{
    ASSERT_TRUE(Until([&] { return client->IsInfoSent() && companion.Count(Msg::kPresetList) >= 1; }));
    const auto params = companion.Of(Msg::kParamEx);
    ASSERT_EQ(static_cast<int>(params.size()), kHostParameterCount);
    const char* names[] = {"Delay Gain", "EQ Low", kEqHighShownName, "Drive", "Trim"};
    for (int h = 0; h < kHostParameterCount; ++h) {
        SCOPED_TRACE(h);
        const OSD::ParamEx& p = params[static_cast<size_t>(h)].param_ex();
        ASSERT_EQ(p.id(), h);
        EXPECT_EQ(p.name(), names[h]);
        char shown[64] = {};
        effect->getParameterName(h, shown);
        EXPECT_EQ(p.name(), shown);
        const int parameter = kHostOrder[h];
        const int steps = engine->IsHostParameterStepped(parameter) ? engine->GetHostParameterStepCount(parameter) : 0;
        EXPECT_EQ(p.num_steps(), steps);
    }
}

namespace {

// The host's display-curve request record (private code -5997), as a host of ours lays it out.
struct HostCurveRequest {
    const float* frequencies;
    float* curve;
    int32_t count;
    int32_t curveIndex;
    const float* knobValues;
};

}  // namespace

// The equaliser-curve probes and the host's display-curve request name a curve of the circuit
// model by its index; neither reaches the module of that number, not even one whose curve is
// measured: nothing is measured and nothing is posted on the hub. The surface's request for that
// module is what asks its plug-in.
TEST_F(MultiProductDisplayCurve, ACurveIndexDrawsTheCircuitModelNotTheModuleOfThatNumber)
{
    std::vector<int32_t> posted;  // sub_plugin_index of each display message on the instance's hub
    const auto watch = effect->GetHub().Subscribe([&](HubMessage* message, CHalvornModel*) {
        if (auto* display = dynamic_cast<OSD::SendDisplayData*>(GetOwnedMessage(message)))
            posted.push_back(display->sub_plugin_index());
        return false;
    });
    ASSERT_TRUE(effect->SetSubPluginIdentity(kEqKey, kEqMeasuredLayer, kEmptyModule, false, false, 0));
    ASSERT_GE(ModuleSlot(kEmptyModule), 0);
    char announce[] = "hasHalvornExtensions";
    ASSERT_EQ(host->Dispatch(vst2::effCanDo, 0, 0, announce), 1);

    constexpr int kPoints = 16;
    std::vector<float> frequencies(kPoints);  // fractions of 192 kHz, as the probes give them
    for (int i = 0; i < kPoints; ++i)
        frequencies[size_t(i)] = 0.0001f * std::pow(1000.0f, i / float(kPoints - 1));
    const struct {
        const char* name;
        std::function<bool(float*, bool*)> draw;
    } callers[] = {
        {"the probes' display callable",
         [&](float* out, bool* flag) {
             const HalvornProcessHook& hook = engine->GetMetering()->GetProcessHook();
             return hook && hook(out, frequencies.data(), kPoints, -1, kEmptyModule, flag);
         }},
        {"the host's display-curve request",
         [&](float* out, bool*) {
             HostCurveRequest request{frequencies.data(), out, kPoints, kEmptyModule, nullptr};
             return host->Dispatch(vst2::effVendorSpecific, -5997, 0, &request) != 0;
         }},
    };
    for (const auto& caller : callers) {
        SCOPED_TRACE(caller.name);
        std::vector<float> out(kPoints, -7.0f);
        bool flag = false;
        // The test product's circuit model has no display curves.
        EXPECT_FALSE(caller.draw(out.data(), &flag));
        EXPECT_FALSE(flag) << "nothing is to come later";
        EXPECT_EQ(out, std::vector<float>(kPoints, -7.0f));
        // A measurement, had one been asked for, is posted within this wait (see the module's
        // own request below).
        Until([&] { return !posted.empty(); }, 2000);
        EXPECT_TRUE(posted.empty()) << "module " << posted.front() << " was measured";
        posted.clear();
    }

    // The surface's request for the module: measured on the worker and posted for that module.
    std::vector<float> hz(kPoints);
    for (int i = 0; i < kPoints; ++i)
        hz[size_t(i)] = 20.0f * std::pow(1000.0f, i / float(kPoints - 1));
    std::vector<float> out(kPoints, -7.0f);
    bool later = false;
    EXPECT_FALSE(effect->CalculateDisplayCurve(out.data(), hz.data(), kPoints, kEmptyModule, 0, &later));
    EXPECT_TRUE(later);
    ASSERT_TRUE(Until([&] { return !posted.empty(); }));
    EXPECT_EQ(posted, std::vector<int32_t>{kEmptyModule});
}

namespace {

// The product over a mapping with a page whose plug-in is not there, so that a load can fail.
class MultiProductModuleStatus : public MultiProductDisplayCurve
{
protected:
    void SetUp() override
    {
        savedMapping = ProductForTests().makeMultiEngineMapping;
        ProductForTests().makeMultiEngineMapping = &MappingWithMissingPlugin;
        MultiProductDisplayCurve::SetUp();
    }
    void TearDown() override
    {
        MultiProductDisplayCurve::TearDown();
        ProductForTests().makeMultiEngineMapping = savedMapping;
    }

    CHalvornHWMapping* (*savedMapping)() = nullptr;
};

}  // namespace

// Each module's status is its last load result: the slot table keeps it and the surface is told it
// in each slot's set_sub_plugin frame (1 loaded, the multiplexer's code of a failed load, -1 empty).
TEST_F(MultiProductModuleStatus, TheSlotTableAndTheSurfaceCarryEachModulesLastLoadResult)
{
    // Before the client's greeting: a good load into the empty module, a failed one into the
    // drive's module.
    ASSERT_TRUE(effect->SetSubPluginIdentity(kDriveKey, "Default", kEmptyModule, false, false, 0));
    ASSERT_FALSE(effect->SetSubPluginIdentity(kMissingKey, "Default", 2, false, false, 0));
    const int32_t expected[kModuleCount] = {1, 1, CHalvornPlugin::kLoadLibraryFailed, 1};
    for (int m = 0; m < kModuleCount; ++m)
        EXPECT_EQ(effect->GetSubPluginIntA(m), expected[m]) << m;

    ASSERT_TRUE(Until([&] { return client->IsInfoSent() && companion.Count(Msg::kSetSubPlugin) >= kModuleCount; }));
    std::map<int32_t, int32_t> sent;  // slot to status, the last frame of each slot
    for (const Msg& m : companion.Of(Msg::kSetSubPlugin))
        sent[m.set_sub_plugin().sub_plugin_index()] = m.set_sub_plugin().status();
    ASSERT_EQ(sent.size(), size_t(kModuleCount));
    for (int m = 0; m < kModuleCount; ++m)
        EXPECT_EQ(sent[m], expected[m]) << m;
}
