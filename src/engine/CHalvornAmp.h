// CHalvornAmp: the base of every per-rate circuit model. It owns what all models share: the
// parameter records' live values, the meter records, the sixteen coefficient/state buffers with
// the double-buffered state copies, the event ring, tempo and transport, bypass, the host channel
// layout and the silence detector. The engine drives it on the audio thread through the block
// loops ProcessFloat / ProcessDoubleBlock; the control side reaches it through the engine.
//
// How a product model plugs in
// ----------------------------
// 1. Derive one class per sample rate from CHalvornAmp. In the constructor: set m_llSampleRate,
//    inflate the tables and Append() them to m_axBuffers[k] (k = 3, 4, 7, 8, ...), set
//    m_bSkipMeterCopy when the model has no meters (or writes them itself), allocate the parameter
//    records (m_pParameters = new CHalvornAmpParameter[n]; m_iNumParameters = n) and call
//    Setup(row) on each from the model's AmpParameterDescriptor table. The destructor of the
//    model class deletes the parameter array (delete[] m_pParameters); the base does not.
// 2. Override the control chain at RunControl(changed, sideChainCount, controlArg, steps,
//    engineValue, engineData) and the audio chain at ProcessBlock(inputs, outputs, frames,
//    monoInput, mixDown, sideChain, sideChainCount, engineValue, engineData, subBlockOffset, sync).
//    Take buffer pointers through m_apBuffers[k]->GetPointer(0) (the active state copy for the
//    double-buffered kinds 4, 6, 8, 9, 10, 13, 15), fill an AmpCodeContext and run the generated
//    routine. ProcessBlock drains the event ring with DrainEvents() once per sub-block.
// 3. Override GetLatency, GetNumInputs, GetNumOutputs and GetMaxBlockSize (the control interval:
//    the block loop runs RunControl once every GetMaxBlockSize() samples) as the model needs.
// 4. Derive the product's rig bay from CHalvornRigBay (see CHalvornRigBay.h): its constructor
//    takes (int64 rate, int argument), creates the model for that rate (or none for an
//    unsupported rate), AdoptModel()s it, calls SetupModel() and then gives the visible records
//    their value names and display points. The product registers a factory for it once, before
//    the first engine is made:
//        static std::unique_ptr<CHalvornRigBay> MakeRigBay(int64_t rate, int arg)
//        { return std::make_unique<CHalvornRigBayNative>(rate, arg); }
//        HalvornRegisterRigBayFactory(&MakeRigBay);            // CHalvornRigBay.h
//    The engine builds one rig bay per rate through it; a rig bay without a model makes the
//    engine fall back to the 44.1 kHz variant.
// Everything the model's own code runs on the audio thread must not allocate, lock or throw.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AmpCodeContext.h"
#include "CHalvornAmpBuffer.h"
#include "CHalvornAmpParameter.h"
#include "CHalvornRingBufferIndex.h"
#include "HalvornDenormals.h"

struct PatchNode;

class CHalvornSignalMetering;

// The buffer kinds that exist twice (double-buffered state), in table order.
constexpr int kAmpStateKinds[7] = {4, 6, 8, 9, 10, 13, 15};
constexpr int kAmpBufferCount = 16;
constexpr int kAmpEventCapacity = 100;
constexpr int kAmpMaxChannels = 40;

// Processing mode written into element 0 of buffer 1 while bypass is on.
constexpr int kAmpBypassMode = 3;

class CHalvornAmp
{
public:
    CHalvornAmp();
    virtual ~CHalvornAmp();

    CHalvornAmp(const CHalvornAmp&) = delete;
    CHalvornAmp& operator=(const CHalvornAmp&) = delete;

