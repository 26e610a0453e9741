// The effect base class that plug-ins of this framework derive from. It owns the AEffect record
// handed to the host, turns each dispatcher opcode into one virtual operation, and offers the
// usual calls back into the host (automation, edit gestures, io-changed, host queries).
// The behaviour follows what VST 2 hosts expect of an effect: close-then-delete on effClose,
// programs below numPrograms only, texts written within the interface's limits.
#pragma once

#include "Vst2Interface.h"

namespace vst2 {

// Pairs a C++ plug-in object with the AEffect record the host sees: the setters write straight
// into that record, and the virtual operations answer what the host asks. A derived class must
// supply processReplacing; the other operations shown with a body here do nothing, return a
// neutral value or keep a cached one. Traffic towards the host runs the other way, with callHost
// as the helper that takes an opcode and its arguments. Sample rate, block size and current
// program live in protected members that both the host-facing operations and the plain getters
// use, so an override that skips the base version leaves the getters stale.
class AudioEffectX
{
public:
    AudioEffectX(HostCallback host, int32_t numPrograms, int32_t numParams);
    virtual ~AudioEffectX();
    // The host works with the address of m_effect, which lies inside this object. A copy would
    // carry a second record that the host has never been given, so copying is ruled out.
    AudioEffectX(const AudioEffectX&) = delete;
    AudioEffectX& operator=(const AudioEffectX&) = delete;

    // This is the address of a member, so it becomes invalid the moment the object is destroyed.
    AEffect* getAeffect() { return &m_effect; }
    HostCallback getHostCallback() const { return m_host; }

    // Routes one dispatcher call; effClose runs close() and then deletes the object.
    virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    // ---- Operations the host reaches through the dispatcher -----------------------------------
    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume();
    // An override that recomputes rate-dependent state should still call this one, because
    // getSampleRate reads only m_fSampleRate. The same holds for setBlockSize and getBlockSize.
    virtual void setSampleRate(float sampleRate) { m_fSampleRate = sampleRate; }
    virtual void setBlockSize(int32_t blockSize) { m_iBlockSize = blockSize; }

    virtual void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) = 0;
    // The default leaves the output buffers untouched. A plug-in that announces canDoubleReplacing
    // has to override it.
    virtual void processDoubleReplacing(double** inputs, double** outputs, int32_t sampleFrames) {}

    virtual void setParameter(int32_t index, float value) {}
    virtual float getParameter(int32_t index) { return 0.0f; }

    virtual int32_t getProgram() { return m_iCurProgram; }
    // The index is stored unchecked, so the range 0 to numPrograms - 1 must be enforced before
    // this call.
    virtual void setProgram(int32_t program) { m_iCurProgram = program; }
    virtual void setProgramName(char* name) {}
    // Writing the terminating zero gives the caller a valid empty string instead of whatever the
    // buffer held. The buffer must not be null; the three parameter text defaults below work the
    // same way.
    virtual void getProgramName(char* name) { name[0] = 0; }
    virtual void getParameterLabel(int32_t index, char* label) { label[0] = 0; }
    virtual void getParameterDisplay(int32_t index, char* text) { text[0] = 0; }
    virtual void getParameterName(int32_t index, char* text) { text[0] = 0; }

    // A size of 0 means no data, and *data is then left unset. An override passes out a pointer
    // rather than filling a buffer, so the memory behind it must stay alive after the return.
    virtual int32_t getChunk(void** data, bool isPreset) { return 0; }
    virtual int32_t setChunk(void* data, int32_t byteSize, bool isPreset) { return 0; }

    virtual bool canParameterBeAutomated(int32_t index) { return true; }
    virtual bool string2parameter(int32_t index, char* text) { return false; }
    virtual bool getParameterProperties(int32_t index, VstParameterProperties* p) { return false; }
    virtual bool getProgramNameIndexed(int32_t category, int32_t index, char* text) { return false; }

