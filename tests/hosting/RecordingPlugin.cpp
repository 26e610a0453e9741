// The recording test plug-in (see RecordingPlugin.h). Built several times with RECORDER_ENTRY
// selecting how its entry behaves: 0 a working effect, 1 the entry returns null, 2 a record with a
// wrong magic, 3 the entry throws, 4 no entry symbol at all.
#include "RecordingPlugin.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#ifndef RECORDER_ENTRY
// A build that leaves the macro undefined gets the working effect.
#define RECORDER_ENTRY 0
#endif

using namespace vst2;
using namespace recorder;

namespace {

// Every state stays reachable for the life of the process: a host may destroy its side of a hosted
// plug-in without closing the effect.
// The list itself is never destroyed, so the states stay reachable after static destructors ran.
std::mutex g_statesMutex;
// Allocated once, on the first call. The vector has no lock of its own, so callers hold
// g_statesMutex while they touch it.
[[maybe_unused]] std::vector<RecorderState*>& States()
{
    static auto* states = new std::vector<RecorderState*>;
    return *states;
}

// Base 0 lets the variable be decimal or 0x hexadecimal. The fallback stands in only for an unset
// variable: one that is set but holds no number reads as 0.
intptr_t EnvNumber(const char* name, intptr_t fallback)
{
    const char* text = std::getenv(name);
    return text ? static_cast<intptr_t>(std::strtoll(text, nullptr, 0)) : fallback;
}

// Shared by all effects this library creates, not kept per RecorderState: setting a parameter on
// one instance changes the gain of the others.
std::atomic<float> g_parameters[3];

// How often the entry ran and the most entries that ran at the same time (RecorderEntryCount,
// RecorderMostConcurrentEntries).
std::atomic<int> g_entries{0};
// Counts entries between their arrival and the end of the delay and hold below; the building of
// the effect is no longer counted.
std::atomic<int> g_entriesInside{0};
std::atomic<int> g_mostEntriesInside{0};
std::atomic<bool> g_holdEntries{false};

// Takes s.mutex, which is not recursive, so the caller must not hold it.
void Record(RecorderState& s, Call call)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls.push_back(std::move(call));
}

// Copies a structure as pointer-sized words, so sizeof(T) must be a multiple of the word size.
// Neighbouring 32-bit fields share a word: the Request below is 32 bytes, hence four words, with
// count and mode together in the third.
template <typename T>
std::vector<intptr_t> Words(const void* ptr)
{
    std::vector<intptr_t> words(sizeof(T) / sizeof(intptr_t));
    std::memcpy(words.data(), ptr, sizeof(T));
    return words;
}

