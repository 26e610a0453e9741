// Each product driven by a hostile host. In rounds, each on a freshly loaded library that is
// unloaded again at its end (this process keeps the protobuf library loaded throughout, as a host
// or another plug-in using it would):
// - an audio thread processes blocks of random sizes with MIDI events and automation (hostile
//   values among them) and bursts of non-finite input;
// - a control thread switches programs, saves chunks and restores them whole, truncated and
//   bit-flipped, asks for every text into guarded buffers, toggles bypass, asks canDo and sets
//   hostile values, and now and then suspends processing to change rate and block size;
// - two lifecycle threads create, run, round-trip and close instances of their own.
// It checks that nothing crashes or hangs (the sanitizers report the rest), that the output is
// finite again once the input is, that getParameter always answers a value in 0..1, that every
// valid chunk round trip is exact and that every text ends inside its buffer. Two more tests: what
// getParameter answers after hostile values, and a long run of damaged chunks into one instance,
// over which the heap stays flat.
//
// A round lasts a few seconds; HALVORN_TORTURE_SECONDS sets the time per product (20 by default),
// HALVORN_TORTURE_CHUNKS the number of damaged chunks (100000 by default).
#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <google/protobuf/stubs/logging.h>

#include "Halvorn.Data.Chunk.pb.h"
#include "HostChunkFormat.h"
#include "ProductFixture.h"

using namespace halvorn::test;

namespace halvorn::test {
// Test names and failure texts show the product by its name.
void PrintTo(const ProductCase& product, std::ostream* os)
{
    *os << product.name;
}
}  // namespace halvorn::test

extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

constexpr int32_t kMaxBlock = 512;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Samples of finite input after which the output must be finite again: more than any product's
// latency and the decay of its filters.
constexpr int64_t kRecoverySamples = 2048;

int EnvironmentNumber(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    const int value = text ? std::atoi(text) : 0;
    return value > 0 ? value : fallback;
}

// Values a hostile host hands to setParameter, besides ordinary ones.
float HostileValue(std::mt19937& random)
{
    static const float kValues[] = {kNaN,  kInf,   -kInf, -1.0f, -0.5f, -0.0f, 1.0f + 1e-6f, 2.0f,
                                    1e30f, -1e30f, 1e-40f, 0.0f,  1.0f,  0.5f};
    return kValues[random() % (sizeof(kValues) / sizeof(kValues[0]))];
}

float AnyValue(std::mt19937& random)
{
    if (random() % 4 == 0)
        return HostileValue(random);
    return std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
}

std::string GetChunk(vsthost::HostInstance& host)
{
    void* data = nullptr;
    const intptr_t size = host.Dispatch(vst2::effGetChunk, 0, 0, &data);
    return data && size > 0 ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : std::string();
}

intptr_t SetChunk(vsthost::HostInstance& host, std::string bytes)
{
    return host.Dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(bytes.size()), bytes.data());
}

// The state a host chunk carries, without the chunk's own identity; empty when it carries none.
std::string Payload(const std::string& bytes)
{
    Halvorn::Data::Chunk::HostChunk chunk;
    if (!chunk.ParseFromString(bytes))
        return std::string();
    const Halvorn::HostChunkPayload payload = Halvorn::DecompressHostChunkPayload(chunk);
    return payload.code == Halvorn::kHostChunkPayloadOk ? payload.bytes : std::string();
}

