// A small VST 3 effect built from our own declarations, in the variants of Vst3TestPlugin.h: a gain
// with a gain, a bypass and a reported output level, as one object or as a component with a separate
// controller, with or without a side-chain input, and broken forms that a host must refuse. Every
// object counts its references and the module counts what the host did, so the tests can check
// the host's calls and that every object it was given went back.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Vst3TestPlugin.h"
#include "vst3/Vst3Interfaces.h"

#ifndef VST3_TEST_VARIANT
// A build that sets nothing gets 0, the value of kSingle, so the plain gain is what comes out by
// default.
#define VST3_TEST_VARIANT 0
#endif

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst3test;

namespace {

// A compile-time constant, so each built module shows one fixed behaviour; a test that wants
// another variant has to load another module.
constexpr int32_t kVariant = VST3_TEST_VARIANT;
// Every variant except kSingle counts as split, the broken ones included: kNoParameters, for
// example, still has a separate controller class.
constexpr bool kSplitForm = kVariant != kSingle;

// Traffic goes both ways here: most fields record what the host did, while others, such as
// latencySamples, gainStepCount, reportLevel and holdStop, are read by the plug-in as settings
// from the test.
Counters g_xCounters{};

constexpr TUID kComponentCid = HALVORN_VST3_IID(0x48616C76, 0x6F726E54, 0x65737447, 0x61696E31);
constexpr TUID kControllerCid = HALVORN_VST3_IID(0x48616C76, 0x6F726E54, 0x65737443, 0x74726C31);

// Widens each char to one UTF-16 unit, which is right for ASCII text only. At most 127 characters
// are copied, so that with the terminator the result fits the 128 units of a String128; longer
// text is cut.
void CopyText(char16_t* pOut, const char* pText)
{
    size_t i = 0;
    for (; pText[i] && i < 127; ++i)
        pOut[i] = static_cast<char16_t>(pText[i]);
    pOut[i] = 0;
}

// Reference counting shared by every object of the module.
class Counted
{
public:
    Counted() { ++g_xCounters.liveObjects; }
    // Virtual because DropReference deletes through Counted, and the whole derived object has to
    // go.
    virtual ~Counted() { --g_xCounters.liveObjects; }
    uint32 AddReference() { return static_cast<uint32>(++m_iReferences); }
    // The count left is kept in a local, since after the delete no member may be read any more. A
    // count below zero is recorded and answered with 0 instead of deleting a second time.
    uint32 DropReference()
    {
        const int32_t iLeft = --m_iReferences;
        if (iLeft < 0) {
            ++g_xCounters.negativeReleases;
            return 0;
        }
        if (iLeft == 0)
            delete this;
        return static_cast<uint32>(iLeft);
    }

private:
    // Starts at 1: whoever creates the object holds the first reference and must release it, as
    // Factory::createInstance does once queryInterface has added the caller's own.
    std::atomic<int32_t> m_iReferences{1};
};

// Each interface a class inherits brings its own abstract addRef and release. One pair of
// overrides in the class answers for all of them, so a reference taken through one interface can
// be dropped through another.
#define COUNTED_UNKNOWN                                                                             \
    uint32 addRef() override { return AddReference(); }                                             \
    uint32 release() override { return DropReference(); }

// The controller's parameters: values, infos and texts.
struct ControllerCore {
    // Indexed in the order gain, bypass, level. IndexOf, the tables in Info and the state readers
    // rely on this order, so a change here has to be made in all of them.
    double adValues[3] = {kDefaultGain, 0.0, 0.0};
    IComponentHandler* pxHandler = nullptr;

