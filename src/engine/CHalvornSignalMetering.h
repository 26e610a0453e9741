// CHalvornSignalMetering: the engine's registry of analysis probes. Probes live in fixed slots
// (six general, six equaliser) so the audio thread can use them without a lock: a slot is
// replaced by an atomic pointer exchange, and the writer waits until the slot's reader count has
// dropped to zero before it deletes the old probe. The engine creates one per instance and shares
// it with every model it installs.
//
// The probe classes and the probe messages belong to the analysis layer (src/analysis): the
// metering works on the small HalvornProbeSetting record below, which carries the full message
// along, and creates probes through the factory the analysis layer registers
// (HalvornRegisterProbeFactory). Without a factory no probe is made and no id is given out.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// The part of a probe setting the metering itself reads.
struct HalvornProbeSetting
{
    enum Type
    {
        UNDEFINED = 0,
        SPECTRAL_ANALYZER = 1,
        SAMPLE_GRABBER = 2,
        OSCILLOSCOPE = 3,
        PEAK_METER = 4,
        LUFS_METER = 5,
        RMS_METER = 6,
        EQ_PROBE = 7,
        NUM_PROBE_TYPES = 8,
    };
    int32_t iType = UNDEFINED;
    int32_t iSampleRate = 0;
    int32_t iLatencyInSamples = 0;
    // Per configuration, the probe positions it reads.
    std::vector<std::vector<int32_t>> vviConfigurationInputs;
    // The full setting message of the analysis layer, carried along untouched.
    std::shared_ptr<const void> pMessage;
};

// Probe positions offered by the block loop.
enum HalvornProbePosition
{
    kProbePositionInput = 1,
    kProbePositionSideChain = 2,
    kProbePositionOutput = 200,
};

// The display-curve callable: (curve out, frequencies as fractions of 192 kHz, count, -1, curve
// index, bool flag). Installed by the model through the engine.
using HalvornProcessHook = std::function<bool(float*, const float*, int, int, int, bool*)>;

// One probe as the metering drives it.
class IHalvornProbe
{
public:
    virtual ~IHalvornProbe() = default;
    // Receives the position map (position -> tap factor) after construction.
    virtual void Prepare(const std::map<int, int>& xTapFactors) {}
    virtual void Feed(float* const* ppfChannels, int iPosition, int iFrames, int iChannels) {}
    virtual void EndBlock() {}
    virtual void Capture(void* p) {}
    // The probe's result for the seconds elapsed since the previous read of its slot.
    virtual const HalvornProbeSetting* GetResult(float fSeconds) = 0;
    // Takes a new setting in place and returns false, or returns true when a new probe is needed.
    virtual bool Reconfigure(const HalvornProbeSetting& xSetting, int iSampleRate, int iLatency) { return true; }
    virtual const HalvornProbeSetting& GetSetting() const = 0;
    // A copy of the setting a rebuild starts from, taken whole: a probe whose setting another
    // thread may update in place meanwhile orders that update before or after the copy.
    virtual HalvornProbeSetting CopySetting() const { return GetSetting(); }
    virtual void Reset() {}
    // An equaliser probe that captures on read rather than on the audio thread.
    virtual bool DisplaysInputs() const { return false; }
    // Takes up feeding again after a Reconfigure that asked for a replacement which could not
    // be built.
    virtual void Resume() {}
};

// Makes the probe of a setting's type (1 to 5 general, 7 equaliser; the hook only for 7).
using HalvornProbeFactory = std::function<std::unique_ptr<IHalvornProbe>(
    const HalvornProbeSetting& xSetting, int iSampleRate, int iLatency, const HalvornProcessHook* pHook)>;
void HalvornRegisterProbeFactory(HalvornProbeFactory fnFactory);

// A product's tap factors: the factor of a probe position (custom DSP 100..119, DSP data
// 150..169) at a rate index (0 to 5 for 44.1, 48, 88.2, 96, 176.4 and 192 kHz). A factor of 0
// counts as 1; without a table, and at any other rate, every factor is 1.
using HalvornProbeTapFactorTable = int32_t (*)(int32_t iPosition, int32_t iRateIndex);

class CHalvornSignalMetering
{
public:
    static constexpr int kSlots = 6;
    static constexpr int kFirstEqId = 6;
    static constexpr int kFirstExtraId = 12;
    static constexpr int kSpareFrames = 1024;

