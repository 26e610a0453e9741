// The effect with the preset hooks registered as a product registers them: the manager is made
// through the hooks, reads the user folder under the (temporary) home, and loading a preset
// reaches the engine and the host hears the change.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "CHalvornEffect.h"
#include "CHalvornPresetJobManager.h"
#include "HalvornPresetPack.h"
#include "HalvornStateCapture.h"
#include "PluginEntry.h"
#include "TempHome.h"
#include "VstHost.h"
#include "runtime/CHalvornMainThread.h"

namespace {

std::string UserFolder()
{
    return halvorn::test::UserDataFolder() + "/Presets/" + Halvorn::ThisPluginMetadata().name + "/";
}

// Saves a pack of one preset that sets only parameter 0. The ASSERT at the end leaves just this
// helper, not the calling test.
void WriteUserPreset(const std::string& uuid, float value)
{
    std::filesystem::create_directories(UserFolder());
    Halvorn::Preset preset;
    preset.plugin_metadata = Halvorn::ThisPluginMetadata();
    preset.metadata.uuid = uuid;
    preset.metadata.name = "Preset " + uuid;
    preset.process_state = std::make_unique<Halvorn::ProcessState>();
    Halvorn::ProcessDetails details;
    details.parameters.push_back({0, value, ""});
    details.num_params = 1;
    preset.process_state->details = details;
    Halvorn::PresetList list;
    // The preset owns its process state through a unique_ptr, so it has to be moved into the list.
    list.push_back(std::move(preset));
    ASSERT_TRUE(Halvorn::SavePresetPackFile(list, UserFolder() + uuid + ".qrb"));
}

// Polls for up to ten seconds and returns false on timeout. The condition runs under the main
// lock, which is released before each sleep so that other threads can take it and make progress.
template <class TCondition>
bool WaitFor(TCondition condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        {
            Halvorn::OS::CHalvornMainLock lock;
            if (condition())
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

}  // namespace

TEST(EffectPresets, LoadingAPresetReachesTheEngineAndTheHost)
{
    // The hooks and the preset files must be in place before the host creates the effect, since
    // the manager is made through the hooks.
    Halvorn::RegisterProductPresetHooks();
    WriteUserPreset("first", 0.125f);
    WriteUserPreset("second", 0.875f);
    vsthost::HostInstance host(&HalvornPluginMain, vsthost::HostInstance::Options {});
    ASSERT_TRUE(host.Valid());
    // The untyped pointer is first cast to AudioEffectX, then down to the effect, so that the
    // compiler can adjust the address if the base is not at offset zero.
    auto* effect = static_cast<CHalvornEffect*>(static_cast<vst2::AudioEffectX*>(host.Effect()->object));
    ASSERT_NE(effect->GetPresetManager(), nullptr);
    host.Start(44100.0f, 128);
    ASSERT_TRUE(WaitFor([&] { return effect->GetListC().size() == 2; }));

    // Drops the calls made during start-up, so an automation call found below comes from the
    // preset change.
    host.ClearCalls();
    {
        Halvorn::OS::CHalvornMainLock lock;
        effect->SetCurrentPresetUUID("second");
    }
    EXPECT_FLOAT_EQ(host.Effect()->getParameter(host.Effect(), 0), 0.875f);
    bool automated = false;
    for (const auto& call : host.Calls())
        automated = automated || (call.opcode == vst2::audioMasterAutomate && call.index == 0);
    EXPECT_TRUE(automated);
}

// Neither starts the host nor waits: the default preset must already be applied once the instance
// exists.
TEST(EffectPresets, DefaultPresetAtSetUp)
{
    Halvorn::RegisterProductPresetHooks();
    WriteUserPreset("start", 0.375f);
    const std::filesystem::path settings = halvorn::test::UserPreferencesFolder();
    std::filesystem::create_directories(settings);
    {
        // The inner scope closes the file, which flushes it before the host is created.
        std::ofstream file(settings / (Halvorn::ThisPluginMetadata().name + ".txt"));
        file << "{\n    \"AssetType\": \"HalvornPreferencesFile\",\n    \"FileFormatVersion\": 1,\n"
             << "    \"Preferences\": \n    {\n        \"DEFAULT_PRESET_UUID\": \"start\"\n    }\n}";
    }
    vsthost::HostInstance host(&HalvornPluginMain, vsthost::HostInstance::Options {});
    ASSERT_TRUE(host.Valid());
    auto* effect = static_cast<CHalvornEffect*>(static_cast<vst2::AudioEffectX*>(host.Effect()->object));
    EXPECT_FLOAT_EQ(host.Effect()->getParameter(host.Effect(), 0), 0.375f);
    Halvorn::OS::CHalvornMainLock lock;
    EXPECT_EQ(effect->GetCurrentPresetUUID(), "start");
    // The preset also becomes the parameter's stored default, not just its current value.
    EXPECT_FLOAT_EQ(effect->GetStoredDefaultValue(0), 0.375f);
}
