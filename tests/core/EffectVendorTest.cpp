// The effect's private request channel, driven through the VST 2 entry as a host drives it: every
// request code with its answer and its effect, the gates of the host's canDo announcements,
// malformed records, the command message and its hub hand-over, the state comparison, messages to
// the host, and the hand-over of host pointers that the audio thread reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AmpCodeContext.h"
#include "CHalvornBlockGate.h"
#include "CHalvornEffect.h"
#include "CHalvornProbe.h"
#include "CHalvornRigBayNative.h"
#include "Halvorn.Command.Plugin.LinkParameterToHostPlugin.pb.h"
#include "Halvorn.Command.Plugin.SetDefaultValuesFromChunk.pb.h"
#include "Halvorn.Command.Plugin.PresetChanged.pb.h"
#include "Halvorn.Command.Plugin.Probe.pb.h"
#include "Halvorn.Command.Plugin.SetupStreamingGUI.pb.h"
#include "Halvorn.Command.Plugin.pb.h"
#include "Halvorn.Data.Test.pb.h"
#include "Halvorn.Data.Probe.pb.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "HalvornHostChunk.h"
#include "NotificationRecorder.h"
#include "PluginEntry.h"
#include "Project.h"
#include "TestGainModel.h"
#include "TestProduct.h"
#include "VstHost.h"
#include "runtime/CHalvornMainThread.h"

namespace {

constexpr intptr_t kAck = 0xBEEF;

struct DisplayRequest {
    const float* frequencies;
    float* curve;
    int32_t count;
    int32_t curveIndex;
    const float* knobs;
};

struct SpectrumRequest {
    void* engineData = nullptr;
    float* destination = nullptr;
    int32_t unused16 = 0;
    int32_t engineValue = 0;
    int64_t unused24 = 0;
    const void* settings = nullptr;
};

struct StringListRecord {
    const char* const* texts;
    int64_t unused8;
    int32_t count;
};

struct ImpulseRecord {
    float** channels;
    const int32_t* lengths;
    int32_t count;
};

CHalvornEffect* EffectOf(vsthost::HostInstance& host)
{
    return static_cast<CHalvornEffect*>(static_cast<vst2::AudioEffectX*>(host.Effect()->object));
}

class EffectVendor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = std::make_unique<vsthost::HostInstance>(&HalvornPluginMain, vsthost::HostInstance::Options {});
        ASSERT_TRUE(host->Valid());
        effect = EffectOf(*host);
        host->Start(44100.0f, 128);
    }
    intptr_t Vendor(int32_t index, intptr_t value = 0, void* data = nullptr, float opt = 0.0f)
    {
        return host->Dispatch(vst2::effVendorSpecific, index, value, data, opt);
    }
    void AnnounceHalvorn()
    {
        char text[] = "hasHalvornExtensions";
        ASSERT_EQ(host->Dispatch(vst2::effCanDo, 0, 0, text), 1);
    }
    void AnnounceCockos()
    {
        char text[] = "hasCockosExtensions";
        host->Dispatch(vst2::effCanDo, 0, 0, text);
    }
    void Process(int blocks = 1)
    {
        std::vector<float> left(128, 0.25f), right(128, 0.25f);
        float* channels[2] = {left.data(), right.data()};
        for (int i = 0; i < blocks; ++i)
            host->Process(channels, channels, 128);
    }
    std::string Chunk()
    {
        void* data = nullptr;
        const intptr_t size = host->Dispatch(vst2::effGetChunk, 0, 0, &data);
        return std::string(static_cast<const char*>(data), static_cast<size_t>(size));
    }
    intptr_t Command(const std::string& bytes)
    {
        return Vendor(-5978, static_cast<intptr_t>(bytes.size()), const_cast<char*>(bytes.data()));
    }
    template <class T>
    static std::string Envelope(const T& payload)
    {
        Halvorn::Interface::Hub::Message message;
        message.mutable_payload()->PackFrom(payload);
        return message.SerializeAsString();
    }
    // An envelope whose payload names T but whose value is the given bytes, which need not parse.
    template <class T>
    static std::string RawEnvelope(const std::string& value)
    {
        Halvorn::Interface::Hub::Message message;
        message.mutable_payload()->set_type_url("type.googleapis.com/" + T().GetDescriptor()->full_name());
        message.mutable_payload()->set_value(value);
        return message.SerializeAsString();
    }

    std::unique_ptr<vsthost::HostInstance> host;
    CHalvornEffect* effect = nullptr;
};

}  // namespace

// ---- Every code: its answer and its effect, gated codes silent before the host's canDo ----------

