// Records handed between the circuit-model base and a model's generated routines: the event of
// the model's event ring, the host-sync record shared with a hosting plug-in, and the context a
// model's RunControl and ProcessBlock overrides fill on the stack for their generated code.
#pragma once

#include <cstddef>
#include <cstdint>

// One entry of a model's event ring (24 bytes).
struct AmpEvent
{
    int32_t iId = 0;
    int64_t llValue = 0;   // a pointer or a value
    float fValue = 0.0f;
};
static_assert(sizeof(AmpEvent) == 24, "event entry is 24 bytes");

// The host-sync record a hosting plug-in of the same framework shares with this one. The block
// loop reads the samples to add to its control counter at byte 256 and writes the samples left
// until the next control run at byte 252.
struct HalvornHostSync
{
    uint8_t aReserved[252];
    int32_t iSamplesToNextControl;   // byte 252, written after every sub-block
    int32_t iSamplesToAdd;           // byte 256, added to the control counter at the block start
};
static_assert(offsetof(HalvornHostSync, iSamplesToNextControl) == 252, "sync layout");
static_assert(offsetof(HalvornHostSync, iSamplesToAdd) == 256, "sync layout");

// Most parameters a model may hand to its generated control code in one context.
constexpr int kAmpCodeMaxValues = 64;

struct AmpCodeContext
{
    float** ppfInputs = nullptr;
    float** ppfOutputs = nullptr;
    int32_t iFrames = 0;
    bool bMonoInput = false;
    bool bMixDown = false;
    float** ppfSideChain = nullptr;
    int32_t iSideChainChannels = 0;
    float* pfFixedCoefficients = nullptr;   // buffer 3
    float* pfBlockState = nullptr;          // buffer 4
    float* pfSpareTable = nullptr;          // buffer 5
    float* pfCoefficients = nullptr;        // buffer 9
    float* pfActivity = nullptr;            // buffer 10
    float* pfShaperTables = nullptr;        // buffer 12
    float* pfFilterState = nullptr;         // buffer 13
    bool bChanged = false;
    int32_t iControlArg = 0;
    int32_t iSteps = 0;
    float* pfControlTables = nullptr;       // buffer 7
    uint32_t* pfControlState = nullptr;     // buffer 8, as 32-bit words
    float* pfValues = nullptr;              // points at afValues (or a model's own copy)
    float afValues[kAmpCodeMaxValues] = {};
    float fTempo = 120.0f;
    int32_t iPositionMode = -1;
    double dSongPosition = 0.0;
    bool bSmoothing = true;
    int32_t iEngineValue = 0;
    void* pEngineData = nullptr;
    int32_t iSubBlockOffset = 0;
    int32_t iUnsetIndex = -1;
    uint8_t* pAuxTableA = nullptr;
    uint8_t* pAuxTableB = nullptr;
    int32_t iEventCount = 0;
    AmpEvent* pEvents = nullptr;
};
