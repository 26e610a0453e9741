// CHalvornProbe: what the five audio probe kinds share. The probe keeps a copy of its setting
// message, records every tapped (position, channel) pair in a history ring (delayed by the
// circuit model's latency at the input taps, so every tap lines up with the output), and hands
// frames of recorded data from the audio thread to the reader and new settings from the control
// thread to the audio thread through lock-free index queues. The kinds supply the measurement.
//
// Threads: Feed and ProcessBlock run on the audio thread and touch only the rings, the frame
// being filled and the kind's audio-side parameters; GetResult, Reconfigure and Reset run on
// the control side (one thread at a time, as the metering's callers guarantee). Nothing on the
// audio path allocates, locks or touches a protobuf message: the kinds move their audio-side
// parameters as plain records through the setting slots.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "CHalvornSignalMetering.h"
#include "Halvorn.Data.Probe.pb.h"
#include "ProbeIndexQueue.h"
#include "ProbeRing.h"

using ProbeKey = std::pair<int32_t, int32_t>;   // (position, channel)

struct ProbeRequirements
{
    int32_t iFrameCount = 5;
    int32_t iRingLength = 0;
    int32_t iFrameLength = 0;
    int32_t iFrameLayout = 2;   // 1 rings, 0 plain vectors, other: no frame buffers
    int32_t iDecimation = 1;
    int32_t iDefaultDownsampling = 0;
};

struct ProbeConfigurationRef
{
    std::vector<int32_t> vInputs;
    std::vector<int32_t> vChannels;
    int32_t iMergeMethod = 0;
    Halvorn::Data::Probe::Configuration* pxConfiguration = nullptr;
    int32_t iDownsampling = -1;
};

// The most a probe may be asked for: values per configuration and configurations per probe.
constexpr int32_t kProbeMaxDisplayPoints = 1 << 16;
constexpr int32_t kProbeMaxConfigurations = 64;
constexpr int32_t kProbeMaxChannelsPerConfiguration = 8;
constexpr int32_t kProbeMaxInputsPerConfiguration = 8;
// The most distinct (position, channel) pairs one probe may record, and the most floats its
// rings and frames may hold together (64 MB).
constexpr int32_t kProbeMaxKeys = 16;
constexpr size_t kProbeMaxFloats = size_t(16) << 20;
// The most one probe may hold over all its configurations together: output values
// (configurations times display points) and the peak meter's hold values.
constexpr int64_t kProbeMaxDisplayValues = int64_t(1) << 18;
constexpr int64_t kProbeMaxHoldValues = int64_t(1) << 20;
// The most bytes the probes of a process may hold together (rings, frames, outputs, holds and
// band records); a probe that would go beyond it is not built.
constexpr size_t kProbesMaxBytes = size_t(256) << 20;
// The bytes the probes of the process hold now.
size_t HalvornProbeBytesInUse();
// Counts bytes against what the probes of the process may hold together; false (nothing
// counted) when they do not fit. Every probe gives its count back when it goes.
bool HalvornTakeProbeBytes(size_t uBytes);
void HalvornGiveProbeBytes(size_t uBytes);

// A probe's share of that budget, given back when the probe goes.
class ProbeBudgetShare
{
public:
    ProbeBudgetShare() = default;
    ~ProbeBudgetShare() { HalvornGiveProbeBytes(m_uBytes); }
    ProbeBudgetShare(const ProbeBudgetShare&) = delete;
    ProbeBudgetShare& operator=(const ProbeBudgetShare&) = delete;
    // Counts uBytes in place of what the share held; false (the share unchanged) when they do
    // not fit.
    bool Take(size_t uBytes);

private:
    size_t m_uBytes = 0;
};
// The longest block the feed handles in one piece; longer ones are cut into pieces.
constexpr int32_t kProbeFeedChunk = 1024;

class CHalvornProbe : public IHalvornProbe
{
public:
    using Setting = Halvorn::Data::Probe::Setting;

    CHalvornProbe(const Setting& xSetting, int iSampleRate, int iLatency);
    ~CHalvornProbe() override;