TEST_F(EffectVendor, EveryCodeAnswersAndActsAsDocumented)
{
    CHalvornEngine* engine = effect->GetEffectEngine();
    ASSERT_NE(engine, nullptr);
    float out = -7.0f;
    char text[64] = {};
    int32_t word = -7;
    const float frequencies[3] = {0.001f, 0.01f, 0.1f};
    float curve[3] = {};
    DisplayRequest display {frequencies, curve, 3, 0, nullptr};
    SpectrumRequestRecord spectrumSettings {64, 4, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f};
    std::vector<float> spectrum(64, -1.0f);
    SpectrumRequest spectrumRequest;
    spectrumRequest.destination = spectrum.data();
    spectrumRequest.settings = &spectrumSettings;
    HalvornHostSync sync {};
    sync.iSamplesToNextControl = -12345;  // the engine writes it in every block it has the record
    static uint8_t tableA[100] = {};
    static uint8_t tableB[100] = {};

    struct Case {
        const char* name;
        int32_t index;
        intptr_t value;
        void* data;
        float opt;
        bool gated;
        std::function<intptr_t()> answer;        // the expected answer once allowed
        std::function<void()> check = nullptr;   // the effect, checked after the call
    };
    const std::vector<Case> cases = {
        {"meter value", -5999, 0, &out, 0.0f, true, [] { return kAck; },
         [&] { EXPECT_EQ(out, engine->GetMeterValue(0, false)); }},
        {"set meter", -5998, 0, nullptr, 0.75f, true, [] { return kAck; },
         [&] { EXPECT_FLOAT_EQ(engine->GetMeterValue(0, false), 0.75f); }},
        {"display curve of the test model (none)", -5997, 0, &display, 0.0f, true,
         [&] {
             return intptr_t(engine->CalculateDisplayCurve(curve, frequencies, 3, 0, nullptr) ? 1 : 0);
         }},
        {"is enabled", -5995, 0, nullptr, 0.0f, true, [&] { return intptr_t(engine->IsEnabled() ? 1 : 0); }},
        {"spectrum", -5994, 0, &spectrumRequest, 0.0f, true,
         [&] {
             std::vector<float> again(64);
             return intptr_t(engine->ReadSpectrum(again.data(), SpectrumTapSettingFromRecord(spectrumSettings)) ? 1 : 0);
         }},
        {"event mode and pointer", -5993, 3, nullptr, 0.0f, true, [] { return kAck; }},
        {"event mode back to 0", -5993, 0, nullptr, 0.0f, true, [] { return kAck; }},
        {"sync pointer", -5992, 0, &sync, 0.0f, true, [] { return kAck; },
         [&] {
             Process();
             EXPECT_NE(sync.iSamplesToNextControl, -12345);
         }},
        {"sync pointer withdrawn", -5992, 0, nullptr, 0.0f, true, [] { return kAck; },
         [&] {
             sync.iSamplesToNextControl = -12345;
             Process();
             EXPECT_EQ(sync.iSamplesToNextControl, -12345);
         }},
        {"aux table A", -5991, 0, tableA, 0.0f, true, [] { return kAck; },
         [&] { EXPECT_EQ(engine->GetCurrentModel()->m_pAuxTableA.load(), tableA); }},
        {"aux table B", -5990, 0, tableB, 0.0f, true, [] { return kAck; },
         [&] { EXPECT_EQ(engine->GetCurrentModel()->m_pAuxTableB.load(), tableB); }},
        {"aux table A withdrawn: the model's own again", -5991, 0, nullptr, 0.0f, true, [] { return kAck; },
         [&] {
             const uint8_t* own = engine->GetCurrentModel()->m_pAuxTableA.load();
             ASSERT_NE(own, nullptr);
             EXPECT_NE(own, tableA);
             EXPECT_EQ(own[99], 1);
         }},
        {"step count of Mode", -5989, enginetest::kMode, nullptr, 0.0f, true, [] { return intptr_t(3); }},
        {"step count outside", -5989, 99, nullptr, 0.0f, true, [] { return intptr_t(-1); }},
        {"step kind of Level (stepped)", -5988, enginetest::kLevel, nullptr, 0.0f, true, [] { return intptr_t(1); }},
        {"step kind of Gain", -5988, enginetest::kGain, nullptr, 0.0f, true, [] { return intptr_t(0); }},
        {"model event", -5987, 5, nullptr, 0.5f, true, [] { return intptr_t(0); },
         [&] { EXPECT_EQ(engine->GetCurrentModel()->m_xEventIndex.GetReadAvailable(), 1); }},
        {"display number to value", -5985, 0, &out, 3.0f, true, [] { return kAck; },
         [&] { EXPECT_EQ(out, 0.0f); }},
        {"value to display number", -5984, 0, &out, 0.3f, true, [] { return kAck; },
         [&] { EXPECT_EQ(out, 0.0f); }},
        {"side-chain support", -5983, 0, nullptr, 0.0f, true,
         [] { return intptr_t(CHalvornEffect::SideChainSupport() ? 1 : 0); }},
        {"preset action text", -5982, 0, const_cast<char*>("preset text"), 0.0f, true,
         [&] { return intptr_t(effect->GetFourthPanelByte() ? 1 : 0); },
         [&] { EXPECT_EQ(effect->GetPresetActionCode(), 30); }},
        {"build text", -5981, sizeof(text), text, 0.0f, true, [] { return kAck; },
         [&] { EXPECT_EQ(std::string(text).rfind("2.6.10 (", 0), 0u) << text; }},
        {"model word", -5973, 77, nullptr, 0.0f, true, [] { return kAck; },
         [&] { EXPECT_EQ(engine->GetCurrentModel()->m_iModelWord, 77); }},
        {"visible meter count", -5972, 0, nullptr, 0.0f, false, [&] { return intptr_t(engine->GetMeterCount(true)); }},
        {"parameter through row 0", -5971, enginetest::kGain, nullptr, 0.8f, false, [] { return intptr_t(0); },
         [&] { EXPECT_FLOAT_EQ(effect->GetParameterValue(enginetest::kGain, 1), 0.8f); }},
        {"smooth bypass on", -5970, 1, nullptr, 0.0f, false, [] { return intptr_t(0); },
         [&] { EXPECT_TRUE(engine->GetSmoothBypass()); }},
        {"smooth bypass off", -5970, 2, nullptr, 0.0f, false, [] { return intptr_t(0); },
         [&] { EXPECT_FALSE(engine->GetSmoothBypass()); }},
        {"first meter of kind 1", -5963, 0, nullptr, 0.0f, false,
         [&] { return intptr_t(engine->FindFirstMeterOfKind1()); }},
        {"engine capability", -5961, 0, &word, 0.0f, false, [] { return intptr_t(1); },
         [&] { EXPECT_EQ(word, 1); }},
        {"engine capability without data", -5961, 0, nullptr, 0.0f, false, [] { return intptr_t(1); }},
        {"latency", -5960, 0, nullptr, 0.0f, false, [&] { return intptr_t(engine->GetLatency()); }},
        {"processing hook", -5958, 0, nullptr, 0.0f, false,
         [&] { return reinterpret_cast<intptr_t>(engine->GetProcessingHook().get()); }},
        {"unused code -5986", -5986, 0, nullptr, 0.0f, true, [] { return intptr_t(0); }},
        {"unused code -5979", -5979, 0, nullptr, 0.0f, true, [] { return intptr_t(0); }},
        {"unused code -5974", -5974, 0, nullptr, 0.0f, false, [] { return intptr_t(0); }},
        {"unused code -5966", -5966, 0, nullptr, 0.0f, false, [] { return intptr_t(0); }},
        {"unused code -5962", -5962, 0, nullptr, 0.0f, false, [] { return intptr_t(0); }},
        {"unused code -5957", -5957, 0, nullptr, 0.0f, false, [] { return intptr_t(0); }},
        {"outside the codes", 12345, 0, nullptr, 0.0f, false, [] { return intptr_t(0); }},
    };

    // Before the host announced the extensions, every gated code answers 0 and does nothing.
    const float gainBefore = effect->GetParameterValue(enginetest::kGain, 1);
    for (const Case& c : cases) {
        if (!c.gated)
            continue;
        SCOPED_TRACE(c.name);
        out = -7.0f;
        std::memset(text, 'x', sizeof(text));
        EXPECT_EQ(Vendor(c.index, c.value, c.data, c.opt), 0);
        EXPECT_EQ(out, -7.0f);
        EXPECT_EQ(text[0], 'x');
    }
    EXPECT_NE(effect->GetPresetActionCode(), 30);
    EXPECT_EQ(engine->GetCurrentModel()->m_pAuxTableA.load()[0], 1);  // still the model's own
    EXPECT_EQ(effect->GetParameterValue(enginetest::kGain, 1), gainBefore);
    EXPECT_EQ(engine->GetCurrentModel()->m_iModelWord, 0);
    Process();
    EXPECT_EQ(sync.iSamplesToNextControl, -12345);  // no sync record reached the engine

    AnnounceHalvorn();
    Process();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        out = -7.0f;
        const intptr_t answer = Vendor(c.index, c.value, c.data, c.opt);
        EXPECT_EQ(answer, c.answer());
        if (c.check)
            c.check();
        Process();  // every code leaves the audio path working
    }
}