    static int32 Count()
    {
        if (kVariant == kNoParameters)
            return 0;
        // The counter is looked at on each call, so a test can switch the claim of 2^30 parameters
        // on and off while the module is loaded.
        return kVariant == kHostileCounts && g_xCounters.hugeParameterCount ? (1 << 30) : 3;
    }
    // Gives -1 for an unknown id, which callers must check before indexing adValues. It doesn't
    // ask Count, so the three ids keep working by id even where Count answers 0.
    static int32 IndexOf(ParamID id)
    {
        return id == kGainId ? 0 : id == kBypassId ? 1 : id == kLevelId ? 2 : -1;
    }
    tresult Info(int32 iIndex, ParameterInfo& xInfo) const
    {
        if (iIndex < 0 || iIndex >= Count())
            return kInvalidArgument;
        // Clears whatever the host left in the struct, so fields not set below read as zero and
        // the texts have no leftovers behind their terminators.
        std::memset(&xInfo, 0, sizeof xInfo);
        static const char* const kTitles[] = {"Gain", "Bypass", "Level"};
        static const char* const kUnits[] = {"x", "", "dB"};
        xInfo.id = iIndex == 0 ? kGainId : iIndex == 1 ? kBypassId : kLevelId;
        CopyText(xInfo.title, kTitles[iIndex]);
        CopyText(xInfo.shortTitle, kTitles[iIndex]);
        CopyText(xInfo.units, kUnits[iIndex]);
        // A step count of 1 means two states, which makes bypass a switch; 0 means continuous. The
        // gain takes its count from the test, so the same module can show a continuous or a
        // stepped gain.
        xInfo.stepCount = iIndex == 1 ? 1 : iIndex == 0 ? g_xCounters.gainStepCount : 0;
        xInfo.defaultNormalizedValue = iIndex == 0 ? kDefaultGain : 0.0;
        xInfo.flags = iIndex == 0   ? ParameterInfo::kCanAutomate
                      : iIndex == 1 ? (ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass)
                                    : ParameterInfo::kIsReadOnly;
        return kResultOk;
    }
    // The gain is shown as the linear factor, twice the normalised value: 0.5 gives "1.00" and
    // 0.75 gives "1.50". Bypass and level are shown as they are.
    tresult StringByValue(ParamID id, ParamValue v, String128 acText) const
    {
        if (IndexOf(id) < 0)
            return kInvalidArgument;
        char acBuffer[64];
        std::snprintf(acBuffer, sizeof acBuffer, "%.2f", id == kGainId ? 2.0 * v : v);
        CopyText(acText, acBuffer);
        return kResultOk;
    }
    // The reverse of StringByValue, for the gain only. "1.5" gives 0.75, "3" is clamped to 1.0,
    // and text that doesn't start with a number is refused with v left as it was.
    tresult ValueByString(ParamID id, const TChar* pText, ParamValue& v) const
    {
        if (id != kGainId || !pText)
            return kResultFalse;
        char acBuffer[64];
        size_t i = 0;
        // Stops at 63 characters to leave room for the terminator that strtod needs.
        for (; pText[i] && i < 63; ++i)
            acBuffer[i] = static_cast<char>(pText[i]);
        acBuffer[i] = 0;
        char* pEnd = nullptr;
        const double d = std::strtod(acBuffer, &pEnd);
        // strtod leaves pEnd at the start when it could read no number, which tells "abc" or an
        // empty text apart from a real "0".
        if (pEnd == acBuffer)
            return kResultFalse;
        // fmax returns its other argument when one is NaN, so the text "nan" ends up as 0.0 and
        // not as a NaN parameter value.
        v = std::fmin(1.0, std::fmax(0.0, d / 2.0));
        return kResultOk;
    }
    ParamValue Get(ParamID id) const
    {
        const int32 i = IndexOf(id);
        return i < 0 ? 0.0 : adValues[i];
    }
    tresult Set(ParamID id, ParamValue v)
    {
        const int32 i = IndexOf(id);
        if (i < 0)
            return kInvalidArgument;
        adValues[i] = v;
        return kResultOk;
    }
    // Reads what ProcessorCore::GetState writes: two raw floats, gain then bypass. A null stream,
    // a failed read or a short one leaves the values alone, unlike ProcessorCore::SetState, which
    // goes back to defaults. The call is counted either way.
    tresult ReadComponentState(IBStream* pxStream)
    {
        ++g_xCounters.controllerSetComponentState;
        float afValues[2];
        int32 iRead = 0;
        if (!pxStream || pxStream->read(afValues, sizeof afValues, &iRead) != kResultOk || iRead != sizeof afValues)
            return kResultFalse;
        adValues[0] = afValues[0];
        adValues[1] = afValues[1];
        return kResultOk;
    }
};

// The processor's side: gain, bypass, buses, processing and the component state.
class ProcessorCore
{
public:
    // Set by the host's state calls while the audio thread may process.
    std::atomic<float> fGain{static_cast<float>(kDefaultGain)};
    // Kept as the normalised value the host sent and not as a bool, so that the state gives back
    // exactly that value; Process treats 0.5 and above as on.
    std::atomic<float> fBypass{0.0f};
    bool bActive = false;
    bool bInputActive[2] = {false, false};
    bool bOutputActive = false;
    // Borrowed without a reference of its own: set by initialize, cleared by terminate, and used
    // in between by Component::connect to reach the host.
    FUnknown* pxHostContext = nullptr;