// A damaged copy of a valid chunk: cut short, bits flipped, bytes overwritten, or garbage.
std::string Damage(const std::string& chunk, std::mt19937& random)
{
    std::string bytes = chunk;
    switch (random() % 4) {
    case 0:
        bytes.resize(bytes.empty() ? 0 : random() % bytes.size());
        break;
    case 1:
        for (int flips = 1 + static_cast<int>(random() % 4); flips > 0 && !bytes.empty(); --flips)
            bytes[random() % bytes.size()] ^= static_cast<char>(1u << (random() % 8));
        break;
    case 2:
        // Past the header, so the payload is what breaks.
        for (size_t i = std::min<size_t>(bytes.size(), 24); i < bytes.size(); i += 1 + random() % 16)
            bytes[i] = static_cast<char>(random());
        break;
    default:
        bytes.assign(random() % 256, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        break;
    }
    return bytes;
}

// A text request into a buffer full of guard bytes: whatever the plug-in writes ends with a
// terminator within limit bytes, and nothing beyond them changes.
struct TextRequest {
    int32_t opcode;
    int32_t limit;
};

const TextRequest kTextRequests[] = {
    {vst2::effGetParamName, vst2::kVstMaxLabelLen},
    {vst2::effGetParamLabel, vst2::kVstMaxParamStrLen + 1},
    {vst2::effGetParamDisplay, vst2::kVstMaxParamStrLen + 1},
    {vst2::effGetProgramName, vst2::kVstMaxProgNameLen + 1},
    {vst2::effGetProgramNameIndexed, vst2::kVstMaxProgNameLen + 1},
    {vst2::effGetEffectName, vst2::kVstMaxEffectNameLen + 1},
    {vst2::effGetVendorString, vst2::kVstMaxVendorStrLen + 1},
    {vst2::effGetProductString, vst2::kVstMaxProductStrLen + 1},
};

constexpr char kGuard = static_cast<char>(0xA5);

// Empty when the text is fine, else what went wrong.
std::string CheckText(vsthost::HostInstance& host, const TextRequest& request, int32_t index)
{
    char buffer[512];
    std::memset(buffer, kGuard, sizeof(buffer));
    host.Dispatch(request.opcode, index, 0, buffer);
    const bool untouched = std::all_of(buffer, buffer + sizeof(buffer), [](char c) { return c == kGuard; });
    if (untouched)
        return std::string();
    const char* end = static_cast<const char*>(std::memchr(buffer, 0, static_cast<size_t>(request.limit)));
    if (!end)
        return "opcode " + std::to_string(request.opcode) + " index " + std::to_string(index) +
               ": no terminator within " + std::to_string(request.limit) + " bytes";
    if (!std::all_of(buffer + request.limit, buffer + sizeof(buffer), [](char c) { return c == kGuard; }))
        return "opcode " + std::to_string(request.opcode) + " index " + std::to_string(index) + ": wrote past " +
               std::to_string(request.limit) + " bytes";
    return std::string();
}

// Collects the first few failures of any thread; gtest assertions stay on the test's thread.
class Failures
{
public:
    void Add(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        // One example of each kind (the text up to its first digit).
        const std::string kind = what.substr(0, what.find_first_of("0123456789"));
        const bool known = std::any_of(m_texts.begin(), m_texts.end(),
                                       [&](const std::string& t) { return t.compare(0, kind.size(), kind) == 0; });
        if (!known && m_texts.size() < 16)
            m_texts.push_back(what);
    }
    int Count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }
    std::string Text() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string all;
        for (const std::string& t : m_texts)
            all += t + "\n";
        return all;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_texts;
    int m_count = 0;
};

bool AllFinite(const Buffers& buffers, int32_t frames)
{
    for (const auto& channel : buffers.out)
        for (int32_t i = 0; i < frames; ++i)
            if (!std::isfinite(channel[size_t(i)]))
                return false;
    return true;
}

// MIDI for one block: control changes, pitch bend, pressure and malformed messages.
struct MidiBlock {
    std::vector<vst2::VstMidiEvent> midi;
    std::vector<char> list;  // a VstEvents record with room for every pointer