TEST_F(EffectVendor, CockosParameterTextsOnlyAfterTheHostsAnnouncement)
{
    char text[256];
    std::strcpy(text, "unchanged");
    EXPECT_EQ(Vendor(7, enginetest::kLevel, text, 1.0f), 0);
    EXPECT_STREQ(text, "unchanged");

    AnnounceCockos();
    const std::string expected =
        effect->GetEffectEngine()->GetParameterDisplayForValue(enginetest::kLevel, 255, 1.0f);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Vendor(7, enginetest::kLevel, text, 1.0f), kAck);
    EXPECT_EQ(std::string(text), expected);
    EXPECT_EQ(Vendor(7, enginetest::kLevel, nullptr, 1.0f), 0);

    // 27: the empty text is the host's probe; a text the parameter reads is replaced by its value.
    text[0] = 0;
    EXPECT_EQ(Vendor(27, enginetest::kLevel, text), kAck);
    EXPECT_EQ(text[0], 0);
    std::strcpy(text, expected.c_str());
    float parsed = -1.0f;
    ASSERT_TRUE(effect->GetEffectEngine()->ParseParameterText(enginetest::kLevel, expected, parsed));
    EXPECT_EQ(Vendor(27, enginetest::kLevel, text), kAck);
    EXPECT_FLOAT_EQ(std::stof(text), parsed);
    std::strcpy(text, "not a value at all");
    EXPECT_EQ(Vendor(27, enginetest::kMode, text), 0);
    EXPECT_STREQ(text, "not a value at all");
    // A host index beyond 32 bits names no parameter.
    std::strcpy(text, "x");
    EXPECT_EQ(Vendor(7, intptr_t(1) << 40, text, 0.5f), kAck);
    EXPECT_STREQ(text, "");
}

TEST_F(EffectVendor, BuildTextIsNeverWrittenBeyondTheHostsLength)
{
    AnnounceHalvorn();
    const struct {
        intptr_t length;
        bool terminated;
    } cases[] = {{3, false}, {6, false}, {80, true}, {0, false}, {-5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::array<char, 100> buffer;
        buffer.fill('#');
        // Acknowledged whenever there is a buffer, also when nothing fits in it.
        const intptr_t answer = Vendor(-5981, c.length, buffer.data());
        EXPECT_EQ(answer, kAck);
        const size_t written = c.length > 0 ? static_cast<size_t>(c.length) : 0;
        for (size_t i = written; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], '#') << "byte " << i;
        }
        if (c.length == 3) {
            EXPECT_EQ(std::string(buffer.data(), 3), "2.6");
        }
        if (c.terminated) {
            EXPECT_EQ(std::string(buffer.data()).rfind("2.6.10 (", 0), 0u);
            EXPECT_EQ(buffer[79], 0);  // zero up to the length
        }
    }
    EXPECT_EQ(Vendor(-5981, 10, nullptr), 0);
}

TEST_F(EffectVendor, NamedStringListIsReplacedAndReadBack)
{
    const char* texts[] = {"first", "second"};
    StringListRecord record {texts, 0, 2};
    EXPECT_EQ(Vendor(-5976, 0, &record), 0);
    auto entry = [&](intptr_t index) { return std::string(reinterpret_cast<const char*>(Vendor(-5975, index))); };
    EXPECT_EQ(entry(1), "second");
    EXPECT_EQ(entry(0), "first");
    EXPECT_EQ(entry(7), "first");
    EXPECT_EQ(entry(-1), "first");
    EXPECT_EQ(entry(intptr_t(1) << 40), "first");

    // Refused records change nothing.
    const char* withHole[] = {"a", nullptr};
    StringListRecord refused[] = {{withHole, 0, 2}, {nullptr, 0, 3}, {texts, 0, 1 << 20}};
    for (StringListRecord& r : refused) {
        EXPECT_EQ(Vendor(-5976, 0, &r), 0);
        EXPECT_EQ(entry(1), "second");
    }
    EXPECT_EQ(Vendor(-5976, 0, nullptr), 0);
    EXPECT_EQ(entry(1), "second");

    // A count of 0 or less empties the list; an empty list answers an empty text.
    StringListRecord empty {nullptr, 0, -4};
    EXPECT_EQ(Vendor(-5976, 0, &empty), 0);
    EXPECT_TRUE(effect->NamedStrings().empty());
    EXPECT_EQ(entry(0), "");
}

// Each record a host passes is read no further than its documented size: every record here sits
// alone in a block of exactly that size, so a longer read shows under the address checker.
TEST_F(EffectVendor, HostRecordsAreReadWithinTheirDocumentedSize)
{
    AnnounceHalvorn();
    auto Block = [](size_t size, const void* from) {
        std::unique_ptr<uint8_t[]> block(new uint8_t[size]);
        std::memcpy(block.get(), from, size);
        return block;
    };
    const float frequencies[3] = {0.001f, 0.01f, 0.1f};
    float curve[3] = {};
    const DisplayRequest display {frequencies, curve, 3, 0, nullptr};
    const SpectrumRequestRecord settings {64, 4, 2048, 1, 0, 0.5f, -20.0f, 20.0f, 20000.0f};
    const auto settingsBlock = Block(36, &settings);
    std::vector<float> spectrum(64);
    SpectrumRequest spectrumRequest;
    spectrumRequest.destination = spectrum.data();
    spectrumRequest.settings = settingsBlock.get();
    std::vector<float> samples(16, 0.5f);
    float* channels[1] = {samples.data()};
    const int32_t lengths[1] = {16};
    const ImpulseRecord impulses {channels, lengths, 1};
    const char* texts[] = {"one", "two", "three"};
    const StringListRecord list {texts, 0, 3};
    const struct {
        int32_t code;
        size_t size;
        const void* record;
    } rows[] = {
        {-5997, 32, &display}, {-5994, 40, &spectrumRequest}, {-5977, 20, &impulses}, {-5976, 20, &list},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        const auto block = Block(row.size, row.record);
        Vendor(row.code, 0, block.get());
    }
    EXPECT_EQ(effect->NamedStrings(), (std::vector<std::string> {"one", "two", "three"}));
}

