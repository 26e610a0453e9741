// The fixture of the surface client's tests: an instance of the test product (a real effect with
// the client switched on) whose client connects to a fake display program on loopback, a host
// that records the automation calls, and a preset source the test fills.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "CHalvornEffect.h"
#include "CHalvornEffectVST.h"
#include "CHalvornMXClient.h"
#include "FakeCompanion.h"
#include "HalvornProductSettings.h"
#include "HalvornSpectrumTap.h"
#include "LinkFixture.h"
#include "TestGainModel.h"
#include "settings/CHalvornSettingsStore.h"

namespace {
namespace OSD = Halvorn::Interface::OSD;
using Msg = OSD::ClientMsg;

// The host's automation calls, in order: (opcode, index, value).
struct HostCall {
    int32_t opcode;
    int32_t index;
    float value;
};
std::vector<HostCall> g_vHostCalls;

intptr_t RecordingHost(vst2::AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float opt) {
    if (opcode == vst2::audioMasterAutomate || opcode == vst2::audioMasterBeginEdit ||
        opcode == vst2::audioMasterEndEdit)
        g_vHostCalls.push_back({opcode, index, opt});
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

// Stores the port setting in the product's preferences file (under the test's HOME), where the
// instance's settings store finds it.
void StorePortSetting(int port) {
    PluginFormatSettings settings;
    CHalvornSettingsStore store(0, &settings, Halvorn::Settings::MakeBrackwenSettingsConfig(GetHalvornProduct().productString));
    store.AddProductSetting(CHalvornMXClient::TcpPortSetting());
    store.FindProductSetting("TCP_PORT_NR").SetInt(port);
    ASSERT_TRUE(store.SaveAllGroups());
}

// A spectrum analyser that always has a spectrum (value i of every read is i) and remembers the
// last configuration a tap gave it.
class CReadyAnalyser : public IHalvornSpectrumAnalyser {
public:
    static inline SpectrumTapSetting lastSetting;
    int Setup(int, const SpectrumTapSetting& setting) override {
        lastSetting = setting;
        return 0;
    }
    bool SettingsDiffer(const SpectrumTapSetting&) const override { return false; }
    void AddSamples(const float*, int) override {}
    void AddSamples(const double*, int) override {}
    void Process() override {}
    bool ReadSpectrum(float* destination, int n) override {
        for (int i = 0; i < n; ++i)
            destination[i] = static_cast<float>(i);
        return true;
    }
};

std::vector<Halvorn::PresetMetadata> g_vPresets;
std::vector<Halvorn::PresetMetadata> FakePresets(CHalvornModelWithEngine&) { return g_vPresets; }

class SurfaceClientTest : public LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        UseFastClock();
        g_vHostCalls.clear();
        g_vPresets.clear();
        CHalvornMXClient::SetPresetSource(&FakePresets);
        HalvornRegisterRigBayFactory(&enginetest::MakeTestRigBay);
    }
    void TearDown() override {
        effect.reset();
        CHalvornMXClient::SetPresetSource(nullptr);
        HalvornRegisterSpectrumFactory(nullptr);
        LinkFixture::TearDown();
    }

    // The instance of the test product, its surface client set to the port; makeEngine builds
    // another engine than the single-model one.
    void MakeEffect(int port, const std::function<CHalvornEngine*(PluginFormatSettings*)>& makeEngine = {}) {
        StorePortSetting(port);
        PluginFormatSettings settings;
        settings.bUndoEnabled = 1;
        CHalvornEngine* engine = makeEngine ? makeEngine(&settings) : CreateSingleModelEngine(0, &settings, 0);
        effect.reset(new CHalvornEffectVST(&RecordingHost, true, engine, &settings, 0));
        ASSERT_NE(Client(), nullptr);
    }
    CHalvornMXClient* Client() const { return effect ? effect->GetSurfaceClient() : nullptr; }
    // The text the host shows for the parameter's value.
    std::string HostDisplay(int32_t index) const {
        char text[256] = {};
        effect->getParameterDisplay(index, text);
        return text;
    }

    // Pumps the main thread (and the program's socket) until the condition holds.
    bool Until(const std::function<bool()>& done, int timeoutMs = 5000) {
        return PumpUntil([&] {
            companion.Poll();
            return done();
        }, timeoutMs);
    }
    // The instance connects and the whole greeting (it ends with the preset list) arrives.
    void ConnectAndGreet() {
        MakeEffect(companion.Port());
        ASSERT_TRUE(Until([&] { return companion.Count(Msg::kPresetList) >= 1; }));
        ASSERT_TRUE(Client()->IsConnected());
    }
    // Lets a number of timer ticks pass (the network thread ticks every few milliseconds).
    void Ticks(int ms = 100) {
        Until([] { return false; }, ms);
    }
    void Receive(const OSD::ServerMsg& message) { EXPECT_TRUE(Client()->HandleServerMessage(message)); }
    // The program shows or hides the instance.
    void SetVisible(bool visible) {
        OSD::ServerMsg message;
        message.mutable_plugin_visible()->set_visible(visible);
        Receive(message);
    }
    // Engines made from here on get analysers that always have a spectrum.
    static void UseReadyAnalyser() {
        HalvornRegisterSpectrumFactory([]() -> std::unique_ptr<IHalvornSpectrumAnalyser> {
            return std::make_unique<CReadyAnalyser>();
        });
    }

    FakeCompanion companion;
    std::unique_ptr<CHalvornEffect> effect;
};

}  // namespace
