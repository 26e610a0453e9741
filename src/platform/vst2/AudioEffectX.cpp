/*
 * Connects the C record that a VST 2 host works with to the methods of a C++ object. The host
 * calls the function pointers in the record, the thunks find the object through its object field,
 * and dispatcher() turns each opcode into a method call. In the other direction, the helpers at
 * the end send their requests through callHost(). Both directions share m_effect, whose counts and
 * flags the host reads directly.
 */
#include "AudioEffectX.h"

#include <cstring>

namespace vst2 {
namespace {

// The cast is valid because the constructor stores this as an AudioEffectX pointer. Storing a
// derived pointer instead could give a wrong address under multiple inheritance.
AudioEffectX* Self(AEffect* effect)
{
    return effect ? static_cast<AudioEffectX*>(effect->object) : nullptr;
}

// Exceptions never cross into the host: a failing call answers 0.
intptr_t DispatchThunk(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    AudioEffectX* self = Self(effect);
    if (!self)
        return 0;
    try {
        // After effClose the object no longer exists, so nothing may touch self or effect between
        // this call and the return.
        return self->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

// Without an object the outputs keep what they held.
void ProcessReplacingThunk(AEffect* effect, float** inputs, float** outputs, int32_t frames)
{
    if (AudioEffectX* self = Self(effect))
        self->processReplacing(inputs, outputs, frames);
}

void ProcessDoubleThunk(AEffect* effect, double** inputs, double** outputs, int32_t frames)
{
    if (AudioEffectX* self = Self(effect))
        self->processDoubleReplacing(inputs, outputs, frames);
}

// The accumulating process of old hosts is not offered; it leaves the outputs as they are.
void ProcessAccumulateThunk(AEffect*, float**, float**, int32_t) {}

void SetParameterThunk(AEffect* effect, int32_t index, float value)
{
    if (AudioEffectX* self = Self(effect))
        self->setParameter(index, value);
}

float GetParameterThunk(AEffect* effect, int32_t index)
{
    AudioEffectX* self = Self(effect);
    return self ? self->getParameter(index) : 0.0f;
}

}  // namespace

// Fills the record with starting values that a subclass can change before the host reads them. No
// flag is set, so each capability has to be announced through setFlag(). The double-precision
// entry is filled in regardless, and hosts go by the flag to decide whether to call it.
AudioEffectX::AudioEffectX(HostCallback host, int32_t numPrograms, int32_t numParams) : m_host(host)
{
    m_effect.magic = kEffectMagic;
    m_effect.dispatcher = DispatchThunk;
    m_effect.process = ProcessAccumulateThunk;
    m_effect.setParameter = SetParameterThunk;
    m_effect.getParameter = GetParameterThunk;
    m_effect.numPrograms = numPrograms;
    m_effect.numParams = numParams;
    m_effect.numInputs = 1;
    m_effect.numOutputs = 2;
    m_effect.flags = 0;
    m_effect.ioRatio = 1.0f;
    m_effect.object = this;
    m_effect.uniqueID = FourCC('N', 'o', 'E', 'f');
    m_effect.version = 1;
    m_effect.processReplacing = ProcessReplacingThunk;
    m_effect.processDoubleReplacing = ProcessDoubleThunk;
}

AudioEffectX::~AudioEffectX()
{
    m_effect.object = nullptr;
}

// The host knows the instance by the address of its record, so m_effect must not move. Without a
// callback the answer is 0, which the helpers below take as a refusal or as no value.
intptr_t AudioEffectX::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    return m_host ? m_host(&m_effect, opcode, index, value, ptr, opt) : 0;
}

void AudioEffectX::setFlag(int32_t flag, bool state)
{
    if (state)
        m_effect.flags |= flag;
    else
        m_effect.flags &= ~flag;
}

// The meaning of index, value, ptr and opt changes with the opcode. Yes-or-no methods are answered
// with 1 or 0, and an unknown opcode gets 0, which hosts read as not supported.
intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        // The object must have been created with new, and close() has to run while it is still
        // whole. No member may be used after this line, and the host's record goes with the
        // object.
        delete this;
        return 1;
    case effSetProgram:
        // With four programs 0 to 3 pass, and with none every request is ignored.
        if (value >= 0 && value < m_effect.numPrograms)
            setProgram(static_cast<int32_t>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (ptr)
            setProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetProgramName:
        if (ptr)
            getProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetParamLabel:
        if (ptr)
            getParameterLabel(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamDisplay:
        if (ptr)
            getParameterDisplay(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamName:
        if (ptr)
            getParameterName(index, static_cast<char*>(ptr));
        return 0;
    case effSetSampleRate:
        // The rate comes in the float argument, while the block size below comes in value.
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<int32_t>(value));
        return 0;
    case effMainsChanged:
        // Nonzero means that processing is switched on, zero that it is switched off.
        if (value)
            resume();
        else
            suspend();
        return 0;
    case effEditGetRect:
        // ptr is the address of the host's rectangle pointer. Clearing it and answering 0 tells
        // the host that there is no editor here.
        if (ptr)
            *static_cast<void**>(ptr) = nullptr;
        return 0;
    case effGetChunk:
        // A nonzero index asks for the current program alone, zero for the whole bank. The method
        // puts the address of the data into ptr and returns its size in bytes.
        return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
        // value is the byte count and can be wider than 32 bits, so a size that the cast would cut
        // off is refused. Zero is passed on.
        if (!ptr || value < 0 || value > INT32_MAX)
            return 0;
        return setChunk(ptr, static_cast<int32_t>(value), index != 0);
    case effProcessEvents:
        return ptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter:
        // ptr is passed on even when null, because hosts use a null text to ask whether the
        // parameter accepts text at all.
        return string2parameter(index, static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProgramNameIndexed:
        // The category comes in value and the program number in index, the reverse of the order in
        // which the opcode carries them.
        return ptr && getProgramNameIndexed(static_cast<int32_t>(value), index, static_cast<char*>(ptr)) ? 1 : 0;
    case effGetInputProperties:
        return ptr && getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetOutputProperties:
        return ptr && getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    case effSetSpeakerArrangement:
        // Two pointers are needed but there is only one ptr, so the input arrangement travels as
        // an integer in value and the output arrangement in ptr.
        return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                     static_cast<VstSpeakerArrangement*>(ptr))
                   ? 1
                   : 0;
    case effSetBypass:
        return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
        return ptr && getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorString:
        return ptr && getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProductString:
        return ptr && getProductString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effVendorSpecific:
        return vendorSpecific(index, value, ptr, opt);
    case effCanDo:
        // Passed on as a number, since the answer has three states: 1 for yes, -1 for no and 0 for
        // not known.
        return ptr ? canDo(static_cast<char*>(ptr)) : 0;
    case effGetTailSize:
        return getTailSize();
    case effGetParameterProperties:
        return ptr && getParameterProperties(index, static_cast<VstParameterProperties*>(ptr)) ? 1 : 0;
    case effGetVstVersion:
        return getVstVersion();
    case effStartProcess:
        return startProcess();
    case effStopProcess:
        return stopProcess();
    case effGetNumMidiInputChannels:
        return getNumMidiInputChannels();
    case effGetNumMidiOutputChannels:
        return getNumMidiOutputChannels();
    default:
        return 0;
    }
}

void AudioEffectX::resume()
{
    // Only instruments and effects that take MIDI events ask the host for them.
    static char receiveMidi[] = "receiveVstMidiEvent";
    // Compared with 1 because -1, a definite no, would also count as true. The text is a writable
    // array since canDo() takes a char*.
    if ((m_effect.flags & effFlagsIsSynth) || canDo(receiveMidi) == 1)
        wantEvents();
}

int32_t AudioEffectX::getPlugCategory()
{
    return (m_effect.flags & effFlagsIsSynth) ? kPlugCategSynth : kPlugCategUnknown;
}

void AudioEffectX::setParameterAutomated(int32_t index, float value)
{
    // The value is set before the host is told, so a host that reads the parameter back during the
    // callback gets the new one.
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

// Opens a gesture that endEdit() must close for the same index. Calls to setParameterAutomated()
// in between let the host record them as one movement.
bool AudioEffectX::beginEdit(int32_t index)
{
    return callHost(audioMasterBeginEdit, index) != 0;
}

bool AudioEffectX::endEdit(int32_t index)
{
    return callHost(audioMasterEndEdit, index) != 0;
}

bool AudioEffectX::ioChanged()
{
    // The host reads the new channel counts from the record, so m_effect has to be changed before
    // this call.
    return callHost(audioMasterIOChanged) != 0;
}

bool AudioEffectX::sizeWindow(int32_t width, int32_t height)
{
    // The width travels in index and the height in value.
    return callHost(audioMasterSizeWindow, width, height) != 0;
}

float AudioEffectX::updateSampleRate()
{
    const intptr_t rate = callHost(audioMasterGetSampleRate);
    // An answer of 0 keeps the last known rate: with 48000 stored, 48000 is returned.
    if (rate > 0)
        m_fSampleRate = static_cast<float>(rate);
    return m_fSampleRate;
}

int32_t AudioEffectX::updateBlockSize()
{
    const intptr_t size = callHost(audioMasterGetBlockSize);
    // The answer may be wider than 32 bits, so one that does not fit is ignored like a missing
    // one.
    if (size > 0 && size <= INT32_MAX)
        m_iBlockSize = static_cast<int32_t>(size);
    return m_iBlockSize;
}

bool AudioEffectX::getHostProductString(char* text)
{
    // The host writes into text without being told its size, so the caller must provide a buffer
    // large enough for the VST 2 limit.
    return callHost(audioMasterGetProductString, 0, 0, text) != 0;
}

bool AudioEffectX::getHostVendorString(char* text)
{
    return callHost(audioMasterGetVendorString, 0, 0, text) != 0;
}

bool AudioEffectX::canHostDo(char* text)
{
    return callHost(audioMasterCanDo, 0, 0, text) != 0;
}

int32_t AudioEffectX::getMasterVersion()
{
    const intptr_t version = callHost(audioMasterVersion);
    return static_cast<int32_t>(version);
}

VstTimeInfo* AudioEffectX::getTimeInfo(int32_t filter)
{
    // The record belongs to the host and must not be freed. It is null when there is no callback
    // or the host has no timing to give, so callers have to check. filter tells the host which
    // fields are wanted.
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

bool AudioEffectX::wantEvents(int32_t filter)
{
    return callHost(audioMasterWantMidi, 0, filter) != 0;
}

}  // namespace vst2