TEST_F(EffectVendor, MalformedRecordsAreRefusedWithoutEffect)
{
    AnnounceHalvorn();
    const float frequencies[4] = {0.01f, 0.02f, 0.03f, 0.04f};
    float curve[4] = {9, 9, 9, 9};
    DisplayRequest displays[] = {
        {nullptr, curve, 4, 0, nullptr},
        {frequencies, nullptr, 4, 0, nullptr},
        {frequencies, curve, 0, 0, nullptr},
        {frequencies, curve, -3, 0, nullptr},
        {frequencies, curve, 1 << 30, 0, nullptr},
    };
    for (DisplayRequest& d : displays)
        EXPECT_EQ(Vendor(-5997, 0, &d), 0);
    EXPECT_EQ(Vendor(-5997, 0, nullptr), 0);
    for (float v : curve)
        EXPECT_EQ(v, 9.0f);

    std::vector<float> destination(8, 5.0f);
    const int32_t badCounts[][9] = {{0, 4}, {-8, 4}, {1 << 30, 4}};
    for (const auto& settings : badCounts) {
        SpectrumRequest r;
        r.destination = destination.data();
        r.settings = settings;
        EXPECT_EQ(Vendor(-5994, 0, &r), 0);
    }
    SpectrumRequest noDestination;
    noDestination.settings = badCounts[0];
    EXPECT_EQ(Vendor(-5994, 0, &noDestination), 0);
    SpectrumRequest noSettings;
    noSettings.destination = destination.data();
    EXPECT_EQ(Vendor(-5994, 0, &noSettings), 0);
    EXPECT_EQ(Vendor(-5994, 0, nullptr), 0);
    for (float v : destination)
        EXPECT_EQ(v, 5.0f);

    ImpulseRecord impulses[] = {{nullptr, nullptr, 2}, {nullptr, nullptr, -1}};
    for (ImpulseRecord& r : impulses)
        EXPECT_EQ(Vendor(-5977, 0, &r), 0);
    EXPECT_EQ(Vendor(-5977, 0, nullptr), 0);

    // Codes that write into data refuse a null pointer; indices beyond 32 bits name nothing.
    EXPECT_EQ(Vendor(-5999, 0, nullptr), 0);
    EXPECT_EQ(Vendor(-5985, 0, nullptr, 1.0f), 0);
    EXPECT_EQ(Vendor(-5984, 0, nullptr, 1.0f), 0);
    EXPECT_EQ(Vendor(-5982, 0, nullptr), 0);
    EXPECT_EQ(Vendor(-5989, intptr_t(1) << 40), -1);
    EXPECT_EQ(Vendor(-5988, -1), 0);
    const float before = effect->GetParameterValue(enginetest::kGain, 1);
    EXPECT_EQ(Vendor(-5971, intptr_t(1) << 32, nullptr, 0.9f), 0);
    EXPECT_EQ(Vendor(-5971, -1, nullptr, 0.9f), 0);
    EXPECT_EQ(Vendor(-5971, enginetest::kGain, nullptr, NAN), 0);
    EXPECT_EQ(effect->GetParameterValue(enginetest::kGain, 1), before);
    float meter = 0.0f;
    EXPECT_EQ(Vendor(-5999, -4, &meter), kAck);
    EXPECT_EQ(meter, -1.0f);  // no such meter
    Process();
}

// ---- State comparison -----------------------------------------------------------------------------

// The spectrum request's settings record is the host's 36 bytes, read as they are laid out: the
// range 20 Hz to 20 kHz puts a 1 kHz input at point 35.7 of 64 logarithmic points. The record
// sits alone in a block of exactly its size, so a read past it shows under the address checker.
TEST_F(EffectVendor, SpectrumRequestReadsTheHostsThirtySixByteRecord)
{
    AnnounceHalvorn();
    const int32_t ints[5] = {64, 1, 2048, 1, 0};  // 64 values of input channel 0, Hann window
    const float floats[4] = {0.0f, -60.0f, 20.0f, 20000.0f};  // attack, release, minimum, maximum
    std::unique_ptr<uint8_t[]> record(new uint8_t[36]);
    std::memcpy(record.get(), ints, sizeof(ints));
    std::memcpy(record.get() + 20, floats, sizeof(floats));
    std::vector<float> spectrum(64, -1.0f);
    SpectrumRequest request;
    request.destination = spectrum.data();
    request.settings = record.get();
    EXPECT_EQ(Vendor(-5994, 0, &request), 0) << "the first request configures the analysers";

    const int block = 128;
    std::vector<float> left(block), right(block);
    float* channels[2] = {left.data(), right.data()};
    bool read = false;
    for (int start = 0; start < 44100 && !read; start += block) {
        for (int i = 0; i < block; ++i)
            left[size_t(i)] = right[size_t(i)] =
                0.5f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 1000.0 * (start + i) / 44100.0));
        host->Process(channels, channels, block);
        read = Vendor(-5994, 0, &request) == 1;
    }
    ASSERT_TRUE(read) << "no spectrum within a second of input";
    const size_t peak = size_t(std::max_element(spectrum.begin(), spectrum.end()) - spectrum.begin());
    EXPECT_TRUE(peak == 35 || peak == 36) << "peak at point " << peak;
    EXPECT_GT(spectrum[peak], spectrum[17] + 20.0f) << "the level falls away from 1 kHz";
    EXPECT_GT(spectrum[peak], spectrum[63] + 20.0f);
}

TEST_F(EffectVendor, StateComparisonMatchesOwnChunkUntilAChange)
{
    std::string chunk = Chunk();
    EXPECT_EQ(Vendor(-5959, static_cast<intptr_t>(chunk.size()), chunk.data()), 1);
    EXPECT_EQ(Vendor(-5959, static_cast<intptr_t>(chunk.size()), chunk.data(), 1.0f), 1);
    host->SetParameter(enginetest::kGain, 0.9f);
    EXPECT_EQ(Vendor(-5959, static_cast<intptr_t>(chunk.size()), chunk.data()), 0);
    chunk = Chunk();
    EXPECT_EQ(Vendor(-5959, static_cast<intptr_t>(chunk.size()), chunk.data()), 1);

    std::string garbage = "this is no host chunk";
    EXPECT_EQ(Vendor(-5959, static_cast<intptr_t>(garbage.size()), garbage.data()), 0);
    EXPECT_EQ(Vendor(-5959, 0, chunk.data()), 0);
    EXPECT_EQ(Vendor(-5959, -5, chunk.data()), 0);
    EXPECT_EQ(Vendor(-5959, 10, nullptr), 0);
    EXPECT_EQ(Vendor(-5959, static_cast<intptr_t>(chunk.size() / 2), chunk.data()), 0);
}