// Answers the codes sent through effVendorSpecific once privateAnswer is 1. It may fill the text,
// record and value of `call`, which Dispatcher logs afterwards; an unknown code answers 0.
intptr_t PrivateAnswer(RecorderState& s, Call& call, int32_t code, intptr_t value, void* ptr, float opt)
{
    switch (code) {
    // Any non-zero opt adds 10, so the answer shows that opt arrived: value 3 with opt 1 writes
    // kMeterBase + 13.
    case -5999: *static_cast<float*>(ptr) = kMeterBase + float(value) + (opt != 0.0f ? 10.0f : 0.0f); return 1;
    case -5997: {
        struct Request { const float* in; float* out; int32_t count; int32_t mode; const float* params; };
        auto* request = static_cast<Request*>(ptr);
        call.record = Words<Request>(ptr);
        for (int32_t i = 0; i < request->count; ++i)
            request->out[i] = request->in[i] * 2.0f;
        return 1;
    }
    case -5995: return 1;
    case -5994: call.record = std::vector<intptr_t>(5); std::memcpy(call.record.data(), ptr, 40); return 1;
    // The separate flag lets a test choose any answer, 0 included, in place of the default.
    case -5989: return s.answerStepCount ? s.stepCountAnswer : kStepCountBase + value;
    case -5988: return value % 2;
    case -5987: return value + 1000;
    // As a plug-in of ours reads them: -5985 display number to value, -5984 value to number.
    case -5985: *static_cast<float*>(ptr) = opt / 100.0f; return 1;
    // The inverse of the code above: 50 becomes 0.5 there and 50 again here.
    case -5984: *static_cast<float*>(ptr) = opt * 100.0f; return 1;
    case -5983: return 1;
    case -5981: std::strncpy(static_cast<char*>(ptr), kInfoText, size_t(value)); return 1;
    // The length comes in value, so the text needs no terminator.
    case -5978: call.text.assign(static_cast<const char*>(ptr), size_t(value)); return 1;
    case -5977: call.record = std::vector<intptr_t>(3); std::memcpy(call.record.data(), ptr, 24); return 1;
    case -5976: {
        struct List { const char* const* texts; const int32_t* counts; int32_t n; int32_t unused; };
        auto* list = static_cast<List*>(ptr);
        // Each text is followed by a bar, so "a" and "b" are logged as "a|b|", with their counts
        // in the record in the same order.
        for (int32_t i = 0; i < list->n; ++i) {
            call.text += list->texts[i];
            call.text += "|";
            call.record.push_back(list->counts[i]);
        }
        // Replaces the argument in the log with the number of texts received.
        call.value = list->n;
        return 1;
    }
    case -5975: return reinterpret_cast<intptr_t>(value == 0 ? s.stringListA : s.stringListB);
    case -5972: return kVisibleParameters;
    case -5963: return kFirstTypedParameter;
    case -5962: return value;
    case -5961: *static_cast<int32_t*>(ptr) = kEngineValue; return 1;
    case -5960: return kEngineLatency;
    case -5959: return std::string(static_cast<const char*>(ptr), size_t(value)) ==
                       std::string(s.chunk.begin(), s.chunk.end()) ? 1 : 0;
    // The probe lives inside the state, which is never deleted, so the address stays valid.
    case -5958: return reinterpret_cast<intptr_t>(&s.probe);
    case -5957: return 1;
    default: return 0;
    }
}