    static int32 InputBuses() { return kVariant == kSideChain ? 2 : 1; }

    // Works in a fixed order: record the call, take over parameter changes, then render. Because
    // changes come before the check for samples and buses, a host can send a block of zero samples
    // just to deliver parameters.
    tresult Process(ProcessData& xData)
    {
        ++g_xCounters.processCalls;
        g_xCounters.lastNumInputs = xData.numInputs;
        g_xCounters.lastNumOutputs = xData.numOutputs;
        g_xCounters.lastProcessMode = xData.processMode;
        // A running maximum over all blocks, where the "last" fields beside it keep the newest
        // call only.
        if (xData.numSamples > g_xCounters.maxNumSamples)
            g_xCounters.maxNumSamples = xData.numSamples;
        // Reset first, so a block that comes without a change list reads as 0 and not as the count
        // of an earlier block.
        g_xCounters.lastInputChangeCount = 0;
        if (IParameterChanges* pxChanges = xData.inputParameterChanges) {
            const int32 iCount = pxChanges->getParameterCount();
            g_xCounters.lastInputChangeCount = iCount;
            g_xCounters.inputChangesTotal += iCount;
            for (int32 q = 0; q < iCount; ++q) {
                IParamValueQueue* pxQueue = pxChanges->getParameterData(q);
                if (!pxQueue || pxQueue->getPointCount() < 1)
                    continue;
                int32 iOffset = 0;
                ParamValue dValue = 0.0;
                // Only the last point of a queue counts, and its offset is ignored: with 0.2 at
                // sample 0 and 0.8 at sample 64, the whole block is rendered with 0.8, a linear
                // gain of 1.6.
                if (pxQueue->getPoint(pxQueue->getPointCount() - 1, iOffset, dValue) != kResultOk)
                    continue;
                if (pxQueue->getParameterId() == kGainId) {
                    fGain = static_cast<float>(dValue);
                    g_xCounters.lastGainChange = dValue;
                } else if (pxQueue->getParameterId() == kBypassId) {
                    fBypass = static_cast<float>(dValue);
                }
            }
        }
        if (xData.numSamples <= 0 || xData.numOutputs < 1 || xData.numInputs < 1 || !xData.outputs ||
            !xData.inputs)
            return kResultOk;
        // Worked out once per block, so a state call arriving meanwhile takes effect with the next
        // block. A normalised gain of 0.5 gives 1.0, the same factor as bypass.
        const float fLinear = fBypass >= 0.5f ? 1.0f : 2.0f * fGain;
        const AudioBusBuffers& xIn = xData.inputs[0];
        const AudioBusBuffers& xOut = xData.outputs[0];
        // Goes by the buses the host passes in, not by the variant: a second input is mixed in
        // whenever there is one.
        const AudioBusBuffers* pxAux = xData.numInputs > 1 ? &xData.inputs[1] : nullptr;
        float fPeak = 0.0f;
        for (int32 c = 0; c < xOut.numChannels; ++c) {
            float* pfOut = xOut.channelBuffers32[c];
            // An output channel without an input channel of the same number is fed silence, so its
            // buffer is still written in full.
            const float* pfIn = c < xIn.numChannels ? xIn.channelBuffers32[c] : nullptr;
            // The side chain is mono, so its first channel goes into each output channel.
            const float* pfAux = pxAux && pxAux->numChannels > 0 ? pxAux->channelBuffers32[0] : nullptr;
            for (int32 i = 0; i < xData.numSamples; ++i) {
                // The side chain is added after the gain, so neither gain nor bypass scales it: an
                // input of 0.5 at a linear gain of 1.5 with 0.1 on the side chain gives 0.85. Both
                // inputs are read before the output sample is written, so a channel may be
                // processed in place.
                pfOut[i] = (pfIn ? pfIn[i] : 0.0f) * fLinear + (pfAux ? pfAux[i] : 0.0f);
                fPeak = std::fmax(fPeak, std::fabs(pfOut[i]));
            }
        }
        if (g_xCounters.reportLevel && xData.outputParameterChanges) {
            int32 iIndex = 0;
            // The host may answer null for the queue, in which case the level goes unreported.
            // iIndex first receives the queue's index and then serves again for the index of the
            // point.
            if (IParamValueQueue* pxQueue = xData.outputParameterChanges->addParameterData(kLevelId, iIndex))
                pxQueue->addPoint(0, std::fmin(1.0, static_cast<double>(fPeak)), iIndex);
        }
        return kResultOk;
    }