    vst2::VstEvents* Fill(std::mt19937& random, int32_t frames)
    {
        const int count = static_cast<int>(random() % 9);
        midi.assign(static_cast<size_t>(count), vst2::VstMidiEvent {});
        list.assign(sizeof(vst2::VstEvents) + sizeof(vst2::VstEvent*) * static_cast<size_t>(count), 0);
        auto* events = reinterpret_cast<vst2::VstEvents*>(list.data());
        events->numEvents = count;
        static const uint8_t kStatus[] = {0xB0, 0xB3, 0xE0, 0xD0, 0xA0, 0x90, 0xF0, 0x00};
        for (int i = 0; i < count; ++i) {
            vst2::VstMidiEvent& e = midi[size_t(i)];
            e.type = vst2::kVstMidiType;
            e.byteSize = sizeof(vst2::VstMidiEvent);
            e.deltaFrames = static_cast<int32_t>(random() % static_cast<uint32_t>(std::max(frames, 1)));
            e.midiData[0] = static_cast<char>(kStatus[random() % sizeof(kStatus)]);
            // Mostly valid 7-bit data; now and then a byte with its top bit set.
            e.midiData[1] = static_cast<char>(random() % 8 == 0 ? random() : random() % 128);
            e.midiData[2] = static_cast<char>(random() % 8 == 0 ? random() : random() % 128);
            if (random() % 16 == 0)
                e.type = static_cast<int32_t>(random());  // not a MIDI event
            events->events[i] = reinterpret_cast<vst2::VstEvent*>(&e);
        }
        return events;
    }
};

// One round: a library, its main instance and the threads that drive it.
class Round
{
public:
    Round(const ProductCase& product, std::chrono::milliseconds length, uint32_t seed, Failures& failures)
        : m_product(product), m_length(length), m_seed(seed), m_failures(failures)
    {
    }

    void Run()
    {
        std::unique_ptr<vsthost::PluginLibrary> library = LoadProduct(m_product.name);
        m_library = library.get();
        {
            vsthost::HostInstance host(*library, QuietHost());
            if (!host.Valid()) {
                m_failures.Add("no instance");
                return;
            }
            m_host = &host;
            host.Start(48000.0f, kMaxBlock);
            std::vector<std::thread> threads;
            threads.emplace_back([this] { AudioThread(m_seed + 1); });
            threads.emplace_back([this] { ControlThread(m_seed + 2); });
            for (uint32_t i = 0; i < 2u; ++i)
                threads.emplace_back([this, i] { LifecycleThread(m_seed + 3 + i); });
            std::this_thread::sleep_for(m_length);
            m_stop = true;
            for (std::thread& t : threads)
                t.join();
            host.Stop();
            host.Close();
            m_host = nullptr;
        }
        library.reset();  // unloads the product before the next round loads it again
    }

private:
    static vsthost::HostInstance::Options QuietHost()
    {
        vsthost::HostInstance::Options options;
        options.recordCalls = false;
        return options;
    }

