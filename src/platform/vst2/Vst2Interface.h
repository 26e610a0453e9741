// The VST 2 binary interface as hosts and plug-ins exchange it: the effect record, the dispatcher
// and host-callback opcodes, events, pin and parameter properties, time information and speaker
// arrangements. Written from the published binary layout; sizes and offsets are pinned below so a
// change that would break the interface does not compile.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vst2 {

// Fixes the numbers and memory layouts that host and plug-in must agree on, since the two are
// built separately and share no C++ types. The plug-in's entry function receives the host's
// callback and returns an AEffect; from then on the host calls through the function pointers in
// that record and the plug-in calls through the callback. Both directions use the same argument
// list, in which the opcode decides what index, value, ptr and opt mean. Larger data, such as
// event lists and pin properties, travels as a pointer to one of the structs below.
struct AEffect;

using HostCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float opt);
using DispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                    float opt);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t sampleFrames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, int32_t sampleFrames);
using SetParameterProc = void (*)(AEffect* effect, int32_t index, float parameter);
using GetParameterProc = float (*)(AEffect* effect, int32_t index);

// The entry every plug-in exports as VSTPluginMain (older Linux plug-ins: main).
using PluginEntryProc = AEffect* (*)(HostCallback host);

// The first character lands in the highest byte, so 'V', 's', 't', 'P' gives 0x56737450.
constexpr int32_t FourCC(char a, char b, char c, char d)
{
    // Going through uint8_t first matters where char is signed: a negative character would
    // otherwise extend its sign into the bytes above it. Shifting as uint32_t keeps a first
    // character of 0x80 or more from overflowing a signed int.
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

// A host compares the magic field with this value to recognise a valid effect record.
constexpr int32_t kEffectMagic = FourCC('V', 's', 't', 'P');
// The interface writes version 2.4 as 2400.
constexpr int32_t kVstVersion = 2400;

struct AEffect {
    int32_t magic;
    DispatcherProc dispatcher;
    ProcessProc process;  // accumulating process; unused by modern hosts
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    // A combination of EffectFlags bits.
    int32_t flags;
    intptr_t resvd1;
    intptr_t resvd2;
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    // A pointer for the plug-in's side, from which a plain C callback can get back to its C++
    // object.
    void* object;
    void* user;
    int32_t uniqueID;
    int32_t version;
    // Replacing means the outputs are overwritten, whereas process adds to what they already hold.
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    // The named fields end at byte 136, and these 56 bytes bring the record to 192. A new field
    // would have to take its space from here.
    char future[56];
};

// Each value is a single bit so that they can be combined in AEffect::flags. The bit positions are
// part of the interface and the gaps must not be closed up.
enum EffectFlags : int32_t {
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Dispatcher opcodes (host to plug-in).
enum EffectOpcode : int32_t {
    // The numbers are what the host actually sends, so they are written out one by one; letting
    // the enum count by itself would go wrong at the first gap, after 8.
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    // The rate travels in opt, the one floating-point argument, while effSetBlockSize uses value.
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    // A nonzero value switches processing on and zero switches it off.
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effIdentify = 22,
    // The index selects the scope: 0 asks for the whole bank, 1 for the current program.
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effSetSpeakerArrangement = 42,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effGetSpeakerArrangement = 69,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetProcessPrecision = 77,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

// Host-callback opcodes (plug-in to host).
enum HostOpcode : int32_t {
    // The parameter number is in index and its new value in opt.
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterWantMidi = 6,
    // The result is a VstTimeInfo pointer carried in the intptr_t return value, and it may be
    // null. The value argument names the wanted fields by their flags.
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetInputLatency = 18,
    audioMasterGetOutputLatency = 19,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetAutomationState = 24,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterVendorSpecific = 35,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterGetDirectory = 41,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

enum PlugCategory : int32_t {
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
};

// String limits of the interface (characters, without the terminating zero).
constexpr int kVstMaxProgNameLen = 24;
// With its terminating zero such a text fills up to 9 bytes.
constexpr int kVstMaxParamStrLen = 8;
constexpr int kVstMaxVendorStrLen = 64;
constexpr int kVstMaxProductStrLen = 64;
constexpr int kVstMaxEffectNameLen = 32;
constexpr int kVstMaxLabelLen = 64;
constexpr int kVstMaxShortLabelLen = 8;

// ---- Events -------------------------------------------------------------------------------------

enum VstEventType : int32_t {
    kVstMidiType = 1,
    kVstSysExType = 6,
};

// The first four fields are a header shared by the concrete event structs. Read type first, then
// cast the pointer to the matching struct.
struct VstEvent {
    int32_t type;
    int32_t byteSize;
    // The position of the event in samples from the start of the current block.
    int32_t deltaFrames;
    int32_t flags;
    char data[16];
};

struct VstMidiEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    // Where char is signed, a status byte such as 0x90 reads as -112, so convert to an unsigned
    // byte before comparing.
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// At 48 bytes this is longer than VstEvent, whose 32 bytes end just where sysexDump begins.
// Copying one as a VstEvent would lose the pointer.
struct VstMidiSysexEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t dumpBytes;
    intptr_t resvd1;
    // The dump lies outside the record and is dumpBytes long, so copying the struct copies only
    // the pointer.
    char* sysexDump;
    intptr_t resvd2;
};

// A host allocates this with room for numEvents pointers; two are declared.
struct VstEvents {
    // Size an allocation from this count, not from sizeof: the pointers start at byte 16, so five
    // events need 16 + 5 * 8 = 56 bytes.
    int32_t numEvents;
    intptr_t reserved;
    VstEvent* events[2];
};

// ---- Pins and parameters ------------------------------------------------------------------------

enum VstPinPropertiesFlags : int32_t {
    kVstPinIsActive = 1 << 0,
    kVstPinIsStereo = 1 << 1,
    kVstPinUseSpeaker = 1 << 2,
};

struct VstPinProperties {
    // Here the limit is the whole array, so a terminated label has at most 63 characters, and a
    // terminated shortLabel at most 7.
    char label[kVstMaxLabelLen];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[kVstMaxShortLabelLen];
    char future[48];
};

// These bits say which fields of VstParameterProperties carry meaning; for example, minInteger and
// maxInteger count only with kVstParameterUsesIntegerMinMax.
enum VstParameterFlags : int32_t {
    kVstParameterIsSwitch = 1 << 0,
    kVstParameterUsesIntegerMinMax = 1 << 1,
    kVstParameterUsesFloatStep = 1 << 2,
    kVstParameterUsesIntStep = 1 << 3,
    kVstParameterSupportsDisplayIndex = 1 << 4,
    kVstParameterSupportsDisplayCategory = 1 << 5,
    kVstParameterCanRamp = 1 << 6,
};

struct VstParameterProperties {
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[kVstMaxLabelLen];
    int32_t flags;
    int32_t minInteger;
    int32_t maxInteger;
    int32_t stepInteger;
    int32_t largeStepInteger;
    char shortLabel[kVstMaxShortLabelLen];
    int16_t displayIndex;
    int16_t category;
    int16_t numParametersInCategory;
    int16_t reserved;
    char categoryLabel[24];
    char future[16];
};

// ---- Time information ---------------------------------------------------------------------------

enum VstTimeInfoFlags : int32_t {
    kVstTransportChanged = 1,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    // From here on each bit vouches for one group of fields in VstTimeInfo, while the bits above
    // describe the transport.
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15,
};

struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    // The musical position, counted in quarter notes.
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    // Check the matching valid bit here before using an optional field such as tempo or ppqPos.
    int32_t flags;
};

// ---- Speaker arrangements -----------------------------------------------------------------------

enum VstSpeakerArrangementType : int32_t {
    // These are plain numbers, unlike the speaker bit masks of VST 3, so an arrangement must be
    // translated between the two interfaces and not passed on.
    kSpeakerArrEmpty = -1,
    kSpeakerArrMono = 0,
    kSpeakerArrStereo = 1,
};

struct VstSpeakerProperties {
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[64];
    int32_t type;
    char future[28];
};

// A host allocates this with room for numChannels speakers; eight are declared.
struct VstSpeakerArrangement {
    int32_t type;
    int32_t numChannels;
    // The speakers start at byte 8 and take 112 bytes each, so 12 channels need 8 + 12 * 112 =
    // 1352 bytes, more than sizeof reports.
    VstSpeakerProperties speakers[8];
};

// ---- Layout checks (x86-64) ---------------------------------------------------------------------

static_assert(sizeof(void*) == 8, "the layout below is the 64-bit one");
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, numInputs) == 48);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, initialDelay) == 80);
// Four 32-bit fields run from 80 to 96, which leaves object aligned without padding.
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(sizeof(AEffect) == 192);
static_assert(sizeof(VstEvent) == 32);
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(sizeof(VstMidiSysexEvent) == 48);
// The 4-byte count is padded to 8 for the pointer-sized reserved field, which puts the array at
// 16.
static_assert(offsetof(VstEvents, events) == 16);
static_assert(sizeof(VstPinProperties) == 128);
static_assert(offsetof(VstPinProperties, shortLabel) == 72);
static_assert(sizeof(VstParameterProperties) == 152);
static_assert(offsetof(VstParameterProperties, flags) == 76);
static_assert(offsetof(VstParameterProperties, shortLabel) == 96);
static_assert(offsetof(VstParameterProperties, categoryLabel) == 112);
static_assert(sizeof(VstTimeInfo) == 88);
static_assert(offsetof(VstTimeInfo, flags) == 84);
static_assert(sizeof(VstSpeakerProperties) == 112);
// This covers the eight declared speakers only: 8 + 8 * 112.
static_assert(sizeof(VstSpeakerArrangement) == 904);

}  // namespace vst2
