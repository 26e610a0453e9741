#include "CHalvornProbe.h"

#include <algorithm>

using Halvorn::Data::Probe::Setting;

HalvornProbeSetting HalvornWrapProbeSetting(const Setting& xSetting)
{
    HalvornProbeSetting x;
    x.iType = xSetting.type();
    x.iSampleRate = xSetting.sample_rate();
    x.iLatencyInSamples = xSetting.latency_in_samples();
    x.vviConfigurationInputs.reserve(static_cast<size_t>(xSetting.configurations_size()));
    for (const auto& xConfiguration : xSetting.configurations())
        x.vviConfigurationInputs.emplace_back(xConfiguration.inputs().begin(), xConfiguration.inputs().end());
    x.pMessage = std::make_shared<const Setting>(xSetting);
    return x;
}

const Setting* HalvornProbeMessage(const HalvornProbeSetting& xSetting)
{
    // By convention the analysis layer is the only one that fills the message pointer.
    return static_cast<const Setting*>(xSetting.pMessage.get());
}

CHalvornProbe::CHalvornProbe(const Setting& xSetting, int iSampleRate, int iLatency)
    : m_xSetting(xSetting), m_iSampleRate(iSampleRate), m_iLatency(std::max(0, iLatency))
{
    m_xSetting.set_sample_rate(iSampleRate);
    m_iType = m_xSetting.type();
    m_iDisplayPoints = std::min(std::max(0, m_xSetting.display_points()), kProbeMaxDisplayPoints);
    for (auto& xConfiguration : *m_xSetting.mutable_configurations())
    {
        ProbeConfigurationRef xRef;
        xRef.vInputs.assign(xConfiguration.inputs().begin(), xConfiguration.inputs().end());
        xRef.vChannels.assign(xConfiguration.channels().begin(), xConfiguration.channels().end());
        xRef.iMergeMethod = xConfiguration.merge_method();
        xConfiguration.mutable_output()->Resize(m_iDisplayPoints, 0.0f);
        xRef.pxConfiguration = &xConfiguration;
        xRef.iDownsampling = static_cast<int32_t>(xConfiguration.downsampling_method()) - 1;
        m_vConfigurations.push_back(std::move(xRef));
    }
    for (const ProbeConfigurationRef& xRef : m_vConfigurations)
        for (int32_t p : xRef.vInputs)
        {
            m_setPositions.insert(p);
            for (int32_t c : xRef.vChannels)
            {
                m_setChannels.insert({p, c});
                m_mapDownsampling.insert({{p, c}, xRef.iDownsampling});
            }
        }
    m_xConfigured = HalvornWrapProbeSetting(m_xSetting);
    m_xConfigured.iLatencyInSamples = m_iLatency;
}

namespace
{
std::atomic<size_t> g_uProbeBytes{0};
} // namespace

size_t HalvornProbeBytesInUse()
{
    return g_uProbeBytes.load();
}

CHalvornProbe::~CHalvornProbe() = default;

size_t CHalvornProbe::FloatsNeeded() const
{
    const ProbeRequirements r = GetRequirements();
    const size_t uPerKey = static_cast<size_t>(std::max(2, r.iRingLength)) + static_cast<size_t>(m_iLatency) +
                           static_cast<size_t>(std::max(1, r.iFrameCount)) * static_cast<size_t>(std::max(0, r.iFrameLength));
    return uPerKey * m_setChannels.size();
}

size_t CHalvornProbe::BytesHeld() const
{
    // The outputs live in the probe's setting, in the configured copy and in the copy a read
    // hands out.
    const size_t uOutputs = m_vConfigurations.size() * static_cast<size_t>(m_iDisplayPoints);
    return (FloatsNeeded() + 3 * uOutputs) * sizeof(float);
}

bool HalvornTakeProbeBytes(size_t uBytes)
{
    size_t uInUse = g_uProbeBytes.load();
    do
    {
        if (uBytes > kProbesMaxBytes || uInUse > kProbesMaxBytes - uBytes)
            return false;
    } while (!g_uProbeBytes.compare_exchange_weak(uInUse, uInUse + uBytes));
    return true;
}

void HalvornGiveProbeBytes(size_t uBytes)
{
    g_uProbeBytes.fetch_sub(uBytes);
}

bool ProbeBudgetShare::Take(size_t uBytes)
{
    if (!HalvornTakeProbeBytes(uBytes))
        return false;
    HalvornGiveProbeBytes(m_uBytes);
    m_uBytes = uBytes;
    return true;
}

