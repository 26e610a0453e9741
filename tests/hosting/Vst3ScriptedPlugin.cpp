// A VST 3 effect whose every answer comes from a script of bytes the fuzz target sets through
// "HalvornVst3SetScript": results, counts, identifiers, parameter and bus records (texts without
// terminators included), states and output parameter changes. It stands for an effect that answers
// anything at all; the host must take it without reading or writing out of bounds, and give back
// every object it was handed ("HalvornVst3LiveObjects").
#include <atomic>
#include <cstring>

#include "vst3/Vst3Interfaces.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Borrowed pointer: HalvornVst3SetScript stores it without copying, so the bytes must stay valid
// for as long as any object here may still be called. Null goes with size 0, where Take never
// dereferences it.
const uint8_t* g_puScript = nullptr;
size_t g_uScriptSize = 0;
// One read position shared by all objects, so an answer depends on the order of the host's calls
// as well as on the script. An extra read anywhere shifts the meaning of every byte after it.
size_t g_uCursor = 0;
// Counts the Component and Controller instances through Counted. The static factory is not Counted
// and never shows up here.
std::atomic<int32_t> g_iLive{0};

// The next bytes of the script; zeros once it is used up.
void Take(void* pOut, size_t uSize)
{
    auto* pu = static_cast<uint8_t*>(pOut);
    for (size_t i = 0; i < uSize; ++i)
        pu[i] = g_uCursor < g_uScriptSize ? g_puScript[g_uCursor++] : 0;
}

// Fills the object byte by byte, so T must be trivially copyable. A double made this way can be
// NaN or infinite.
template <class T>
T Next()
{
    T x{};
    Take(&x, sizeof x);
    return x;
}

// A result: mostly success, sometimes any code at all.
tresult NextResult()
{
    // Bytes 200 to 255 become -56 to -1 as int8_t, and the remainder keeps the sign, giving -7 to
    // 0. So 201 yields -7, 255 yields -1, and 200 yields 0, which is success again. A used-up
    // script reads 0 and therefore succeeds.
    const uint8_t u = Next<uint8_t>();
    return u < 200 ? kResultOk : static_cast<tresult>(static_cast<int8_t>(u)) % 8;
}

constexpr TUID kComponentCid = HALVORN_VST3_IID(0x48616C76, 0x6F726E53, 0x63726970, 0x74436D70);
constexpr TUID kControllerCid = HALVORN_VST3_IID(0x48616C76, 0x6F726E53, 0x63726970, 0x74437472);

// Reference count shared by the two scripted classes. The destructor is virtual because
// DropReference deletes through this base, and the whole derived object has to go.
class Counted
{
public:
    Counted() { ++g_iLive; }
    virtual ~Counted() { --g_iLive; }

protected:
    uint32 AddReference() { return static_cast<uint32>(++m_iReferences); }
    uint32 DropReference()
    {
        // The value is kept in a local because the member no longer exists once the object has
        // deleted itself.
        const int32_t iLeft = --m_iReferences;
        if (iLeft == 0)
            delete this;
        if (iLeft < 0)
            __builtin_trap();  // released more often than referenced: the host's fault
        return static_cast<uint32>(iLeft);
    }

private:
    // Starts at 1: whoever calls new owns that first reference and must release it.
    std::atomic<int32_t> m_iReferences{1};
};

