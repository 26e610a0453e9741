// The surface client of an instance against a fake display program on loopback: the greeting and
// its order, change-only sends, meters from the timer, track negotiation, presets, display data,
// spectra and reconnecting after the program restarts; every incoming message kind with its
// malformed and out-of-range cases; unloading while connected; two instances sharing the default
// preset and the snapshot clipboard.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

#include "CHalvornNetworkClient.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "HalvornPreset.h"
#include "HalvornStateCapture.h"
#include "SurfaceClientFixture.h"
#include "surfaceproduct/SurfaceTestProject.h"

namespace {

// ---- Lifecycle and greeting -------------------------------------------------------------------------

TEST_F(SurfaceClientTest, GreetingComesFirstInItsOrderWithEveryParameter) {
    ConnectAndGreet();
    EXPECT_EQ(Client()->GetPort(), companion.Port());
    const std::vector<int> expected = {
        Msg::kPluginMetadata, Msg::kDawFeatures, Msg::kHost, Msg::kChannelConfig, Msg::kFavourite,
        Msg::kMainOutVolume, Msg::kSubPluginInfo, Msg::kTrackName, Msg::kTrackUuid, Msg::kLimitedFavourites,
        Msg::kAskSubPluginsVisible, Msg::kTrackNumber, Msg::kAskNextTrackNumber, Msg::kSetSubSystemCollection};
    const std::vector<int> cases = companion.Cases();
    // Stops the test when fewer than the 14 expected messages came; the next line would otherwise
    // build an iterator past the end of the list.
    ASSERT_GE(cases.size(), expected.size());
    EXPECT_EQ(std::vector<int>(cases.begin(), cases.begin() + static_cast<long>(expected.size())), expected);

    // A reference into the companion's own list, so it holds only while that list is not changed;
    // the rest of this test does not pump again.
    const Msg& metadata = companion.vMessages.front();
    EXPECT_EQ(metadata.plugin_metadata().id(), "surf");
    EXPECT_EQ(metadata.plugin_metadata().name(), "Mixdeck 1 Halvorn Surface Test");
    EXPECT_EQ(metadata.plugin_metadata().version(), "2.6.10");
    // The same metadata as the instance's saved states carry.
    const Halvorn::PluginMetadata own = Halvorn::ThisPluginMetadata();
    EXPECT_EQ(metadata.plugin_metadata().revision(), own.revision);
    EXPECT_EQ(metadata.plugin_metadata().format(), own.format);
    EXPECT_EQ(metadata.plugin_metadata().id(), own.id);

    // One param_ex per parameter with the host's value and the host's text of it; the
    // single-model engine names every parameter "Not Implemented" and steps none, unless the
    // project gives the parameter a name. The greeting
    // ends with the process order, multistate, undo position, default preset and the preset list.
    const auto params = companion.Of(Msg::kParamEx);
    // One message per parameter is the precondition for the loop, which reads the id from each
    // message, and for the two checks after it, which go by position.
    ASSERT_EQ(static_cast<int>(params.size()), effect->GetParameterCount());
    for (const auto& p : params) {
        const int32_t id = p.param_ex().id();
        EXPECT_FLOAT_EQ(p.param_ex().value(), effect->GetParameterValue(id, 1)) << id;
        EXPECT_EQ(p.param_ex().value_text(), HostDisplay(id)) << id;
        EXPECT_EQ(p.param_ex().name(), id == kSurfaceProjectNamedParameter ? "P2" : "Not Implemented") << id;
        EXPECT_EQ(p.param_ex().num_steps(), 0) << id;
    }
    // Here the position in the list is taken as the parameter id. That works because the greeting
    // sends the parameters in rising id order; another order would make these two checks look at a
    // different parameter.
    EXPECT_EQ(params[enginetest::kLevel].param_ex().value_text(), "15.0");  // the program's 1.0
    EXPECT_EQ(params[enginetest::kLevel].param_ex().unit(), "dB");
    const std::vector<int> tail = {Msg::kTrackColor, Msg::kSubSystemProcessOrder, Msg::kMultiState,
                                   Msg::kUndoRedoInfo, Msg::kDefaultPresetInfo, Msg::kPresetList};
    ASSERT_GE(cases.size(), tail.size());
    // The filter keeps each occurrence of a tail kind wherever it came in the stream. Equality
    // with the tail thus proves the order and also that each of the six was sent exactly once,
    // while other messages in between are passed over.
    std::vector<int> ending;
    for (int c : cases)
        if (std::find(tail.begin(), tail.end(), c) != tail.end())
            ending.push_back(c);
    EXPECT_EQ(ending, tail);
    // Kinds the greeting must not contain in this setup. The model has no DAW meter values here,
    // so none are told, and the last line makes sure that the companion could read each frame it
    // got.
    EXPECT_EQ(companion.Count(Msg::kUseDawFeatures), 0);
    EXPECT_EQ(companion.Count(Msg::kDawMeter), 0);
    EXPECT_EQ(companion.iBadFrames, 0);
}

// Each row runs an instance against a companion of its own, so the message counts start from zero.
// The side-chain switch is static and is read while the instance is built: it is set before
// MakeEffect and put back right after, or it would carry over into later tests.
TEST_F(SurfaceClientTest, ChannelConfigIsTheCountsDeclaredToTheHost) {
    struct Case {
        bool sideChain;
        int32_t inputs;
        int32_t outputs;
    } cases[] = {{false, 2, 2}, {true, 4, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sideChain);
        FakeCompanion program;
        CHalvornEffect::SetSideChainSupport(c.sideChain);
        MakeEffect(program.Port());
        CHalvornEffect::SetSideChainSupport(false);  // the test product's own setting
        // The count declared to the host is checked first. If this holds and the message differs,
        // the error lies in what the client sends and not in how the instance was set up.
        ASSERT_EQ(effect->getAeffect()->numInputs, c.inputs);
        // PumpUntil is used directly because Until polls the fixture's companion, while this
        // instance is connected to the local one.
        ASSERT_TRUE(PumpUntil([&] {
            program.Poll();
            return program.Count(Msg::kPresetList) >= 1;
        }));
        const auto configs = program.Of(Msg::kChannelConfig);
        ASSERT_EQ(configs.size(), 1u);
        EXPECT_EQ(configs[0].channel_config().inputs(), c.inputs);
        EXPECT_EQ(configs[0].channel_config().outputs(), c.outputs);
        // A poll finds the same pair and sends nothing more.
        effect->Notify(ModelFlags::kStatus);
        // A condition that is never true turns the pump into a fixed wait. That a message is not
        // sent can only be shown by giving it the time in which it would have come.
        PumpUntil([&] {
            program.Poll();
            return false;
        }, 60);
        EXPECT_EQ(program.Count(Msg::kChannelConfig), 1);
        // The instance goes before the row's companion leaves scope, so the client is taken down
        // while its program still exists.
        effect.reset();
    }
}

TEST_F(SurfaceClientTest, NoSettingMeansTheDefaultPort) {
    // Other tests of this process may have stored a port: their preferences file goes.
    {
        PluginFormatSettings settings;
        CHalvornSettingsStore store(0, &settings,
                                    Halvorn::Settings::MakeBrackwenSettingsConfig(GetHalvornProduct().productString));
        const std::string name = store.GetGroupFileName(CHalvornSettingsStore::PRODUCT);
        // An empty name would match each file name in the loop below, and the test would then
        // delete everything under HOME.
        ASSERT_FALSE(name.empty());
        std::vector<std::filesystem::path> files;
        // The paths are collected first and removed afterwards, because removing files during a
        // directory walk leaves open what the iterator visits next. rfind(name, 0) == 0 means
        // "starts with", so files that carry something after the group's name are found too.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(std::getenv("HOME")))
            if (entry.path().filename().string().rfind(name, 0) == 0)
                files.push_back(entry.path());
        for (const auto& file : files)
            std::filesystem::remove(file);
    }
    PluginFormatSettings settings;
    CHalvornEngine* engine = CreateSingleModelEngine(0, &settings, 0);
    // Built by hand and not through MakeEffect, which would store a port and so defeat the purpose
    // of the test.
    effect.reset(new CHalvornEffectVST(&RecordingHost, true, engine, &settings, 0));
    ASSERT_NE(Client(), nullptr);
    EXPECT_TRUE(Client()->IsStarted());
    EXPECT_EQ(Client()->GetPort(), CHalvornMXClient::kDefaultPort);
    // The DAW features the program is told of are the model's, masked by the setting's 255.
    EXPECT_EQ(Client()->GetDawFeatures(), effect->GetDawFeatureFlags());
}

TEST_F(SurfaceClientTest, PortSettingIsRegisteredHidden) {
    MakeEffect(companion.Port());
    // The value found here has made a round trip: MakeEffect saved the companion's port to the
    // preferences file and the new instance's store read it back. The static definition is checked
    // apart at the end, because it exists without an instance.
    const CHalvornSettingDefinition& port = effect->GetSettingsStore()->FindProductSetting("TCP_PORT_NR");
    EXPECT_EQ(port.GetKey(), "TCP_PORT_NR");
    EXPECT_TRUE(port.IsHidden());
    EXPECT_EQ(port.GetInt(), companion.Port());
    EXPECT_TRUE(CHalvornMXClient::TcpPortSetting().IsHidden());
}

TEST_F(SurfaceClientTest, DawFeaturesAreTheSupportedSetMaskedByTheSetting) {
    ConnectAndGreet();
    // The model supports no features: the greeting tells 0 and none is in use, so a colour from
    // the host does not take over.
    ASSERT_EQ(companion.Count(Msg::kDawFeatures), 1);
    EXPECT_EQ(companion.Of(Msg::kDawFeatures)[0].daw_features().features(), 0);
    EXPECT_EQ(effect->GetDawFeatureFlags(), 0);
    OSD::ServerMsg colour;
    colour.mutable_track_color()->set_track_color(0x123456);
    colour.mutable_track_color()->set_track_color_source(OSD::eValueFromHost);
    Receive(colour);
    EXPECT_NE(effect->GetColourSource(), TrackSource::kHost);
    EXPECT_NE(effect->GetCurrentTrackColour(), 0x123456);

    // The supported set only grows: each row adds bits to it. The test product does not register
    // the setting, so its lookup is the unknown definition, whose -1 keeps every bit; a product
    // that registers it holds its default 255, which keeps the low eight bits.
    struct Case {
        const char* name;
        // The supported set grows from 0x01 to 0x01 | 0x22 = 0x23 and then to 0x23 | 0x100 =
        // 0x123. With the mask 255 the last one becomes 0x123 & 0xff = 0x23, so the third row is
        // the one in which the two expected columns differ.
        int32_t added;
        int32_t unregistered;
        int32_t registered;
    } cases[] = {
        {"names supported", 0x01, 0x01, 0x01},
        {"colours and numbers too", 0x22, 0x23, 0x23},
        {"a bit above the low eight", 0x100, 0x123, 0x23},
    };
    // The word a client started on the instance now computes; the model takes the same.
    const auto startedWord = [&] {
        // A fresh client is needed because the word is computed when a client starts, and the
        // instance's own client started before the bits were added. It lives on the stack, so it
        // must be detached from both lists before the lambda returns, or the effect would keep
        // pointers to a dead object.
        CHalvornMXClient second;  // starts when both faces are attached
        effect->AddObserver(&second);
        effect->AddController(&second);
        const int32_t word = second.GetDawFeatures();
        EXPECT_EQ(effect->GetDawFeatureFlags(), word);
        effect->RemoveController(&second);
        effect->RemoveObserver(&second);
        return word;
    };
    for (const Case& c : cases) {
        effect->AddFeatureBits(c.added);
        EXPECT_EQ(startedWord(), c.unregistered) << c.name;
    }

    effect.reset();
    const Halvorn::Settings::ProductSettingsConfig saved = Halvorn::Settings::GetProductSettingsConfig();
    struct Restore {
        Halvorn::Settings::ProductSettingsConfig config;
        // The settings configuration is shared by the whole process. Restoring it in a destructor
        // puts it back on each way out of the test, so later tests see the product's own
        // configuration.
        ~Restore() { Halvorn::Settings::SetProductSettingsConfig(config); }
    } restore{saved};
    Halvorn::Settings::ProductSettingsConfig config = saved;
    config.bDawFeatures = true;
    Halvorn::Settings::SetProductSettingsConfig(config);
    // The setting is registered while an instance is made, so the changed configuration needs a
    // new one. Its supported set starts empty again, which lets the same rows run from the top.
    MakeEffect(companion.Port());
    for (const Case& c : cases) {
        effect->AddFeatureBits(c.added);
        EXPECT_EQ(startedWord(), c.registered) << c.name << ", setting registered";
    }
    effect.reset();
}

// A product that registers the DAW-feature setting: a stored value that clears a low bit of the
// supported set keeps that feature out of use.
TEST_F(SurfaceClientTest, StoredDawFeatureSettingClearsASupportedFeature) {
    MakeEffect(companion.Port());  // the product's settings are installed with the first instance
    effect.reset();
    const Halvorn::Settings::ProductSettingsConfig saved = Halvorn::Settings::GetProductSettingsConfig();
    Halvorn::Settings::ProductSettingsConfig config = saved;
    config.bDawFeatures = true;
    Halvorn::Settings::SetProductSettingsConfig(config);
    {
        PluginFormatSettings settings;
        CHalvornSettingsStore store(0, &settings, config);
        store.FindHybridPlatformSetting("DAW_FEATURES_SETTINGS").SetInt(0x21);  // track numbers off
        ASSERT_TRUE(store.SaveAllGroups());
    }
    MakeEffect(companion.Port());
    // Supported 0x23 masked by the stored 0x21 gives 0x21: bit 0x02 drops out although the model
    // supports it. Both the client's word and the flags in the model must show this, so the two
    // cannot disagree about which features are in use.
    effect->AddFeatureBits(0x23);
    CHalvornMXClient second;
    effect->AddObserver(&second);
    effect->AddController(&second);
    EXPECT_EQ(second.GetDawFeatures(), 0x21);
    EXPECT_EQ(effect->GetDawFeatureFlags(), 0x21);
    // The second client is a local object, so it is detached from both faces here, while it still
    // exists and before the instance goes.
    effect->RemoveController(&second);
    effect->RemoveObserver(&second);
    effect.reset();
    Halvorn::Settings::SetProductSettingsConfig(saved);
}

// A client acts only while it is attached as observer and as controller. Outside that time
// HandleServerMessage returns false, so the caller learns that the message was not taken; this is
// checked once before the start and once after the stop.
TEST_F(SurfaceClientTest, ClientAttachedToOneFaceNeverStarts) {
    MakeEffect(companion.Port());
    CHalvornMXClient lonely;
    effect->AddObserver(&lonely);
    EXPECT_FALSE(lonely.IsStarted());
    EXPECT_EQ(lonely.GetNetworkClient(), nullptr);
    OSD::ServerMsg message;
    message.mutable_parameter()->set_id(0);
    message.mutable_parameter()->set_value(0.9f);
    EXPECT_FALSE(lonely.HandleServerMessage(message));
    effect->AddController(&lonely);  // the second face starts it
    EXPECT_TRUE(lonely.IsStarted());
    effect->RemoveController(&lonely);
    effect->RemoveObserver(&lonely);
    EXPECT_FALSE(lonely.IsStarted());
    EXPECT_FALSE(lonely.HandleServerMessage(message));
}

TEST_F(SurfaceClientTest, ParameterChangesAreSentOnlyWhenTheyMoveEnough) {
    ConnectAndGreet();
    companion.vMessages.clear();
    const float base = effect->GetParameterValue(0, 1);
    struct Step {
        // The deltas add up. The first step puts the value 5e-7 above the greeting's, too little
        // to send; the second brings the distance to about 2.5e-6 and causes one message. A step
        // of 0 sends nothing, and 0.25 sends one more, so the threshold lies between 5e-7 and
        // 2.5e-6.
        float delta;
        int sends;
    } steps[] = {{5e-7f, 0}, {2e-6f, 1}, {0.0f, 0}, {0.25f, 1}};
    float value = base;
    for (const Step& step : steps) {
        const int before = companion.Count(Msg::kParamEx);
        value += step.delta;
        effect->setParameter(0, value);
        // The notice makes the client look at the parameters in each step, also when nothing
        // moved. The step with delta 0 therefore shows that a notice alone does not cause a
        // message.
        effect->Notify(ModelFlags::kParameters);
        Ticks(60);
        EXPECT_EQ(companion.Count(Msg::kParamEx) - before, step.sends) << "delta " << step.delta;
    }
    for (const auto& m : companion.Of(Msg::kParamEx))
        EXPECT_EQ(m.param_ex().id(), 0);
}

TEST_F(SurfaceClientTest, MetersGoOutFromTheTimerWhenTheyMove) {
    ConnectAndGreet();
    companion.vMessages.clear();
    // The baseline: timer ticks pass without any audio, so no reading moves. Without this check, a
    // client that sent its meters on each tick would pass the rest of the test as well.
    Ticks(60);
    EXPECT_EQ(companion.Count(Msg::kMeter), 0);  // nothing moved
    effect->setParameter(enginetest::kGain, 0.9f);
    std::vector<float> buffer(128, 0.5f);
    float* channels[2] = {buffer.data(), buffer.data()};
    // Input and output are the same buffer and both channels point at it. That is enough here,
    // because the block only has to produce a meter reading and the samples are not looked at.
    effect->processReplacing(channels, channels, 128);
    ASSERT_TRUE(Until([&] { return companion.Count(Msg::kMeter) >= 1; }));
    const Msg meter = companion.Of(Msg::kMeter).back();
    EXPECT_EQ(meter.meter().id(), -1);  // the track number last sent
    EXPECT_EQ(meter.meter().values_size(), effect->GetMeterCount());
}

// The audio thread stores the meter readings while the timer on the main thread reads them: each
// reading is taken whole, and the one compared is the one stored and sent.
TEST_F(SurfaceClientTest, MetersReadWhileTheAudioThreadWritesThem) {
    ConnectAndGreet();
    companion.vMessages.clear();
    // Atomic because the main thread sets it while the audio thread reads it; a plain bool would
    // be a data race, and the loop might not end.
    std::atomic<bool> stop{false};
    std::vector<float> input(128, 0.5f), output(128);
    float* in[2] = {input.data(), input.data()};
    float* out[2] = {output.data(), output.data()};
    std::thread audio([&] {
        for (int i = 0; !stop.load(); ++i) {
            effect->setParameter(enginetest::kGain, static_cast<float>(i % 100) / 100.0f);
            effect->processReplacing(in, out, 128);
        }
        // 0.875 and its double 1.75 are exact in binary floating point, so the comparison with ==
        // further down is reliable. The loop moves in steps of 0.01 and does not hit 0.875.
        effect->setParameter(enginetest::kGain, 0.875f);
    });
    Ticks(150);
    stop.store(true);
    // The main thread has to go on pumping while the audio thread runs, so the join comes after
    // the 150 ms of ticks. From here on this thread may process blocks itself without two threads
    // being in the model at once.
    audio.join();
    EXPECT_GT(companion.Count(Msg::kMeter), 0);
    // The audio side goes on with the last gain; the test model meters twice the gain parameter,
    // a reading no earlier block gave.
    ASSERT_TRUE(Until([&] {
        // Each round of the pump runs one more block, since a new reading needs audio to pass. The
        // size checks come before back() and values(0), which both need something to be there.
        effect->processReplacing(in, out, 128);
        const auto sent = companion.Of(Msg::kMeter);
        return !sent.empty() && sent.back().meter().values_size() > 0 &&
               sent.back().meter().values(0) == 1.75f;
    }));
    EXPECT_EQ(effect->GetMeterValues().at(0), 1.75f);
}

TEST_F(SurfaceClientTest, HostAutomationFromAnotherThreadReachesTheProgram) {
    ConnectAndGreet();
    companion.vMessages.clear();
    std::atomic<bool> stop{false};
    std::thread automation([&] {
        // The host's automation, as it may arrive on the audio thread.
        for (int i = 0; !stop.load(); ++i) {
            effect->setParameter(enginetest::kGain, static_cast<float>(i % 100) / 100.0f);
            // The pause keeps this to at most about 5000 changes a second, so the changes are
            // spread over many timer ticks and do not arrive in one burst.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        effect->setParameter(enginetest::kGain, 0.875f);
    });
    Ticks(150);
    stop.store(true);
    automation.join();
    // Values in between may be skipped when several changes fall between two sends. What must hold
    // is that the last value set, 0.875, is also the last one told.
    ASSERT_TRUE(Until([&] {
        const auto sent = companion.Of(Msg::kParamEx);
        return !sent.empty() && sent.back().param_ex().id() == enginetest::kGain &&
               sent.back().param_ex().value() == 0.875f;
    }));
}

// ---- Track negotiation ------------------------------------------------------------------------------

TEST_F(SurfaceClientTest, TrackNumberNegotiation) {
    ConnectAndGreet();
    const auto greeting = companion.Of(Msg::kTrackNumber);
    ASSERT_EQ(greeting.size(), 1u);
    // -1 stands for "no number yet". It is told with the application as its source, since the
    // number is expected from the program's answer to the question in the greeting.
    EXPECT_EQ(greeting[0].track_number().id(), -1);
    EXPECT_EQ(greeting[0].track_number().track_number_source(), OSD::eValueFromApp);
    companion.vMessages.clear();

    OSD::ServerMsg answer;
    answer.mutable_ask_next_track_number_response()->set_id(7);
    // The answers in this test go through the socket and not through Receive, so they pass the
    // network thread and the main-thread queue. Each check therefore has to wait with Until and
    // cannot look at once.
    ASSERT_TRUE(companion.Send(answer));
    ASSERT_TRUE(Until([&] { return companion.Count(Msg::kTrackNumber) >= 1; }));
    EXPECT_EQ(companion.Of(Msg::kTrackNumber).back().track_number().id(), 7);
    EXPECT_EQ(effect->GetCurrentTrackNumber(), 7);

    // Released while the program's number counts: the number goes back to -1, and the program is
    // asked for the next one.
    companion.vMessages.clear();
    OSD::ServerMsg released;
    released.mutable_track_number_released();
    ASSERT_TRUE(companion.Send(released));
    // Only the question is waited for; the next line then reads the latest track number without a
    // wait. The test thus depends on the -1 being sent no later than the question that follows
    // from it.
    ASSERT_TRUE(Until([&] { return companion.Count(Msg::kAskNextTrackNumber) >= 1; }));
    EXPECT_EQ(companion.Of(Msg::kTrackNumber).back().track_number().id(), -1);

    // update_track_info resends number, name and colour.
    companion.vMessages.clear();
    OSD::ServerMsg update;
    update.mutable_update_track_info();
    ASSERT_TRUE(companion.Send(update));
    ASSERT_TRUE(Until([&] {
        return companion.Count(Msg::kTrackNumber) >= 1 && companion.Count(Msg::kTrackName) >= 1 &&
               companion.Count(Msg::kTrackColor) >= 1;
    }));
}

TEST_F(SurfaceClientTest, ModelSourcesMapOntoTheProtocolsThree) {
    // The model knows a fourth source that the protocol lacks, and it is told as the host's. A
    // value outside the model's set, such as -5, falls back to the user, so a valid protocol value
    // comes out in both cases.
    EXPECT_EQ(CHalvornMXClient::ToWireSource(TrackSource::kUser), OSD::eValueFromUser);
    EXPECT_EQ(CHalvornMXClient::ToWireSource(TrackSource::kHost), OSD::eValueFromHost);
    EXPECT_EQ(CHalvornMXClient::ToWireSource(TrackSource::kApp), OSD::eValueFromApp);
    EXPECT_EQ(CHalvornMXClient::ToWireSource(TrackSource::kFourth), OSD::eValueFromHost);
    EXPECT_EQ(CHalvornMXClient::ToWireSource(-5), OSD::eValueFromUser);
}

TEST_F(SurfaceClientTest, GreetingCarriesStandingRequestsSelectStateAndCollection) {
    // MakeEffect does not pump, so no greeting can have been handled when it returns.
    // ConnectAndGreet would be too late here: the three values would then go out as changes after
    // the greeting.
    MakeEffect(companion.Port());
    // Set before the program answers: the greeting tells all three.
    effect->SetWantsTrackNumber(1);
    effect->SetSelected(1, 1);
    effect->SelectSubSystemCollection(5);
    ASSERT_TRUE(Until([&] { return companion.Count(Msg::kPresetList) >= 1; }));
    ASSERT_EQ(companion.Count(Msg::kRequestTrackNumber), 1);
    ASSERT_EQ(companion.Count(Msg::kSelect), 1);
    EXPECT_TRUE(companion.Of(Msg::kSelect)[0].select().select());
    ASSERT_EQ(companion.Count(Msg::kSetSubSystemCollection), 1);
    EXPECT_EQ(companion.Of(Msg::kSetSubSystemCollection)[0].set_sub_system_collection().sub_system_collection(), 5);
    // Both come after the parameters and meters, before the track colour.
    std::vector<int> order;
    for (int c : companion.Cases())
        if (c == Msg::kParamEx || c == Msg::kRequestTrackNumber || c == Msg::kSelect || c == Msg::kTrackColor)
            order.push_back(c);
    // Guards the arithmetic on order.end() below. The list holds one entry for each parameter in
    // front, so only its last three entries are compared.
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(std::vector<int>(order.end() - 3, order.end()),
              (std::vector<int>{Msg::kRequestTrackNumber, Msg::kSelect, Msg::kTrackColor}));
    // Nothing changed after the greeting, so the poll repeats none of them.
    Ticks(80);
    EXPECT_EQ(companion.Count(Msg::kRequestTrackNumber), 1);
    EXPECT_EQ(companion.Count(Msg::kSelect), 1);
    EXPECT_EQ(companion.Count(Msg::kSetSubSystemCollection), 1);
}

TEST_F(SurfaceClientTest, TrackRequestsFollowTheModelsWantsFlags) {
    ConnectAndGreet();
    // The host's track names and numbers are in use.
    effect->SetDawFeatureFlags(0x3);
    EXPECT_EQ(companion.Count(Msg::kRequestTrackNumber), 0);
    EXPECT_EQ(companion.Count(Msg::kTrackNameRequest), 0);
    struct Case {
        const char* name;
        std::function<void()> setup;
        // The loop calls this with 1 to raise the request and with 0 to withdraw it. The row that
        // multiplies by 2 therefore passes 2 and then 0, which shows that a flag counts as a
        // request at the value 1 and not at any other than zero.
        std::function<void(int32_t)> wants;
        int numberRequests;
        int nameRequests;
    } cases[] = {
        {"number wanted", [] {}, [&](int32_t w) { effect->SetWantsTrackNumber(w); }, 1, 0},
        {"name wanted", [] {}, [&](int32_t w) { effect->SetWantsTrackName(w); }, 0, 1},
        {"colour wanted: no message", [] {}, [&](int32_t w) { effect->SetWantsTrackColour(w); }, 0, 0},
        {"wanted as 2 is no request", [] {}, [&](int32_t w) { effect->SetWantsTrackNumber(w * 2); }, 0, 0},
        // While the host supplies the value, the program is not asked for it.
        {"number from the host", [&] { effect->SetTrackNumber(4, TrackSource::kHost); },
         [&](int32_t w) { effect->SetWantsTrackNumber(w); }, 0, 0},
        {"name from the host", [&] { effect->SetTrackName("Bus", TrackSource::kHost); },
         [&](int32_t w) { effect->SetWantsTrackName(w); }, 0, 0},
    };
    // The rows share one instance, and a value given by the host stays in the model. The two rows
    // that set one stand last, because a request for the same item in a later row would no longer
    // be sent.
    for (const Case& c : cases) {
        c.setup();
        // Whatever the setup sent is let out and then cleared, so the counts belong to the request
        // alone. They are not cleared again before the withdrawal, so the second pair of checks
        // expects the same numbers.
        Ticks(60);
        companion.vMessages.clear();
        c.wants(1);
        Ticks(80);
        EXPECT_EQ(companion.Count(Msg::kRequestTrackNumber), c.numberRequests) << c.name;
        EXPECT_EQ(companion.Count(Msg::kTrackNameRequest), c.nameRequests) << c.name;
        c.wants(0);  // withdrawing a request sends nothing
        Ticks(60);
        EXPECT_EQ(companion.Count(Msg::kRequestTrackNumber), c.numberRequests) << c.name;
        EXPECT_EQ(companion.Count(Msg::kTrackNameRequest), c.nameRequests) << c.name;
    }
}

// The rows build on each other in one instance: "same collection" needs the 7 from the row before
// it, and "DAW meters still" needs the two values just set. GetValueArray hands out the model's
// own array, so a row changes a reading by plain assignment and the next poll has to notice it
// without a notification.
TEST_F(SurfaceClientTest, SelectStateCollectionAndDawMetersGoOutOnChange) {
    ConnectAndGreet();
    companion.vMessages.clear();
    struct Case {
        const char* name;
        std::function<void()> change;
        Msg::MsgCase kind;
        // The row that moves too little goes from 0.5 to 0.5000005, a step of 5e-7 that must stay
        // silent; the step to 0.75 after it must be told. A reading that is not a number differs
        // from itself in any comparison, so it cannot settle into "unchanged".
        int sends;
        std::function<void(const Msg&)> check;
    } cases[] = {
        {"host side selects", [&] { effect->SetSelected(1, 1); }, Msg::kSelect, 1,
         [](const Msg& m) { EXPECT_TRUE(m.select().select()); }},
        {"host side deselects", [&] { effect->SetSelected(0, 1); }, Msg::kSelect, 1,
         [](const Msg& m) { EXPECT_FALSE(m.select().select()); }},
        // Every state but 0 is told as selected, -1 included.
        {"select state gone", [&] { effect->SetSelected(-1, 1); }, Msg::kSelect, 1,
         [](const Msg& m) { EXPECT_TRUE(m.select().select()); }},
        {"select state 2", [&] { effect->SetSelected(2, 1); }, Msg::kSelect, 1,
         [](const Msg& m) { EXPECT_TRUE(m.select().select()); }},
        {"surface's own index is not echoed", [&] { effect->SetSelected(1, 0); }, Msg::kSelect, 0, nullptr},
        {"collection", [&] { effect->SelectSubSystemCollection(7); }, Msg::kSetSubSystemCollection, 1,
         [](const Msg& m) { EXPECT_EQ(m.set_sub_system_collection().sub_system_collection(), 7); }},
        {"same collection", [&] { effect->SelectSubSystemCollection(7); }, Msg::kSetSubSystemCollection, 0, nullptr},
        {"DAW meters appear", [&] { effect->GetValueArray() = {0.5f, 0.25f}; }, Msg::kDawMeter, 1,
         [](const Msg& m) {
             EXPECT_EQ(m.daw_meter().id(), -1);  // the track number last sent
             ASSERT_EQ(m.daw_meter().values_size(), 2);
             EXPECT_FLOAT_EQ(m.daw_meter().values(1), 0.25f);
         }},
        {"DAW meters still", [] {}, Msg::kDawMeter, 0, nullptr},
        // A reading that is not a number counts as changed on every tick.
        {"DAW meter not a number", [&] { effect->GetValueArray()[0] = std::numeric_limits<float>::quiet_NaN(); },
         Msg::kDawMeter, -2, [](const Msg& m) { EXPECT_TRUE(std::isnan(m.daw_meter().values(0))); }},
        {"DAW meter back to a number", [&] { effect->GetValueArray()[0] = 0.5f; }, Msg::kDawMeter, 1,
         [](const Msg& m) { EXPECT_FLOAT_EQ(m.daw_meter().values(0), 0.5f); }},
        {"DAW meter moves too little", [&] { effect->GetValueArray()[0] = 0.5000005f; }, Msg::kDawMeter, 0, nullptr},
        {"DAW meter moves", [&] { effect->GetValueArray()[0] = 0.75f; }, Msg::kDawMeter, 1,
         [](const Msg& m) { EXPECT_FLOAT_EQ(m.daw_meter().values(0), 0.75f); }},
    };
    for (const Case& c : cases) {
        companion.vMessages.clear();
        c.change();
        Ticks(80);
        const auto sent = companion.Of(c.kind);
        // A negative count: at least that many (one per tick).
        if (c.sends < 0)
            ASSERT_GE(static_cast<int>(sent.size()), -c.sends) << c.name;
        else
            ASSERT_EQ(static_cast<int>(sent.size()), c.sends) << c.name;
        // The rows that expect no message carry a null check, so back() is not called on an empty
        // list.
        if (c.check)
            c.check(sent.back());
    }
    effect->GetValueArray().clear();
}

// ---- Presets and display data -----------------------------------------------------------------------

TEST_F(SurfaceClientTest, PresetListInTheGreetingAndAfterAPresetNotice) {
    // Filled before the instance connects, because the greeting already carries the list. Filled
    // later, the presets would not reach the program until a notice.
    g_vPresets = {{"u-1", "First"}, {"u-2", "Second"}};
    ConnectAndGreet();
    const auto lists = companion.Of(Msg::kPresetList);
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_GE(lists[0].preset_list().presets_size(), 1);
    const auto& own = lists[0].preset_list().presets(0);  // the own list has the empty key: first
    ASSERT_EQ(own.presets_size(), 2);
    EXPECT_EQ(own.presets(1).name(), "Second");

    g_vPresets.push_back({"u-3", "Third"});
    // Changing the source alone tells the client nothing. The notice makes it read the source
    // again, and the second list holds all three presets and not just the new one.
    effect->Notify(CHalvornMXClient::kNotifyPresetList);
    ASSERT_TRUE(Until([&] { return companion.Count(Msg::kPresetList) >= 2; }));
    EXPECT_EQ(companion.Of(Msg::kPresetList).back().preset_list().presets(0).presets_size(), 3);
}

TEST_F(SurfaceClientTest, NoticeWithEveryFlagBringsThePresetListAndTheWholeParameterSet) {
    ConnectAndGreet();
    Ticks(60);
    companion.vMessages.clear();
    // -1 has every bit set, so one call carries the preset flag and the parameter flag together
    // with flags that no one here uses.
    effect->Notify(-1);
    ASSERT_TRUE(Until([&] { return companion.Count(Msg::kPresetList) >= 1; }));
    Ticks(60);
    EXPECT_EQ(companion.Count(Msg::kPresetList), 1);
    std::vector<int32_t> ids;
    for (const auto& m : companion.Of(Msg::kParamEx))
        ids.push_back(m.param_ex().id());
    std::vector<int32_t> all(static_cast<size_t>(effect->GetParameterCount()));
    std::iota(all.begin(), all.end(), 0);
    // Each id has to come exactly once and in rising order although no value has changed. This
    // differs from a notice with the parameter flag alone, which sends only what moved.
    EXPECT_EQ(ids, all);
}

TEST_F(SurfaceClientTest, OwnPresetListIsTheInstancesListAsThePresetSubsystemReportsIt) {
    // SetUp installed the fake source. With null the client falls back to the list that the
    // instance itself holds, which SendPresetAction6 fills below.
    CHalvornMXClient::SetPresetSource(nullptr);  // the instance's own list
    MakeEffect(companion.Port());
    Halvorn::PresetMetadata test;
    test.uuid = "t-1";
    test.name = "Probe";
    test.collection = "Mine";
    test.rank = 0.5f;
    test.user_preset = false;
    // The tag decides the collection: this preset is filed under "Mine" but must go out as "Test
    // Presets", while its tags themselves are passed on. The second preset has no such tag and
    // keeps "Mine".
    test.tags = {"Warm", Halvorn::kTestPresetTag};
    Halvorn::PresetMetadata plain;
    plain.uuid = "p-1";
    plain.name = "Plain";
    plain.collection = "Mine";
    plain.rank = -0.0f;
    // Given to the instance before anything is pumped, so the first list the program gets is
    // already expected to hold both presets.
    effect->SendPresetAction6({test, plain});
    ASSERT_TRUE(Until([&] { return companion.Count(Msg::kPresetList) >= 1; }));
    const auto own = companion.Of(Msg::kPresetList).back().preset_list().presets(0);
    ASSERT_EQ(own.presets_size(), 2);
    EXPECT_EQ(own.presets(0).uuid(), "t-1");
    EXPECT_EQ(own.presets(0).collection(), "Test Presets");
    EXPECT_FALSE(own.presets(0).user_preset());
    EXPECT_FLOAT_EQ(own.presets(0).rank(), 0.5f);
    EXPECT_EQ(own.presets(0).tags_size(), 2);
    EXPECT_EQ(own.presets(1).collection(), "Mine");
    // -0.0 and 0.0 compare equal, so an ordinary comparison could not tell whether the sign was
    // removed; the sign bit has to be looked at.
    EXPECT_FALSE(std::signbit(own.presets(1).rank())) << "a rank of -0.0 goes out as 0";
}

TEST_F(SurfaceClientTest, PresetListsFromTheHubTravelWithTheOwnList) {
    g_vPresets = {{"own-1", "Own"}};
    ConnectAndGreet();
    // A hosted sub-plug-in's list arrives in an envelope on the hub. One whose bytes stop short
    // of their end is taken as far as they parsed; a payload of another type, even one whose
    // name begins with the list's, is not a list. Each row has its own plug-in id, since the
    // lists are kept process-wide.
    struct Case {
        const char* name;
        const char* pluginId;
        std::string appended;  // bytes after the list's own
        const char* typeUrl;   // null: the list's own
        bool taken;
    } cases[] = {
        {"whole list", "zz-other", "", nullptr, true},
        {"a further preset cut short", "zz-cut", std::string("\x1a\x05\x0a", 3), nullptr, true},
        {"another type", "zz-foreign", "", "type.googleapis.com/Halvorn.Data.LegacyPreset.PluginPresetListOld", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Halvorn::Data::LegacyPreset::PluginPresetList other;
        other.set_plugin_id(c.pluginId);
        other.add_presets()->set_name("Hosted");
        // The envelope is allocated here and handed to the holder's unique_ptr further down, which
        // owns it from then on. The raw pointer is used only for building the payload before that
        // point.
        auto* envelope = new Halvorn::Interface::Hub::Message;
        envelope->mutable_payload()->PackFrom(other);
        envelope->mutable_payload()->mutable_value()->append(c.appended);
        if (c.typeUrl != nullptr)
            envelope->mutable_payload()->set_type_url(c.typeUrl);
        // This checks the row and not the client: the appended bytes must really make the whole
        // list fail to parse, or the row would not test a partial one. Parsing into "other"
        // overwrites it, which is fine because its content has been packed already.
        EXPECT_EQ(other.ParseFromString(envelope->payload().value()), c.appended.empty());
        const int before = companion.Count(Msg::kPresetList);
        HubMessage holder{std::unique_ptr<google::protobuf::Message>(envelope)};
        effect->PostHubMessage(&holder, true);
        // A list that is taken is waited for; one that is not gets the same few ticks.
        if (c.taken)
            Until([&] { return companion.Count(Msg::kPresetList) > before; });
        else
            Ticks(80);
        EXPECT_EQ(companion.Count(Msg::kPresetList) > before, c.taken);
        // The greeting has brought a list and nothing clears the messages, so this is reached with
        // none only when the setup failed. It keeps back() from being called on an empty list.
        if (companion.Count(Msg::kPresetList) == 0)
            continue;
        // The last list sent holds the own list first (the empty key) and the hosted one when taken.
        const auto lists = companion.Of(Msg::kPresetList).back().preset_list();
        EXPECT_TRUE(lists.presets_size() >= 1 && lists.presets(0).plugin_id().empty() &&
                    lists.presets(0).presets_size() == 1 && lists.presets(0).presets(0).name() == "Own");
        bool found = false;
        for (const auto& list : lists.presets())
            found = found || (list.plugin_id() == c.pluginId && list.presets_size() >= 1 &&
                              list.presets(0).name() == "Hosted");
        // The search is for this row's plug-in id, because lists taken in earlier rows travel
        // along in each later message.
        EXPECT_EQ(found, c.taken);
    }
}

TEST_F(SurfaceClientTest, PresetListLargerThanAFrameIsCutToFit) {
    // Two texts of 60 characters in each of 4000 presets make 480000 bytes before any ids or field
    // headers, which is more than the frame buffer takes.
    for (int i = 0; i < 4000; ++i)
        g_vPresets.push_back({"uuid-" + std::to_string(i), std::string(60, 'n'), "", std::string(60, 'd')});
    ConnectAndGreet();
    const auto lists = companion.Of(Msg::kPresetList);
    ASSERT_GE(lists.size(), 1u);
    // The bounds show that the list was shortened and not dropped: more than 100 presets remain,
    // yet fewer than the 4000 given. The check for "uuid-0" at the end shows that the cut is made
    // from the back of the list.
    const int sent = lists[0].preset_list().presets(0).presets_size();
    EXPECT_GT(sent, 100);
    EXPECT_LT(sent, 4000);
    EXPECT_LE(lists[0].ByteSizeLong() + 5, static_cast<size_t>(CHalvornMXClient::kFrameBufferSize));
    EXPECT_EQ(lists[0].preset_list().presets(0).presets(0).uuid(), "uuid-0");
}

TEST_F(SurfaceClientTest, DisplayRequestsAreAnsweredPerSlot) {
    ConnectAndGreet();
    // With two slots the valid indices are 0 and 1, so 2 and -1 are the nearest wrong ones. The
    // table also places the limit on values between 1999, which is answered, and 2000, which is
    // not.
    effect->SetSubPluginSlotCount(2);
    companion.vMessages.clear();
    struct Case {
        const char* name;
        int values;
        int slot;
        bool answered;
    } cases[] = {
        {"ten values, slot 0", 10, 0, true},   {"1999 values", 1999, 1, true}, {"2000 values", 2000, 0, false},
        {"no values", 0, 0, false},            {"slot = count", 10, 2, false}, {"negative slot", 10, -1, false},
    };
    for (const Case& c : cases) {
        companion.vMessages.clear();
        OSD::ServerMsg request;
        for (int i = 0; i < c.values; ++i)
            request.mutable_request_display_data()->add_values(100.0f + i);
        request.mutable_request_display_data()->set_sub_plugin_index(c.slot);
        ASSERT_TRUE(companion.Send(request));
        // An answer is waited for (the link may be slow on a loaded machine); a request that gets
        // none is given the same few ticks an answer takes.
        const auto answeredNow = [&] {
            // An answer is recognised by its slot and its number of values together, so a display
            // message for something else does not count as the answer to this request.
            for (const auto& m : companion.Of(Msg::kSendDisplayData))
                if (m.send_display_data().sub_plugin_index() == c.slot && m.send_display_data().values_size() == c.values)
                    return true;
            return false;
        };
        if (c.answered)
            Until(answeredNow);
        else
            Ticks(80);
        // The messages are searched again after the wait, because this pass also looks into the
        // answer and covers the rows that merely waited.
        bool found = false;
        for (const auto& m : companion.Of(Msg::kSendDisplayData))
            if (m.send_display_data().sub_plugin_index() == c.slot && m.send_display_data().values_size() == c.values) {
                found = true;
                EXPECT_FALSE(m.send_display_data().valid_display_data());  // the slot holds no sub-plug-in
            }
        EXPECT_EQ(found, c.answered) << c.name;
    }
}

TEST_F(SurfaceClientTest, DisplayDataFromTheHubIsForwardedOnlyWhenItMatchesTheRequest) {
    ConnectAndGreet();
    effect->SetSubPluginSlotCount(1);
    OSD::ServerMsg request;
    for (int i = 0; i < 120; ++i)
        request.mutable_request_display_data()->add_values(50.0f);
    Receive(request);
    Ticks(60);
    companion.vMessages.clear();
    // The counter is set to zero after the request's own answer has gone out, so that it counts
    // only what the hub messages below cause.
    g_iPreparedDisplayData = 0;
    // Two sizes and three slots make six messages, and one of them fits the request: 120 values
    // for slot 0. The others fail by size, by a slot beyond the count, by a negative slot or by
    // more than one of these.
    for (int count : {100, 120}) {
        for (int slot : {0, 5, -1}) {
            auto* display = new OSD::SendDisplayData;
            for (int i = 0; i < count; ++i)
                display->add_values(1.0f);
            display->set_sub_plugin_index(slot);
            HubMessage holder{std::unique_ptr<google::protobuf::Message>(display)};
            effect->PostHubMessage(&holder, true);
        }
    }
    Ticks(60);
    int forwarded = 0;
    // Each comparison adds 0 or 1, so this counts the messages that match. The count must be 1:
    // the client neither drops the fitting message nor sends it twice.
    for (const auto& m : companion.Of(Msg::kSendDisplayData))
        forwarded += m.send_display_data().values_size() == 120 && m.send_display_data().sub_plugin_index() == 0;
    EXPECT_EQ(forwarded, 1);
    for (const auto& m : companion.Of(Msg::kSendDisplayData))
        EXPECT_NE(m.send_display_data().values_size(), 100);
    EXPECT_EQ(g_iPreparedDisplayData.load(), 1) << "the project sees what is sent, before it is sent";
}

TEST_F(SurfaceClientTest, MeasuredCurvePostedOnTheHubReachesTheProgramAsItIs) {
    ConnectAndGreet();
    effect->SetSubPluginSlotCount(2);
    OSD::ServerMsg request;
    for (int i = 0; i < 5; ++i)
        request.mutable_request_display_data()->add_values(100.0f * (i + 1));
    request.mutable_request_display_data()->set_sub_plugin_index(1);
    // The request has to come first, since data from the hub is passed on only if it fits the slot
    // and the number of values last asked for, here slot 1 and five values.
    Receive(request);
    Ticks(60);
    companion.vMessages.clear();
    // What a hosted module's measurement posts: a plain, owned SendDisplayData, dispatched at once.
    auto* display = new OSD::SendDisplayData;
    for (int i = 0; i < 5; ++i)
        display->add_values(-3.0f + i);
    display->set_sub_plugin_index(1);
    display->set_valid_display_data(true);
    HubMessage holder{std::unique_ptr<google::protobuf::Message>(display)};
    effect->PostHubMessage(&holder, true);
    ASSERT_TRUE(Until([&] { return companion.Count(Msg::kSendDisplayData) >= 1; }));
    const auto sent = companion.Of(Msg::kSendDisplayData)[0].send_display_data();
    EXPECT_EQ(sent.sub_plugin_index(), 1);
    EXPECT_TRUE(sent.valid_display_data());
    ASSERT_EQ(sent.values_size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(sent.values(i), -3.0f + i);
}

TEST_F(SurfaceClientTest, SpectrumStreamsWhileVisibleAndStops) {
    // The factory is used when an engine is made, so it has to be registered before
    // ConnectAndGreet builds the instance; registered later, this engine would keep the analysers
    // it has.
    UseReadyAnalyser();
    ConnectAndGreet();
    OSD::ServerMsg visible;
    visible.mutable_plugin_visible()->set_visible(true);
    ASSERT_TRUE(companion.Send(visible));
    OSD::ServerMsg request;
    request.mutable_request_fft_data()->set_channel_config(3);
    request.mutable_request_fft_data()->set_num_values(64);
    request.mutable_request_fft_data()->set_fft_block_size(4096);
    ASSERT_TRUE(companion.Send(request));
    // Three messages for one request show a stream that the timer keeps going, where a single one
    // could be a plain answer.
    ASSERT_TRUE(Until([&] { return companion.Count(Msg::kSendFftData) >= 3; }));
    const Msg fft = companion.Of(Msg::kSendFftData).back();
    EXPECT_EQ(fft.send_fft_data().channel_config(), 3);
    // Configuration 3 brings two channels. The check must stop the test if there are fewer,
    // because the next line reads the channel at index 1.
    ASSERT_EQ(fft.send_fft_data().channels_size(), 2);
    EXPECT_EQ(fft.send_fft_data().channels(1).values_size(), 64);

    // A request for more values than a frame can carry is refused; the stream goes on as it was.
    request.mutable_request_fft_data()->set_num_values(std::numeric_limits<int32_t>::max());
    Receive(request);
    request.mutable_request_fft_data()->set_num_values(-4);
    Receive(request);
    // Cleared after both refused requests, so the messages counted next were sent later than them.
    // Their 64 values show that neither the huge nor the negative count replaced the running
    // configuration.
    companion.vMessages.clear();
    ASSERT_TRUE(Until([&] { return companion.Count(Msg::kSendFftData) >= 2; }));
    EXPECT_EQ(companion.Of(Msg::kSendFftData).back().send_fft_data().channels(0).values_size(), 64);

    // Configuration 0 stops it.
    request.mutable_request_fft_data()->set_channel_config(0);
    request.mutable_request_fft_data()->set_num_values(0);
    Receive(request);
    // The first wait lets messages that are already on their way arrive, and they are then
    // dropped. The silence is measured only afterwards, over another 100 ms.
    Ticks(60);
    companion.vMessages.clear();
    Ticks(100);
    EXPECT_EQ(companion.Count(Msg::kSendFftData), 0);
}

// ---- Reconnect and unload ---------------------------------------------------------------------------

TEST_F(SurfaceClientTest, ProgramRestartBringsTheWholeGreetingAgain) {
    ConnectAndGreet();
    EXPECT_TRUE(effect->IsSurfaceConnected());
    // Kept because the program has to come back on the same port: the client goes on trying the
    // one from its setting.
    const int port = companion.Port();
    companion.Stop();
    ASSERT_TRUE(Until([&] { return !Client()->IsConnected(); }));
    EXPECT_FALSE(Client()->IsInfoSent());
    EXPECT_FALSE(effect->IsSurfaceConnected());
    // Without this, front() would still be the first message of the first greeting, and the check
    // for the metadata would pass without a second one.
    companion.vMessages.clear();
    ASSERT_TRUE(companion.Listen(port));
    ASSERT_TRUE(Until([&] { return companion.Count(Msg::kPresetList) >= 1; }, 8000));
    EXPECT_TRUE(effect->IsSurfaceConnected());
    // Two accepted connections prove that the client connected anew and that the messages do not
    // belong to the old link.
    EXPECT_EQ(companion.iAccepted, 2);
    EXPECT_EQ(companion.vMessages.front().msg_case(), Msg::kPluginMetadata);
    EXPECT_EQ(static_cast<int>(companion.Of(Msg::kParamEx).size()), effect->GetParameterCount());
}

TEST_F(SurfaceClientTest, UnloadWhileConnectedClosesTheConnection) {
    ConnectAndGreet();
    OSD::ServerMsg visible;
    visible.mutable_plugin_visible()->set_visible(true);
    ASSERT_TRUE(companion.Send(visible));
    effect->Notify(ModelFlags::kParameters);  // a notification job may still be on its way
    // Nothing has been pumped since the message was sent and the notice was given, so the instance
    // is destroyed with both still under way. Until goes on working afterwards, because it polls
    // the companion and does not need the effect.
    effect.reset();
    ASSERT_TRUE(Until([&] { return companion.bPeerClosed; }));
    PumpFor(50);  // late network events find no client
}

// ---- Incoming messages, case by case ----------------------------------------------------------------

class SurfaceIncomingTest : public SurfaceClientTest {
protected:
    // The tests of this fixture hand their messages straight to the client's handler, so the
    // result can be checked as soon as Receive returns. The host calls are cleared last, because
    // setting the start value must not be counted as something a message did.
    void SetUp() override {
        SurfaceClientTest::SetUp();
        MakeEffect(companion.Port());
        effect->setParameter(enginetest::kGain, 0.5f);
        g_vHostCalls.clear();
    }
    int CountHost(int32_t opcode) const {
        int n = 0;
        for (const HostCall& c : g_vHostCalls)
            n += c.opcode == opcode;
        return n;
    }
};

// Values outside 0..1 are brought to the nearer end, 1.5 to 1 and -0.2 to 0, and are then applied
// with exactly one automation call. An id equal to the count is the first one past the end; it and
// the other wrong ids must leave both the host and parameter 0 untouched.
TEST_F(SurfaceIncomingTest, ParameterValuesAreClampedBeforeTheyReachTheHost) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        int32_t id;
        float value;
        int type;
        bool applied;
        float expected;
    } cases[] = {
        {"in range", 0, 0.3f, 0, true, 0.3f},       {"above one", 0, 1.5f, 0, true, 1.0f},
        {"below zero", 0, -0.2f, 0, true, 0.0f},    {"type is not read", 0, 0.7f, 3, true, 0.7f},
        // A value that is not finite changes nothing.
        {"not a number", 0, nan, 0, false, 0.0f},   {"infinite", 0, inf, 0, false, 0.0f},
        {"minus infinity", 0, -inf, 0, false, 0.0f},
        {"negative id", -1, 0.3f, 0, false, 0.0f},  {"id = count", effect->GetParameterCount(), 0.3f, 0, false, 0.0f},
        {"huge id", INT_MAX, 0.3f, 0, false, 0.0f},
    };
    for (const Case& c : cases) {
        // Each row starts again from 0.5, so a value left by the row before cannot make it pass.
        // The clear has to follow the reset, in case that causes host calls of its own.
        effect->setParameter(0, 0.5f);
        g_vHostCalls.clear();
        OSD::ServerMsg message;
        message.mutable_parameter()->set_id(c.id);
        message.mutable_parameter()->set_value(c.value);
        message.mutable_parameter()->set_type(static_cast<OSD::ValueType>(c.type));
        Receive(message);
        if (c.applied) {
            ASSERT_EQ(CountHost(vst2::audioMasterAutomate), 1) << c.name;
            EXPECT_FLOAT_EQ(g_vHostCalls.back().value, c.expected) << c.name;
            EXPECT_FLOAT_EQ(effect->GetParameterValue(0, 1), c.expected) << c.name;
        } else {
            EXPECT_TRUE(g_vHostCalls.empty()) << c.name;
            EXPECT_FLOAT_EQ(effect->GetParameterValue(0, 1), 0.5f) << c.name;
        }
    }
}

TEST_F(SurfaceIncomingTest, ParametersAreOneGestureEachAndSkipBadEntries) {
    OSD::ServerMsg message;
    // Captures the message by reference, so it can go on being used after the message has been
    // cleared for the second part of the test.
    auto add = [&](int32_t id, float value) {
        auto* v = message.mutable_parameters()->add_values();
        v->set_id(id);
        v->set_value(value);
    };
    add(-1, 0.5f);
    add(2, 0.3f);
    add(0, std::numeric_limits<float>::quiet_NaN());
    add(0, std::numeric_limits<float>::infinity());
    add(0, -std::numeric_limits<float>::infinity());  // would otherwise ask for the default
    add(1, 7.0f);
    add(99, 0.1f);
    Receive(message);
    std::vector<int32_t> opcodes;
    std::vector<int32_t> indices;
    for (const HostCall& c : g_vHostCalls) {
        opcodes.push_back(c.opcode);
        indices.push_back(c.index);
    }
    // In VST 2 the codes 43, 0 and 44 are begin edit, automate and end edit. Of the seven entries
    // only ids 2 and 1 are usable, so the host sees two complete gestures in the order of the
    // message; the value 7.0 for id 1 arrives as 1.0.
    EXPECT_EQ(opcodes, (std::vector<int32_t>{43, 0, 44, 43, 0, 44}));
    EXPECT_EQ(indices, (std::vector<int32_t>{2, 2, 2, 1, 1, 1}));
    EXPECT_FLOAT_EQ(effect->GetParameterValue(1, 1), 1.0f);
    EXPECT_FLOAT_EQ(effect->GetParameterValue(0, 1), 0.5f);

    // A value below -0.5 asks for the parameter's default.
    message.Clear();
    add(0, -1.0f);
    // The parameter is moved away first, so that the message has something to undo. Here -1.0 is a
    // finite value with a meaning, unlike the minus infinity above, which is skipped.
    effect->setParameter(0, 0.9f);
    Receive(message);
    EXPECT_FLOAT_EQ(effect->GetParameterValue(0, 1), effect->GetStoredDefaultValue(0));
}

TEST_F(SurfaceIncomingTest, FaderTouchOpensAndReleaseClosesTheGesture) {
    OSD::ServerMsg touch;
    touch.mutable_fader_touched()->set_id(0);
    touch.mutable_fader_touched()->set_value(2.0f);
    touch.mutable_fader_touched()->set_touched(true);
    Receive(touch);
    OSD::ServerMsg release;
    release.mutable_fader_touched()->set_id(0);
    release.mutable_fader_touched()->set_value(0.1f);
    release.mutable_fader_touched()->set_touched(false);
    Receive(release);
    OSD::ServerMsg outside = touch;
    outside.mutable_fader_touched()->set_id(-3);
    Receive(outside);
    std::vector<int32_t> opcodes;
    for (const HostCall& c : g_vHostCalls)
        opcodes.push_back(c.opcode);
    // The touch gives begin edit and one automation with 2.0 brought down to 1.0. The release
    // gives just the end edit; its value of 0.1 is not applied. The copy with id -3 adds no call
    // at all.
    EXPECT_EQ(opcodes, (std::vector<int32_t>{43, 0, 44}));
    EXPECT_FLOAT_EQ(effect->GetParameterValue(0, 1), 1.0f);  // clamped on touch, unchanged on release

    // A touch whose value is not finite opens the gesture and changes no value.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        g_vHostCalls.clear();
        OSD::ServerMsg badTouch = touch;
        badTouch.mutable_fader_touched()->set_value(bad);
        Receive(badTouch);
        // The release follows within each pass, so the gesture is closed before the next one
        // opens. The host must see a begin matched by an end even though no value came between
        // them.
        Receive(release);
        opcodes.clear();
        for (const HostCall& c : g_vHostCalls)
            opcodes.push_back(c.opcode);
        EXPECT_EQ(opcodes, (std::vector<int32_t>{43, 44})) << bad;
        EXPECT_FLOAT_EQ(effect->GetParameterValue(0, 1), 1.0f) << bad;
    }
}

// The rows run in order on one stored value. 0.4 is set first and must survive the three values
// that are not finite; 3.0 is then stored as 1.0, which must survive the two bad touches, until
// the last row stores 0.25. The id 1 is the last valid one in a table of two.
TEST_F(SurfaceIncomingTest, DawValuesThatAreNotFiniteChangeNothing) {
    effect->SetSecondTableCount(2);  // a DAW-parameter table, as a multi-module engine has one
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        bool touched;  // daw_fader_touched rather than daw_parameter
        float value;
        float stored;
    } cases[] = {
        {"value", false, 0.4f, 0.4f},         {"not a number", false, nan, 0.4f},
        {"infinite", false, inf, 0.4f},       {"minus infinity", false, -inf, 0.4f},
        {"above one", false, 3.0f, 1.0f},     {"touch, not a number", true, nan, 1.0f},
        {"touch, infinite", true, -inf, 1.0f}, {"touch", true, 0.25f, 0.25f},
    };
    for (const Case& c : cases) {
        OSD::ServerMsg message;
        if (c.touched) {
            message.mutable_daw_fader_touched()->set_id(1);
            message.mutable_daw_fader_touched()->set_value(c.value);
            message.mutable_daw_fader_touched()->set_touched(true);
        } else {
            message.mutable_daw_parameter()->set_id(1);
            message.mutable_daw_parameter()->set_value(c.value);
        }
        Receive(message);
        EXPECT_FLOAT_EQ(effect->GetSecondValue(1, 0), c.stored) << c.name;
    }
}