    tresult SetState(IBStream* pxStream)
    {
        ++g_xCounters.componentSetState;
        float afValues[2] = {0.0f, 0.0f};
        int32 iRead = 0;
        if (pxStream)
            pxStream->read(afValues, sizeof afValues, &iRead);
        // The number of bytes read decides, not the result code, so a null stream, an empty one
        // and one of only 4 bytes all take this path.
        if (iRead != sizeof afValues) {
            // A state that holds nothing of ours puts the effect back to its defaults.
            ++g_xCounters.componentSetStateEmpty;
            fGain = static_cast<float>(kDefaultGain);
            fBypass = 0.0f;
            return kResultFalse;
        }
        fGain = afValues[0];
        fBypass = afValues[1];
        return kResultOk;
    }

    // The layout, 8 bytes with gain then bypass as raw floats, is shared with SetState and
    // ControllerCore::ReadComponentState; all three have to change together.
    tresult GetState(IBStream* pxStream)
    {
        float afValues[2] = {fGain.load(), fBypass.load()};
        int32 iWritten = 0;
        if (!pxStream || pxStream->write(afValues, sizeof afValues, &iWritten) != kResultOk)
            return kResultFalse;
        return kResultOk;
    }

    // Has audio buses only, so a host asking for event buses gets 0. The hostile variant claims
    // 2^30 buses in both directions.
    int32 BusCount(MediaType type, BusDirection dir) const
    {
        if (type != kAudio)
            return 0;
        if (kVariant == kHostileCounts)
            return 1 << 30;
        return dir == kInput ? InputBuses() : 1;
    }

    tresult BusInfoOf(MediaType type, BusDirection dir, int32 index, BusInfo& xBus) const
    {
        if (type != kAudio || index < 0 || index >= BusCount(type, dir))
            return kInvalidArgument;
        std::memset(&xBus, 0, sizeof xBus);
        xBus.mediaType = kAudio;
        xBus.direction = dir;
        // The hostile variant gives each bus the count set by the test, or -5 when that is 0.
        // Otherwise the main buses have 2 channels and the side chain has 1, in step with
        // getBusArrangement.
        xBus.channelCount = kVariant == kHostileCounts ? (g_xCounters.busChannelCount ? g_xCounters.busChannelCount : -5)
                                                   : index == 0 ? 2 : 1;
        CopyText(xBus.name, index == 0 ? (dir == kInput ? "Input" : "Output") : "Sidechain");
        xBus.busType = index == 0 ? kMain : kAux;
        // The side chain is not active by default, so a host that wants it has to call activateBus
        // for it.
        xBus.flags = index == 0 ? static_cast<uint32>(BusInfo::kDefaultActive) : 0u;
        return kResultOk;
    }

