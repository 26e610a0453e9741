/*
 * Keeps probes in atomic slots, so that one thread can feed them while another replaces, reads or
 * removes them. The registered factory turns a setting into a probe, which is prepared with its
 * tap factors and then exchanged into a slot; the old probe is deleted once the slot's readers
 * have left. Feed drives the slots, and GetProbe reads results back, first rebuilding probes if
 * the sample rate or latency has changed. Ids 0 to 5 are general slots and 6 to 11 equaliser
 * slots; ids from 12 on live in a plain map without reader counts, which Feed does not touch.
 */
#include "CHalvornSignalMetering.h"

#include <mutex>
#include <thread>

namespace
{
std::mutex g_xProbeFactoryMutex;
HalvornProbeFactory g_fnProbeFactory;

HalvornProbeFactory GetProbeFactory()
{
    // The factory is copied out under the lock, so the caller runs its copy without holding the
    // mutex.
    std::lock_guard<std::mutex> xLock(g_xProbeFactoryMutex);
    return g_fnProbeFactory;
}

// Raises a slot's reader count for the lifetime of the guard.
class ReaderGuard
{
public:
    // The count must go up before the slot's pointer is loaded: a writer that sees zero after its
    // exchange then knows that later readers can only get the new pointer.
    explicit ReaderGuard(std::atomic<int32_t>& iCount) : m_iCount(iCount) { m_iCount.fetch_add(1); }
    ~ReaderGuard() { m_iCount.fetch_sub(1); }
    ReaderGuard(const ReaderGuard&) = delete;
    ReaderGuard& operator=(const ReaderGuard&) = delete;

private:
    std::atomic<int32_t>& m_iCount;
};

void WaitForReaders(std::atomic<int32_t>& iCount)
{
    // Spins without a time limit, so a thread must not come here while it holds a ReaderGuard on
    // the same slot: its own count would never drop.
    while (iCount.load() != 0)
        std::this_thread::yield();
}
} // namespace

void HalvornRegisterProbeFactory(HalvornProbeFactory fnFactory)
{
    std::lock_guard<std::mutex> xLock(g_xProbeFactoryMutex);
    g_fnProbeFactory = std::move(fnFactory);
}

CHalvornSignalMetering::CHalvornSignalMetering()
{
    m_axLastRead.fill(std::chrono::steady_clock::now());
}

CHalvornSignalMetering::~CHalvornSignalMetering()
{
    // This runs before the members are destroyed, so the process hook that equaliser probes were
    // given a pointer to still exists while they are deleted.
    ReleaseGroup(m_axEqProbes);
    ReleaseGroup(m_axProbes);
}

void CHalvornSignalMetering::ReleaseGroup(std::array<Slot, kSlots>& axSlots)
{
    for (int s = kSlots - 1; s >= 0; --s)
        ReplaceInSlot(axSlots[static_cast<size_t>(s)], nullptr);
}

// Takes ownership of pNew; null empties the slot. The exchange has to come before the wait: the
// other way round, a reader could pick up the old pointer after the count was seen at zero.
void CHalvornSignalMetering::ReplaceInSlot(Slot& xSlot, IHalvornProbe* pNew)
{
    IHalvornProbe* pOld = xSlot.pProbe.exchange(pNew);
    WaitForReaders(xSlot.iReaders);
    delete pOld;
}

namespace
{
bool IsGeneralType(int iType)
{
    return iType >= HalvornProbeSetting::SPECTRAL_ANALYZER && iType <= HalvornProbeSetting::LUFS_METER;
}
} // namespace