    // ---- single-precision process chain (a model takes over at ProcessBlock) ----
    virtual void Process(float** ppfIn, float** ppfOut, int iFrames, bool bMonoInput, bool bMixDown,
                         float** ppfSideChain, int iSideChainCount, int iEngineValue, void* pEngineData,
                         int iSubBlockOffset, HalvornHostSync* pSync);
    virtual void ProcessDouble(double** ppdIn, double** ppdOut, int iFrames, bool bMonoInput, bool bMixDown,
                               double** ppdSideChain, int iSideChainCount, int iEngineValue, void* pEngineData,
                               int iSubBlockOffset, HalvornHostSync* pSync);
    virtual void ProcessBlock(float** ppfIn, float** ppfOut, int iFrames, bool bMonoInput, bool bMixDown,
                              float** ppfSideChain, int iSideChainCount, int iEngineValue, void* pEngineData,
                              int iSubBlockOffset, HalvornHostSync* pSync);
    virtual void ProcessBlockDouble(double** ppdIn, double** ppdOut, int iFrames, bool bMonoInput, bool bMixDown,
                                    double** ppdSideChain, int iSideChainCount, int iEngineValue,
                                    void* pEngineData, int iSubBlockOffset, HalvornHostSync* pSync);
    virtual void ProcessBuffers(float** ppfIn, float** ppfOut, int iFrames, bool bMonoInput, bool bMixDown,
                                float** ppfSideChain, int iSideChainCount, int iEngineValue, void* pEngineData,
                                int iSubBlockOffset, HalvornHostSync* pSync);
    virtual void ProcessBuffersDouble(double** ppdIn, double** ppdOut, int iFrames, bool bMonoInput,
                                      bool bMixDown, double** ppdSideChain, int iSideChainCount, int iEngineValue,
                                      void* pEngineData, int iSubBlockOffset, HalvornHostSync* pSync);
    virtual void ProcessChannels(float** ppfIn, float** ppfOut, int iFrames, bool bMonoInput, bool bMixDown,
                                 float** ppfSideChain, int iSideChainCount, int iEngineValue, void* pEngineData,
                                 int iSubBlockOffset, HalvornHostSync* pSync);
    virtual void ProcessChannelsDouble(double** ppdIn, double** ppdOut, int iFrames, bool bMonoInput,
                                       bool bMixDown, double** ppdSideChain, int iSideChainCount,
                                       int iEngineValue, void* pEngineData, int iSubBlockOffset,
                                       HalvornHostSync* pSync);
    // Copies input 0 to output 0 (unless they are one buffer), then ProcessInPlace on output 0.
    virtual void ProcessCopy(float** ppfIn, float** ppfOut, int iFrames, bool bMonoInput, bool bMixDown,
                             float** ppfSideChain, int iSideChainCount, int iEngineValue, void* pEngineData,
                             int iSubBlockOffset, HalvornHostSync* pSync);
    virtual void ProcessInPlace(float* pfBuffer, int iFrames);
    virtual float ProcessSample(float fSample);

    // ---- control chain (a model overrides one of these; the equaliser overrides RunControl) ----
    virtual void RunControl(bool bChanged, int iSideChainCount, int iControlArg, int iSteps, int iEngineValue,
                            void* pEngineData);
    virtual void RunControlSteps(bool bChanged, int iSideChainCount, int iControlArg, int iSteps,
                                 int iEngineValue, void* pEngineData);
    virtual void ControlStep(bool bChanged, int iA, int iB);
    virtual void ControlStepBody(bool bChanged, int iA, int iB);
    virtual void ControlStepFlagged(bool bChanged, int iA, int iB);
    virtual void ControlStepUnflagged(bool bChanged, int iA, int iB);

    virtual void ResetState();
    virtual int GetLatency() { return 0; }
    virtual int GetNumInputs() { return 1; }
    virtual int GetNumOutputs() { return 1; }
    // The control interval: the block loop runs the control stage once every this many samples
    // and never hands the block routine a longer sub-block.
    virtual int GetMaxBlockSize() { return 256; }
    virtual int QueryDefault() { return 1; }
    // The engine's patch graph: both node sets and the index of the newest. Called on the audio
    // thread before the block in which the graph takes effect; the sets stay valid until the next
    // call (the engine writes the other set first). The product models take none.
    virtual void SetPatchGraph(const std::vector<std::vector<PatchNode>>& /*vvxSets*/, int /*iNewest*/) {}

    // ---- binding (called by CHalvornRigBay::SetupModel) ----
    void Initialise();
    void SetParameterOwnerId(int iId);

    // ---- audio thread ----
    // The block loops: channel adaptation, control grid, metering feed, silence tracking.
    void ProcessFloat(float** ppfIn, float** ppfOut, int iFrames, float** ppfSideChain, int iSideChainCount,
                      int iEventMode, void* pEvents, HalvornHostSync* pSync);
    void ProcessDoubleBlock(double** ppdIn, double** ppdOut, int iFrames, double** ppdSideChain,
                            int iSideChainCount, int iEventMode, void* pEvents, HalvornHostSync* pSync);
    // The control stage as the engine's RunModelControl calls it.
    void RunControlStage(bool bChanged, int iA, int iB, int iC, int iD, void* p);
    // Copies the pending events into m_pEventScratch in write order and returns their count.
    int DrainEvents();

    // ---- control side ----
    void SetBypass(bool bOn);
    bool GetBypass() const { return m_bBypass; }
    void SetSmoothBypass(bool bOn);
    bool GetSmoothBypass() const { return m_bSmoothBypass; }
    void SetHostChannels(int iInputs, int iOutputs);
    void SetTempo(float fBpm);
    float GetTempo() const { return m_fTempo; }
    bool IsTempoValid() const { return m_bTempoValid.load(); }
    int PostEvent(int iId, int64_t llValue, float fValue);
    bool PushEvents(const AmpEvent* pEvents, int n);
    void SetAuxTableA(uint8_t* pTable);
    void SetAuxTableB(uint8_t* pTable);
    bool IsOutputSilent() const;
    bool IsEnabled() const;
    CHalvornAmpParameter* GetVisibleParameter(int i);
    ModelMeter* GetMeter(int i);
    // Record i for 0 <= i < m_iNumParameters, else none.
    CHalvornAmpParameter* GetParameterRecord(int i)
    {
        return (m_pParameters && i >= 0 && i < m_iNumParameters) ? &m_pParameters[i] : nullptr;
    }
    int GetNumParameters() const { return m_iNumParameters; }
    // The bind-time copy of the kind-15 state (what SetModelState writes into); none when absent.
    CHalvornAmpBuffer* GetModelStateCopy();
    // Called after a model state was written into GetModelStateCopy(): the next reset hands that
    // state to the audio thread instead of keeping the one it runs on (control side).
    void MarkModelStateLoaded();
    // The model's kind-15 state as of now (control side): a loaded state that the audio thread
    // has not taken yet, else the copy it runs on; none before binding.
    const CHalvornAmpBuffer* GetModelStateImage() const;