TEST_F(SurfaceClientTest, SpectrumRequestsWithTimesThatAreNotFiniteAreRefused) {
    UseReadyAnalyser();
    ConnectAndGreet();
    // The instance is shown first, so that visibility is not the reason for the silence: with a
    // good request a stream would start at once.
    SetVisible(true);
    OSD::ServerMsg request;
    request.mutable_request_fft_data()->set_channel_config(1);
    request.mutable_request_fft_data()->set_num_values(32);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        for (int field = 0; field < 2; ++field) {
            // A copy with just one bad field, so each of the four requests can be refused for one
            // reason only. The untouched original is sent at the end and must start the stream,
            // which shows that nothing else in it was at fault.
            OSD::ServerMsg refused = request;
            if (field == 0)
                refused.mutable_request_fft_data()->set_time_avg_attack_fract(bad);
            else
                refused.mutable_request_fft_data()->set_time_avg_release(bad);
            Receive(refused);
        }
    }
    companion.vMessages.clear();
    Ticks(80);
    EXPECT_EQ(companion.Count(Msg::kSendFftData), 0);  // no stream was started
    Receive(request);
    ASSERT_TRUE(Until([&] { return companion.Count(Msg::kSendFftData) >= 1; }));
}

TEST_F(SurfaceIncomingTest, TrackFavouriteAndMainOutMessagesReachTheModel) {
    OSD::ServerMsg name;
    name.mutable_track_name()->set_track_name("Drums");
    Receive(name);
    EXPECT_EQ(effect->GetCurrentTrackName(), "Drums");
    // The message carries no source of its own, so the name is stored as the user's.
    EXPECT_EQ(effect->GetNameSource(), TrackSource::kUser);

    OSD::ServerMsg colour;
    colour.mutable_track_color()->set_track_color(0xff00ff);
    colour.mutable_track_color()->set_track_color_source(OSD::eValueFromApp);
    Receive(colour);
    EXPECT_EQ(effect->GetCurrentTrackColour(), 0xff00ff);
    // Both the colour and the source differ from the message before. If an unknown source were
    // accepted or mapped to a known one, the colour would turn to 1.
    OSD::ServerMsg badColour = colour;
    badColour.mutable_track_color()->set_track_color(1);
    badColour.mutable_track_color()->set_track_color_source(static_cast<OSD::Source>(77));
    Receive(badColour);
    EXPECT_EQ(effect->GetCurrentTrackColour(), 0xff00ff);

    OSD::ServerMsg number;
    number.mutable_request_track_number_response()->set_id(12);
    Receive(number);
    // Read for the user's source and not as the current number, since which source counts as
    // current is the model's decision.
    EXPECT_EQ(effect->GetTrackNumber(TrackSource::kUser), 12);

    OSD::ServerMsg ignored;
    ignored.mutable_track_number()->set_id(44);
    // The message is taken, as Receive demands, but a track number sent this way must not reach
    // the model.
    Receive(ignored);
    EXPECT_NE(effect->GetCurrentTrackNumber(), 44);

    OSD::ServerMsg favourite;
    favourite.mutable_favourite()->set_favourite(true);
    Receive(favourite);
    EXPECT_TRUE(effect->GetFavouriteTrack());

    OSD::ServerMsg limited;
    limited.mutable_limited_favourites()->add_uuids("a");
    limited.mutable_limited_favourites()->add_uuids("b");
    Receive(limited);
    EXPECT_EQ(effect->GetFavouriteLimitedTracks(), (std::vector<std::string>{"a", "b"}));
    // An empty list is a real value here: it must replace the two entries and must not be treated
    // as a message without content.
    limited.mutable_limited_favourites()->clear_uuids();
    Receive(limited);
    EXPECT_TRUE(effect->GetFavouriteLimitedTracks().empty());

    OSD::ServerMsg mainOut;
    mainOut.mutable_main_out_volume()->set_selected(true);
    mainOut.mutable_main_out_volume()->set_uuid("mo-1");
    Receive(mainOut);
    EXPECT_TRUE(effect->GetMainOutVolumeSelected());
    EXPECT_EQ(effect->GetMainOutVolumeUUID(), "mo-1");
}