    void AudioThread(uint32_t seed)
    {
        std::mt19937 random(seed);
        vst2::AEffect* effect = m_host->Effect();
        Buffers buffers(effect->numInputs, effect->numOutputs, kMaxBlock);
        MidiBlock midi;
        int poisoned = 0;                         // blocks of non-finite input still to come
        int64_t finiteSince = kRecoverySamples;  // samples of finite input since the last poisoned one
        int64_t position = 0;
        while (!m_stop) {
            std::lock_guard<std::mutex> processing(m_processing);
            const int32_t frames = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(m_blockSize.load()));
            if (poisoned == 0 && random() % 64 == 0)
                poisoned = 1 + static_cast<int>(random() % 3);
            for (size_t c = 0; c < buffers.in.size(); ++c) {
                for (int32_t i = 0; i < frames; ++i)
                    buffers.in[c][size_t(i)] =
                        0.5f * std::sin(0.01f * static_cast<float>(position + i) * static_cast<float>(c + 1));
                if (poisoned > 0) {
                    static const float kPoison[] = {kNaN, kInf, -kInf, 1e30f};
                    buffers.in[c][random() % size_t(frames)] = kPoison[random() % 4];
                }
            }
            position += frames;
            m_host->Dispatch(vst2::effProcessEvents, 0, 0, midi.Fill(random, frames));
            for (int k = static_cast<int>(random() % 4); k > 0; --k) {
                const int32_t index = static_cast<int32_t>(random() % static_cast<uint32_t>(effect->numParams));
                m_host->SetParameter(index, AnyValue(random));
                CheckParameter(index);
            }
            m_host->Process(buffers.inPtr.data(), buffers.outPtr.data(), frames);
            if (poisoned > 0) {
                --poisoned;
                finiteSince = 0;
            } else if (finiteSince >= kRecoverySamples && !AllFinite(buffers, frames)) {
                m_failures.Add("output not finite " + std::to_string(finiteSince) + " samples after finite input");
            } else {
                finiteSince += frames;
            }
        }
    }

    void CheckParameter(int32_t index)
    {
        const float value = m_host->GetParameter(index);
        if (!(value >= 0.0f && value <= 1.0f))
            m_failures.Add("getParameter(" + std::to_string(index) + ") = " + std::to_string(value));
    }

    void ControlThread(uint32_t seed)
    {
        std::mt19937 random(seed);
        vsthost::HostInstance& host = *m_host;
        const int32_t params = host.Effect()->numParams;
        std::string valid = GetChunk(host);
        const int32_t kIndexes[] = {-1, 0, 1, params - 1, params, params + 1, 1000, INT32_MAX, INT32_MIN};
        while (!m_stop) {
            switch (random() % 10) {
            case 0: {
                static const int32_t kPrograms[] = {0, 0, 0, -1, 1, 7, INT32_MAX, INT32_MIN};
                host.Dispatch(vst2::effSetProgram, 0, kPrograms[random() % 8]);
                host.Dispatch(vst2::effGetProgram);
                break;
            }
            case 1:
                valid = GetChunk(host);
                if (valid.empty())
                    m_failures.Add("empty chunk");
                else if (SetChunk(host, valid) != 1)
                    m_failures.Add("own chunk refused");
                break;
            case 2:
                SetChunk(host, Damage(valid, random));
                break;
            case 3: {
                const TextRequest& request = kTextRequests[random() % (sizeof(kTextRequests) / sizeof(TextRequest))];
                const std::string problem = CheckText(host, request, kIndexes[random() % 9]);
                if (!problem.empty())
                    m_failures.Add(problem);
                break;
            }
            case 4:
                host.Dispatch(vst2::effSetBypass, 0, random() % 2);
                break;
            case 5: {
                static const char* kTexts[] = {"bypass", "receiveVstMidiEvent", "hasCockosExtensions", "2in2out",
                                               "1in1out", "4in2out", "99999999999in1out", "in out", "", "MPE",
                                               "hasHalvornExtensions", "hasCockosViewAsConfig"};
                std::string text = kTexts[random() % (sizeof(kTexts) / sizeof(kTexts[0]))];
                if (random() % 4 == 0)
                    text.assign(1 + random() % 300, static_cast<char>('a' + random() % 26));
                host.Dispatch(vst2::effCanDo, 0, 0, text.data());
                break;
            }
            case 6: {
                const int32_t index = kIndexes[random() % 9];
                host.SetParameter(std::clamp(index, 0, params - 1), HostileValue(random));
                vst2::VstParameterProperties properties {};
                host.Dispatch(vst2::effGetParameterProperties, index, 0, &properties);
                host.Dispatch(vst2::effCanBeAutomated, index);
                break;
            }
            case 7:
                if (random() % 8 == 0)
                    Reconfigure(host, random);
                break;
            default:
                for (int32_t i = 0; i < params; ++i)
                    CheckParameter(i);
                break;
            }
        }
    }

    // Suspends processing, hands the instance hostile rates and block sizes, then a sane pair
    // before processing resumes.
    void Reconfigure(vsthost::HostInstance& host, std::mt19937& random)
    {
        static const float kRates[] = {0.0f, -1.0f, kNaN, kInf, 1.0f, 1e9f, 22050.0f, 44100.0f, 96000.0f, 192000.0f};
        static const int32_t kBlocks[] = {0, -5, 1, 4096, INT32_MAX, 64, 512};
        static const float kSaneRates[] = {44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f, 32000.0f};
        std::lock_guard<std::mutex> processing(m_processing);
        host.Dispatch(vst2::effStopProcess);
        host.Dispatch(vst2::effMainsChanged, 0, 0);
        host.Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, kRates[random() % 10]);
        host.Dispatch(vst2::effSetBlockSize, 0, kBlocks[random() % 7]);
        const int32_t block = 1 << (random() % 10);
        host.Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, kSaneRates[random() % 6]);
        host.Dispatch(vst2::effSetBlockSize, 0, block);
        m_blockSize = block;
        host.Dispatch(vst2::effMainsChanged, 0, 1);
        host.Dispatch(vst2::effStartProcess);
    }

    // Instances of its own: created, run with parameters set, saved and restored in a second
    // instance, which must then match the first exactly; both closed again.
    void LifecycleThread(uint32_t seed)
    {
        std::mt19937 random(seed);
        while (!m_stop) {
            vsthost::HostInstance first(*m_library, QuietHost());
            if (!first.Valid()) {
                m_failures.Add("no lifecycle instance");
                return;
            }
            first.Start(44100.0f, 128);
            const int32_t params = first.Effect()->numParams;
            for (int i = 0; i < 8; ++i)
                first.SetParameter(static_cast<int32_t>(random() % static_cast<uint32_t>(params)), AnyValue(random));
            Buffers buffers(first.Effect()->numInputs, first.Effect()->numOutputs, 128);
            for (int block = 0; block < 4; ++block)
                first.Process(buffers.inPtr.data(), buffers.outPtr.data(), 128);
            const std::string chunk = GetChunk(first);
            if (random() % 2 == 0) {
                vsthost::HostInstance second(*m_library, QuietHost());
                second.Start(44100.0f, 128);
                if (SetChunk(second, chunk) != 1) {
                    m_failures.Add("valid chunk refused");
                } else {
                    for (int32_t i = 0; i < params; ++i) {
                        if (first.GetParameter(i) != second.GetParameter(i)) {
                            m_failures.Add("round trip differs at parameter " + std::to_string(i));
                            break;
                        }
                    }
                    // Saved again, the restored state gives the same chunk apart from its identity.
                    const std::string state = Payload(chunk);
                    if (state.empty())
                        m_failures.Add("chunk without state");
                    else if (Payload(GetChunk(second)) != state)
                        m_failures.Add("round trip changes the saved state");
                }
                second.Stop();
            }
            first.Stop();
        }
    }

    const ProductCase& m_product;
    std::chrono::milliseconds m_length;
    uint32_t m_seed;
    Failures& m_failures;
    vsthost::PluginLibrary* m_library = nullptr;
    vsthost::HostInstance* m_host = nullptr;
    std::atomic<bool> m_stop {false};
    std::atomic<int32_t> m_blockSize {kMaxBlock};
    std::mutex m_processing;  // the host's own: held while a block runs, taken to reconfigure
};