    tresult ActivateBus(MediaType type, BusDirection dir, int32 index, TBool state)
    {
        if (type != kAudio || index < 0 || index >= BusCount(type, dir))
            return kInvalidArgument;
        // The range check above lets large indices through in the hostile variant, so this bound
        // is what keeps the write inside the two-element array.
        if (dir == kInput && index < 2)
            bInputActive[index] = state != 0;
        else if (dir == kOutput)
            bOutputActive = state != 0;
        return kResultOk;
    }
};

// The audio half of the plug-in, a thin shell that hands the work to ProcessorCore. Used as it is
// in the split variants and as the base of Single.
class Component : public IComponent, public IAudioProcessor, public IConnectionPoint, public Counted
{
public:
    COUNTED_UNKNOWN
    tresult queryInterface(const TUID iid, void** obj) override
    {
        // FUnknown is inherited along three paths, so one of them is fixed as the object's
        // identity: each query for it gives the IComponent pointer, and hosts can compare such
        // pointers. IConnectionPoint is offered in the split form only, as a single object has
        // nothing to connect to.
        if (IidEqual(iid, FUnknown::iid) || IidEqual(iid, IComponent::iid) || IidEqual(iid, IPluginBase::iid))
            *obj = static_cast<IComponent*>(this);
        else if (IidEqual(iid, IAudioProcessor::iid))
            *obj = static_cast<IAudioProcessor*>(this);
        else if (kSplitForm && IidEqual(iid, IConnectionPoint::iid))
            *obj = static_cast<IConnectionPoint*>(this);
        else
            return Refuse(obj);
        AddReference();
        return kResultOk;
    }
    tresult initialize(FUnknown* context) override
    {
        if (kVariant == kRefuseSetUp)
            return kResultFalse;
        m_xCore.pxHostContext = context;
        return kResultOk;
    }
    tresult terminate() override
    {
        m_xCore.pxHostContext = nullptr;
        return kResultOk;
    }
    tresult getControllerClassId(TUID classId) override
    {
        // With no separate class to name, a host has to ask the component itself for
        // IEditController.
        if (!kSplitForm)
            return kResultFalse;
        std::memcpy(classId, kControllerCid, sizeof(TUID));
        return kResultOk;
    }
    tresult setIoMode(IoMode) override { return kNotImplemented; }
    int32 getBusCount(MediaType type, BusDirection dir) override { return m_xCore.BusCount(type, dir); }
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override
    {
        return m_xCore.BusInfoOf(type, dir, index, bus);
    }
    tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override
    {
        return m_xCore.ActivateBus(type, dir, index, state);
    }
    tresult setActive(TBool state) override
    {
        m_xCore.bActive = state != 0;
        return kResultOk;
    }
    tresult setState(IBStream* state) override { return m_xCore.SetState(state); }
    tresult getState(IBStream* state) override { return m_xCore.GetState(state); }

    tresult setBusArrangements(SpeakerArrangement*, int32, SpeakerArrangement*, int32) override
    {
        // Every proposal is turned down, so the host has to read the fixed arrangement from
        // getBusArrangement and adapt to it.
        return kResultFalse;
    }
    tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override
    {
        if (index < 0 || index >= m_xCore.BusCount(kAudio, dir))
            return kInvalidArgument;
        arr = index == 0 ? SpeakerArr::kStereo : SpeakerArr::kMono;
        return kResultOk;
    }
    // Process touches channelBuffers32 only, so 64-bit samples have to be refused here.
    tresult canProcessSampleSize(int32 size) override { return size == kSample32 ? kResultOk : kResultFalse; }
    uint32 getLatencySamples() override { return g_xCounters.latencySamples; }
    tresult setupProcessing(ProcessSetup& setup) override
    {
        ++g_xCounters.setupProcessingCalls;
        g_xCounters.setupSampleRate = setup.sampleRate;
        g_xCounters.setupMaxSamples = setup.maxSamplesPerBlock;
        return kResultOk;
    }
    tresult setProcessing(TBool state) override
    {
        ++(state ? g_xCounters.setProcessingTrue : g_xCounters.setProcessingFalse);
        // A stop that takes its time: it waits, saying so, while the test holds it.
        if (!state && __atomic_load_n(&g_xCounters.holdStop, __ATOMIC_ACQUIRE)) {
            // Handshake with the test: it sets holdStop, waits until stopWaiting is 1, and then
            // knows a stop is in progress. Clearing holdStop ends the loop, and stopWaiting goes
            // back to 0 before the call returns.
            __atomic_store_n(&g_xCounters.stopWaiting, 1, __ATOMIC_RELEASE);
            while (__atomic_load_n(&g_xCounters.holdStop, __ATOMIC_ACQUIRE))
                std::this_thread::yield();
            __atomic_store_n(&g_xCounters.stopWaiting, 0, __ATOMIC_RELEASE);
        }
        return kResultOk;
    }
    tresult process(ProcessData& data) override { return m_xCore.Process(data); }
    uint32 getTailSamples() override { return 0; }