// Runs the opcode first and logs it last. A call the host makes back into the effect meanwhile is
// therefore logged before the one that caused it.
[[maybe_unused]] intptr_t Dispatcher(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    RecorderState& s = *StateOf(effect);
    // Only whether ptr was null is kept, since its target may not outlive the call; cases that
    // need the contents copy them.
    Call call{opcode, index, value, ptr != nullptr, opt, {}, {}};
    intptr_t answer = 0;
    switch (opcode) {
    case effOpen:
        // Plug-ins report their initial values while they open.
        s.openAutomateAnswer = s.host(effect, audioMasterAutomate, 1, 0, nullptr, 0.75f);
        // Some announce themselves to their host's hub while they open.
        if (const intptr_t function = EnvNumber("HALVORN_RECORDER_OPEN_HUB_FUNCTION", 0); function > 0) {
            std::string bytes(1, char(3 << 3));  // a hub message with only its function_id (field 3, varint)
            // Seven bits go out per byte, lowest first, with the top bit set while more follow.
            // Function 300 gives 0xAC, then 0x02.
            for (uint64_t v = uint64_t(function); ; v >>= 7) {
                bytes.push_back(char(v >= 0x80 ? (v & 0x7f) | 0x80 : v));
                if (v < 0x80)
                    break;
            }
            s.host(effect, audioMasterVendorSpecific, 0, static_cast<intptr_t>(bytes.size()), bytes.data(), 0.0f);
        }
        break;
    case effCanDo:
        call.text = static_cast<const char*>(ptr);
        if (call.text == "hasHalvornExtensions")
            answer = s.privateAnswer;
        else if (call.text == "hasCockosExtensions")
            answer = s.cockosAnswer;
        break;
    // An index outside the three names leaves the buffer as the host passed it.
    case effGetParamName: {
        static const char* names[] = {"Gain", "Mix", "Mode"};
        if (index >= 0 && index < 3)
            std::strcpy(static_cast<char*>(ptr), names[index]);
        break;
    }
    case effGetParamLabel: std::strcpy(static_cast<char*>(ptr), index == 0 ? "x2" : "%"); break;
    case effGetParamDisplay:
        // Nine bytes hold eight characters and the terminator, the VST 2 limit for parameter
        // strings.
        std::snprintf(static_cast<char*>(ptr), 9, "%.2f", double(g_parameters[index].load()));
        break;
    case effGetChunk: {
        // The case's own braces release this lock before Record takes the same mutex; holding it
        // longer would deadlock. The pointer handed out stays good until the next effSetChunk
        // replaces the bytes.
        std::lock_guard<std::mutex> lock(s.mutex);
        *static_cast<void**>(ptr) = s.chunk.data();
        answer = static_cast<intptr_t>(s.chunk.size());
        break;
    }
    case effSetChunk: {
        call.text.assign(static_cast<const char*>(ptr), size_t(value));
        std::lock_guard<std::mutex> lock(s.mutex);
        s.chunk.assign(static_cast<const uint8_t*>(ptr), static_cast<const uint8_t*>(ptr) + value);
        break;
    }
    case effGetVendorVersion: answer = kVendorVersion; break;
    case effSetBypass:
        if (!s.bypassHubBytes.empty())
            s.host(effect, audioMasterVendorSpecific, 0, static_cast<intptr_t>(s.bypassHubBytes.size()),
                   s.bypassHubBytes.data(), 0.0f);
        break;
    case effEditIdle:
        // Some editors ask the host for idle from within their idle.
        ++s.idleCount;
        // The depth limit ends the recursion if the host answers by idling the editor again: five
        // nested calls ask the host, the sixth does not, and idleCount has grown by six.
        if (s.idleDepth++ < 5)
            s.host(effect, audioMasterIdle, 0, 0, nullptr, 0.0f);
        --s.idleDepth;
        break;
    case effSetSpeakerArrangement: {
        const auto* in = reinterpret_cast<const VstSpeakerArrangement*>(value);
        const auto* out = static_cast<const VstSpeakerArrangement*>(ptr);
        // The input arrangement travels in value and the output one in ptr; -9 marks one that was
        // null.
        call.record = {in ? in->type : -9, in ? in->numChannels : -9, out ? out->type : -9, out ? out->numChannels : -9};
        break;
    }
    case effVendorSpecific:
        // The Cockos codes are tried first, so an effect with both answers set still reaches
        // PrivateAnswer for other indexes. Here opt carries the value to show: 0.25 gives "cockos
        // 0.250".
        if (s.cockosAnswer == 0xbeef0000 && index == effGetParamDisplay) {
            std::snprintf(static_cast<char*>(ptr), 256, "cockos %.3f", double(opt));
            answer = 0xbeef;
        } else if (s.cockosAnswer == 0xbeef0000 && index == effString2Parameter) {
            s.lastParseText = static_cast<const char*>(ptr);
            std::strcpy(static_cast<char*>(ptr), "0.375");
            answer = 0xbeef;
        } else if (s.privateAnswer == 1) {
            answer = PrivateAnswer(s, call, index, value, ptr, opt);
        } else if (EnvNumber("HALVORN_RECORDER_BOGUS", 0) != 0) {
            answer = 0x1234;  // a third-party plug-in answering a code it gives another meaning
        }
        break;
    default:
        break;
    }
    Record(s, std::move(call));
    return answer;
}

[[maybe_unused]] void SetParameter(AEffect*, int32_t index, float value)
{
    if (index >= 0 && index < 3)
        g_parameters[index].store(value);
}

[[maybe_unused]] float GetParameter(AEffect*, int32_t index)
{
    return index >= 0 && index < 3 ? g_parameters[index].load() : 0.0f;
}

// The outputs are the first inputs times twice parameter 0 (unity at its default of 0.5).
[[maybe_unused]] void ProcessReplacing(AEffect* effect, float** inputs, float** outputs, int32_t frames)
{
    RecorderState& s = *StateOf(effect);
    for (int32_t c = 0; c < effect->numInputs; ++c)
        if (!inputs || !inputs[c])
            s.sawNullChannel = true;
    for (int32_t c = 0; c < effect->numOutputs; ++c)
        if (!outputs || !outputs[c])
            s.sawNullChannel = true;
    // The flag is not cleared here, so after one null channel later blocks also return without
    // writing output.
    if (s.sawNullChannel)
        return;
    if (s.throwInProcess)
        throw std::runtime_error("the recorder fails its block");
    // Read once, so a parameter change during a block takes effect at the next one.
    const float gain = 2.0f * g_parameters[0].load();
    // The modulo reuses inputs when there are fewer than outputs: with one input, both outputs
    // carry it. With four, only the first two are heard.
    for (int32_t c = 0; c < effect->numOutputs; ++c)
        for (int32_t f = 0; f < frames; ++f)
            outputs[c][f] = inputs[c % effect->numInputs][f] * gain;
    s.processedFrames += frames;
}

}  // namespace