    // IHalvornProbe
    void Prepare(const std::map<int, int>& xTapFactors) override;
    void Feed(float* const* ppfChannels, int iPosition, int iFrames, int iChannels) override;
    void EndBlock() override { ProcessBlock(); }
    const HalvornProbeSetting* GetResult(float fSeconds) override;
    bool Reconfigure(const HalvornProbeSetting& xSetting, int iSampleRate, int iLatency) override;
    // The setting in force as of construction or the last in-place update; the reference is
    // for a caller on the control thread. CopySetting is for any other thread.
    const HalvornProbeSetting& GetSetting() const override { return m_xConfigured; }
    HalvornProbeSetting CopySetting() const override;
    void Resume() override { m_bReady.store(true); }

    // The result message of the last read (the probe's own setting copy).
    const Setting& GetResultMessage() const { return m_xSetting; }
    // The floats Prepare would allocate for rings and frames.
    size_t FloatsNeeded() const;
    // What the probe holds once prepared, in bytes: rings, frames, its copies of the outputs and
    // what the kind keeps besides.
    virtual size_t BytesHeld() const;
    // Counts BytesHeld against what the probes of the process may hold together; false (nothing
    // counted) when it does not fit. The destructor gives it back.
    bool TakeFromBudget();
    bool IsReady() const { return m_bReady.load(); }
    // Tests: where the frame and setting-slot indices are, counted while no other thread uses
    // the probe.
    struct IndexCounts
    {
        int iFreeFrames = 0;
        int iReadyFrames = 0;
        int iFreeSettingSlots = 0;
        int iPendingSettingSlots = 0;
    };
    IndexCounts CountIndicesForTests();

    virtual ProbeRequirements GetRequirements() const = 0;
    virtual void ProcessBlock() = 0;

protected:
    // The kind's measurement for a read; writes into m_xSetting.
    virtual void ComputeResult(float fSeconds) = 0;
    // Takes a setting whose structure is unchanged; true when the probe must be rebuilt.
    virtual bool ApplySetting(const Setting& xSetting) = 0;

    bool HasPosition(int iPosition) const { return m_setPositions.count(iPosition) != 0; }
    // -1, or the index of a frame the audio thread may fill now: every ring holds iRequired
    // unread samples and a frame is free (or the oldest unread one is given up; with
    // bEmptyReused its frame rings are emptied first).
    int AcquireFrame(int iRequired, bool bEmptyReused = false);
    void PublishFrame(int iFrame) { m_pxReadyFrames->Hand(iFrame); }
    // Reader side: the newest ready frame (older ones go back free) or the oldest one.
    int TakeReadyFrame(bool bNewestOnly);
    void ReleaseFrame(int iFrame) { m_pxFreeFrames->Hand(iFrame); }
    // Hands a frame back with its rings emptied, for a frame whose values nobody read.
    void ReleaseFrameEmptied(int iFrame);
    void ReturnAllReadyFrames();
    void FeedDecimated(const float* pfSamples, int n, int iPosition, int iChannel);
    void AppendToRing(const float* pfSamples, int n, int iPosition, int iChannel);

    // Setting hand-over: the control side claims a slot (a free one, else the oldest pending
    // one), fills the kind's record of that slot and publishes it; the audio thread takes one
    // pending slot per block and gives it back. While the control side is one thread at a time
    // a slot is always found; -1 when none can be had at this instant.
    int ClaimSettingSlot();
    void PublishSettingSlot(int iSlot) { m_pxPendingSettings->Hand(iSlot); }
    int TakePendingSetting();
    void ReleaseSettingSlot(int iSlot) { m_pxFreeSettingSlots->Hand(iSlot); }

    // Settings that ride with frames to the reader: the control side files the setting it hands
    // over under a new number (FileSetting, for a claimed slot, before publishing it); the audio
    // thread adopts the number with the slot (AdoptSettingOf) and stamps each frame it captures
    // with the number in force (StampFrame); reading a frame, the reader asks for the setting it
    // carries when that was not applied yet (SettingOfFrame: null when nothing new). A filed
    // setting is kept while a frame not read yet carries it or a frame to come may carry it.
    void FileSetting(int iSlot, const Setting& xSetting);
    void AdoptSettingOf(int iSlot)
    {
        m_iAudioNumber = m_viSlotNumbers[static_cast<size_t>(iSlot)];
        // Released: whoever sees the number also sees every stamp made before it was adopted.
        m_iAudioNumberSeen.store(m_iAudioNumber, std::memory_order_release);
    }
    void StampFrame(int iFrame)
    {
        m_pxFrameNumbers[static_cast<size_t>(iFrame)].store(m_iAudioNumber, std::memory_order_relaxed);
    }
    const Setting* SettingOfFrame(int iFrame);
    // The reader's copy of a kind's record follows the frames: it becomes the record of a frame
    // that carries a newer setting, so the result reports what is in force on the audio side.
    template <typename T>
    void FollowFrameRecord(int iFrame, T& xRecord)
    {
        if (const Setting* p = SettingOfFrame(iFrame))
            Unpack(p->probe_specific_setting(), xRecord);
    }