TEST_F(SurfaceIncomingTest, AnswersWithdrawTheModelsTrackRequests) {
    struct Case {
        const char* name;
        std::function<void(OSD::ServerMsg&)> build;
        std::function<int32_t()> wants;
        int32_t after;
    } cases[] = {
        {"number from the user", [](OSD::ServerMsg& m) { m.mutable_request_track_number_response()->set_id(3); },
         [&] { return effect->GetWantsTrackNumber(); }, 0},
        {"number released", [](OSD::ServerMsg& m) { m.mutable_track_number_released(); },
         [&] { return effect->GetWantsTrackNumber(); }, 0},
        {"name", [](OSD::ServerMsg& m) { m.mutable_track_name()->set_track_name("Keys"); },
         [&] { return effect->GetWantsTrackName(); }, 0},
        {"colour", [](OSD::ServerMsg& m) {
             m.mutable_track_color()->set_track_color(5);
             m.mutable_track_color()->set_track_color_source(OSD::eValueFromUser);
         },
         [&] { return effect->GetWantsTrackColour(); }, 0},
        // A colour from a source the model does not know still answers the request.
        {"colour from no source", [](OSD::ServerMsg& m) {
             m.mutable_track_color()->set_track_color(5);
             m.mutable_track_color()->set_track_color_source(static_cast<OSD::Source>(9));
         },
         [&] { return effect->GetWantsTrackColour(); }, 0},
        // The program's own number is no answer to a request.
        {"next number", [](OSD::ServerMsg& m) { m.mutable_ask_next_track_number_response()->set_id(8); },
         [&] { return effect->GetWantsTrackNumber(); }, 1},
    };
    for (const Case& c : cases) {
        // All three requests are raised again for each row, because the row before has usually
        // withdrawn one of them. The row then looks at the one its message concerns.
        effect->SetWantsTrackNumber(1);
        effect->SetWantsTrackName(1);
        effect->SetWantsTrackColour(1);
        OSD::ServerMsg message;
        c.build(message);
        Receive(message);
        EXPECT_EQ(c.wants(), c.after) << c.name;
    }
}