    virtual bool getInputProperties(int32_t index, VstPinProperties* properties) { return false; }
    virtual bool getOutputProperties(int32_t index, VstPinProperties* properties) { return false; }
    virtual bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output)
    {
        return false;
    }
    virtual bool setBypass(bool onOff) { return false; }

    virtual int32_t getNumMidiInputChannels() { return 0; }
    virtual int32_t getNumMidiOutputChannels() { return 0; }
    virtual int32_t processEvents(VstEvents* events) { return 0; }

    virtual bool getEffectName(char* name) { return false; }
    virtual bool getVendorString(char* text) { return false; }
    virtual bool getProductString(char* text) { return false; }
    virtual int32_t getVendorVersion() { return 0; }
    virtual intptr_t vendorSpecific(int32_t lArg, intptr_t lArg2, void* ptrArg, float floatArg) { return 0; }
    // In VST 2 the answer 0 means "don't know", 1 means yes and -1 means no.
    virtual int32_t canDo(char* text) { return 0; }
    virtual int32_t getTailSize() { return 0; }
    virtual int32_t getPlugCategory();
    virtual int32_t getVstVersion() { return kVstVersion; }
    virtual int32_t startProcess() { return 0; }
    virtual int32_t stopProcess() { return 0; }

    // ---- Calls into the host ------------------------------------------------------------------
    virtual void setParameterAutomated(int32_t index, float value);
    // An edit gesture is beginEdit, then one or more setParameterAutomated calls, then endEdit for
    // the same index.
    virtual bool beginEdit(int32_t index);
    virtual bool endEdit(int32_t index);
    virtual bool ioChanged();
    virtual bool sizeWindow(int32_t width, int32_t height);
    virtual float updateSampleRate();
    virtual int32_t updateBlockSize();
    virtual bool getHostProductString(char* text);
    virtual bool getHostVendorString(char* text);
    virtual bool canHostDo(char* text);
    virtual int32_t getMasterVersion();
    virtual VstTimeInfo* getTimeInfo(int32_t filter);
    virtual bool wantEvents(int32_t filter = 1);

    // ---- Effect record setters ----------------------------------------------------------------
    void setUniqueID(int32_t id) { m_effect.uniqueID = id; }
    // This changes the record without telling the host; ioChanged is the separate call for that.
    void setNumInputs(int32_t inputs) { m_effect.numInputs = inputs; }
    void setNumOutputs(int32_t outputs) { m_effect.numOutputs = outputs; }
    void setInitialDelay(int32_t delay) { m_effect.initialDelay = delay; }
    void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
    void canDoubleReplacing(bool state = true) { setFlag(effFlagsCanDoubleReplacing, state); }
    void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }
    void isSynth(bool state = true) { setFlag(effFlagsIsSynth, state); }
    void noTail(bool state = true) { setFlag(effFlagsNoSoundInStop, state); }
    void hasEditor(bool state) { setFlag(effFlagsHasEditor, state); }

    float getSampleRate() const { return m_fSampleRate; }
    int32_t getBlockSize() const { return m_iBlockSize; }
    int32_t getNumPrograms() const { return m_effect.numPrograms; }
    int32_t getNumParams() const { return m_effect.numParams; }

protected:
    // The defaults let a caller name only what its opcode uses; a query such as audioMasterVersion
    // needs no other argument.
    intptr_t callHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);
    void setFlag(int32_t flag, bool state);

    // The empty braces zero the whole record, so function pointers start null and the reserved
    // bytes start at zero.
    AEffect m_effect {};
    HostCallback m_host = nullptr;
    // These start values are what the getters return until the setters are called.
    float m_fSampleRate = 44100.0f;
    int32_t m_iBlockSize = 1024;
    int32_t m_iCurProgram = 0;
    void* m_pEditor = nullptr;  // this framework opens no editor window
};

}  // namespace vst2
