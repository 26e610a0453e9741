// The VST 2 effect of one plug-in instance. It is at once the effect the host drives through the
// dispatcher and the audio callback, and the instance's model. The format boundary is thin: each
// host call becomes an operation of the model or the engine; parameter changes from any source
// pass through SetParameterValue, which keeps the model's rows, the engine, the current program
// and the host's automation in step.
//
// Threading contract of the host entries:
// - The plug-in entry (construction) and dispatcher calls other than effProcessEvents are
//   main-thread calls: each runs under the process-wide main lock (see CHalvornMainThread), so
//   they never overlap one another, the effect's own main-thread jobs or the construction of
//   another instance. Hosts may make them from any thread. effClose destroys the instance: no
//   other call of that instance may be under way or follow it.
// - processReplacing and effProcessEvents come from the audio thread, one block after another;
//   setParameter and getParameter from any thread at any time, alongside the calls above. These
//   four never take a lock, allocate, make a system call or throw. Of the state the main thread
//   writes they read only atomics (the current program, the enable and suppress flags, the
//   side-chain setting, the parameter value rows, the engine's parameter records) or copies
//   published whole (the MIDI controller bindings).
// - A value from the host enters through SetParameterValue: one that is not a number changes
//   nothing, one outside 0..1 is clamped, so getParameter answers the value in effect.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "CHalvornBlockGate.h"
#include "CHalvornPresetManager.h"
#include "CHalvornModelWithEngine.h"
#include "HalvornProduct.h"
#include "runtime/CHalvornMainThread.h"
#include "vst2/AudioEffectX.h"

class CHalvornMXClient;

// The instance factory's hold on a new engine while the effect is built on this thread. The
// effect's base part takes the engine over once its own construction is complete: from then on
// the effect's teardown deletes it, also when a later construction step throws. An engine not
// taken over is deleted when the hold ends; the effect's constructor may have pointed it at the
// model's copy of the format settings by then, which went with the effect, so the hold points it
// back at the factory's record first (the record the engine was made with outlives the hold).
class CHalvornEngineHandOver
{
public:
    explicit CHalvornEngineHandOver(CHalvornEngine* engine);
    ~CHalvornEngineHandOver();
    CHalvornEngineHandOver(const CHalvornEngineHandOver&) = delete;
    CHalvornEngineHandOver& operator=(const CHalvornEngineHandOver&) = delete;

    // Called by the effect's constructor: the engine now belongs to the effect.
    static void TakenOver(CHalvornEngine* engine);

private:
    CHalvornEngine* m_pEngine;
    PluginFormatSettings* m_pFactorySettings;
    CHalvornEngineHandOver* m_pOuter;
};