class Controller : public IEditController, public Counted
{
public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (IidEqual(iid, FUnknown::iid) || IidEqual(iid, IEditController::iid)) {
            *obj = static_cast<IEditController*>(this);
            AddReference();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return AddReference(); }
    uint32 release() override { return DropReference(); }
    tresult initialize(FUnknown*) override { return NextResult(); }
    tresult terminate() override { return kResultOk; }
    tresult setComponentState(IBStream* state) override
    {
        uint8_t auBuffer[16];
        int32 iRead = 0;
        // The remainder keeps the requested length between 0 and 16, the size of the buffer. What
        // was read is ignored, and without a stream no length byte is taken from the script.
        if (state)
            state->read(auBuffer, Next<uint8_t>() % 17, &iRead);
        return NextResult();
    }
    tresult setState(IBStream*) override { return NextResult(); }
    tresult getState(IBStream* state) override
    {
        // All 32 bytes are drawn before the length, so a call with a stream uses 34 script bytes
        // including the result, however few are written.
        uint8_t auBytes[32];
        Take(auBytes, sizeof auBytes);
        if (state)
            state->write(auBytes, Next<uint8_t>() % 33, nullptr);
        return NextResult();
    }
    // Ranges from -39 to 39, so negative counts occur, and each call draws afresh: two calls in a
    // row may disagree.
    int32 getParameterCount() override { return Next<int16_t>() % 40; }
    tresult getParameterInfo(int32, ParameterInfo& info) override
    {
        // The record is overwritten even when the result drawn after it is a failure.
        Take(&info, sizeof info);
        return NextResult();
    }
    tresult getParamStringByValue(ParamID, ParamValue, String128 string) override
    {
        // The size is taken from the type because the array parameter is really a pointer, and
        // sizeof string would give only the pointer's size.
        Take(string, sizeof(String128));
        return NextResult();
    }
    tresult getParamValueByString(ParamID, TChar*, ParamValue& value) override
    {
        value = Next<double>();
        return NextResult();
    }
    ParamValue normalizedParamToPlain(ParamID, ParamValue v) override { return v; }
    ParamValue plainParamToNormalized(ParamID, ParamValue v) override { return v; }
    ParamValue getParamNormalized(ParamID) override { return Next<double>(); }
    tresult setParamNormalized(ParamID, ParamValue) override { return NextResult(); }
    // The handler is used only during this call and neither stored nor referenced. Bytes 129 to
    // 255 trigger the callbacks, so the host is re-entered before it has this call's result.
    tresult setComponentHandler(IComponentHandler* handler) override
    {
        // Calls the host back the way effects do, with whatever it was given.
        if (handler && Next<uint8_t>() > 128) {
            handler->performEdit(Next<ParamID>(), Next<double>());
            handler->restartComponent(Next<int32>());
        }
        return NextResult();
    }
    void* createView(FIDString) override { return nullptr; }
};

class Component : public IComponent, public IAudioProcessor, public Counted
{
public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        // Drawn on every query, even for an unknown interface. Only 255 refuses a supported one,
        // so a used-up script lets queries succeed.
        const uint8_t uRefuse = Next<uint8_t>();
        // The two interface bases sit at different addresses, so each branch casts before the
        // pointer turns into void*. FUnknown and IComponent give the same pointer, which keeps the
        // object's identity stable.
        if ((IidEqual(iid, FUnknown::iid) || IidEqual(iid, IComponent::iid)) && uRefuse != 255)
            *obj = static_cast<IComponent*>(this);
        else if (IidEqual(iid, IAudioProcessor::iid) && uRefuse != 255)
            *obj = static_cast<IAudioProcessor*>(this);
        else {
            *obj = nullptr;
            return kNoInterface;
        }
        AddReference();
        return kResultOk;
    }
    uint32 addRef() override { return AddReference(); }
    uint32 release() override { return DropReference(); }
    tresult initialize(FUnknown*) override { return NextResult(); }
    tresult terminate() override { return kResultOk; }
    tresult getControllerClassId(TUID classId) override
    {
        // Below 200 the host gets the identifier the factory can create; otherwise 16 script bytes
        // that may match no class.
        if (Next<uint8_t>() < 200)
            std::memcpy(classId, kControllerCid, sizeof(TUID));
        else
            Take(classId, sizeof(TUID));
        return NextResult();
    }
    tresult setIoMode(IoMode) override { return NextResult(); }
    int32 getBusCount(MediaType, BusDirection) override
    {
        // Multiples of 3 pass unchanged, so 3000000 is reported as it is, while 7 becomes 2 and -7
        // becomes -2.
        const int32 i = Next<int32>();
        return i % 3 == 0 ? i : i % 5;  // now and then any count at all
    }
    tresult getBusInfo(MediaType, BusDirection, int32, BusInfo& bus) override
    {
        Take(&bus, sizeof bus);
        return NextResult();
    }
    tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return NextResult(); }
    tresult activateBus(MediaType, BusDirection, int32, TBool) override { return NextResult(); }
    tresult setActive(TBool) override { return NextResult(); }
    tresult setState(IBStream* state) override
    {
        uint8_t auBuffer[16];
        int32 iRead = 0;
        if (state)
            state->read(auBuffer, Next<uint8_t>() % 17, &iRead);
        return NextResult();
    }
    tresult getState(IBStream* state) override
    {
        uint8_t auBytes[32];
        Take(auBytes, sizeof auBytes);
        if (state)
            state->write(auBytes, Next<uint8_t>() % 33, nullptr);
        return NextResult();
    }
    tresult setBusArrangements(SpeakerArrangement*, int32, SpeakerArrangement*, int32) override
    {
        return NextResult();
    }
    tresult getBusArrangement(BusDirection, int32, SpeakerArrangement& arr) override
    {
        arr = Next<SpeakerArrangement>();
        return NextResult();
    }
    tresult canProcessSampleSize(int32) override { return NextResult(); }
    uint32 getLatencySamples() override { return Next<uint16_t>(); }
    tresult setupProcessing(ProcessSetup&) override { return NextResult(); }
    tresult setProcessing(TBool) override { return NextResult(); }
    tresult process(ProcessData& data) override
    {
        // Writes every sample of every channel the host passed, reads its input changes and
        // reports output changes for whatever identifiers the script names.
        for (int32 b = 0; b < data.numOutputs; ++b)
            for (int32 c = 0; c < data.outputs[b].numChannels; ++c)
                if (float* pf = data.outputs[b].channelBuffers32[c])
                    for (int32 i = 0; i < data.numSamples; ++i)
                        pf[i] = 0.5f;
        // Summing makes every input sample really be read. Outputs were filled first, so a host
        // that shares buffers between input and output gets 0.5 summed here.
        for (int32 b = 0; b < data.numInputs; ++b)
            for (int32 c = 0; c < data.inputs[b].numChannels; ++c)
                if (const float* pf = data.inputs[b].channelBuffers32[c])
                    for (int32 i = 0; i < data.numSamples; ++i)
                        m_fSum += pf[i];
        // Asks for point 0 without checking how many points the queue holds, so the host must cope
        // with that on an empty queue.
        if (IParameterChanges* pxIn = data.inputParameterChanges)
            for (int32 q = 0; q < pxIn->getParameterCount(); ++q)
                if (IParamValueQueue* pxQueue = pxIn->getParameterData(q)) {
                    int32 iOffset = 0;
                    ParamValue dValue = 0.0;
                    pxQueue->getPoint(0, iOffset, dValue);
                }
        if (IParameterChanges* pxOut = data.outputParameterChanges) {
            // At most 7 changes. The sample offset is any int32, possibly negative or past the
            // block, and the value any double.
            const uint8_t uCount = Next<uint8_t>() % 8;
            for (uint8_t k = 0; k < uCount; ++k) {
                int32 iIndex = 0;
                if (IParamValueQueue* pxQueue = pxOut->addParameterData(Next<ParamID>(), iIndex))
                    pxQueue->addPoint(Next<int32>(), Next<double>(), iIndex);
            }
        }
        return NextResult();
    }
    uint32 getTailSamples() override { return 0; }

