/*
 * Samples pass through an input ring, block-sized transforms, per-bin smoothing in dB and a fixed
 * interpolation kernel, and reach the reader as whole spectra through a second ring. Setup
 * validates a request and builds the buffers and tables that the later stages index without
 * further checks, so it has to succeed first. Process takes complete blocks from what AddSamples
 * stored and passes the last transform to Analyse, which publishes the values ReadSpectrum
 * collects. The atomic status gates those stages: unless it is kRunning, samples are ignored and
 * no spectrum is given.
 */
#include "CHalvornFFT.h"

#include <algorithm>
#include <cmath>

namespace
{
bool SupportedRate(int iRate)
{
    switch (iRate)
    {
    case 44100:
    case 48000:
    case 88200:
    case 96000:
    case 176400:
    case 192000:
        return true;
    default:
        return false;
    }
}

bool SupportedBlock(int n)
{
    // The largest size, 8192, is also the most the input ring can hold (kInputSlots - 1). A larger
    // block would never fill, and Process would never transform it.
    return n == 512 || n == 1024 || n == 2048 || n == 4096 || n == 8192;
}

int32_t ClampSmoothing(int32_t i)
{
    return std::min(std::max(i, 0), 24);
}

float Clamp01(float f)
{
    return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;   // NaN lands on 0
}
} // namespace

// ---- back end ----

int CHalvornFFT_WrapFFT::Init(int iSize)
{
    // Zeroed until both buffers exist, so after a failed Init Transform reports false instead of
    // running on buffers of the wrong size.
    m_iSize = 0;
    if (!m_xFFT.Init(iSize))
        return 3;
    m_vfInput.assign(static_cast<size_t>(iSize), 0.0f);
    m_vfOutput.assign(static_cast<size_t>(2 * iSize + 2), 0.0f);
    m_iSize = iSize;
    return 0;
}

void CHalvornFFT_WrapFFT::ApplyWindow(const float* pfWindow)
{
    for (int i = 0; i < m_iSize; ++i)
        m_vfInput[static_cast<size_t>(i)] *= pfWindow[i];
}

bool CHalvornFFT_WrapFFT::Transform()
{
    if (m_iSize == 0)
        return false;
    m_xFFT.Forward(m_vfInput.data(), m_vfOutput.data());
    return true;
}

float CHalvornFFT_WrapFFT::GetMagnitude(int k) const
{
    // The output holds interleaved real and imaginary parts, so bin k sits at 2k and 2k + 1. There
    // is no range check; Analyse asks only for bins below half the block size.
    const float re = m_vfOutput[static_cast<size_t>(2 * k)];
    const float im = m_vfOutput[static_cast<size_t>(2 * k + 1)];
    return std::sqrt(re * re + im * im);
}

// ---- wrapper ----

CHalvornFFT::CHalvornFFT() : m_pxBackEnd(std::make_unique<CHalvornFFT_WrapFFT>())
{
    Reset();
}

CHalvornFFT::~CHalvornFFT() = default;

// The zero rate, block size and value count match no request Setup accepts, so the first valid
// Setup is sure to initialise the back end and size the values.
void CHalvornFFT::Reset()
{
    m_iStatus.store(kIdle);
    m_iBlockSize = 0;
    m_fAttack = 0.2f;
    m_fRelease = 0.7f;
    m_iSampleRate = 0;
    m_iWindow = 0;
    m_iBins = 0;
    m_fMinFrequency = 20.0f;
    m_fMaxFrequency = 20000.0f;
    m_iSmoothing = 0;
    m_iNumValues = 0;
    m_vfInput.assign(kInputSlots, 0.0f);
    m_iInputRead = 0;
    m_iInputWrite = 0;
}