TEST_F(SurfaceIncomingTest, SelectCollectionAndSubPluginViewsReachTheModel) {
    // -1 means that no state has been set yet. Index 0 is the surface's side and 1 the host's, so
    // a selection from the program has to change the first and leave the second at -1.
    EXPECT_EQ(effect->GetSelected(0), -1);
    struct Case {
        const char* name;
        std::function<void(OSD::ServerMsg&)> build;
        std::function<void()> check;
    } cases[] = {
        {"select", [](OSD::ServerMsg& m) { m.mutable_select()->set_select(true); },
         [&] { EXPECT_EQ(effect->GetSelected(0), 1); EXPECT_EQ(effect->GetSelected(1), -1); }},
        {"deselect", [](OSD::ServerMsg& m) { m.mutable_select()->set_select(false); },
         [&] { EXPECT_EQ(effect->GetSelected(0), 0); }},
        {"collection", [](OSD::ServerMsg& m) { m.mutable_set_sub_system_collection()->set_sub_system_collection(4); },
         [&] { EXPECT_EQ(effect->GetSubSystemCollection(), 4); }},
        {"no collection", [](OSD::ServerMsg& m) { m.mutable_set_sub_system_collection()->set_sub_system_collection(0); },
         [&] { EXPECT_EQ(effect->GetSubSystemCollection(), 0); }},
        {"view 2", [](OSD::ServerMsg& m) { m.mutable_sub_plugin_visible()->set_sub_plugin_index(2); },
         [&] { EXPECT_TRUE(effect->IsSubPluginShown(2)); EXPECT_FALSE(effect->IsSubPluginShown(6)); }},
        {"view 6 hides 2", [](OSD::ServerMsg& m) { m.mutable_sub_plugin_visible()->set_sub_plugin_index(6); },
         [&] { EXPECT_TRUE(effect->IsSubPluginShown(6)); EXPECT_FALSE(effect->IsSubPluginShown(2)); }},
        {"view 4 is no view", [](OSD::ServerMsg& m) { m.mutable_sub_plugin_visible()->set_sub_plugin_index(4); },
         [&] { EXPECT_FALSE(effect->IsSubPluginShown(4)); EXPECT_EQ(effect->GetSwitchMapA().size(), 6u); }},
        {"negative view", [](OSD::ServerMsg& m) { m.mutable_sub_plugin_visible()->set_sub_plugin_index(INT_MIN); },
         [&] { EXPECT_EQ(effect->GetSwitchMapA().size(), 6u); EXPECT_TRUE(effect->IsSubPluginShown(6)); }},
    };
    // The rows share one instance, and the view rows depend on their order. Showing view 6 hides
    // 2; the indices 4 and INT_MIN must then leave 6 shown and the map at six entries, so looking
    // at a wrong index must not add one.
    for (const Case& c : cases) {
        OSD::ServerMsg message;
        c.build(message);
        Receive(message);
        SCOPED_TRACE(c.name);
        c.check();
    }
    // None of these messages concerns a parameter, so the host must not have received an
    // automation call from any row.
    EXPECT_TRUE(g_vHostCalls.empty());
}