class CHalvornEffect : private Halvorn::OS::CHalvornMainThreadUser,
                       public vst2::AudioEffectX,
                       public CHalvornModelWithEngine
{
public:
    CHalvornEffect(vst2::HostCallback host, bool withServices, CHalvornEngine* engine, PluginFormatSettings* settings,
                   int extraParameters);
    ~CHalvornEffect() override;

    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

    // ---- Host callbacks -----------------------------------------------------------------------
    void close() override;
    void suspend() override;
    void resume() override;
    void setSampleRate(float sampleRate) override;
    void setBlockSize(int32_t blockSize) override;
    void processReplacing(float** inputs, float** outputs, int32_t frames) override;
    int32_t processEvents(vst2::VstEvents* events) override;

    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    int32_t getProgram() override;
    void setProgram(int32_t program) override;
    void setProgramName(char*) override {}
    void getProgramName(char* name) override { name[0] = 0; }
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
    void getParameterLabel(int32_t index, char* label) override;
    void getParameterDisplay(int32_t index, char* text) override;
    void getParameterName(int32_t index, char* text) override;
    bool canParameterBeAutomated(int32_t index) override;
    bool string2parameter(int32_t, char*) override { return false; }
    bool getParameterProperties(int32_t index, vst2::VstParameterProperties* properties) override;

    bool getInputProperties(int32_t index, vst2::VstPinProperties* properties) override;
    bool getOutputProperties(int32_t index, vst2::VstPinProperties* properties) override;
    bool setSpeakerArrangement(vst2::VstSpeakerArrangement* input, vst2::VstSpeakerArrangement* output) override;
    bool setBypass(bool onOff) override;
    // The host chunk of the whole state (bank and program alike); the bytes stay in the effect
    // until the next call.
    int32_t getChunk(void** data, bool isPreset) override;
    int32_t setChunk(void* data, int32_t byteSize, bool isPreset) override;

    bool getEffectName(char*) override { return false; }
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    int32_t getVendorVersion() override;
    int32_t canDo(char* text) override;
    // The private request channel of hosts and tools (CHalvornEffectVendor.cpp).
    intptr_t vendorSpecific(int32_t index, intptr_t value, void* data, float opt) override;

    // ---- The effect's versions of model operations --------------------------------------------
    float SetParameterValue(int32_t index, int32_t row, float value) override;
    void BeginParameterEdit(int32_t index) override;
    void EndParameterEdit(int32_t index) override;
    void UpdateLatency() override;
    // The model's version, then the current program's copy of the value.
    void SetExtendedValue(int32_t index, bool notify, float value) override;
    // The notification gate through which the effect notifies the model's observers.
    bool Notify(int32_t flags) override;
    // A serialised message to the host through the host's vendor-specific callback; the host's
    // answer, or -1 (and no call) when the message serialises to nothing.
    int32_t SendMessageToHost(const google::protobuf::Message& message);
    int32_t SendToHost(const google::protobuf::Message& message) override { return SendMessageToHost(message); }
    // Slot operations that also record the slot in the current program (CHalvornEffectSlots.cpp).
    bool SetSubPluginIdentity(const std::string& identifier, const std::string& textB, int32_t slot, bool b1,
                              bool b2, int64_t extra) override;
    using CHalvornModelWithEngine::SetSubPluginIdentity;
    void SetSubPluginTextC(int32_t slot, const std::string& text) override;
    void SetSubPluginChunk(int32_t slot, const std::vector<uint8_t>& bytes) override;
    // Empties every sub-plug-in slot, then loads program's slots (identity, text and state).
    void ReloadProgramSlots(int32_t program);

    // MIDI pre-pass of one block: control changes, pressure and pitch bend move bound parameters.
    void ApplyMidiEvents(const vst2::VstEvents* events);

    // ---- Block processing ---------------------------------------------------------------------
    virtual void Process(float** inputs, float** outputs, int32_t frames, float** sideChain, int32_t sideChainCount,
                         void* events) = 0;

    // Post-construction steps: model setup, program 0, host channels, preset manager.
    void FinishConstruction();
    // Creates the preset manager through the product's hook when the model has none, and
    // attaches it to the model as observer and controller (again: only the list notice).
    void CreatePresetManager();

    CHalvornEngine* GetEffectEngine() const { return m_pOwnedEngine; }
    CHalvornMXClient* GetSurfaceClient() const { return m_pSurfaceClient.get(); }
    bool IsConstructed() const { return m_bConstructed; }
    bool HostHasCockosExtensions() const { return m_bHostHasCockosExtensions; }
    bool HostHasHalvornExtensions() const { return m_bHostHasHalvornExtensions; }

    // Makes the product's settings record the process's (once; again when a test product changed
    // its settings switches). Every effect does it first; the instance factory does it before it
    // makes the engine, whose hosted plug-ins read the record when they are made.
    static void InstallProductSettings();
    // Process-wide values shared by the effects of one process.
    static int32_t InstanceCount();
    static bool SideChainSupport();
    static void SetSideChainSupport(bool on);
    // The product's last-instance hook: called once each time the process's last effect goes.
    static void SetLastInstanceHook(void (*hook)());
    // The product's preset-manager hooks; without them no effect has a preset manager.
    static void SetPresetManagerHooks(HalvornCreatePresetManager create, HalvornDestroyPresetManager destroy);
    static void ResetProcessStateForTests();

protected:
    // A host's sample rate as the engine's whole rate; false for a rate that is not a number, is
    // below 1 or does not fit an int32 (the engine then keeps its rate).
    static bool EngineRateFromHost(float rate, int32_t& engineRate);
    // Requests of the private channel that need more than a line (CHalvornEffectVendor.cpp).
    intptr_t HandleCommandMessage(const void* data, intptr_t size);
    intptr_t CompareWithState(const void* data, intptr_t size, bool translated);
    intptr_t HandleHalvornRequest(int32_t index, intptr_t value, void* data, float opt);
    // The answer of the channel rule for a configuration of I inputs and O outputs.
    bool MatchesChannelRule(int64_t inputs, int64_t outputs) const;
    std::vector<CHalvornEffectProgram> MakeDefaultPrograms(int32_t count, int32_t nameLength) const override;

    CHalvornEngine* m_pOwnedEngine = nullptr;
    std::unique_ptr<CHalvornSettingsStore> m_pOwnedSettingsStore;
    int32_t m_iMainInputCount = 0;
    int32_t m_iOutputCount = 0;
    float m_fHostTempo = -1.0f;
    std::string m_sChunkBuffer;
    bool m_bHostHasCockosExtensions = false;
    bool m_bHostHasHalvornExtensions = false;
    bool m_bHostHasCockosViewAsConfig = false;
    // Host pointers the audio thread reads: taken once per block inside m_xBlockGate, replaced
    // only through the gate (CHalvornBlockGate.h).
    CHalvornBlockGate m_xBlockGate;
    std::atomic<int32_t> m_iKeptHostValue {0};
    CHalvornHandedPointer<vst2::VstEvents> m_pKeptHostPointer;
    CHalvornHandedPointer<void> m_pKeptHostPointerB;
    bool m_bProgramRecording = true;
    // The current program: written by setProgram, read by setParameter on any thread.
    std::atomic<int32_t> m_iProgramInEffect {0};
    bool m_bConstructed = false;
    std::unique_ptr<CHalvornMXClient> m_pSurfaceClient;  // only when the product has one
};