int CHalvornFFT::Setup(int iSampleRate, const SpectrumTapSetting& x)
{
    // Idle comes first, so a rejected request leaves the analyser stopped, not running on the
    // earlier configuration.
    m_iStatus.store(kIdle);
    const int32_t iBlock = x.aiSetup[0];
    if (!SupportedBlock(iBlock))
    {
        m_iStatus.store(kBadBlockSize);
        return kBadBlockSize;
    }
    if (!SupportedRate(iSampleRate))
    {
        m_iStatus.store(kBadSampleRate);
        return kBadSampleRate;
    }
    if (x.iNumValues <= 0 || x.iNumValues > kMaxValues)
    {
        m_iStatus.store(kBadValueCount);
        return kBadValueCount;
    }
    // A NaN, infinite or non-positive minimum becomes 20 Hz, since its logarithm is taken below.
    // The maximum must lie above the minimum: a request of 30000 and 10 gives 30000 and 60000.
    float fMin = x.afSetup[3], fMax = x.afSetup[4];
    if (!(std::isfinite(fMin) && fMin > 0.0f))
        fMin = 20.0f;
    if (!(std::isfinite(fMax) && fMax > fMin))
        fMax = std::max(20000.0f, fMin * 2.0f);
    m_fMinFrequency = fMin;
    m_fMaxFrequency = fMax;
    m_iWindow = x.aiSetup[1];
    m_iSmoothing = ClampSmoothing(x.aiSetup[2]);
    // The requested rate is kept beside the factor derived from it, because SettingsDiffer
    // compares requests with requests.
    m_fReleaseRate = x.afSetup[1];
    m_fAttack = Clamp01(x.afSetup[0]);
    // The release is a fall in dB per second, made a factor per transform; a fall of 0 dB or
    // more gives a factor of 1, so the bins hold.
    const float fFramesPerSecond = static_cast<float>(iSampleRate) / static_cast<float>(iBlock);
    m_fRelease = Clamp01(std::pow(10.0f, std::log(std::pow(10.0f, x.afSetup[1] / 20.0f)) / fFramesPerSecond));
    m_iInputRead = 0;
    m_iInputWrite = 0;
    m_xResultIndex.Reset();
    if (x.iNumValues != m_iNumValues)
    {
        m_iNumValues = x.iNumValues;
        m_vfValues.assign(static_cast<size_t>(m_iNumValues), 0.0f);
    }
    m_vfResultStorage.assign(static_cast<size_t>(m_iNumValues + 1), 0.0f);
    m_xResultIndex.SetCapacity(m_iNumValues + 1);
    int iStatus = kRunning;
    // Smoothed levels are cleared only when the rate or block size changes, as the bins then stand
    // for other frequencies. A new window, range or point count keeps the history.
    if (iSampleRate != m_iSampleRate || iBlock != m_iBlockSize)
    {
        m_iSampleRate = iSampleRate;
        m_iBlockSize = iBlock;
        m_iBins = iBlock / 2;
        iStatus = m_pxBackEnd->Init(iBlock);
        m_vfSmoothed.assign(static_cast<size_t>(m_iBins), 0.0f);
        m_vfBinDb.assign(static_cast<size_t>(m_iBins), kFloorDb);
    }
    m_vfBinPositions.assign(static_cast<size_t>(std::max(0, m_iBins - 1)), 0.0f);
    const float fLogMin = std::log(m_fMinFrequency), fLogMax = std::log(m_fMaxFrequency);
    for (int32_t k = 1; k < m_iBins; ++k)
    {
        const float fBin = static_cast<float>(iSampleRate) * static_cast<float>(k) / static_cast<float>(iBlock);
        const float f = std::min(m_fMaxFrequency, fBin);
        m_vfBinPositions[static_cast<size_t>(k - 1)] = (std::log(f) - fLogMin) / (fLogMax - fLogMin);
    }
    m_vfPointFrequencies = MakeLogFrequencies(m_iNumValues, iSampleRate, m_fMinFrequency, m_fMaxFrequency);
    // Each point's kernel over the bins with -4 <= k - x < 4, x its fractional bin; a point
    // whose kernel lies wholly past the last bin reads 0.
    const float kPi = 3.14159265358979f;
    auto Sinc = [kPi](float u) { return u == 0.0f ? 1.0f : std::sin(kPi * u) / (kPi * u); };
    m_vfKernel.assign(static_cast<size_t>(m_iNumValues) * 8, 0.0f);
    m_viKernelStart.assign(static_cast<size_t>(m_iNumValues), 0);
    m_viKernelCount.assign(static_cast<size_t>(m_iNumValues), 0);
    for (int32_t j = 0; j < m_iNumValues; ++j)
    {
        // The fraction of half the sample rate times the bin count gives the fractional bin. At
        // 48000 Hz with 1024-sample blocks, 12000 Hz is 0.5 * 512 = bin 256.
        const float x = m_vfPointFrequencies[static_cast<size_t>(j)] * static_cast<float>(m_iBins);
        if (!(x - 4.0f <= static_cast<float>(m_iBins - 1)))
            continue;
        // For x = 10.25 the kernel starts at bin 7 and ends at 14, eight bins. For x = 1.5 the
        // start is held at 0 and only bins 0 to 5 remain, so the count is stored per point.
        const int32_t iStart = std::max(0, static_cast<int32_t>(std::ceil(x - 4.0f)));
        int32_t n = 0;
        for (int32_t k = iStart; k < m_iBins && static_cast<float>(k) - x < 4.0f && n < 8; ++k, ++n)
        {
            const float u = static_cast<float>(k) - x;
            // The weight is 1 at u = 0 and practically 0 at other whole distances, so a point
            // lying exactly on a bin takes that bin's level.
            m_vfKernel[static_cast<size_t>(j) * 8 + static_cast<size_t>(n)] = Sinc(u) * Sinc(u / 4.0f);
        }
        m_viKernelStart[static_cast<size_t>(j)] = iStart;
        m_viKernelCount[static_cast<size_t>(j)] = n;
    }
    // The window table is looked up here, never on the audio thread.
    m_pvfWindow = m_iWindow == 1 ? &HalvornRealFFT::HannWindow(iBlock, true) : nullptr;
    // Stored last, once every table is in place. A nonzero code from the back end is kept as the
    // status and holds the analyser stopped.
    m_iStatus.store(iStatus);
    return iStatus;
}