// The enable switch of -5970 is the current circuit model's smooth-bypass flag, and the saved
// state carries it: a chunk saves it, the comparison sees it, and a chunk restores it (announced
// once with 0x1000000) into the engine of a fresh instance, and back off again.
TEST_F(EffectVendor, SmoothBypassIsSavedComparedAndRestoredThroughTheEnginesFlag)
{
    auto Compare = [&](std::string& chunk) {
        return Vendor(-5959, static_cast<intptr_t>(chunk.size()), chunk.data());
    };
    auto Saved = [&](const std::string& bytes) {
        const std::optional<Halvorn::InternalChunk> chunk = Halvorn::ParseHostChunk(bytes, *effect);
        EXPECT_TRUE(chunk && chunk->parsed);
        if (!chunk || chunk->active_state < 0 || size_t(chunk->active_state) >= chunk->snapshots.size())
            return -1;
        const Halvorn::Snapshot& state = chunk->snapshots[size_t(chunk->active_state)];
        EXPECT_TRUE(state.process_state && state.process_state->details);
        return state.process_state && state.process_state->details ? int(state.process_state->details->smooth_bypass)
                                                                   : -1;
    };
    CHalvornEngine* engine = effect->GetEffectEngine();
    std::string off = Chunk();
    EXPECT_EQ(Saved(off), 0);
    EXPECT_EQ(Compare(off), 1);

    EXPECT_EQ(Vendor(-5970, 1), 0);
    ASSERT_TRUE(engine->GetSmoothBypass());
    EXPECT_TRUE(effect->GetSmoothBypass());
    EXPECT_EQ(Compare(off), 0) << "the state differs from the one saved before";
    std::string on = Chunk();
    EXPECT_EQ(Saved(on), 1);
    EXPECT_EQ(Compare(on), 1);

    vsthost::HostInstance fresh(&HalvornPluginMain, vsthost::HostInstance::Options {});
    ASSERT_TRUE(fresh.Valid());
    fresh.Start(44100.0f, 128);
    CHalvornEffect* target = EffectOf(fresh);
    ASSERT_FALSE(target->GetEffectEngine()->GetSmoothBypass());
    halvorn::test::NotificationRecorder recorder;
    target->AddObserver(&recorder);
    EXPECT_EQ(fresh.Dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(on.size()), on.data()), 1);
    EXPECT_TRUE(target->GetEffectEngine()->GetSmoothBypass());
    EXPECT_EQ(recorder.Count(ModelFlags::kSmoothBypass), 1);
    EXPECT_EQ(fresh.Dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(on.size()), on.data()), 1);
    EXPECT_EQ(recorder.Count(ModelFlags::kSmoothBypass), 1) << "no change, no notice";
    EXPECT_EQ(fresh.Dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(off.size()), off.data()), 1);
    EXPECT_FALSE(target->GetEffectEngine()->GetSmoothBypass());
    EXPECT_EQ(recorder.Count(ModelFlags::kSmoothBypass), 2);
    target->RemoveObserver(&recorder);
}

// ---- Command message --------------------------------------------------------------------------------

TEST_F(EffectVendor, CommandMessagesAreHandledOrHandedToTheHub)
{
    std::vector<std::string> seen;
    auto subscription = effect->GetHub().Subscribe([&seen](HubMessage* message, CHalvornModel*) {
        if (const auto* envelope = dynamic_cast<const Halvorn::Interface::Hub::Message*>(GetOwnedMessage(message)))
            seen.push_back(envelope->payload().type_url());
        return false;
    });
    effect->GetHub().PumpMessages();  // the test's thread is the hub's owner: posts arrive at once

    // A payload the effect does not handle itself reaches the hub's subscribers.
    Halvorn::Command::Plugin::PresetChanged unknown;
    unknown.set_changed(true);
    EXPECT_EQ(Command(Envelope(unknown)), 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "type.googleapis.com/Halvorn.Command.Plugin.PresetChanged");
    // A message without a payload names no command: it is dropped, not posted.
    EXPECT_EQ(Command(Halvorn::Interface::Hub::Message().SerializeAsString()), 0);
    EXPECT_EQ(seen.size(), 1u);  // empty bytes: not even parsed (the value is 0)
    Halvorn::Interface::Hub::Message numbered;
    numbered.set_message_id(4);
    EXPECT_EQ(Command(numbered.SerializeAsString()), 0);
    EXPECT_EQ(seen.size(), 1u);
    // The same message with a payload reaches the hub.
    numbered.mutable_payload()->PackFrom(unknown);
    EXPECT_EQ(Command(numbered.SerializeAsString()), 0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], seen[0]);

    // Garbage, a null pointer and non-positive sizes are refused without parsing.
    const std::string garbage = "\x0a\xff\xff\x01";
    EXPECT_EQ(Command(garbage), 0);
    EXPECT_EQ(Vendor(-5978, 10, nullptr), 0);
    const std::string valid = Envelope(unknown);
    EXPECT_EQ(Vendor(-5978, 0, const_cast<char*>(valid.data())), 0);
    EXPECT_EQ(Vendor(-5978, -3, const_cast<char*>(valid.data())), 0);
    EXPECT_EQ(seen.size(), 2u);

    // Payloads the effect handles itself stay off the hub.
    EXPECT_EQ(Command(Envelope(Halvorn::Data::Test::ConverToQRB())), 0);
    EXPECT_EQ(Command(Envelope(Halvorn::Command::Plugin::HubNotify())), 0);
    EXPECT_EQ(Command(Envelope(Halvorn::Command::Plugin::EnablePresetManager())), 0);
    EXPECT_FALSE(effect->GetStreamingGuiOpen());
    EXPECT_EQ(Command(Envelope(Halvorn::Command::Plugin::SetupStreaminGUI())), 0);
    EXPECT_TRUE(effect->GetStreamingGuiOpen());
    EXPECT_EQ(Command(Envelope(Halvorn::Command::Plugin::SetupStreaminGUI())), 0);
    EXPECT_TRUE(effect->GetStreamingGuiOpen());
    EXPECT_EQ(Command(Envelope(Halvorn::Command::Plugin::CloseStreamingGUI())), 0);
    EXPECT_FALSE(effect->GetStreamingGuiOpen());
    // A set-up whose value does not parse (a field tag without its value) is taken as it stands.
    EXPECT_EQ(Command(RawEnvelope<Halvorn::Command::Plugin::SetupStreaminGUI>("\x08")), 0);
    EXPECT_TRUE(effect->GetStreamingGuiOpen());
    EXPECT_EQ(seen.size(), 2u);
}