bool CHalvornProbe::TakeFromBudget()
{
    return m_xBudget.Take(BytesHeld());
}

void CHalvornProbe::Prepare(const std::map<int, int>& xTapFactors)
{
    const ProbeRequirements r = GetRequirements();
    m_iFrameCount = std::max(1, r.iFrameCount);
    m_pxReadyFrames = std::make_unique<ProbeIndexQueue>(m_iFrameCount);
    m_pxFreeFrames = std::make_unique<ProbeIndexQueue>(m_iFrameCount);
    m_pxPendingSettings = std::make_unique<ProbeIndexQueue>(m_iFrameCount);
    m_pxFreeSettingSlots = std::make_unique<ProbeIndexQueue>(m_iFrameCount);

    const int32_t d = r.iDecimation < 2 ? 1 : r.iDecimation;
    m_bDecimate = r.iDecimation >= 2;
    if (r.iFrameLength > 0)
    {
        if (r.iFrameLayout == 1)
            m_vFrameRings.resize(static_cast<size_t>(m_iFrameCount));
        else if (r.iFrameLayout == 0)
            m_vFrameBuffers.resize(static_cast<size_t>(m_iFrameCount));
    }
    for (const ProbeKey& k : m_setChannels)
    {
        const int32_t p = k.first;
        auto itFactor = xTapFactors.find(p);
        const int32_t t = itFactor != xTapFactors.end() ? std::max(1, itFactor->second) : 1;
        if (t >= 2)
            m_bDecimate = true;
        if (!m_mapRings.count(k))
        {
            int32_t iLag = 0;
            if (p == 1 || p == 2)
                iLag = m_iLatency / d;
            else if (p >= 100 && p <= 119)
                iLag = (m_iLatency / 2) / d;
            // The ring holds at least a whole fed block, so no append can run past it. A move
            // into a frame leaves the lag behind, so the tap's stream keeps it for good.
            const int32_t iLength = std::max(r.iRingLength, 2);
            ProbeRing xRing(iLength + iLag, iLag);
            xRing.iReserve = iLag;
            m_mapRings.emplace(k, std::move(xRing));
        }
        if (!m_mapDecimators.count(k))
        {
            auto itRule = m_mapDownsampling.find(k);
            int32_t iRule = itRule != m_mapDownsampling.end() ? itRule->second : -1;
            if (iRule == -1)
                iRule = r.iDefaultDownsampling;
            m_mapDecimators.emplace(k, ProbeDecimator(t * d, iRule));
        }
        if (r.iFrameLength > 0)
            for (int32_t f = 0; f < m_iFrameCount; ++f)
            {
                if (r.iFrameLayout == 1)
                    m_vFrameRings[static_cast<size_t>(f)].emplace(k, ProbeRing(r.iFrameLength));
                else if (r.iFrameLayout == 0)
                    m_vFrameBuffers[static_cast<size_t>(f)].emplace(
                        k, std::vector<float>(static_cast<size_t>(r.iFrameLength), 0.0f));
            }
    }
    m_viSlotNumbers.assign(static_cast<size_t>(m_iFrameCount), 0);
    m_pxFrameNumbers.reset(new std::atomic<int64_t>[static_cast<size_t>(m_iFrameCount)]);
    for (int32_t f = 0; f < m_iFrameCount; ++f)
        m_pxFrameNumbers[static_cast<size_t>(f)].store(0, std::memory_order_relaxed);
    m_vfDecimated.assign(kProbeFeedChunk, 0.0f);
    m_vfScratch.assign(kProbeFeedChunk, 0.0f);
    for (int32_t f = 0; f < m_iFrameCount; ++f)
    {
        m_pxFreeFrames->Hand(f);
        m_pxFreeSettingSlots->Hand(f);
    }
    m_bReady.store(true);
}

void CHalvornProbe::AppendToRing(const float* pfSamples, int n, int iPosition, int iChannel)
{
    auto it = m_mapRings.find({iPosition, iChannel});
    if (it != m_mapRings.end())
        it->second.Append(pfSamples, n);
}

void CHalvornProbe::FeedDecimated(const float* pfSamples, int n, int iPosition, int iChannel)
{
    auto it = m_mapDecimators.find({iPosition, iChannel});
    if (it == m_mapDecimators.end())
        return;
    while (n > 0)
    {
        // Each piece yields at most one sample per input sample plus one from a pending group.
        const int iPiece = std::min(n, kProbeFeedChunk - 1);
        const int iOut = it->second.Run(pfSamples, iPiece, m_vfDecimated.data());
        if (iOut > 0)
            AppendToRing(m_vfDecimated.data(), iOut, iPosition, iChannel);
        pfSamples += iPiece;
        n -= iPiece;
    }
}