bool CHalvornFFT::SettingsDiffer(const SpectrumTapSetting& x) const
{
    // Compared with the configuration in force: the stored width and attack are the clamped
    // ones, so a request beyond their range differs on every check.
    return x.iNumValues != m_iNumValues || x.aiSetup[0] != m_iBlockSize || x.aiSetup[1] != m_iWindow ||
           x.aiSetup[2] != m_iSmoothing || std::fabs(x.afSetup[0] - m_fAttack) > 0.01f ||
           std::fabs(x.afSetup[1] - m_fReleaseRate) > 0.01f;
}

// Writes into the ring and overwrites the oldest samples when space runs out. It may move the read
// index, which Process also moves, so both must run on the same thread.
template <typename T>
void CHalvornFFT::Append(const T* pSamples, int iFrames)
{
    if (m_iStatus.load(std::memory_order_relaxed) != kRunning || !pSamples || iFrames <= 0)
        return;
    // Only the newest samples that fit the ring are kept.
    if (iFrames > kInputSlots - 1)
    {
        pSamples += iFrames - (kInputSlots - 1);
        iFrames = kInputSlots - 1;
    }
    // The difference is negative once the writer has wrapped: read 8000 and write 100 give -7900 +
    // 8193 = 293 samples held.
    int32_t iHeld = m_iInputWrite - m_iInputRead;
    if (iHeld < 0)
        iHeld += kInputSlots;
    // One slot stays empty, because equal indices mean an empty ring and a full one would look the
    // same.
    const int32_t iFree = kInputSlots - 1 - iHeld;
    int32_t w = m_iInputWrite;
    for (int i = 0; i < iFrames; ++i)
    {
        m_vfInput[static_cast<size_t>(w)] = static_cast<float>(pSamples[i]);
        if (++w == kInputSlots)
            w = 0;
    }
    m_iInputWrite = w;
    // On overflow the read index goes just past the write index, leaving the newest 8192 samples.
    // With 8000 held, 192 are free: adding 192 fills the ring exactly and moves nothing, adding
    // 193 drops the oldest one.
    if (iFrames >= iFree + 1)
        m_iInputRead = w + 1 == kInputSlots ? 0 : w + 1;
}