    // Points the buffer-table entries of the state kinds at the active copies (audio thread).
    void PointAtActiveCopies();
    // Each meter takes the value of its parameter record (unless m_bSkipMeterCopy is set).
    void CopyMeterValues();
    // Flips to the other state copies when a reset asked for it and points the buffer table at
    // them; true when it did (audio thread).
    bool TakePendingSwap();

    struct StateCopies
    {
        std::vector<CHalvornAmpBuffer> vCopies;   // two alternating copies
        CHalvornAmpBuffer xBindTime;              // contents at bind time
    };

    // ---- fields (declaration order of the model base) ----
    CHalvornAmpParameter* m_pParameters = nullptr;
    int32_t m_iNumParameters = 0;
    std::vector<float> m_vfLiveValues;   // written by Store on any thread: read with HalvornLoadValue
    std::vector<ModelMeter*> m_vpMeters;
    int32_t m_iNumMeters = 0;
    std::vector<int32_t> m_viMeterParameter;
    std::vector<float> m_vfMeterValues;
    std::shared_ptr<CHalvornSignalMetering> m_pMetering;
    int32_t m_iDefaultMode = 0;
    int64_t m_llSampleRate = 0;
    int32_t m_iSamplesSinceControl = 0;
    bool m_bBypass = false;
    bool m_bSmoothBypass = false;
    CHalvornAmpBuffer* m_apBuffers[kAmpBufferCount] = {};
    int32_t m_iHostInputs = 1;
    int32_t m_iHostOutputs = 1;
    float m_fTempo = 120.0f;
    std::atomic<bool> m_bTempoValid{true};
    int32_t m_iPositionMode = -1;
    double m_dSongPosition = 0.0;
    bool m_bSongPositionSet = false;
    // The auxiliary tables the model reads: its own, or one a host handed over (null hands back
    // the model's own). Own tables live as long as the model, so a block that took the previous
    // pointer never reads freed memory.
    std::unique_ptr<uint8_t[]> m_pOwnAuxTableA;
    std::unique_ptr<uint8_t[]> m_pOwnAuxTableB;
    std::atomic<uint8_t*> m_pAuxTableA{nullptr};
    std::atomic<uint8_t*> m_pAuxTableB{nullptr};
    CHalvornRingBufferIndex m_xEventIndex{kAmpEventCapacity};
    std::vector<AmpEvent> m_vEvents;
    AmpEvent* m_pEventScratch = nullptr;
    bool m_bControlFlagA = false;
    bool m_bControlFlagB = true;   // the control stage's smoothing switch
    bool m_bSkipMeterCopy = false;
    // The engine's latency as last computed; written by whichever thread updates it (the audio
    // thread too, where a product reports the latency before every block).
    std::atomic<int32_t> m_iLatency{0};
    // The factor at which a multi-module engine runs its hosted modules (1: the host rate).
    int32_t m_iModuleRate = 1;
    int32_t m_iModelWord = 0;      // stored by the engine's SetModelWord; no model reads it
    CHalvornAmpBuffer m_axBuffers[kAmpBufferCount];
    StateCopies m_avStateCopies[7];
    // Handed between the control side (ResetState, SetModelState) and the audio thread. The
    // control side writes only the copy the audio thread does not use and then sets
    // m_bSwapPending; the audio thread takes the swap with a compare-and-exchange and only then
    // flips m_iActiveCopy. A second reset withdraws a swap not yet taken the same way, so it
    // never writes a copy the audio thread has just flipped to.
    std::atomic<int32_t> m_iActiveCopy{0};
    std::atomic<bool> m_bSwapPending{false};
    // A loaded model state is in the bind-time copy of kind 15 and has not yet reached the audio
    // thread (control side only, as are m_iPublishedCopy and m_bLoadedStatePublished).
    std::atomic<bool> m_bStateLoaded{false};
    // Counted by the block loop, cleared by a reset, read by IsOutputSilent on the control side.
    std::atomic<int32_t> m_iSilentSamples{0};
    int32_t m_iSilenceLimit = 1024;
    int32_t m_iMaxBlock = 256;
    int32_t m_iBypassParameter = -1;
    int32_t m_iSmoothBypassParameter = -1;
    int32_t m_iEnableParameter = -1;
    int32_t m_iNumVisibleParameters = 0;

private:
    void StoreSpecial(int iIndex, float fValue);
    // The copy the audio thread runs on once it has taken every swap published so far, and
    // whether the last published swap carried a loaded model state (control side only).
    int32_t m_iPublishedCopy = 0;
    bool m_bLoadedStatePublished = false;
    bool m_bInUnflaggedStep = false;   // stops the two default control steps calling each other forever
};