private:
    float m_fSum = 0.0f;
};

// A static object with no real count: addRef and release return a constant 1, and nothing deletes
// it.
class Factory : public IPluginFactory
{
public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (IidEqual(iid, FUnknown::iid) || IidEqual(iid, IPluginFactory::iid)) {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult getFactoryInfo(PFactoryInfo* info) override
    {
        std::memset(info, 'v', sizeof *info);  // texts without terminators
        return kResultOk;
    }
    int32 countClasses() override { return 2; }
    tresult getClassInfo(int32 index, PClassInfo* info) override
    {
        // Fills everything first, then overwrites the identifier and category, so the category is
        // a proper string while the name stays unterminated. Any index other than 0 describes the
        // controller.
        std::memset(info, 'n', sizeof *info);
        std::memcpy(info->cid, index == 0 ? kComponentCid : kControllerCid, sizeof(TUID));
        std::memset(info->category, 0, sizeof info->category);
        std::strcpy(info->category, index == 0 ? kVstAudioEffectClass : kVstComponentControllerClass);
        return kResultOk;
    }
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override
    {
        *obj = nullptr;
        FUnknown* pxObject = nullptr;
        // Component inherits FUnknown twice, so the conversion has to go through one named
        // interface.
        if (IidEqual(cid, kComponentCid))
            pxObject = static_cast<IComponent*>(new Component());
        else if (IidEqual(cid, kControllerCid))
            pxObject = static_cast<IEditController*>(new Controller());
        else
            return kResultFalse;
        // A successful query raises the count from 1 to 2 and the release leaves the host's single
        // reference. If the query is refused, the release drops it to 0, the object is deleted and
        // obj stays null.
        const tresult r = pxObject->queryInterface(iid, obj);
        pxObject->release();
        return r;
    }
};

Factory g_xFactory;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void HalvornVst3SetScript(const uint8_t* puScript, size_t uSize)
{
    // Rewinds the script but leaves existing objects and the live count alone; objects from before
    // go on reading from the new script.
    g_puScript = puScript;
    g_uScriptSize = uSize;
    g_uCursor = 0;
}

__attribute__((visibility("default"))) int32_t HalvornVst3LiveObjects()
{
    return g_iLive.load();
}

__attribute__((visibility("default"))) IPluginFactory* GetPluginFactory()
{
    // Every call returns the same factory.
    return &g_xFactory;
}
}