TEST_F(SurfaceClientTest, CollectionFromTheProgramIsEchoedOnlyWhenItChanged) {
    ConnectAndGreet();
    const int32_t current = effect->GetSubSystemCollection();
    companion.vMessages.clear();
    OSD::ServerMsg same;
    // The program repeats the collection it already knows from the greeting. Nothing changes in
    // the model, so there is nothing to tell it.
    same.mutable_set_sub_system_collection()->set_sub_system_collection(current);
    ASSERT_TRUE(companion.Send(same));
    Ticks(80);
    EXPECT_EQ(companion.Count(Msg::kSetSubSystemCollection), 0);
    OSD::ServerMsg other;
    other.mutable_set_sub_system_collection()->set_sub_system_collection(current + 3);
    ASSERT_TRUE(companion.Send(other));
    // A real change is told back even though it came from the program, so the program can take the
    // echo as confirmation of what the model now holds.
    ASSERT_TRUE(Until([&] { return companion.Count(Msg::kSetSubSystemCollection) >= 1; }));
    EXPECT_EQ(companion.Of(Msg::kSetSubSystemCollection)[0].set_sub_system_collection().sub_system_collection(),
              current + 3);
}

TEST_F(SurfaceIncomingTest, UndoCountsOfAnySizeStopAtTheEnds) {
    for (float v : {0.1f, 0.2f, 0.3f, 0.4f}) {
        effect->setParameter(0, v);
        effect->CaptureUndoSnapshot();
    }
    const int32_t size = effect->GetUndoRedoSize();
    // The table uses the indices size - 2 and 1, which exist only with at least two states.
    ASSERT_GE(size, 2);
    struct Case {
        const char* name;
        int32_t steps;
        int32_t index;
    } cases[] = {{"zero does nothing", 0, size - 1},         {"most negative count", INT_MIN, 0},
                 {"largest count", INT_MAX, size - 1},        {"minus one", -1, size - 2},
                 {"minus a hundred", -100, 0},                {"plus one", 1, 1}};
    // The rows continue from each other's position. From size - 1 the most negative count stops at
    // 0, the largest goes back to size - 1, minus one gives size - 2, minus a hundred stops at 0
    // and plus one gives 1. Adding INT_MAX to an index above 0 would overflow an int, so the
    // limits have to be applied without that sum.
    for (const Case& c : cases) {
        OSD::ServerMsg message;
        message.mutable_undo_redo()->set_steps(c.steps);
        Receive(message);
        EXPECT_EQ(effect->GetUndoRedoIndex(), c.index) << c.name;
    }
}