// The type picks the group and iSlot the place in it. Each failure returns before the slot is
// touched, so the probe already there survives a refused setting.
bool CHalvornSignalMetering::InstallProbe(int iSlot, const HalvornProbeSetting& xSettingIn)
{
    HalvornProbeSetting xSetting = xSettingIn;
    const int iType = xSetting.iType;
    const bool bGeneral = IsGeneralType(iType);
    const bool bEq = iType == HalvornProbeSetting::EQ_PROBE;
    if (!bGeneral && !bEq)
        return false;
    if (iSlot < 0 || iSlot >= kSlots)
        return false;

    // Tap factors by position from the product's table: custom DSP positions for the general
    // probes, DSP data positions for the equaliser probes.
    std::map<int, int> xCustom, xData;
    for (const std::vector<int32_t>& viInputs : xSetting.vviConfigurationInputs)
        for (int32_t iPosition : viInputs)
        {
            // For inputs 105, 155 and 200, the first goes to xCustom, the second to xData and the
            // third to neither. A position named by several configurations gets one entry.
            if (iPosition >= 100 && iPosition <= 119)
                xCustom[iPosition] = TapFactor(iPosition);
            else if (iPosition >= 150 && iPosition <= 169)
                xData[iPosition] = TapFactor(iPosition);
        }

    std::unique_ptr<IHalvornProbe> pProbe;
    // An empty factory tests false here and leaves pProbe null, which ends in the same refusal as
    // a factory that returns null.
    if (HalvornProbeFactory fnFactory = GetProbeFactory())
        pProbe = fnFactory(xSetting, m_iSampleRate.load(), m_iLatency.load(), bEq ? &m_fnProcessHook : nullptr);
    if (!pProbe)
        return false;
    // Prepare has to finish before the exchange below, since the audio thread may feed the probe
    // as soon as the slot points to it.
    pProbe->Prepare(bEq ? xData : xCustom);
    ReplaceInSlot(bEq ? m_axEqProbes[static_cast<size_t>(iSlot)] : m_axProbes[static_cast<size_t>(iSlot)],
                  pProbe.release());
    return true;
}

int CHalvornSignalMetering::AddProbe(const HalvornProbeSetting& xSetting)
{
    const bool bEq = xSetting.iType == HalvornProbeSetting::EQ_PROBE;
    // The kinds the schema names without a probe (none, RMS meter, the count of kinds) are
    // answered with the first free general slot, which stays empty; other numbers name nothing.
    const bool bNoKind = xSetting.iType == HalvornProbeSetting::UNDEFINED ||
                         xSetting.iType == HalvornProbeSetting::RMS_METER ||
                         xSetting.iType == HalvornProbeSetting::NUM_PROBE_TYPES;
    if (!bEq && !bNoKind && !IsGeneralType(xSetting.iType))
        return -1;
    std::array<Slot, kSlots>& axSlots = bEq ? m_axEqProbes : m_axProbes;
    for (int s = 0; s < kSlots; ++s)
    {
        Slot& xSlot = axSlots[static_cast<size_t>(s)];
        bool bFree;
        {
            // The guard ends with this inner block because InstallProbe waits for the slot's count
            // to reach zero and would otherwise wait for this very reader.
            ReaderGuard xGuard(xSlot.iReaders);
            bFree = xSlot.pProbe.load() == nullptr;
        }
        if (bFree && bNoKind)
            return s;
        // Only the first free slot is tried: if the setting is refused there, the answer is -1. An
        // equaliser probe placed in slot 2 gets id 8.
        if (bFree)
            return InstallProbe(s, xSetting) ? (bEq ? s + kFirstEqId : s) : -1;
    }
    return -1;
}

bool CHalvornSignalMetering::UpdateProbe(int iId, const HalvornProbeSetting& xSetting)
{
    if (iId >= kFirstExtraId)
    {
        auto it = m_xExtraProbes.find(iId);
        if (it == m_xExtraProbes.end() || !it->second)
            return false;
        // Reconfigure returns false when it took the setting, hence the negation. An extra probe
        // that asks for a replacement gets none, because these probes are handed in ready-made.
        return !it->second->Reconfigure(xSetting, m_iSampleRate.load(), m_iLatency.load());
    }
    if (iId >= 0 && iId < kSlots)
    {
        // An equaliser setting goes to the equaliser slot of the same index; the general probe
        // there is not asked, so it keeps running.
        if (xSetting.iType == HalvornProbeSetting::EQ_PROBE)
            return InstallProbe(iId, xSetting);
        // Other kinds without a probe would only condemn the general probe: refused.
        if (!IsGeneralType(xSetting.iType))
            return false;
        Slot& xSlot = m_axProbes[static_cast<size_t>(iId)];
        // Stays true for an empty slot, so updating an unused general id installs a probe there.
        bool bNew = true;
        {
            ReaderGuard xGuard(xSlot.iReaders);
            if (IHalvornProbe* p = xSlot.pProbe.load())
                bNew = p->Reconfigure(xSetting, m_iSampleRate.load(), m_iLatency.load());
        }
        if (!bNew)
            return true;
        if (InstallProbe(iId, xSetting))
            return true;
        // The replacement could not be built: the probe in place carries on unchanged.
        ReaderGuard xGuard(xSlot.iReaders);
        // Reconfigure may have stopped the probe's feeding when it asked for a replacement, so it
        // is told to go on.
        if (IHalvornProbe* p = xSlot.pProbe.load())
            p->Resume();
        return false;
    }
    if (iId >= kFirstEqId && iId < kFirstExtraId && xSetting.iType == HalvornProbeSetting::EQ_PROBE)
        return InstallProbe(iId - kFirstEqId, xSetting);
    return false;
}

