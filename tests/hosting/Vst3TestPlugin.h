// What the VST 3 test plug-in (Vst3TestPlugin.cpp) shares with the tests: its variants, its
// identifiers and parameters, and the counters it keeps of what a host did to it. The counters
// are reached through the exported "HalvornVst3TestCounters".
#pragma once

#include <cstdint>

namespace vst3test {

// Built variants (compile definition VST3_TEST_VARIANT).
enum Variant : int32_t {
    kSingle = 0,         // gain: one object that is component, processor and controller
    kSplit = 1,          // gain: component and a separate controller class, connected
    kSideChain = 2,      // split gain with a mono side-chain input added to the output
    kRefuseSetUp = 3,    // the component refuses initialize
    kNullFactory = 4,    // GetPluginFactory answers null
    kNoEntry = 5,        // no GetPluginFactory at all
    kNoClass = 6,        // a factory without classes
    kControllerFirst = 7,// the first class is the controller class
    kNoParameters = 8,   // the controller has no parameters
    kEntryFails = 9,     // ModuleEntry answers false
    kHostileCounts = 10, // absurd bus counts with -5 channels each (and parameter counts on request)
};

// Parameters: gain (normalised 0..1 is a linear gain of 0..2, so 0.5 is unity), bypass (stepped,
// the bypass flag) and the output level (read only; the processor reports the block's peak).
constexpr uint32_t kGainId = 100;
constexpr uint32_t kBypassId = 101;
constexpr uint32_t kLevelId = 102;
constexpr double kDefaultGain = 0.5;

struct Counters {
    int32_t liveObjects;        // components, controllers and factories-made objects alive
    int32_t negativeReleases;   // releases of an object that had no reference left
    int32_t moduleEntryCalls;
    int32_t moduleExitCalls;
    int32_t factoryCalls;       // GetPluginFactory
    int32_t componentSetState;
    int32_t componentSetStateEmpty;
    int32_t controllerSetState;
    int32_t controllerSetComponentState;
    int32_t controllerInitialize;
    int32_t setComponentHandler;
    int32_t connects;
    int32_t disconnects;
    int32_t messagesReceived;   // "hello" messages with the right attribute
    int32_t processCalls;
    int32_t maxNumSamples;
    int32_t lastNumInputs;
    int32_t lastNumOutputs;
    int32_t lastInputChangeCount;
    int32_t inputChangesTotal;
    double lastGainChange;      // the last gain value given as an input change
    int32_t lastProcessMode;
    int32_t setupProcessingCalls;
    int32_t setProcessingTrue;
    int32_t setProcessingFalse;
    double setupSampleRate;
    int32_t setupMaxSamples;
    int32_t reportLevel;        // nonzero: the processor reports the level as an output change
    int32_t hugeParameterCount; // nonzero (hostile variant): the controller claims 2^30 parameters
    int32_t gainStepCount;      // the step count the gain parameter's info gives (0: continuous)
    uint32_t latencySamples;    // what the processor answers for its latency
    int32_t busChannelCount;    // nonzero (hostile variant): the channel count of every bus, else -5
    int32_t holdStop;           // nonzero: setProcessing(false) waits until it is 0 again (atomic access)
    int32_t stopWaiting;        // 1 while such a stop waits (atomic access)
};

using CountersProc = Counters* (*)();

}  // namespace vst3test