class HostileHost : public ::testing::TestWithParam<ProductCase>
{
};

std::string ProductName(const ::testing::TestParamInfo<ProductCase>& info)
{
    return info.param.name;
}

// The protobuf library the products share with this process logs every damaged text field it
// meets; the tests below meet hundreds of thousands.
using QuietProtobuf = google::protobuf::LogSilencer;

TEST_P(HostileHost, NoThreadOfTheHostBreaksTheProduct)
{
    QuietProtobuf quiet;
    const int seconds = EnvironmentNumber("HALVORN_TORTURE_SECONDS", 20);
    const int rounds = std::max(2, seconds / 5);
    const auto length = std::chrono::milliseconds(1000LL * seconds / rounds);
    Failures failures;
    for (int round = 0; round < rounds; ++round)
        Round(GetParam(), length, 1000u * static_cast<uint32_t>(round) + 17u, failures).Run();
    EXPECT_EQ(failures.Count(), 0) << failures.Text();
}

// What the host reads back after a hostile setParameter is the value the product uses: a value
// that is not a number changes nothing, one outside 0..1 is clamped, and a chunk saved afterwards
// restores exactly what getParameter said.
TEST_P(HostileHost, GetParameterAnswersTheValueInEffect)
{
    struct Case {
        float sent;
        float expected;  // negative: the value before
    };
    const Case kCases[] = {
        {0.25f, 0.25f}, {kNaN, -1.0f}, {kInf, -1.0f}, {-kInf, -1.0f}, {-1.0f, 0.0f}, {-0.25f, 0.0f},
        {-0.0f, 0.0f},  {2.0f, 1.0f},  {1e30f, 1.0f}, {1.0f, 1.0f},   {0.0f, 0.0f},
    };
    std::unique_ptr<vsthost::PluginLibrary> library = LoadProduct(GetParam().name);
    vsthost::HostInstance host(*library, {});
    ASSERT_TRUE(host.Valid());
    host.Start(48000.0f, 256);
    for (int32_t index = 0; index < host.Effect()->numParams; ++index) {
        for (const Case& c : kCases) {
            host.SetParameter(index, 0.5f);
            host.SetParameter(index, c.sent);
            const float expected = c.expected < 0.0f ? 0.5f : c.expected;
            ASSERT_EQ(host.GetParameter(index), expected) << "parameter " << index << " sent " << c.sent;
        }
        host.SetParameter(index, kNaN);
        host.SetParameter(index, 3.0f);
    }
    std::vector<float> said;
    for (int32_t index = 0; index < host.Effect()->numParams; ++index)
        said.push_back(host.GetParameter(index));
    vsthost::HostInstance restored(*library, {});
    ASSERT_EQ(SetChunk(restored, GetChunk(host)), 1);
    for (int32_t index = 0; index < host.Effect()->numParams; ++index)
        EXPECT_EQ(restored.GetParameter(index), said[size_t(index)]) << "parameter " << index;
}