namespace {

struct CommandPresetManager : CHalvornPresetManager {
    bool OnNotify(int32_t) override { return true; }
    static inline int created = 0;
};

}  // namespace

// ---- Equaliser-curve probe: the display curve through the model's callable ------------------------

namespace {

namespace Probe = Halvorn::Data::Probe;

// An instance of the test product running the equaliser product's circuit model, whose display
// curve 0 is the equaliser's response; the test's thread owns its hub, so commands act at once.
class EffectEqualiserProbe : public ::testing::Test
{
protected:
    static constexpr int kPoints = 16;

    void SetUp() override
    {
        host = std::make_unique<vsthost::HostInstance>(&HalvornPluginMain, vsthost::HostInstance::Options {});
        ASSERT_TRUE(host->Valid());
        effect = EffectOf(*host);
        host->Start(44100.0f, 128);
        effect->GetHub().PumpMessages();
        ASSERT_EQ(effect->GetParameterCount(), 10);
        // A curve with a shape: Low Gain up, Low Mid Gain down, in the values the user sees.
        effect->SetParameterValue(2, 1, 0.9f);
        effect->SetParameterValue(4, 1, 0.2f);
    }
    void TearDown() override { HalvornRegisterProbeFactory(nullptr); }

    // Installs an equaliser-curve probe in slot 6 with one configuration reading that position.
    void SetProbe(Probe::Configuration::Position position, Probe::Scaling scaling)
    {
        Halvorn::Command::Plugin::SetProbe command;
        command.set_index(6);
        Probe::Setting* setting = command.mutable_setting();
        setting->set_type(Probe::Setting::EQ_PROBE);
        setting->set_display_points(kPoints);
        setting->set_scaling(scaling);
        Probe::Configuration* configuration = setting->add_configurations();
        configuration->add_inputs(position);
        configuration->add_channels(Probe::Configuration::L);
        Probe::EQProbe range;
        range.set_min_frequency(20.0f);
        range.set_max_frequency(20000.0f);
        setting->mutable_probe_specific_setting()->PackFrom(range);
        Halvorn::Interface::Hub::Message message;
        message.mutable_payload()->PackFrom(command);
        const std::string bytes = message.SerializeAsString();
        ASSERT_EQ(host->Dispatch(vst2::effVendorSpecific, -5978, static_cast<intptr_t>(bytes.size()),
                                 const_cast<char*>(bytes.data())),
                  0);
    }
    // One read of the probe: its configuration's output and the points it reports.
    std::pair<std::vector<float>, int32_t> Read()
    {
        const std::optional<HalvornProbeSetting> result = effect->GetProbeData(6);
        const Probe::Setting* message = result ? HalvornProbeMessage(*result) : nullptr;
        EXPECT_TRUE(message && message->configurations_size() == 1);
        if (!message || message->configurations_size() != 1)
            return {{}, -1};
        const auto& output = message->configurations(0).output();
        return {std::vector<float>(output.begin(), output.end()), message->returned_display_points()};
    }
    // The probe's frequencies: 20 Hz to 20 kHz in equal single-precision steps, as fractions of
    // 192 kHz; and the engine's curve there for the values the user sees.
    static std::vector<float> Frequencies()
    {
        std::vector<float> hz(kPoints), x(kPoints);
        const float r = std::exp((std::log(20000.0f) - std::log(20.0f)) / static_cast<float>(kPoints - 1));
        hz[0] = 20.0f;
        for (int i = 1; i < kPoints; ++i)
            hz[size_t(i)] = hz[size_t(i - 1)] * r;
        for (int i = 0; i < kPoints; ++i)
            x[size_t(i)] = hz[size_t(i)] * 5.2083333e-6f;
        return x;
    }
    bool EngineCurve(int curveIndex, std::vector<float>& curve)
    {
        std::vector<float> shown(10);
        for (int32_t i = 0; i < 10; ++i)
            shown[size_t(i)] = effect->GetParameterValue(i, 1);
        const std::vector<float> x = Frequencies();
        curve.assign(kPoints, 0.0f);
        return effect->GetEffectEngine()->CalculateDisplayCurve(curve.data(), x.data(), kPoints, curveIndex,
                                                               shown.data());
    }

    enginetest::ScopedTestProduct product {[](HalvornProductInfo& p) {
        p.rigBayFactory = &HalvornEq::BrackwenEQCreateRigBay;
        p.defaultProgram = {1.0f, 0.666667f, 0.5f, 0.571429f, 0.5f, 0.571429f, 0.5f, 1.0f, 0.571429f, 0.5f};
    }};
    std::unique_ptr<vsthost::HostInstance> host;
    CHalvornEffect* effect = nullptr;
};

}  // namespace

// DISPLAY_DATA_1 is curve 0, the equaliser's response, linear or in dB, and a read converts only
// the curve it was just given.
TEST_F(EffectEqualiserProbe, DisplayDataOneShowsTheEqualisersCurveInLinearAndDbScaling)
{
    std::vector<float> expected;
    ASSERT_TRUE(EngineCurve(0, expected));
    const auto extremes = std::minmax_element(expected.begin(), expected.end());
    ASSERT_GT(*extremes.first, 0.0f);
    ASSERT_GT(*extremes.second, 4.0f * *extremes.first) << "a curve with a shape";

    SetProbe(Probe::Configuration::DISPLAY_DATA_1, Probe::Lin);
    const auto linear = Read();
    ASSERT_EQ(linear.first.size(), size_t(kPoints));
    EXPECT_EQ(linear.second, kPoints);
    for (int i = 0; i < kPoints; ++i)
        EXPECT_NEAR(linear.first[size_t(i)], expected[size_t(i)], 1e-4f * expected[size_t(i)]) << "point " << i;

    SetProbe(Probe::Configuration::DISPLAY_DATA_1, Probe::DB);
    const auto first = Read();
    ASSERT_EQ(first.first.size(), size_t(kPoints));
    EXPECT_EQ(first.second, kPoints);
    for (int i = 0; i < kPoints; ++i)
        EXPECT_NEAR(first.first[size_t(i)], 20.0f * std::log10(expected[size_t(i)]), 1e-3f) << "point " << i;
    for (int read = 2; read <= 3; ++read)
        EXPECT_EQ(Read(), first) << "read " << read;
}

