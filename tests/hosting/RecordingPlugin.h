// A small VST 2 plug-in built for the hosting tests. It records every dispatcher call with its
// arguments (and the contents of the records the private protocol passes by address), answers the
// private protocol with known values, and lets the test call the host callback exactly as a
// plug-in does. Its effect record's `object` field points at its RecorderState.
//
// Environment read by the entry: HALVORN_RECORDER_PRIVATE (answer to "hasHalvornExtensions"),
// HALVORN_RECORDER_COCKOS (answer to "hasCockosExtensions", decimal or 0x hex),
// HALVORN_RECORDER_LATENCY (initialDelay), HALVORN_RECORDER_INPUTS (numInputs, default 2),
// HALVORN_RECORDER_THROW_PROCESS (processReplacing throws), HALVORN_RECORDER_BOGUS (unknown
// vendor-specific codes are answered 0x1234), HALVORN_RECORDER_ENTRY_DELAY_MS (the entry sleeps
// that long before it makes the effect), HALVORN_RECORDER_OPEN_HUB_FUNCTION (while it opens, the
// effect sends its host a hub message with that function_id through the private forward-to-owner
// callback).
//
// Exported beside the entry, for tests that watch loads from outside: RecorderEntryCount (how
// often the entry ran in this process) and RecorderMostConcurrentEntries (the most entries that
// ran at the same time); and for tests that hold a load: RecorderHoldEntries (while held, an entry
// waits inside before it makes the effect) and RecorderEntriesInside (the entries running now).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "vst2/Vst2Interface.h"

namespace recorder {

struct Call {
    int32_t opcode = 0;
    int32_t index = 0;
    intptr_t value = 0;
    bool hasPtr = false;
    float opt = 0.0f;
    std::string text;                // a text argument (canDo, hub bytes, state bytes, text list)
    std::vector<intptr_t> record;    // the words of a record passed by address
};

// Host-callback answers the entry collected while it ran (the effect did not exist yet).
struct EntryAnswers {
    intptr_t version = -1;
    intptr_t sampleRate = -1;
    intptr_t blockSize = -1;
    intptr_t canDoHost = -1;
};

struct RecorderState {
    vst2::AEffect effect{};
    vst2::HostCallback host = nullptr;
    EntryAnswers entry;
    std::mutex mutex;
    std::vector<Call> calls;
    std::vector<float> parameters = std::vector<float>(3, 0.5f);
    std::vector<uint8_t> chunk{'r', 'e', 'c', '1'};
    std::atomic<int> idleDepth{0};
    std::atomic<int> idleCount{0};
    std::atomic<bool> sawNullChannel{false};
    std::atomic<long> processedFrames{0};
    intptr_t privateAnswer = 0;
    intptr_t cockosAnswer = 0;
    bool throwInProcess = false;
    intptr_t openAutomateAnswer = -1;  // the host's answer to the automation sent from effOpen
    char stringListA[16] = "first text";
    char stringListB[16] = "second text";
    int probe = 0;
    std::string lastParseText;
    bool answerStepCount = false;      // set: -5989 answers stepCountAnswer
    intptr_t stepCountAnswer = 0;
    // Set: bytes the effect sends its host as a hub message (the private forward-to-owner
    // callback) from inside each bypass switch, as plug-ins that announce their state do.
    std::string bypassHubBytes;

    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    void ClearCalls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.clear();
    }
    std::vector<int32_t> Opcodes()
    {
        std::vector<int32_t> result;
        for (const Call& c : Calls())
            result.push_back(c.opcode);
        return result;
    }
};

inline RecorderState* StateOf(vst2::AEffect* effect)
{
    return effect ? static_cast<RecorderState*>(effect->object) : nullptr;
}

// The recorder's answers to the private protocol.
constexpr float kMeterBase = 0.25f;            // -5999 writes kMeterBase + index (+ 10 with meter numbering)
constexpr intptr_t kStepCountBase = 100;       // -5989 answers kStepCountBase + index
constexpr intptr_t kVisibleParameters = 2;     // -5972
constexpr intptr_t kFirstTypedParameter = 1;   // -5963
constexpr intptr_t kEngineLatency = 33;        // -5960
constexpr int32_t kEngineValue = 7;            // -5961 writes it and answers 1
constexpr intptr_t kVendorVersion = 1203;      // effGetVendorVersion
constexpr const char* kInfoText = "recorder info";

}  // namespace recorder