    tresult connect(IConnectionPoint* other) override
    {
        if (!other)
            return kInvalidArgument;
        ++g_xCounters.connects;
        // Says hello through a message made by the host.
        IHostApplication* pxHost = nullptr;
        if (m_xCore.pxHostContext &&
            m_xCore.pxHostContext->queryInterface(IHostApplication::iid, reinterpret_cast<void**>(&pxHost)) ==
                kResultOk &&
            pxHost) {
            // The message's class and its interface go by the same id, so the one copy is passed
            // for both.
            TUID xIid;
            std::memcpy(xIid, IMessage::iid, sizeof xIid);
            IMessage* pxMessage = nullptr;
            if (pxHost->createInstance(xIid, xIid, reinterpret_cast<void**>(&pxMessage)) == kResultOk && pxMessage) {
                pxMessage->setMessageID("hello");
                pxMessage->getAttributes()->setInt("answer", 42);
                // The message belongs to the component and is released right after this call, so a
                // receiver that wants to keep it must take a reference of its own.
                other->notify(pxMessage);
                pxMessage->release();
            }
            // Gives back the reference that the successful queryInterface took; without it the
            // host would see its application object leak.
            pxHost->release();
        }
        return kResultOk;
    }
    tresult disconnect(IConnectionPoint*) override
    {
        ++g_xCounters.disconnects;
        return kResultOk;
    }
    tresult notify(IMessage*) override { return kResultOk; }

protected:
    // Clears the result as well as refusing, so the caller isn't left with an old pointer in its
    // variable.
    static tresult Refuse(void** obj)
    {
        *obj = nullptr;
        return kNoInterface;
    }
    ProcessorCore m_xCore;
};

// The controller methods that Controller and Single have in common, written once over whichever
// ControllerCore member is named. Plain values equal normalised ones here, although the gain's
// text shows twice the value. The handler is stored without a reference, and there is no editor
// view.
#define CONTROLLER_FORWARDS(core)                                                                          \
    int32 getParameterCount() override { return ControllerCore::Count(); }                                \
    tresult getParameterInfo(int32 index, ParameterInfo& info) override { return core.Info(index, info); } \
    tresult getParamStringByValue(ParamID id, ParamValue v, String128 s) override                          \
    {                                                                                                      \
        return core.StringByValue(id, v, s);                                                               \
    }                                                                                                      \
    tresult getParamValueByString(ParamID id, TChar* s, ParamValue& v) override                            \
    {                                                                                                      \
        return core.ValueByString(id, s, v);                                                               \
    }                                                                                                      \
    ParamValue normalizedParamToPlain(ParamID, ParamValue v) override { return v; }                        \
    ParamValue plainParamToNormalized(ParamID, ParamValue v) override { return v; }                        \
    ParamValue getParamNormalized(ParamID id) override { return core.Get(id); }                            \
    tresult setParamNormalized(ParamID id, ParamValue v) override { return core.Set(id, v); }              \
    tresult setComponentHandler(IComponentHandler* handler) override                                       \
    {                                                                                                      \
        ++g_xCounters.setComponentHandler;                                                                 \
        core.pxHandler = handler;                                                                          \
        return kResultOk;                                                                                  \
    }                                                                                                      \
    void* createView(FIDString) override { return nullptr; }

// The separate controller of the split variants; it also offers the private meter extension of
// our own effects (a level of -6.0206 dB, a linear 0.5).
class Controller : public IEditController, public IConnectionPoint, public IHalvornVST3ControllerExtension,
                   public Counted
{
public:
    COUNTED_UNKNOWN
    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (IidEqual(iid, FUnknown::iid) || IidEqual(iid, IEditController::iid) || IidEqual(iid, IPluginBase::iid))
            *obj = static_cast<IEditController*>(this);
        else if (IidEqual(iid, IConnectionPoint::iid))
            *obj = static_cast<IConnectionPoint*>(this);
        else if (IidEqual(iid, IHalvornVST3ControllerExtension::iid))
            *obj = static_cast<IHalvornVST3ControllerExtension*>(this);
        else {
            *obj = nullptr;
            return kNoInterface;
        }
        AddReference();
        return kResultOk;
    }
    double GetDecibelValue() override { return -6.020599913279624; }
    tresult initialize(FUnknown*) override
    {
        ++g_xCounters.controllerInitialize;
        return kResultOk;
    }
    tresult terminate() override { return kResultOk; }
    tresult setComponentState(IBStream* state) override { return m_xCore.ReadComponentState(state); }
    // The controller's own state is a four-byte tag and nothing more, which is enough to tell
    // whether the host handed back the right data: the component's state given here by mistake
    // fails the comparison.
    tresult setState(IBStream* state) override
    {
        ++g_xCounters.controllerSetState;
        char acTag[4];
        int32 iRead = 0;
        if (!state || state->read(acTag, 4, &iRead) != kResultOk || iRead != 4 || std::memcmp(acTag, "CTRL", 4) != 0)
            return kResultFalse;
        return kResultOk;
    }
    tresult getState(IBStream* state) override
    {
        int32 iWritten = 0;
        char acTag[4] = {'C', 'T', 'R', 'L'};
        return state ? state->write(acTag, 4, &iWritten) : kInvalidArgument;
    }
    CONTROLLER_FORWARDS(m_xCore)