TEST_F(SurfaceIncomingTest, WireIndicesOutsideTheirRangesChangeNothing) {
    const int32_t multistate = effect->GetCurrentMultistate();
    // Taken before the messages, because the order is computed afresh on each call; comparing the
    // two results shows whether a change_order message got through.
    const std::vector<int32_t> order = Client()->ComputeProcessOrder();
    std::vector<OSD::ServerMsg> messages(8);
    messages[0].mutable_multi_state()->set_state(INT_MAX);
    messages[1].mutable_multi_state()->set_state(-7);
    messages[2].mutable_save_to_multi_state()->set_state_to(1000);
    messages[3].mutable_change_order()->set_position(9);
    messages[4].mutable_change_order()->set_position(-1);
    messages[5].mutable_set_sub_plugin()->set_sub_plugin_index(3);
    messages[5].mutable_set_sub_plugin()->set_plugin_id("x");
    messages[6].mutable_daw_parameter()->set_id(INT_MIN);
    messages[7].mutable_daw_fader_touched()->set_id(INT_MAX);
    // Receive expects true for each of them: a message with an index out of range counts as taken
    // and merely has no effect. That is different from the false a client returns when it is not
    // started.
    for (const auto& m : messages)
        Receive(m);
    EXPECT_EQ(effect->GetCurrentMultistate(), multistate);
    EXPECT_EQ(Client()->ComputeProcessOrder(), order);
    EXPECT_TRUE(g_vHostCalls.empty());
}