#if RECORDER_ENTRY == 4
// Exported under a name that is not an entry, so the library loads but the search for its entry
// finds nothing.
extern "C" __attribute__((visibility("default"))) AEffect* NotAnEntry(HostCallback)
{
    return nullptr;
}
#else
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host)
{
#if RECORDER_ENTRY == 1
    // The host's callback is used once even though no effect will follow.
    host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f);
    return nullptr;
#elif RECORDER_ENTRY == 3
    host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f);
    throw std::runtime_error("the recorder refuses to load");
#else
    const int inside = ++g_entriesInside;
    // A failed exchange reloads `most`, so a higher mark from another thread ends the loop. After
    // a successful one `most` is still the old value; the next exchange fails, loads the new mark
    // and ends it.
    for (int most = g_mostEntriesInside.load(); inside > most;)
        g_mostEntriesInside.compare_exchange_weak(most, inside);
    if (const intptr_t delay = EnvNumber("HALVORN_RECORDER_ENTRY_DELAY_MS", 0))
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // Waiting entries already show in RecorderEntriesInside but not yet in RecorderEntryCount.
    while (g_holdEntries.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++g_entries;
    --g_entriesInside;

    auto* s = new RecorderState;
    {
        std::lock_guard<std::mutex> lock(g_statesMutex);
        States().push_back(s);
    }
    s->host = host;
    // Questions asked before any effect exists, with a null effect, as many plug-ins do.
    s->entry.version = host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f);
    s->entry.sampleRate = host(nullptr, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f);
    s->entry.blockSize = host(nullptr, audioMasterGetBlockSize, 0, 0, nullptr, 0.0f);
    char hostCanDo[] = "isCHalvornPluginHost";
    s->entry.canDoHost = host(nullptr, audioMasterCanDo, 0, 0, hostCanDo, 0.0f);
    // These switches are read once per effect, so the environment must be set before the entry
    // runs.
    s->privateAnswer = EnvNumber("HALVORN_RECORDER_PRIVATE", 0);
    s->cockosAnswer = EnvNumber("HALVORN_RECORDER_COCKOS", 0);
    s->throwInProcess = EnvNumber("HALVORN_RECORDER_THROW_PROCESS", 0) != 0;
    // Also resets the values of effects created earlier from this library.
    for (auto& p : g_parameters)
        p.store(0.5f);

    AEffect& e = s->effect;
    // With a wrong magic the rest of the record is still filled in, so the magic alone tells it
    // from a working effect.
    e.magic = RECORDER_ENTRY == 2 ? FourCC('N', 'o', 'p', 'e') : kEffectMagic;
    e.dispatcher = Dispatcher;
    e.setParameter = SetParameter;
    e.getParameter = GetParameter;
    e.processReplacing = ProcessReplacing;
    e.numPrograms = 1;
    e.numParams = 3;
    e.numInputs = static_cast<int32_t>(EnvNumber("HALVORN_RECORDER_INPUTS", 2));
    e.numOutputs = 2;
    e.flags = effFlagsCanReplacing | effFlagsProgramChunks;
    e.initialDelay = static_cast<int32_t>(EnvNumber("HALVORN_RECORDER_LATENCY", 0));
    e.resvd1 = 0x5a5a;  // whatever the plug-in left there; the host writes its own value
    e.object = s;
    e.uniqueID = FourCC('H', 'r', 'e', 'c');
    e.version = 1;
    return &e;
#endif
}
#endif

extern "C" __attribute__((visibility("default"))) int RecorderEntryCount()
{
    return g_entries.load();
}

// A high-water mark for the life of the loaded library; it never goes down.
extern "C" __attribute__((visibility("default"))) int RecorderMostConcurrentEntries()
{
    return g_mostEntriesInside.load();
}

// Non-zero makes entries wait, including those still in their delay; 0 lets them go on within
// about a millisecond.
extern "C" __attribute__((visibility("default"))) void RecorderHoldEntries(int hold)
{
    g_holdEntries.store(hold != 0);
}

extern "C" __attribute__((visibility("default"))) int RecorderEntriesInside()
{
    return g_entriesInside.load();
}