// DISPLAY_DATA_2 is curve 1, which the equaliser does not have: the engine draws nothing, and the
// output keeps what it held, in either scaling and on every read (nothing is converted to dB again).
// The points reported are those of the frame the metering takes before each read of a probe that
// displays curves, as for band curves.
TEST_F(EffectEqualiserProbe, DisplayDataTwoAsksForCurveOneWhichTheEqualiserDoesNotHave)
{
    std::vector<float> curve;
    EXPECT_FALSE(EngineCurve(1, curve));
    for (const Probe::Scaling scaling : {Probe::Lin, Probe::DB})
    {
        SetProbe(Probe::Configuration::DISPLAY_DATA_2, scaling);
        for (int read = 1; read <= 3; ++read)
        {
            const auto result = Read();
            EXPECT_EQ(result.first, std::vector<float>(kPoints, 0.0f)) << "scaling " << scaling << " read " << read;
            EXPECT_EQ(result.second, kPoints) << "scaling " << scaling << " read " << read;
        }
    }
}

// The preset manager is created on the host's command when the effect has none, once.
TEST_F(EffectVendor, EnablePresetManagerCreatesTheManagerOnce)
{
    ASSERT_EQ(effect->GetPresetManager(), nullptr);
    CommandPresetManager::created = 0;
    CHalvornEffect::SetPresetManagerHooks(
        [](CHalvornModel&) -> CHalvornPresetManager* {
            ++CommandPresetManager::created;
            return new CommandPresetManager;
        },
        [](CHalvornPresetManager* manager) { delete manager; });
    EXPECT_EQ(Command(Envelope(Halvorn::Command::Plugin::EnablePresetManager())), 0);
    ASSERT_NE(effect->GetPresetManager(), nullptr);
    EXPECT_EQ(effect->GetPresetManager()->GetObservable(), effect);
    EXPECT_EQ(Command(Envelope(Halvorn::Command::Plugin::EnablePresetManager())), 0);
    EXPECT_EQ(CommandPresetManager::created, 1);
    host.reset();  // the effect destroys its manager through the hook
    CHalvornEffect::SetPresetManagerHooks(nullptr, nullptr);
}

// A hub message queued from another thread waits for the hub's owner; the host's HubNotify
// command, on the main thread, delivers it.
TEST(EffectHubNotify, DeliversQueuedMessages)
{
    using Halvorn::OS::CHalvornMainThread;
    ASSERT_TRUE(CHalvornMainThread::Get().SetManualMode(true));  // no main-thread job runs by itself
    {
        vsthost::HostInstance host(&HalvornPluginMain, vsthost::HostInstance::Options {});
        ASSERT_TRUE(host.Valid());
        CHalvornEffect* effect = EffectOf(host);
        std::atomic<int> seen {0};
        auto subscription = effect->GetHub().Subscribe([&seen](HubMessage* message, CHalvornModel*) {
            if (GetOwnedMessage(message))
                ++seen;
            return false;
        });
        {
            Halvorn::OS::CHalvornMainLock mainLock;
            effect->GetHub().PumpMessages();  // the main thread owns the hub
        }
        std::thread other([&] {
            HubMessage message {std::unique_ptr<google::protobuf::Message>(new Halvorn::Interface::Hub::Message())};
            EXPECT_TRUE(effect->GetHub().PostMessage(&message, true));
        });
        other.join();
        EXPECT_EQ(seen.load(), 0);
        Halvorn::Interface::Hub::Message notify;
        notify.mutable_payload()->PackFrom(Halvorn::Command::Plugin::HubNotify());
        std::string bytes = notify.SerializeAsString();
        EXPECT_EQ(host.Dispatch(vst2::effVendorSpecific, -5978, static_cast<intptr_t>(bytes.size()), bytes.data()), 0);
        EXPECT_EQ(seen.load(), 1);
    }
    CHalvornMainThread::Get().Pump();
    CHalvornMainThread::Get().SetManualMode(false);
}

TEST_F(EffectVendor, AvailableParameterListReplacesTheProjectsTables)
{
    Project* project = effect->GetProject();
    ASSERT_NE(project, nullptr);
    Halvorn::Command::Plugin::AvailableParameterList list;
    auto* first = list.add_parameter();
    first->set_index(3);
    first->set_name("Drive");
    auto* again = list.add_parameter();
    again->set_index(3);
    again->set_name("Drive 2");
    auto* other = list.add_parameter();
    other->set_index(1);
    other->set_name("Tone");
    list.set_disable_add_new_option(true);
    auto* link = list.add_subplugin_linked_parameters();
    link->set_subplugin_parameter(2);
    link->set_linked_macro(5);
    link->set_linked_macro_name("Macro 5");
    EXPECT_EQ(Command(Envelope(list)), 0);
    EXPECT_EQ(project->GetAvailableParameterNames(), (std::map<int32_t, std::string> {{1, "Tone"}, {3, "Drive 2"}}));
    EXPECT_FALSE(project->GetAddNewParameterOption());
    ASSERT_EQ(project->GetLinkedParameters().size(), 1u);
    EXPECT_EQ(project->GetLinkedParameters().at(2).iLinkedMacro, 5);
    EXPECT_EQ(project->GetLinkedParameters().at(2).sLinkedMacroName, "Macro 5");

    // An empty list empties both tables and allows new links again.
    EXPECT_EQ(Command(Envelope(Halvorn::Command::Plugin::AvailableParameterList())), 0);
    EXPECT_TRUE(project->GetAvailableParameterNames().empty());
    EXPECT_TRUE(project->GetLinkedParameters().empty());
    EXPECT_TRUE(project->GetAddNewParameterOption());

    // A list whose value breaks off (a further field without its value) counts with what was read.
    EXPECT_EQ(Command(Envelope(list)), 0);
    Halvorn::Command::Plugin::AvailableParameterList read;
    read.add_parameter()->set_index(4);
    read.mutable_parameter(0)->set_name("Mix");
    read.set_disable_add_new_option(true);
    EXPECT_EQ(Command(RawEnvelope<Halvorn::Command::Plugin::AvailableParameterList>(read.SerializeAsString() +
                                                                                   "\x20")),
              0);
    EXPECT_EQ(project->GetAvailableParameterNames(), (std::map<int32_t, std::string> {{4, "Mix"}}));
    EXPECT_FALSE(project->GetAddNewParameterOption());
    EXPECT_TRUE(project->GetLinkedParameters().empty());
}