TEST_F(SurfaceIncomingTest, KindsWithoutAnActionAreConsumedAndChangeNothing) {
    const float before = effect->GetParameterValue(0, 1);
    // The first message is left as it is, so a message with no case set at all goes through the
    // handler too.
    std::vector<OSD::ServerMsg> messages(3);
    messages[1].mutable_setting()->set_type(1);
    messages[2].mutable_daw_parameter()->set_id(0);  // the single-model engine has no DAW parameters
    for (const auto& m : messages)
        Receive(m);
    // Field numbers the schema reserves or does not know set no case.
    OSD::ServerMsg unknown;
    // The length is passed because the bytes contain zeros, at which a plain C string would end.
    // The parse must succeed, so that it is the handler and not the parser that has to cope with
    // such a message.
    ASSERT_TRUE(unknown.ParseFromString(std::string("\x22\x00\xc2\x01\x00\xa0\x02\x01", 8)));
    EXPECT_EQ(unknown.msg_case(), OSD::ServerMsg::MSG_NOT_SET);
    Receive(unknown);
    EXPECT_FLOAT_EQ(effect->GetParameterValue(0, 1), before);
    EXPECT_TRUE(g_vHostCalls.empty());
}

TEST_F(SurfaceIncomingTest, NonSurfaceHubMessagesAreNotTakenAndMessagesBeforeStartAreRefused) {
    // Three things the client must decline: a holder without a message, a message of the outgoing
    // kind and no holder at all. False tells the hub that the message was not for this receiver.
    HubMessage empty;
    EXPECT_FALSE(Client()->HandleMessage(&empty));
    HubMessage other{std::unique_ptr<google::protobuf::Message>(new OSD::ClientMsg)};
    EXPECT_FALSE(Client()->HandleMessage(&other));
    EXPECT_FALSE(Client()->HandleMessage(nullptr));

    // A ServerMsg posted on the model's hub acts like one from the program.
    auto* message = new OSD::ServerMsg;
    message->mutable_favourite()->set_favourite(true);
    HubMessage holder{std::unique_ptr<google::protobuf::Message>(message)};
    effect->PostHubMessage(&holder, true);
    // Gives jobs queued for the main thread their turn before the result is read.
    Main().Pump();
    EXPECT_TRUE(effect->GetFavouriteTrack());
}