void CHalvornProbe::Feed(float* const* ppfChannels, int iPosition, int iFrames, int iChannels)
{
    if (!m_bReady.load(std::memory_order_relaxed) || !ppfChannels || iFrames <= 0 || iChannels <= 0 ||
        !HasPosition(iPosition))
        return;
    for (int c = 0; c < 2; ++c)
    {
        if (!m_setChannels.count({iPosition, c}))
            continue;
        const float* pfSource = ppfChannels[iChannels == 1 ? 0 : std::min(c, iChannels - 1)];
        if (!pfSource)
            continue;
        if (m_bDecimate)
            FeedDecimated(pfSource, iFrames, iPosition, c);
        else
            AppendToRing(pfSource, iFrames, iPosition, c);
    }
}

int CHalvornProbe::AcquireFrame(int iRequired, bool bEmptyReused)
{
    if (!m_bReady.load(std::memory_order_relaxed))
        return -1;
    for (const auto& xEntry : m_mapRings)
        if (xEntry.second.iUnread < iRequired)
            return -1;
    // The audio thread holds no frame here and the reader at most one, so the others are free
    // or waiting. Waiting frames found gone were handed back free by the reader meanwhile, and
    // only this thread takes free ones: the second look at the free frames finds them.
    int32_t iFrame = -1;
    if (m_pxFreeFrames->TryPop(iFrame))
        return iFrame;
    if (!m_pxReadyFrames->TryPop(iFrame))
        return m_pxFreeFrames->TryPop(iFrame) ? iFrame : -1;
    // The oldest unread frame is given up: its values are lost, not mixed with the new ones.
    if (bEmptyReused)
        EmptyFrame(iFrame);
    return iFrame;
}

void CHalvornProbe::EmptyFrame(int iFrame)
{
    if (iFrame >= 0 && static_cast<size_t>(iFrame) < m_vFrameRings.size())
        for (auto& xEntry : m_vFrameRings[static_cast<size_t>(iFrame)])
            xEntry.second.Clear();
}

void CHalvornProbe::ReleaseFrameEmptied(int iFrame)
{
    EmptyFrame(iFrame);
    ReleaseFrame(iFrame);
}

int CHalvornProbe::TakeReadyFrame(bool bNewestOnly)
{
    int32_t iFrame = -1;
    if (!m_pxReadyFrames->TryPop(iFrame))
        return -1;
    if (bNewestOnly)
    {
        int32_t iNewer = -1;
        while (m_pxReadyFrames->TryPop(iNewer))
        {
            m_pxFreeFrames->Hand(iFrame);
            iFrame = iNewer;
        }
    }
    return iFrame;
}

void CHalvornProbe::ReturnAllReadyFrames()
{
    int32_t iFrame = -1;
    while (m_pxReadyFrames->TryPop(iFrame))
        m_pxFreeFrames->Hand(iFrame);
}

CHalvornProbe::IndexCounts CHalvornProbe::CountIndicesForTests()
{
    IndexCounts x;
    if (!m_pxReadyFrames)
        return x;
    const auto Count = [](ProbeIndexQueue& q) {
        std::vector<int32_t> v;
        int32_t i = -1;
        while (q.TryPop(i))
            v.push_back(i);
        for (int32_t j : v)
            q.Hand(j);
        return static_cast<int>(v.size());
    };
    x.iFreeFrames = Count(*m_pxFreeFrames);
    x.iReadyFrames = Count(*m_pxReadyFrames);
    x.iFreeSettingSlots = Count(*m_pxFreeSettingSlots);
    x.iPendingSettingSlots = Count(*m_pxPendingSettings);
    return x;
}

int CHalvornProbe::ClaimSettingSlot()
{
    // The control side holds no slot here and the audio thread at most one, so the others are
    // free or pending. Pending slots found gone were taken and handed back free by the audio
    // thread meanwhile, and only the control side takes free ones: the second look at the free
    // slots finds them.
    int32_t iSlot = -1;
    if (m_pxFreeSettingSlots->TryPop(iSlot))
        return iSlot;
    if (!m_pxPendingSettings->TryPop(iSlot))
        return m_pxFreeSettingSlots->TryPop(iSlot) ? iSlot : -1;
    // The pending setting of that slot is dropped: it will ride with no frame.
    const int64_t iDropped = m_viSlotNumbers[static_cast<size_t>(iSlot)];
    std::lock_guard<std::mutex> xLock(m_xFiledMutex);
    for (auto it = m_xFiled.begin(); it != m_xFiled.end(); ++it)
        if (it->first == iDropped)
        {
            m_xFiled.erase(it);
            break;
        }
    return iSlot;
}

