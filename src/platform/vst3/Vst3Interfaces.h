// The VST 3 binary interface as hosts and plug-ins exchange it on Linux: the COM-style base
// interface, the plug-in factory, component, audio processor, edit controller, connection points,
// messages, streams, parameter changes and the host's interfaces, with their published interface
// identifiers and the plain records they pass. Written from the published binary layout (no COM
// compatibility on Linux: identifiers are stored as the bytes of their four words, most significant
// byte first, and result codes are small integers); sizes and offsets are pinned below so a change
// that would break the interface does not compile.
//
// Only what our host and our test plug-ins use is declared. Interfaces are abstract classes whose
// virtual operations are in published slot order; none has a virtual destructor in its table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Steinberg {

using int8 = char;
using uint8 = uint8_t;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using TBool = uint8_t;
using char8 = char;
using char16 = char16_t;
using tresult = int32_t;
using TUID = int8[16];
using FIDString = const char8*;

// Result codes (Linux values).
enum : tresult {
    // Success is zero, so a bare truth test on a result reads backwards. A test for negative
    // values would catch only this code and miss the other failures.
    kNoInterface = -1,
    kResultOk = 0,
    // The same number as kResultOk, so a switch cannot have a case for both.
    kResultTrue = kResultOk,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};

// The 16 bytes of an identifier given as its four 32-bit words.
#define HALVORN_VST3_IID(l1, l2, l3, l4)                                                                   \
    {                                                                                                      \
        static_cast<char>(((l1) >> 24) & 0xFF), static_cast<char>(((l1) >> 16) & 0xFF),                   \
            static_cast<char>(((l1) >> 8) & 0xFF), static_cast<char>((l1) & 0xFF),                         \
            static_cast<char>(((l2) >> 24) & 0xFF), static_cast<char>(((l2) >> 16) & 0xFF),                \
            static_cast<char>(((l2) >> 8) & 0xFF), static_cast<char>((l2) & 0xFF),                         \
            static_cast<char>(((l3) >> 24) & 0xFF), static_cast<char>(((l3) >> 16) & 0xFF),                \
            static_cast<char>(((l3) >> 8) & 0xFF), static_cast<char>((l3) & 0xFF),                         \
            static_cast<char>(((l4) >> 24) & 0xFF), static_cast<char>(((l4) >> 16) & 0xFF),                \
            static_cast<char>(((l4) >> 8) & 0xFF), static_cast<char>((l4) & 0xFF)                          \
    }

// A static member takes no room in the object and no slot in the virtual table, so the binary
// layout is unaffected. An interface that omitted this line would silently inherit the iid of its
// base. The name is qualified from the global namespace because the macro is also used outside
// Steinberg.
#define HALVORN_VST3_INTERFACE_IID(l1, l2, l3, l4) static constexpr ::Steinberg::TUID iid = HALVORN_VST3_IID(l1, l2, l3, l4)

inline bool IidEqual(const void* a, const void* b)
{
    // A null on either side compares as unequal, even when both are null. The size comes from the
    // TUID type because an identifier passed as a parameter has decayed to a pointer, whose size
    // would be 8.
    return a && b && std::memcmp(a, b, sizeof(TUID)) == 0;
}