    // Unpacks an Any into a kind's message; false (message left at its defaults) when absent or
    // of another type. A record of the right type whose bytes fail part-way is taken as far as it
    // parsed, with defaults in the other fields, as any other message of a command is.
    template <typename T>
    static bool Unpack(const google::protobuf::Any& xAny, T& xOut)
    {
        xOut.Clear();
        if (!xAny.Is<T>())
            return false;
        xAny.UnpackTo(&xOut);
        return true;
    }
    template <typename T>
    static void PackInto(google::protobuf::Any* pAny, const T& x)
    {
        pAny->PackFrom(x);
    }

    Setting m_xSetting;
    int32_t m_iType = 0;
    std::atomic<bool> m_bReady{false};
    int32_t m_iSampleRate = 44100;
    int32_t m_iLatency = 0;
    int32_t m_iDisplayPoints = 1000;
    int32_t m_iFrameCount = 0;
    bool m_bDecimate = false;
    std::vector<ProbeConfigurationRef> m_vConfigurations;
    std::set<ProbeKey> m_setChannels;
    std::map<ProbeKey, int32_t> m_mapDownsampling;
    std::set<int32_t> m_setPositions;
    std::vector<float> m_vfDecimated;
    std::vector<float> m_vfScratch;
    std::map<ProbeKey, ProbeRing> m_mapRings;
    std::map<ProbeKey, ProbeDecimator> m_mapDecimators;
    std::vector<std::map<ProbeKey, ProbeRing>> m_vFrameRings;
    std::vector<std::map<ProbeKey, std::vector<float>>> m_vFrameBuffers;

private:
    void EmptyFrame(int iFrame);

    std::unique_ptr<ProbeIndexQueue> m_pxReadyFrames;
    std::unique_ptr<ProbeIndexQueue> m_pxFreeFrames;
    std::unique_ptr<ProbeIndexQueue> m_pxFreeSettingSlots;
    std::unique_ptr<ProbeIndexQueue> m_pxPendingSettings;
    std::vector<int64_t> m_viSlotNumbers;    // per setting slot: the number of the setting in it
    // Per frame: the number in force when it was captured. Atomic because the control side
    // looks at the stamps of frames it does not hold, to know which filed settings to keep.
    std::unique_ptr<std::atomic<int64_t>[]> m_pxFrameNumbers;
    int64_t m_iAudioNumber = 0;              // audio side: the number in force
    std::atomic<int64_t> m_iAudioNumberSeen{0};
    int64_t m_iLastNumber = 0;               // control side: the last number given
    int64_t m_iAppliedNumber = 0;            // reader side: the last number applied
    // Filed settings, oldest first. The control side files and drops them, the reader takes
    // them, and the two may be different threads at the same time: both hold m_xFiledMutex
    // (the audio thread never touches the list).
    std::mutex m_xFiledMutex;
    std::deque<std::pair<int64_t, Setting>> m_xFiled;
    Setting m_xApplying;                     // the setting SettingOfFrame answers
    // The setting in force, for rebuilds: written by the control side, copied by whichever
    // thread rebuilds the probe, both under m_xConfiguredMutex (the audio thread never touches
    // it).
    mutable std::mutex m_xConfiguredMutex;
    HalvornProbeSetting m_xConfigured;
    HalvornProbeSetting m_xResult;       // what GetResult hands out
    ProbeBudgetShare m_xBudget;
};

// The metering's view of a probe message and back.
HalvornProbeSetting HalvornWrapProbeSetting(const Halvorn::Data::Probe::Setting& xSetting);
const Halvorn::Data::Probe::Setting* HalvornProbeMessage(const HalvornProbeSetting& xSetting);