TEST_F(SurfaceIncomingTest, ProcessOrderRules) {
    // Defaults of parameters this product does not have read as "none": every code is 8, and the
    // switch fills entries 3, 5 and 6.
    EXPECT_EQ(CHalvornMXClient::ApplyOrderSwitch(std::vector<int32_t>(9, 8), 0.1f),
              (std::vector<int32_t>{8, 8, 8, 1, 8, 2, 3, 8, 8}));
    EXPECT_EQ(CHalvornMXClient::ApplyOrderSwitch(std::vector<int32_t>(9, 8), 0.5f),
              (std::vector<int32_t>{8, 8, 8, 1, 8, 3, 2, 8, 8}));
    EXPECT_EQ(CHalvornMXClient::ApplyOrderSwitch(std::vector<int32_t>(9, 8), 0.9f),
              (std::vector<int32_t>{8, 8, 8, 2, 8, 1, 3, 8, 8}));
    // The codes 0 to 8 must survive the way to a parameter value and back, so that an order
    // written to the parameters is read again as the same one. 9 is the first code outside, and it
    // yields -1.
    for (int32_t code = 0; code < 9; ++code)
        EXPECT_EQ(CHalvornMXClient::OrderValueToCode(CHalvornMXClient::OrderCodeToValue(code)), code);
    EXPECT_FLOAT_EQ(CHalvornMXClient::OrderCodeToValue(9), -1.0f);
    EXPECT_TRUE(CHalvornMXClient::IsValidProcessOrder({0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // The code 7 appears twice and 8 is missing, so this is not an arrangement of the nine codes.
    EXPECT_FALSE(CHalvornMXClient::IsValidProcessOrder({0, 1, 2, 3, 4, 5, 6, 7, 7}));
}

TEST_F(SurfaceIncomingTest, CopySnapshotIsAnsweredOnceOnTheNextTick) {
    companion.Poll();
    ASSERT_TRUE(Until([&] { return companion.Count(Msg::kPresetList) >= 1; }));
    companion.vMessages.clear();
    OSD::ServerMsg copy;
    copy.mutable_copy_snapshot();
    Receive(copy);
    // The second request arrives before any tick has passed. The answer is sent by the timer, so
    // the two requests share one response, and the count below must be 1.
    Receive(copy);
    Ticks(100);
    EXPECT_EQ(companion.Count(Msg::kCopySnapshotResponse), 1);
    OSD::ServerMsg paste;
    paste.mutable_paste_snapshot();
    Receive(paste);
}

// Two instances of the product in one process, each with its own display program.
class SurfaceTwoInstancesTest : public SurfaceClientTest {
protected:
    // Both instances read the same preferences file. The first one is made before the port is
    // overwritten and keeps the port it has read, while the second picks up companionB's; the
    // order of these steps is what gives each its own program.
    void SetUp() override {
        SurfaceClientTest::SetUp();
        MakeEffect(companion.Port());
        StorePortSetting(companionB.Port());
        PluginFormatSettings settings;
        settings.bUndoEnabled = 1;
        other.reset(new CHalvornEffectVST(&RecordingHost, true, CreateSingleModelEngine(0, &settings, 0), &settings, 0));
        ASSERT_NE(other->GetSurfaceClient(), nullptr);
        ASSERT_TRUE(Until([&] {
            companionB.Poll();
            return companion.Count(Msg::kPresetList) >= 1 && companionB.Count(Msg::kPresetList) >= 1;
        }));
        // Lets what still follows the greetings arrive, so that after the clear the two lists hold
        // only what a test causes.
        Ticks(40);
        companion.vMessages.clear();
        companionB.vMessages.clear();
    }
    void TearDown() override {
        // The second instance goes before the base class resets the preset source and the
        // factories, which both instances use.
        other.reset();
        SurfaceClientTest::TearDown();
    }
    // Pumps both programs until the condition holds.
    bool UntilBoth(const std::function<bool()>& done, int timeoutMs = 5000) {
        // Until already polls the first companion, so only the second has to be polled here before
        // the condition is evaluated.
        return Until([&] {
            companionB.Poll();
            return done();
        }, timeoutMs);
    }
    // Does for either instance what Receive does for the fixture's own one: the message goes
    // directly into that instance's client and must be taken.
    static void Deliver(CHalvornEffect& to, const std::function<void(OSD::ServerMsg&)>& build) {
        OSD::ServerMsg message;
        build(message);
        EXPECT_TRUE(to.GetSurfaceClient()->HandleServerMessage(message));
    }

    FakeCompanion companionB;
    std::unique_ptr<CHalvornEffect> other;
};

// The default preset is one identifier for the process: after A's program chose it, B reports it
// at its next change check, which any notification of B's model schedules, whatever its flags.
TEST_F(SurfaceTwoInstancesTest, AnyNotificationMakesTheOtherInstanceReportTheSharedDefaultPreset) {
    struct Case {
        const char* name;
        std::function<void()> trigger;
    } cases[] = {
        // The broadcast of a copied snapshot tells B with 0x40000000 only.
        {"copy_snapshot in A", [&] { Deliver(*effect, [](OSD::ServerMsg& m) { m.mutable_copy_snapshot(); }); }},
        {"a low flag", [&] { other->Notify(CHalvornMXClient::kNotifyParameters); }},
        {"no flag", [&] { other->Notify(0); }},
    };
    // Every row is checked on its own: a row that fails does not hide the rows after it.
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row uses an identifier of its own, X-1, X-2 and X-3. With one shared value B would
        // have nothing new to report after the first row.
        const std::string uuid = "X-" + std::to_string(++row);
        Deliver(*effect, [&](OSD::ServerMsg& m) { m.mutable_set_default_preset()->set_uuid(uuid); });
        EXPECT_TRUE(UntilBoth([&] { return companion.Count(Msg::kDefaultPresetInfo) >= 1; }));
        // B gets 60 ms in which it could speak up. Its silence shows that the report further down
        // is caused by the trigger and not by the timer.
        UntilBoth([] { return false; }, 60);
        EXPECT_EQ(companionB.Count(Msg::kDefaultPresetInfo), 0);  // nothing told B yet
        c.trigger();
        if (UntilBoth([&] { return companionB.Count(Msg::kDefaultPresetInfo) >= 1; }))
            EXPECT_EQ(companionB.Of(Msg::kDefaultPresetInfo).back().default_preset_info().uuid(), uuid);
        else
            ADD_FAILURE() << "B did not report the default preset";
        companion.vMessages.clear();
        companionB.vMessages.clear();
    }
}

// A copy in A fills the process's clipboard and is counted by both instances; B pastes A's values.
TEST_F(SurfaceTwoInstancesTest, ASnapshotCopiedInOneInstanceIsPastedIntoTheOther) {
    // The two gains differ, so that 0.8 in the second instance can only have come from the copy.
    effect->setParameter(enginetest::kGain, 0.8f);
    other->setParameter(enginetest::kGain, 0.2f);
    ASSERT_TRUE(effect->HasCopyCount());  // the counters start at -1
    ASSERT_TRUE(other->HasCopyCount());
    Deliver(*effect, [](OSD::ServerMsg& m) { m.mutable_copy_snapshot(); });
    // True at once, before anything is pumped: the clipboard belongs to the process and the second
    // instance reads it directly, whereas the counters and the answer below need the main thread
    // to run.
    EXPECT_TRUE(other->HasCopiedSnapshot());
    // The broadcast reaches both projects: each counter rose by one, to 0.
    ASSERT_TRUE(UntilBoth([&] { return !effect->HasCopyCount() && !other->HasCopyCount(); }));
    ASSERT_TRUE(UntilBoth([&] { return companion.Count(Msg::kCopySnapshotResponse) >= 1; }));
    EXPECT_EQ(companionB.Count(Msg::kCopySnapshotResponse), 0);  // only the copying instance answers
    // The paste takes the values from the shared clipboard and is applied before Deliver returns.
    // The copying instance must keep its own 0.8, since a paste concerns only the instance that
    // was told to do it.
    Deliver(*other, [](OSD::ServerMsg& m) { m.mutable_paste_snapshot(); });
    EXPECT_FLOAT_EQ(other->GetParameterValue(enginetest::kGain, 1), 0.8f);
    EXPECT_FLOAT_EQ(effect->GetParameterValue(enginetest::kGain, 1), 0.8f);
}

}  // namespace