void CHalvornSignalMetering::RebuildIfChanged()
{
    // The flag is cleared before the rate and latency are read. A change that arrives during the
    // rebuild sets it again, and the next read of a slot rebuilds once more.
    if (!m_bChanged.exchange(false))
        return;
    for (int k = 0; k < kSlots; ++k)
    {
        for (std::array<Slot, kSlots>* pGroup : {&m_axProbes, &m_axEqProbes})
        {
            Slot& xSlot = (*pGroup)[static_cast<size_t>(k)];
            HalvornProbeSetting xCopy;
            bool bHas = false;
            {
                ReaderGuard xGuard(xSlot.iReaders);
                if (IHalvornProbe* p = xSlot.pProbe.load())
                {
                    // The setting is copied out so that the guard can end before InstallProbe,
                    // which waits for this slot's readers and deletes the probe that owns the
                    // original.
                    xCopy = p->CopySetting();
                    bHas = true;
                }
            }
            if (!bHas)
                continue;
            xCopy.iSampleRate = m_iSampleRate.load();
            xCopy.iLatencyInSamples = m_iLatency.load();
            InstallProbe(k, xCopy);
        }
    }
}

HalvornProbeSetting CHalvornSignalMetering::GetProbe(int iId)
{
    if (iId >= kFirstExtraId)
    {
        // An id that was never given out answers the empty setting.
        auto it = m_xExtraProbes.find(iId);
        if (it == m_xExtraProbes.end() || !it->second)
            return m_xSetting;
        // Extra probes have no entry in m_axLastRead, which covers ids 0 to 11, so they are told
        // that no time has passed.
        const HalvornProbeSetting* p = it->second->GetResult(0.0f);
        return p ? *p : m_xSetting;
    }
    if (iId < 0)
        return m_xSetting;
    RebuildIfChanged();
    const bool bEq = iId >= kFirstEqId;
    // Id 8 becomes equaliser slot 2, while its last-read time stays under index 8.
    const int k = bEq ? iId - kFirstEqId : iId;
    Slot& xSlot = bEq ? m_axEqProbes[static_cast<size_t>(k)] : m_axProbes[static_cast<size_t>(k)];
    ReaderGuard xGuard(xSlot.iReaders);
    IHalvornProbe* p = xSlot.pProbe.load();
    if (!p)
        return m_xSetting;
    // Feed skips probes that display inputs, so their capture happens here, just before the result
    // is taken.
    if (bEq && p->DisplaysInputs())
        p->Capture(nullptr);
    const auto xNow = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point& xLastRead = m_axLastRead[static_cast<size_t>(iId)];
    // A read 50 ms after the previous one passes 0.05. The first read counts from the construction
    // of this object, and an empty slot returns earlier without moving its time.
    const float fSeconds =
        static_cast<float>(std::chrono::duration_cast<std::chrono::nanoseconds>(xNow - xLastRead).count()) / 1e9f;
    xLastRead = xNow;
    const HalvornProbeSetting* pResult = p->GetResult(fSeconds);
    return pResult ? *pResult : m_xSetting;
}

bool CHalvornSignalMetering::RemoveProbe(int iId)
{
    if (iId >= kFirstExtraId)
    {
        m_xExtraProbeOwners.erase(iId);
        return m_xExtraProbes.erase(iId) > 0;
    }
    if (iId < 0)
        return false;
    Slot& xSlot = iId >= kFirstEqId ? m_axEqProbes[static_cast<size_t>(iId - kFirstEqId)]
                                    : m_axProbes[static_cast<size_t>(iId)];
    // The same exchange, wait and delete as in ReplaceInSlot, but the old pointer is kept to tell
    // whether there was a probe to remove.
    IHalvornProbe* pOld = xSlot.pProbe.exchange(nullptr);
    WaitForReaders(xSlot.iReaders);
    delete pOld;
    return pOld != nullptr;
}

void CHalvornSignalMetering::ResetProbe(int iId)
{
    if (iId >= kFirstExtraId)
    {
        auto it = m_xExtraProbes.find(iId);
        if (it != m_xExtraProbes.end() && it->second)
            it->second->Reset();
        return;
    }
    // Equaliser ids 6 to 11 are ignored here; only general slots and extra probes are reset.
    if (iId < 0 || iId >= kSlots)
        return;
    Slot& xSlot = m_axProbes[static_cast<size_t>(iId)];
    ReaderGuard xGuard(xSlot.iReaders);
    if (IHalvornProbe* p = xSlot.pProbe.load())
        p->Reset();
}