    tresult connect(IConnectionPoint* other) override
    {
        if (!other)
            return kInvalidArgument;
        // Both halves add to the same counter, so a pair connected in both directions counts 2.
        ++g_xCounters.connects;
        return kResultOk;
    }
    tresult disconnect(IConnectionPoint*) override
    {
        ++g_xCounters.disconnects;
        return kResultOk;
    }
    // The receiving end of the greeting from Component::connect. It answers kResultOk whatever
    // arrives, so a lost or altered message shows only in messagesReceived.
    tresult notify(IMessage* message) override
    {
        int64 iAnswer = 0;
        if (message && std::strcmp(message->getMessageID(), "hello") == 0 &&
            message->getAttributes()->getInt("answer", iAnswer) == kResultOk && iAnswer == 42)
            ++g_xCounters.messagesReceived;
        return kResultOk;
    }

private:
    ControllerCore m_xCore;
};

// The single-object form: the component is its own controller, so one setState serves both.
class Single : public Component, public IEditController
{
public:
    // Needed again although Component has it: IEditController brings another abstract pair that
    // Component's overrides don't cover.
    COUNTED_UNKNOWN
    tresult queryInterface(const TUID iid, void** obj) override
    {
        // Only the controller interface is answered here. FUnknown goes on to Component, so the
        // object keeps one identity whichever interface is asked.
        if (IidEqual(iid, IEditController::iid)) {
            *obj = static_cast<IEditController*>(this);
            AddReference();
            return kResultOk;
        }
        return Component::queryInterface(iid, obj);
    }
    // IComponent and IEditController both come from IPluginBase, so this one override is reached
    // through either of them.
    tresult initialize(FUnknown* context) override { return Component::initialize(context); }
    tresult terminate() override { return Component::terminate(); }
    tresult setState(IBStream* state) override
    {
        const tresult r = Component::setState(state);
        // Copied even when the read failed, because the processor has then gone back to its
        // defaults: after an empty stream the controller shows a gain of 0.5 and bypass 0.0, in
        // step with the sound.
        m_xController.adValues[0] = m_xCore.fGain;
        m_xController.adValues[1] = m_xCore.fBypass;
        return r;
    }
    tresult getState(IBStream* state) override { return Component::getState(state); }
    tresult setComponentState(IBStream*) override { return kNotImplemented; }
    // Works on a value store separate from the processor's: setParamNormalized changes what the
    // controller shows, while the sound changes only through process or setState.
    CONTROLLER_FORWARDS(m_xController)

private:
    ControllerCore m_xController;
};