void CHalvornProbe::FileSetting(int iSlot, const Setting& xSetting)
{
    // A frame captured from now on carries the number in force on the audio thread or a newer
    // one, so a setting older than that number is needed only while a frame waiting for the
    // reader (or being filled) carries it. Any stamp made before the audio thread adopted the
    // number read here is seen below; a stamp made since carries that number or a newer one.
    // What stays is at most one setting per frame, the one in force and the pending ones.
    const int64_t iSeen = m_iAudioNumberSeen.load(std::memory_order_acquire);
    std::lock_guard<std::mutex> xLock(m_xFiledMutex);
    for (auto it = m_xFiled.begin(); it != m_xFiled.end() && it->first < iSeen;)
    {
        bool bCarried = false;
        for (int32_t f = 0; f < m_iFrameCount && !bCarried; ++f)
            bCarried = m_pxFrameNumbers[static_cast<size_t>(f)].load(std::memory_order_relaxed) == it->first;
        it = bCarried ? it + 1 : m_xFiled.erase(it);
    }
    m_viSlotNumbers[static_cast<size_t>(iSlot)] = ++m_iLastNumber;
    m_xFiled.emplace_back(m_iLastNumber, xSetting);
}

const Setting* CHalvornProbe::SettingOfFrame(int iFrame)
{
    const int64_t n = m_pxFrameNumbers[static_cast<size_t>(iFrame)].load(std::memory_order_relaxed);
    if (n <= m_iAppliedNumber)
        return nullptr;
    m_iAppliedNumber = n;
    const Setting* p = nullptr;
    std::lock_guard<std::mutex> xLock(m_xFiledMutex);
    while (!m_xFiled.empty() && m_xFiled.front().first <= n)
    {
        m_xApplying = std::move(m_xFiled.front().second);
        m_xFiled.pop_front();
        p = &m_xApplying;
    }
    return p;
}

int CHalvornProbe::TakePendingSetting()
{
    int32_t iSlot = -1;
    return m_pxPendingSettings->TryPop(iSlot) ? iSlot : -1;
}

const HalvornProbeSetting* CHalvornProbe::GetResult(float fSeconds)
{
    if (m_pxReadyFrames)
        ComputeResult(fSeconds);
    m_xResult = HalvornWrapProbeSetting(m_xSetting);
    m_xResult.iLatencyInSamples = m_iLatency;
    return &m_xResult;
}

namespace
{
bool SameStructure(const Setting& a, const Setting& b)
{
    if (a.configurations_size() != b.configurations_size())
        return false;
    for (int i = 0; i < a.configurations_size(); ++i)
    {
        const auto& x = a.configurations(i);
        const auto& y = b.configurations(i);
        if (x.inputs_size() != y.inputs_size() || x.channels_size() != y.channels_size())
            return false;
        if (!std::equal(x.inputs().begin(), x.inputs().end(), y.inputs().begin()) ||
            !std::equal(x.channels().begin(), x.channels().end(), y.channels().begin()))
            return false;
    }
    return true;
}
} // namespace

bool CHalvornProbe::Reconfigure(const HalvornProbeSetting& xSettingIn, int iSampleRate, int iLatency)
{
    const Setting* pNew = HalvornProbeMessage(xSettingIn);
    if (!pNew || iSampleRate != m_iSampleRate || iLatency != m_iLatency || pNew->type() != m_iType ||
        pNew->display_points() != m_xSetting.display_points() || !SameStructure(*pNew, m_xSetting))
    {
        m_bReady.store(false);
        return true;
    }
    Setting xNew = *pNew;
    xNew.set_sample_rate(iSampleRate);
    const bool bRebuild = ApplySetting(xNew);
    m_bReady.store(!bRebuild);
    if (!bRebuild)
    {
        HalvornProbeSetting xConfigured = HalvornWrapProbeSetting(xNew);
        xConfigured.iLatencyInSamples = m_iLatency;
        std::lock_guard<std::mutex> xLock(m_xConfiguredMutex);
        m_xConfigured = std::move(xConfigured);
    }
    return bRebuild;
}

HalvornProbeSetting CHalvornProbe::CopySetting() const
{
    std::lock_guard<std::mutex> xLock(m_xConfiguredMutex);
    return m_xConfigured;
}