// The chunk's first state is applied as a preset is: its values become the default values, and
// the current values stay as they are.
TEST_F(EffectVendor, DefaultValuesFromChunkBecomeTheDefaultsAndLeaveTheCurrentValues)
{
    host->SetParameter(enginetest::kGain, 0.9f);
    const std::string chunk = Chunk();
    host->SetParameter(enginetest::kGain, 0.1f);
    const float defaultBefore = effect->GetStoredDefaultValue(enginetest::kGain);
    ASSERT_GT(std::fabs(defaultBefore - 0.9f), 1e-3f);

    Halvorn::Command::Plugin::SetDefaultValuesFromChunk command;
    command.set_plugin_chunk("not a chunk");
    EXPECT_EQ(Command(Envelope(command)), 0);
    EXPECT_FLOAT_EQ(effect->GetParameterValue(enginetest::kGain, 1), 0.1f);
    EXPECT_FLOAT_EQ(effect->GetStoredDefaultValue(enginetest::kGain), defaultBefore);
    command.set_plugin_chunk(chunk);
    EXPECT_EQ(Command(Envelope(command)), 0);
    EXPECT_NEAR(effect->GetStoredDefaultValue(enginetest::kGain), 0.9f, 1e-6);
    EXPECT_FLOAT_EQ(effect->GetParameterValue(enginetest::kGain, 1), 0.1f);

    // A command whose value breaks off after the whole chunk was read still applies it.
    host->SetParameter(enginetest::kGain, 0.3f);
    command.set_plugin_chunk(Chunk());
    host->SetParameter(enginetest::kGain, 0.1f);
    EXPECT_EQ(Command(RawEnvelope<Halvorn::Command::Plugin::SetDefaultValuesFromChunk>(command.SerializeAsString() +
                                                                                       "\x10")),
              0);
    EXPECT_NEAR(effect->GetStoredDefaultValue(enginetest::kGain), 0.3f, 1e-6);
    EXPECT_FLOAT_EQ(effect->GetParameterValue(enginetest::kGain, 1), 0.1f);
}

// ---- Messages to the host -----------------------------------------------------------------------------

namespace {

std::vector<std::string> g_sentToHost;
intptr_t g_hostAnswer = 0;

intptr_t RecordingHost(vst2::AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    switch (opcode) {
    case vst2::audioMasterVersion:
        return vst2::kVstVersion;
    case vst2::audioMasterGetSampleRate:
        return 48000;
    case vst2::audioMasterVendorSpecific:
        EXPECT_EQ(index, 0);
        EXPECT_EQ(opt, 0.0f);
        g_sentToHost.emplace_back(static_cast<const char*>(ptr), static_cast<size_t>(value));
        return g_hostAnswer;
    default:
        return 0;
    }
}

}  // namespace

TEST(EffectMessagesToHost, SerialisedThroughTheHostsVendorSpecificCall)
{
    vst2::AEffect* record = HalvornPluginMain(&RecordingHost);
    ASSERT_NE(record, nullptr);
    auto* effect = static_cast<CHalvornEffect*>(static_cast<vst2::AudioEffectX*>(record->object));
    g_sentToHost.clear();

    Halvorn::Interface::Hub::Message message;
    message.set_function_id(7);
    message.mutable_payload()->PackFrom(Halvorn::Command::Plugin::HubNotify());
    g_hostAnswer = 0x1234567890;  // the answer is cut to 32 bits
    CHalvornModel& model = *effect;
    EXPECT_EQ(model.SendToHost(message), static_cast<int32_t>(0x34567890));
    ASSERT_EQ(g_sentToHost.size(), 1u);
    Halvorn::Interface::Hub::Message received;
    ASSERT_TRUE(received.ParseFromString(g_sentToHost[0]));
    EXPECT_EQ(received.function_id(), 7);
    EXPECT_TRUE(received.payload().Is<Halvorn::Command::Plugin::HubNotify>());

    // A message that serialises to nothing is not sent.
    EXPECT_EQ(effect->SendMessageToHost(Halvorn::Interface::Hub::Message()), -1);
    EXPECT_EQ(g_sentToHost.size(), 1u);
    record->dispatcher(record, vst2::effClose, 0, 0, nullptr, 0.0f);

    // A model without an effect sends nothing.
    PluginFormatSettings format;
    CHalvornModel alone(format);
    EXPECT_EQ(alone.SendToHost(message), -1);
}

// ---- Host pointers read by the audio thread -----------------------------------------------------------

// After Replace returns, the previous pointer is never read again: the control side frees it at
// once, and the audio thread, which reads through the pointer all through each block, never
// touches freed memory (AddressSanitizer and ThreadSanitizer check this run).
TEST(BlockGate, ReplacedPointerIsNeverReadAfterReplaceReturns)
{
    CHalvornBlockGate gate;
    CHalvornHandedPointer<std::array<int, 64>> handed;
    std::atomic<bool> stop {false};
    std::atomic<int64_t> sum {0};
    std::thread audio([&] {
        while (!stop.load()) {
            gate.EnterBlock();
            if (const std::array<int, 64>* table = handed.Take()) {
                int64_t local = 0;
                for (int pass = 0; pass < 20; ++pass)
                    for (int v : *table)
                        local += v;
                sum.fetch_add(local, std::memory_order_relaxed);
            }
            gate.LeaveBlock();
        }
    });
    // Enough replacements to meet many blocks, however the two threads are scheduled.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int i = 0; (i < 3000 || gate.GetBlocksBegun() < 200) && std::chrono::steady_clock::now() < deadline; ++i) {
        auto* table = new std::array<int, 64>();
        table->fill(i);
        delete handed.Replace(table, gate);
        if (i % 3 == 0)
            delete handed.Replace(nullptr, gate);
    }
    delete handed.Replace(nullptr, gate);
    stop.store(true);
    audio.join();
    EXPECT_GE(gate.GetBlocksBegun(), 200u);
}

// The same through the effect: the host hands event lists to the effect with -5993 while blocks
// run on another thread, then withdraws and frees each one at once.
TEST_F(EffectVendor, WithdrawnEventListsAreNotReadByLaterBlocks)
{
    AnnounceHalvorn();
    std::atomic<bool> stop {false};
    std::thread audio([&] {
        std::vector<float> left(64, 0.1f), right(64, 0.1f);
        float* channels[2] = {left.data(), right.data()};
        while (!stop.load())
            host->Process(channels, channels, 64);
    });
    for (int i = 0; i < 400; ++i) {
        struct Events {
            vst2::VstEvents list;
            vst2::VstEvent* more[1];
        };
        auto events = std::make_unique<Events>();
        auto midi = std::make_unique<vst2::VstMidiEvent>();
        midi->type = vst2::kVstMidiType;
        midi->byteSize = sizeof(vst2::VstMidiEvent);
        midi->midiData[0] = static_cast<char>(0xB0);
        midi->midiData[1] = 7;
        midi->midiData[2] = static_cast<char>(i % 128);
        events->list.numEvents = 1;
        events->list.events[0] = reinterpret_cast<vst2::VstEvent*>(midi.get());
        EXPECT_EQ(Vendor(-5993, 0, &events->list), kAck);
        std::this_thread::yield();
        EXPECT_EQ(Vendor(-5993, 0, nullptr), kAck);
        // Freed here, right after the host's call returned.
    }
    stop.store(true);
    audio.join();
}