// These three operations fill the first slots of every interface derived from it. A virtual
// destructor would add slots of its own and shift all that follow, so objects end through release
// and must not be deleted through an interface pointer.
class FUnknown
{
public:
    // On success the caller receives its own reference in obj and must release it later.
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 addRef() = 0;
    // The object may be gone after this call, so the pointer must not be used again unless another
    // reference is held.
    virtual uint32 release() = 0;
    // The third word, 0xC0000000, puts the byte 0xC0 at index 8, and the last word ends the
    // identifier with 0x46.
    HALVORN_VST3_INTERFACE_IID(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
};

// ---- Streams ----------------------------------------------------------------------------------

class IBStream : public FUnknown
{
public:
    enum IStreamSeekMode : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
    // The number of bytes moved comes back separately, so a caller that needs the full buffer
    // compares numBytesRead with numBytes as well as checking the result.
    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    // The offset is signed because it may point backwards when mode is kIBSeekCur or kIBSeekEnd.
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* pos) = 0;
    HALVORN_VST3_INTERFACE_IID(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
};

// ---- Factory ----------------------------------------------------------------------------------

struct PFactoryInfo {
    enum FactoryFlags : int32 { kNoFlags = 0, kClassesDiscardable = 1, kLicenseCheck = 2, kComponentNonDiscardable = 8,
                                kUnicode = 16 };
    char8 vendor[64];
    char8 url[256];
    char8 email[128];
    int32 flags;
};

struct PClassInfo {
    // The largest int32, used to say that the number of instances is not limited.
    enum ClassCardinality : int32 { kManyInstances = 0x7FFFFFFF };
    // The identifier to hand to createInstance for this class.
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
};

// The first 116 bytes match PClassInfo field for field; the additions start at classFlags.
struct PClassInfo2 {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char8 vendor[64];
    char8 version[64];
    char8 sdkVersion[64];
};

// The calls come in a pair: initialize before any other use of the object, terminate before its
// last reference is released.
class IPluginBase : public FUnknown
{
public:
    // The host passes its own object here, and the plug-in can query it for IHostApplication.
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
    HALVORN_VST3_INTERFACE_IID(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
};

class IPluginFactory : public FUnknown
{
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 countClasses() = 0;
    // Valid indexes run from 0 to countClasses() - 1.
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
    // Despite the string type, both identifiers are pointers to 16 raw bytes. They may contain
    // zeros, as FUnknown's does at its very start, so string functions would cut them short.
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
    HALVORN_VST3_INTERFACE_IID(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
};

// Reached by querying the factory; a factory that does not offer it still answers getClassInfo.
// Its own operation comes after all the inherited slots.
class IPluginFactory2 : public IPluginFactory
{
public:
    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
    HALVORN_VST3_INTERFACE_IID(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
};

// The module's entry: "GetPluginFactory" (no arguments); the factory comes with one reference.
using GetFactoryProc = IPluginFactory* (*)();

namespace Vst {

using String128 = char16[128];
using TChar = char16;
using ParamID = uint32;
using ParamValue = double;
using SpeakerArrangement = uint64;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using AttrID = const char8*;
using Sample32 = float;
using Sample64 = double;

// Compared with the category text of a class record to tell processors from separate edit
// controllers.
constexpr const char8* kVstAudioEffectClass = "Audio Module Class";
constexpr const char8* kVstComponentControllerClass = "Component Controller Class";

enum MediaTypes : int32 { kAudio = 0, kEvent = 1 };
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
// The choice decides which member of the AudioBusBuffers union is in use.
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };

namespace SpeakerArr {
// Each speaker is one bit, so the channel count of an arrangement is the number of bits set. The
// shifts are done in int, which is enough for the positions used here; bit 31 and above would need
// a 64-bit literal.
constexpr SpeakerArrangement kSpeakerL = 1 << 0;
constexpr SpeakerArrangement kSpeakerR = 1 << 1;
constexpr SpeakerArrangement kSpeakerM = 1 << 19;
constexpr SpeakerArrangement kEmpty = 0;
// Mono has a speaker of its own at bit 19 (0x80000) and is not the left speaker alone.
constexpr SpeakerArrangement kMono = kSpeakerM;
// Two bits set, value 3, hence two channels.
constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
}  // namespace SpeakerArr

struct BusInfo {
    // kDefaultActive is only a wish of the plug-in; the host still has to call activateBus.
    enum BusFlags : uint32 { kDefaultActive = 1 << 0, kIsControlVoltage = 1 << 1 };
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    // 128 UTF-16 units including the terminator, which makes 256 bytes.
    String128 name;
    BusType busType;
    uint32 flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};

struct ParameterInfo {
    enum ParameterFlags : int32 {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16,
    };
    // The lasting name of the parameter, not its position: getParameterInfo takes an index, while
    // the value operations take this id.
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // 0 means continuous; otherwise there are stepCount + 1 states. With 3 the normalized values
    // are 0, 1/3, 2/3 and 1.
    int32 stepCount;
    // Normalized values lie between 0 and 1 whatever the plain range of the parameter is.
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    // An upper bound for numSamples in later process calls; a block may be shorter.
    int32 maxSamplesPerBlock;
    double sampleRate;
};

struct AudioBusBuffers {
    int32 numChannels;
    // Bit n marks channel n as silent, so a silent stereo bus has the value 3.
    uint64 silenceFlags;
    // Both members share the same eight bytes, and nothing here records which is meant;
    // symbolicSampleSize from the setup decides.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

// Names are enough at this point because ProcessData holds only pointers to these types.
class IParameterChanges;
class IEventList;
struct ProcessContext;

struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    // May be 0 when the host only wants to deliver parameter changes without audio.
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    // One entry per bus, numInputs in all; the channels are counted inside each entry. Five 32-bit
    // fields and four bytes of padding put this pointer at 24.
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    // The change lists, event lists and context can be null, so test each before use.
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

// Flags of IComponentHandler::restartComponent.
enum RestartFlags : int32 {
    // Several reasons can be joined in one call, so test single bits: kIoChanged with
    // kLatencyChanged arrives as 2 + 8 = 10.
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
    kMidiCCAssignmentChanged = 1 << 5,
    kNoteExpressionChanged = 1 << 6,
    kIoTitlesChanged = 1 << 7,
    kPrefetchableSupportChanged = 1 << 8,
    kRoutingInfoChanged = 1 << 9,
    kKeyswitchChanged = 1 << 10,
};

// ---- Component and processor ------------------------------------------------------------------

class IComponent : public IPluginBase
{
public:
    // classId is an output: an array parameter is a pointer, so the 16 bytes are written into the
    // caller's array.
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(IoMode mode) = 0;
    virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    // The host also gives this saved state to the controller through setComponentState, so that
    // both sides show the same values.
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    HALVORN_VST3_INTERFACE_IID(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
};

// This is a second interface of the component, obtained with queryInterface; it does not derive
// from IComponent.
class IAudioProcessor : public FUnknown
{
public:
    // Each array holds one arrangement per bus, so numIns counts buses and not channels.
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                       int32 numOuts) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
    // The host reads this when it sets the plug-in up; a later change is announced with
    // kLatencyChanged.
    virtual uint32 getLatencySamples() = 0;
    // Call this while the component is inactive. The usual order is setupProcessing,
    // setActive(true), setProcessing(true), then process, and the reverse to stop.
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    // 0 means no tail, and the largest uint32 means an endless one.
    virtual uint32 getTailSamples() = 0;
    HALVORN_VST3_INTERFACE_IID(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
};

// ---- Parameter changes ------------------------------------------------------------------------

class IParamValueQueue : public FUnknown
{
public:
    virtual ParamID getParameterId() = 0;
    virtual int32 getPointCount() = 0;
    // sampleOffset counts from the start of the current block, and points are kept in rising order
    // of it.
    virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    // The index is an output that tells where the point was placed.
    virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
    HALVORN_VST3_INTERFACE_IID(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
};

// Holds one queue for each parameter that changes in the block, and each queue holds that
// parameter's points.
class IParameterChanges : public FUnknown
{
public:
    virtual int32 getParameterCount() = 0;
    // The index is a position in this list, not a parameter id; ask the queue for its id.
    virtual IParamValueQueue* getParameterData(int32 index) = 0;
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;
    HALVORN_VST3_INTERFACE_IID(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
};

// ---- Controller and host ----------------------------------------------------------------------

class IComponentHandler : public FUnknown
{
public:
    // Edits of one parameter are framed as beginEdit, performEdit calls, endEdit, which lets the
    // host record them as a single gesture.
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    // Takes a mask of RestartFlags.
    virtual tresult restartComponent(int32 flags) = 0;
    HALVORN_VST3_INTERFACE_IID(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
};

class IComponentHandler2 : public FUnknown
{
public:
    virtual tresult setDirty(TBool state) = 0;
    virtual tresult requestOpenEditor(FIDString name) = 0;
    // Edits made before finishGroupEdit belong together, for example when one control moves
    // several parameters.
    virtual tresult startGroupEdit() = 0;
    virtual tresult finishGroupEdit() = 0;
    HALVORN_VST3_INTERFACE_IID(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
};

class IEditController : public IPluginBase
{
public:
    // Receives the stream content written by the component's getState, whereas setState below
    // restores only the controller's own data.
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32 getParameterCount() = 0;
    virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    // The text goes into the caller's array, which must have room for 128 units.
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    // Updates the controller's value only; the processor learns of a change through
    // inputParameterChanges.
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    virtual void* createView(FIDString name) = 0;  // an IPlugView; no editor is hosted here
    HALVORN_VST3_INTERFACE_IID(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
};

class IAttributeList : public FUnknown
{
public:
    virtual tresult setInt(AttrID id, int64 value) = 0;
    virtual tresult getInt(AttrID id, int64& value) = 0;
    virtual tresult setFloat(AttrID id, double value) = 0;
    virtual tresult getFloat(AttrID id, double& value) = 0;
    virtual tresult setString(AttrID id, const TChar* string) = 0;
    // The size is in bytes, not characters: a String128 needs 256, and passing 128 would leave
    // room for 64 units.
    virtual tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
    virtual tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
    // Hands back a pointer and a size instead of filling a buffer, so copy the data if it must
    // outlast the list.
    virtual tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;
    HALVORN_VST3_INTERFACE_IID(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
};

class IMessage : public FUnknown
{
public:
    virtual FIDString getMessageID() = 0;
    virtual void setMessageID(FIDString id) = 0;
    // The list belongs to the message and should not be used after the message is released.
    virtual IAttributeList* getAttributes() = 0;
    HALVORN_VST3_INTERFACE_IID(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
};

// Joins component and controller so that they can exchange messages. The link is made on both
// sides, each receiving the other, and is undone with disconnect before they are terminated.
class IConnectionPoint : public FUnknown
{
public:
    virtual tresult connect(IConnectionPoint* other) = 0;
    virtual tresult disconnect(IConnectionPoint* other) = 0;
    virtual tresult notify(IMessage* message) = 0;
    HALVORN_VST3_INTERFACE_IID(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
};

class IHostApplication : public FUnknown
{
public:
    virtual tresult getName(String128 name) = 0;
    // Plug-ins use this to obtain an IMessage from the host. Both identifiers are taken as
    // non-const, so a constexpr iid must first be copied into a local TUID.
    virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;
    HALVORN_VST3_INTERFACE_IID(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
};

// ---- Layout checks ----------------------------------------------------------------------------

static_assert(sizeof(BusInfo) == 276, "BusInfo layout");
static_assert(offsetof(BusInfo, busType) == 268, "BusInfo layout");
static_assert(sizeof(ParameterInfo) == 792, "ParameterInfo layout");
// The id takes 4 bytes and the three strings 256 each, which gives 772.
static_assert(offsetof(ParameterInfo, stepCount) == 772, "ParameterInfo layout");
// 776 is a multiple of 8, so the double follows stepCount without padding.
static_assert(offsetof(ParameterInfo, defaultNormalizedValue) == 776, "ParameterInfo layout");
static_assert(offsetof(ParameterInfo, flags) == 788, "ParameterInfo layout");
// Three 32-bit fields end at 12, and the double is aligned up to 16.
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16, "ProcessSetup layout");
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, channelBuffers32) == 16,
              "AudioBusBuffers layout");
// Seven pointers from 24 onwards end at 80.
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, inputs) == 24 &&
                  offsetof(ProcessData, processContext) == 72,
              "ProcessData layout");

}  // namespace Vst

// The record holds only characters and 32-bit fields, so 64 + 256 + 128 + 4 adds up without
// padding.
static_assert(sizeof(PFactoryInfo) == 452, "PFactoryInfo layout");
static_assert(sizeof(PClassInfo) == 116 && offsetof(PClassInfo, name) == 52, "PClassInfo layout");
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, subCategories) == 120 &&
                  offsetof(PClassInfo2, version) == 312,
              "PClassInfo2 layout");

}  // namespace Steinberg

// The private controller extension of our own VST 3 effects: the level of its meter in decibels.
class IHalvornVST3ControllerExtension : public Steinberg::FUnknown
{
public:
    // Takes the fourth slot, right after the three inherited from FUnknown. Adding or reordering
    // operations changes what callers reach under this iid, so such a change calls for a new
    // identifier.
    virtual double GetDecibelValue() = 0;
    HALVORN_VST3_INTERFACE_IID(0x8E3C292C, 0x95924F9D, 0xB2590B1E, 0x100E4198);
};