    CHalvornSignalMetering();
    ~CHalvornSignalMetering();

    CHalvornSignalMetering(const CHalvornSignalMetering&) = delete;
    CHalvornSignalMetering& operator=(const CHalvornSignalMetering&) = delete;

    // Installs a new probe and returns its id; -1 when no slot of its group is free or the
    // setting makes no probe (a type without a kind, or a setting the kind refuses).
    int AddProbe(const HalvornProbeSetting& xSetting);
    // True when the probe took the setting or was rebuilt from it; false when nothing changed
    // (unknown id, a setting that makes no probe: the probe in place keeps running).
    bool UpdateProbe(int iId, const HalvornProbeSetting& xSetting);
    // A copy of the probe's current result (taken while the slot is held, so a probe replaced
    // meanwhile cannot leave the caller with a dangling result); the empty setting for an empty
    // slot or an unknown id.
    HalvornProbeSetting GetProbe(int iId);
    bool RemoveProbe(int iId);
    void ResetProbe(int iId);
    // A probe hosted by id (12 and above); returns its id. iOwner names what the probe reads
    // from (a module index), so that EndExtraProbesOf can end it; -1 for nothing.
    int AddExtraProbe(std::unique_ptr<IHalvornProbe> pProbe, int iOwner = -1);
    // Destroys every probe of id 12 and above added for iOwner, now, while what it reads from
    // still exists (a module's hosted plug-in about to be unloaded). Their ids stay given out:
    // they read as an empty probe, take no update or reset, and RemoveProbe still removes them.
    void EndExtraProbesOf(int iOwner);

    void SetSampleRate(int iRate);
    void SetLatency(int iSamples);
    int GetSampleRate() const { return m_iSampleRate.load(); }
    int GetLatency() const { return m_iLatency.load(); }

    // Audio thread: offers a sub-block's signal at a position.
    void Feed(float* const* ppfChannels, int iPosition, int iFrames, int iChannels);
    void FeedSilence(int iPosition, int iFrames);
    float* GetSpareChannel() { return m_afSpare.data(); }

    // How many general / equaliser slots the audio thread feeds (0 in the products).
    void SetFedSlotCounts(int iGeneral, int iEq);
    // The product's tap factors, looked up when a probe is made (none in the products).
    void SetTapFactorTable(HalvornProbeTapFactorTable pfnTable) { m_pfnTapFactors.store(pfnTable); }
    // The tap factor of a position at the current rate.
    int TapFactor(int iPosition) const;

    void SetProcessHook(HalvornProcessHook fnHook) { m_fnProcessHook = std::move(fnHook); }
    const HalvornProcessHook& GetProcessHook() const { return m_fnProcessHook; }

private:
    struct Slot
    {
        std::atomic<IHalvornProbe*> pProbe{nullptr};
        std::atomic<int32_t> iReaders{0};
    };

    bool InstallProbe(int iSlot, const HalvornProbeSetting& xSetting);
    static void ReplaceInSlot(Slot& xSlot, IHalvornProbe* pNew);
    void RebuildIfChanged();
    static void ReleaseGroup(std::array<Slot, kSlots>& axSlots);

    HalvornProcessHook m_fnProcessHook;
    std::array<Slot, kSlots> m_axProbes;
    std::array<Slot, kSlots> m_axEqProbes;
    std::map<int32_t, std::unique_ptr<IHalvornProbe>> m_xExtraProbes;   // null once ended
    std::map<int32_t, int32_t> m_xExtraProbeOwners;                      // id -> owner, for owned ones
    int32_t m_iNextExtraId = kFirstExtraId;
    HalvornProbeSetting m_xSetting;
    std::atomic<int32_t> m_iSampleRate{44100};
    std::atomic<int32_t> m_iLatency{0};
    std::atomic<bool> m_bChanged{false};
    std::array<float, kSpareFrames> m_afSpare{};
    // The time of each probe's last read: general slots first, then the equaliser slots.
    std::array<std::chrono::steady_clock::time_point, 2 * kSlots> m_axLastRead;
    int m_iFedGeneral = 0;
    int m_iFedEq = 0;
    std::atomic<HalvornProbeTapFactorTable> m_pfnTapFactors{nullptr};
};