int CHalvornSignalMetering::AddExtraProbe(std::unique_ptr<IHalvornProbe> pProbe, int iOwner)
{
    if (!pProbe)
        return -1;
    // Ids count up from 12 and are not reused after a removal, so an old id cannot reach a newer
    // probe.
    const int iId = m_iNextExtraId++;
    m_xExtraProbes[iId] = std::move(pProbe);
    if (iOwner >= 0)
        m_xExtraProbeOwners[iId] = iOwner;
    return iId;
}

void CHalvornSignalMetering::EndExtraProbesOf(int iOwner)
{
    for (const auto& xEntry : m_xExtraProbeOwners)
        if (xEntry.second == iOwner)
        {
            auto it = m_xExtraProbes.find(xEntry.first);
            // Only the probe is destroyed; the map entry stays with a null pointer, which the
            // other methods check for.
            if (it != m_xExtraProbes.end())
                it->second.reset();
        }
}

void CHalvornSignalMetering::SetSampleRate(int iRate)
{
    // Setting the same rate again raises no flag and so causes no rebuild. The new rate is stored
    // before the flag, so whoever sees the flag also reads the new rate.
    if (m_iSampleRate.exchange(iRate) != iRate)
        m_bChanged.store(true);
}

void CHalvornSignalMetering::SetLatency(int iSamples)
{
    if (m_iLatency.exchange(iSamples) != iSamples)
        m_bChanged.store(true);
}

int CHalvornSignalMetering::TapFactor(int iPosition) const
{
    const HalvornProbeTapFactorTable pfnTable = m_pfnTapFactors.load();
    if (!pfnTable)
        return 1;
    static constexpr int32_t kRates[6] = {44100, 48000, 88200, 96000, 176400, 192000};
    const int32_t iRate = m_iSampleRate.load();
    // At 48000 the table is asked for column 1.
    for (int32_t i = 0; i < 6; ++i)
        if (kRates[i] == iRate)
        {
            const int32_t iFactor = pfnTable(iPosition, i);
            return iFactor == 0 ? 1 : iFactor;
        }
    return 1;   // a rate without a column of its own
}

void CHalvornSignalMetering::SetFedSlotCounts(int iGeneral, int iEq)
{
    // Clamped to 0 to 6, because Feed uses the counts as loop limits over the slot arrays without
    // a further check.
    m_iFedGeneral = iGeneral < 0 ? 0 : (iGeneral > kSlots ? kSlots : iGeneral);
    m_iFedEq = iEq < 0 ? 0 : (iEq > kSlots ? kSlots : iEq);
}

void CHalvornSignalMetering::Feed(float* const* ppfChannels, int iPosition, int iFrames, int iChannels)
{
    // The equaliser slots are refreshed at the output even when no general slot is fed.
    if (m_iFedGeneral == 0 && m_iFedEq == 0)
        return;
    for (int s = 0; s < m_iFedGeneral; ++s)
    {
        Slot& xSlot = m_axProbes[static_cast<size_t>(s)];
        // Held through Feed and EndBlock, so a writer replacing this probe waits until both have
        // returned.
        ReaderGuard xGuard(xSlot.iReaders);
        if (IHalvornProbe* p = xSlot.pProbe.load())
        {
            p->Feed(ppfChannels, iPosition, iFrames, iChannels);
            if (iPosition == kProbePositionOutput)
                p->EndBlock();
        }
    }
    if (iPosition != kProbePositionOutput)
        return;
    for (int s = 0; s < m_iFedEq; ++s)
    {
        Slot& xSlot = m_axEqProbes[static_cast<size_t>(s)];
        ReaderGuard xGuard(xSlot.iReaders);
        if (IHalvornProbe* p = xSlot.pProbe.load())
            if (!p->DisplaysInputs())
                p->Capture(nullptr);
    }
}

void CHalvornSignalMetering::FeedSilence(int iPosition, int iFrames)
{
    if (m_iFedGeneral == 0)
        return;
    float* apChannel[1] = {m_afSpare.data()};
    while (iFrames > 0)
    {
        // The spare buffer holds 1024 frames, so 2500 frames go out as 1024, 1024 and 452.
        const int n = iFrames < kSpareFrames ? iFrames : kSpareFrames;
        Feed(apChannel, iPosition, n, 1);
        iFrames -= n;
    }
}