// One static object that counts its references but never deletes itself. The count starts at 0,
// because no one holds the factory until GetPluginFactory hands it out.
class Factory : public IPluginFactory2
{
public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (IidEqual(iid, FUnknown::iid) || IidEqual(iid, IPluginFactory::iid) || IidEqual(iid, IPluginFactory2::iid)) {
            *obj = this;
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return static_cast<uint32>(++m_iReferences); }
    uint32 release() override
    {
        const int32_t iLeft = --m_iReferences;
        if (iLeft < 0)
            ++g_xCounters.negativeReleases;
        return static_cast<uint32>(iLeft < 0 ? 0 : iLeft);
    }
    tresult getFactoryInfo(PFactoryInfo* info) override
    {
        std::memset(info, 0, sizeof *info);
        std::strcpy(info->vendor, "Halvorn Tests");
        std::strcpy(info->url, "https://example.invalid");
        std::strcpy(info->email, "tests@example.invalid");
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }
    int32 countClasses() override
    {
        if (kVariant == kNoClass)
            return 0;
        return kSplitForm ? 2 : 1;
    }
    tresult getClassInfo(int32 index, PClassInfo* info) override
    {
        // Built from getClassInfo2 so that the two descriptions can't drift apart. On a bad index
        // the host's struct is left untouched.
        PClassInfo2 xInfo2{};
        const tresult r = getClassInfo2(index, &xInfo2);
        if (r != kResultOk)
            return r;
        std::memset(info, 0, sizeof *info);
        std::memcpy(info->cid, xInfo2.cid, sizeof(TUID));
        info->cardinality = xInfo2.cardinality;
        std::memcpy(info->category, xInfo2.category, sizeof info->category);
        std::memcpy(info->name, xInfo2.name, sizeof info->name);
        return kResultOk;
    }
    tresult getClassInfo2(int32 index, PClassInfo2* info) override
    {
        if (index < 0 || index >= countClasses())
            return kInvalidArgument;
        // The second comparison swaps the order for kControllerFirst: there index 0 gives false !=
        // true, the controller, and index 1 gives true != true, the component. In the other
        // variants index 1 is the controller.
        const bool bController = (index == 1) != (kVariant == kControllerFirst);
        std::memset(info, 0, sizeof *info);
        std::memcpy(info->cid, bController ? kControllerCid : kComponentCid, sizeof(TUID));
        info->cardinality = PClassInfo::kManyInstances;
        std::strcpy(info->category, bController ? kVstComponentControllerClass : kVstAudioEffectClass);
        std::strcpy(info->name, bController ? "Test Gain Controller" : "Test Gain");
        std::strcpy(info->subCategories, "Fx|Dynamics");
        std::strcpy(info->vendor, "Halvorn Tests");
        std::strcpy(info->version, "1.2.3");
        std::strcpy(info->sdkVersion, "VST 3.7.0");
        return kResultOk;
    }
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override
    {
        if (!obj)
            return kInvalidArgument;
        *obj = nullptr;
        FUnknown* pxObject = nullptr;
        if (IidEqual(cid, kComponentCid)) {
            // The cast picks one of the object's several FUnknown bases; converting the new object
            // straight to FUnknown* would be ambiguous.
            if (kSplitForm)
                pxObject = static_cast<IComponent*>(new Component());
            else
                pxObject = static_cast<IComponent*>(new Single());
        } else if (IidEqual(cid, kControllerCid) && kSplitForm) {
            pxObject = static_cast<IEditController*>(new Controller());
        } else {
            return kResultFalse;
        }
        const tresult r = pxObject->queryInterface(iid, obj);
        // Drops the creator's reference. After a successful query the count goes from 2 to 1 and
        // the caller is the only owner; after a refused one it goes from 1 to 0 and the object is
        // deleted here.
        pxObject->release();
        return r;
    }

private:
    std::atomic<int32_t> m_iReferences{0};
};

Factory g_xFactory;

}  // namespace

extern "C" {

// Hands out the live struct and not a copy, so a test can read the counts and change the settings
// while the plug-in runs.
__attribute__((visibility("default"))) Counters* HalvornVst3TestCounters()
{
    return &g_xCounters;
}

__attribute__((visibility("default"))) bool ModuleEntry(void*)
{
    ++g_xCounters.moduleEntryCalls;
    // The call is counted before it is refused, so a test can tell a failed entry from one that
    // was never called.
    return kVariant != kEntryFails;
}

__attribute__((visibility("default"))) bool ModuleExit()
{
    ++g_xCounters.moduleExitCalls;
    return true;
}

#if VST3_TEST_VARIANT != 5
// Left out altogether for variant 5, kNoEntry, so that looking up the symbol fails. That takes the
// preprocessor, which can't see enum names, hence the bare number.
__attribute__((visibility("default"))) IPluginFactory* GetPluginFactory()
{
    ++g_xCounters.factoryCalls;
    if (kVariant == kNullFactory)
        return nullptr;
    // The host receives the factory with a reference already taken for it and has to release it
    // once; one release too many shows up in negativeReleases.
    g_xFactory.addRef();
    return &g_xFactory;
}
#endif
}