void CHalvornFFT::AddSamples(const float* pfSamples, int iFrames)
{
    Append(pfSamples, iFrames);
}

void CHalvornFFT::AddSamples(const double* pdSamples, int iFrames)
{
    Append(pdSamples, iFrames);
}

void CHalvornFFT::Process()
{
    if (m_iStatus.load(std::memory_order_relaxed) != kRunning)
        return;
    int32_t a = m_iInputWrite - m_iInputRead;
    if (a < 0)
        a += kInputSlots;
    bool bTransformed = false, bLast = false;
    const std::vector<float>* pvfWindow = m_pvfWindow;
    // Blocks do not overlap and a remainder waits for the next call. With 2500 samples and a block
    // of 1024, two blocks are transformed and 452 samples stay; only the second spectrum is
    // analysed.
    while (a >= m_iBlockSize)
    {
        int32_t r = m_iInputRead;
        for (int32_t i = 0; i < m_iBlockSize; ++i)
        {
            // Every input slot is rewritten for each block, which matters because ApplyWindow
            // multiplies the input in place.
            m_pxBackEnd->SetInput(i, m_vfInput[static_cast<size_t>(r)]);
            if (++r == kInputSlots)
                r = 0;
        }
        m_iInputRead = r;
        if (pvfWindow)
            m_pxBackEnd->ApplyWindow(pvfWindow->data());
        bLast = m_pxBackEnd->Transform();
        bTransformed = true;
        a -= m_iBlockSize;
    }
    if (bTransformed && bLast)
        Analyse();
}

void CHalvornFFT::Analyse()
{
    // In an unnormalised transform a sine of amplitude 1 centred on a bin has magnitude n / 2, so
    // without a window this scale brings it to 1, or 0 dB.
    const float fScale = 1.0f / static_cast<float>(m_iBins);
    for (int32_t i = 0; i < m_iBins; ++i)
    {
        float m = m_pxBackEnd->GetMagnitude(i) * fScale;
        const float p = m_vfSmoothed[static_cast<size_t>(i)];
        // The factor is the share of the old level that is kept, so a larger one reacts more
        // slowly. Rising from 0.5 to 1 with an attack of 0.2 gives 0.8 * 1 + 0.2 * 0.5 = 0.9.
        const float c = m > p ? m_fAttack : m_fRelease;
        m = (1.0f - c) * m + c * p;
        m_vfSmoothed[static_cast<size_t>(i)] = m;
        // The threshold equals -100 dB, so a level at or below it drops straight to -120. It also
        // keeps zero away from the logarithm.
        m_vfBinDb[static_cast<size_t>(i)] = m > 0.00001f ? 20.0f * std::log10(m) : kFloorDb;
    }
    // The Lanczos kernel (width 4, weights not normalised) of every point, made by Setup.
    for (int32_t j = 0; j < m_iNumValues; ++j)
    {
        const int32_t iCount = m_viKernelCount[static_cast<size_t>(j)];
        if (iCount == 0)
        {
            m_vfValues[static_cast<size_t>(j)] = 0.0f;   // wholly past the last bin
            continue;
        }
        const float* pfWeights = &m_vfKernel[static_cast<size_t>(j) * 8];
        const float* pfBins = &m_vfBinDb[static_cast<size_t>(m_viKernelStart[static_cast<size_t>(j)])];
        float fValue = 0.0f;
        for (int32_t k = 0; k < iCount; ++k)
            fValue += pfWeights[k] * pfBins[k];
        m_vfValues[static_cast<size_t>(j)] = fValue;
    }
    int32_t s1, n1, s2, n2;
    m_xResultIndex.GetWriteRegions(m_iNumValues, &s1, &n1, &s2, &n2);
    if (n1 + n2 < m_iNumValues)
        return;   // the reader has not taken the previous spectrum: this one is dropped
    std::copy(m_vfValues.begin(), m_vfValues.begin() + n1, m_vfResultStorage.begin() + s1);
    std::copy(m_vfValues.begin() + n1, m_vfValues.begin() + n1 + n2, m_vfResultStorage.begin() + s2);
    // Advanced only after both copies, since this is what makes the values visible to the reader.
    m_xResultIndex.AdvanceWriteIndex(n1 + n2);
}