// Resident memory, for the record only: under AddressSanitizer it also holds the quarantine of
// freed blocks, which fills up to its limit.
size_t ResidentBytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* file = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(file);
    }
    return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

size_t HeapBytes()
{
    if (__sanitizer_get_current_allocated_bytes)
        return __sanitizer_get_current_allocated_bytes();
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

TEST_P(HostileHost, DamagedChunksLeaveTheHeapFlat)
{
    const int count = EnvironmentNumber("HALVORN_TORTURE_CHUNKS", 100000);
    QuietProtobuf quiet;
    std::unique_ptr<vsthost::PluginLibrary> library = LoadProduct(GetParam().name);
    vsthost::HostInstance host(*library, [] {
        vsthost::HostInstance::Options options;
        options.recordCalls = false;
        return options;
    }());
    ASSERT_TRUE(host.Valid());
    host.Start(48000.0f, kMaxBlock);
    const std::string valid = GetChunk(host);
    std::mt19937 random(7);
    size_t settled = 0;
    size_t settledResident = 0;
    for (int i = 0; i < count; ++i) {
        // Bytes overwritten past the chunk's start: nearly every such chunk raises an alert
        // (corrupt data, saved by another product, saved by a newer version).
        std::string bytes = valid;
        for (size_t k = std::min<size_t>(bytes.size(), 24); k < bytes.size(); k += 1 + random() % 16)
            bytes[k] = static_cast<char>(random());
        SetChunk(host, i % 2 == 0 ? bytes : Damage(valid, random));
        if (i == count / 10) {
            settled = HeapBytes();
            settledResident = ResidentBytes();
        }
    }
    const size_t end = HeapBytes();
    std::printf("heap after %d damaged chunks: %zu bytes, after %d: %zu bytes (resident %zu, then %zu KiB)\n",
                count / 10 + 1, settled, count, end, settledResident / 1024, ResidentBytes() / 1024);
    EXPECT_LT(end, settled + 64 * 1024) << "heap grew from " << settled << " to " << end << " bytes over "
                                         << count - count / 10 << " damaged chunks";
    EXPECT_EQ(SetChunk(host, valid), 1);
}

INSTANTIATE_TEST_SUITE_P(Products, HostileHost, ::testing::ValuesIn(AllProducts()), ProductName);

}  // namespace