// Gives a whole spectrum or nothing, and n must equal the configured count. On false the
// destination is untouched.
bool CHalvornFFT::ReadSpectrum(float* pfDestination, int n)
{
    if (m_iStatus.load() != kRunning || !pfDestination || n != m_iNumValues || m_xResultIndex.GetReadAvailable() < n)
        return false;
    int32_t s1, n1, s2, n2;
    m_xResultIndex.GetReadRegions(n, &s1, &n1, &s2, &n2);
    std::copy(m_vfResultStorage.begin() + s1, m_vfResultStorage.begin() + s1 + n1, pfDestination);
    std::copy(m_vfResultStorage.begin() + s2, m_vfResultStorage.begin() + s2 + n2, pfDestination + n1);
    // Releases the slots to the writer, so it must follow the copies; earlier, Analyse could
    // overwrite values still being read.
    m_xResultIndex.AdvanceReadIndex(n1 + n2);
    return true;
}

bool CHalvornFFT::HasSpectrum() const
{
    return m_iStatus.load() == kRunning && m_xResultIndex.GetReadAvailable() > 0;
}

bool CHalvornFFT::HasSpectrum(int n) const
{
    return m_iStatus.load() == kRunning && n == m_iNumValues && m_xResultIndex.GetReadAvailable() >= n;
}

std::vector<float> CHalvornFFT::MakeLogFrequencies(int iCount, int iSampleRate, float fMinimum, float fMaximum)
{
    std::vector<float> v(static_cast<size_t>(std::max(0, iCount)), 0.0f);
    const float fHalf = static_cast<float>(iSampleRate) * 0.5f;
    const float fLogMin = std::log10(fMinimum), fLogMax = std::log10(fMaximum);
    for (int i = 0; i < iCount; ++i)
    {
        const float t = iCount > 1 ? static_cast<float>(i) / static_cast<float>(iCount - 1) : 0.0f;
        // Four points from 20 to 20000 Hz fall on 20, 200, 2000 and 20000, each then divided by
        // half the rate. The result exceeds 1 for frequencies above half the rate. Both limits
        // must be positive.
        v[static_cast<size_t>(i)] = std::pow(10.0f, t * (fLogMax - fLogMin) + fLogMin) / fHalf;
    }
    return v;
}

void CHalvornFFT::InterpolateTable(const float* pfTable, float* pfDestination, const float* pfPositions, int iLength,
                                   int iCount)
{
    if (!pfTable || !pfDestination || !pfPositions || iLength < 2)
        return;
    // The segment index only moves forward, which is why positions must ascend. It stops at
    // iLength - 2 so that s + 1 stays inside the table.
    int s = 0;
    for (int i = 0; i < iCount; ++i)
    {
        // With a length of 4, position 0.625 gives x = 2.5, halfway between entries 2 and 3.
        // Position 0.9 gives 3.6, past the last segment, and its destination keeps its old value.
        const float x = pfPositions[i] * static_cast<float>(iLength);
        while (x - static_cast<float>(s) >= 1.0f && s < iLength - 2)
            ++s;
        if (x - static_cast<float>(s) >= 1.0f || x < 0.0f)
            continue;   // past the last segment (or before the first): left unwritten
        pfDestination[i] = pfTable[s] + (pfTable[s + 1] - pfTable[s]) * (x - static_cast<float>(s));
    }
}

// The caller owns the result, which stays idle until its Setup succeeds.
std::unique_ptr<IHalvornSpectrumAnalyser> HalvornMakeFFTAnalyser()
{
    return std::make_unique<CHalvornFFT>();
}
