/*
 * Measures display curves by playing a test signal through a plug-in instance of its own.
 * CreatePluginCurve picks the measuring class from the page table's map type, and the base class
 * loads the instance and closes it at the end. A request to CalculateCurve finds the cached result
 * for its point count, asks ParametersChanged whether it still holds, and if not fills m_vfInput,
 * calls Run and reduces m_vfOutput to one value per point. Buffers, caches and the instance are
 * shared between requests without a lock, so requests must not overlap.
 */
#include "CHalvornPluginCurve.h"

#include <algorithm>
#include <cmath>

#include <kiss_fftr.h>

#include "CHalvornPlugin.h"
#include "CHalvornPluginPagetable.h"

namespace {

// CHalvornPluginDisplay.cpp has the same four numbers and tests them before it makes an instance,
// so a type added to the factory below has to be added there too.
constexpr int32_t kMapTypeFilter = 2;
constexpr int32_t kMapTypeShape = 4;
constexpr int32_t kMapTypeEqualizer = 5;
constexpr int32_t kMapTypeCompressor = 6;

// Compared against the value last stored, not the last one seen, so slow drift adds up: after 0.5,
// a value of 0.50006 is ignored, but 0.50012 counts as a change.
constexpr float kParameterTolerance = 1e-4f;

}  // namespace

// ---- Shared part --------------------------------------------------------------------------------

CHalvornPluginCurve::CHalvornPluginCurve(std::unique_ptr<CHalvornPlugin> pxInstance, const std::string& sPath,
                                         const CHalvornPluginPagetable& xPagetable, uint64_t uParameterCount,
                                         int32_t iBlockSize)
    : m_pxInstance(std::move(pxInstance)),
      m_sPluginName(xPagetable.m_sPluginName),
      m_vxParameterMap(xPagetable.m_vxParameters),
      m_uParameterCount(uParameterCount)
{
    // A null instance or a failed load still leaves a constructed object with m_bLoaded false.
    // Callers must check IsLoaded before they ask for a curve, because Run uses the instance
    // without a test. The mono arrangement goes with the single channel pointer that Run hands
    // over.
    if (m_pxInstance &&
        m_pxInstance->LoadPlugin(sPath, kSampleRate, false, iBlockSize, &xPagetable) == CHalvornPlugin::kLoadOk) {
        m_bLoaded = true;
        m_pxInstance->SetMonoArrangement();
    }
}

CHalvornPluginCurve::~CHalvornPluginCurve()
{
    // The instance's effect is closed before it goes, as the multiplexer closes its plug-ins; the
    // bundle stays loaded like theirs.
    if (m_pxInstance)
        m_pxInstance->Close(false);
}

// The new values are stored before anything is measured. A caller that gets true must therefore
// finish the measurement and refresh m_mapResultCache for this point count, or the next request
// would copy an outdated curve. pfParameters must hold m_uParameterCount values.
bool CHalvornPluginCurve::ParametersChanged(int32_t iPoints, const float* pfParameters)
{
    auto [itEntry, bNew] = m_mapParameterCache.try_emplace(iPoints);
    std::vector<float>& vfLast = itEntry->second;
    // -1 lies outside the normalised range, so the first real values all differ from it and are
    // stored.
    if (bNew)
        vfLast.assign(static_cast<size_t>(m_uParameterCount), -1.0f);
    bool bChanged = bNew;
    // Without parameters only a new point count is a change; a known one gets its cached curve.
    if (pfParameters) {
        for (size_t i = 0; i < vfLast.size(); ++i) {
            if (std::fabs(vfLast[i] - pfParameters[i]) > kParameterTolerance) {
                vfLast[i] = pfParameters[i];
                bChanged = true;
            }
        }
    }
    return bChanged;
}

void CHalvornPluginCurve::Run(const float* pfParameters)
{
    if (pfParameters) {
        for (uint64_t i = 0; i < m_uParameterCount; ++i) {
            float fValue = pfParameters[i];
            // A fixed display value of zero or more replaces the given one, so 0.0 is a valid
            // override and a negative number means none. The map may be shorter than the parameter
            // count; parameters past its end keep the given value.
            if (i < m_vxParameterMap.size() && m_vxParameterMap[static_cast<size_t>(i)].m_fSetValueForDisplay >= 0.0f)
                fValue = m_vxParameterMap[static_cast<size_t>(i)].m_fSetValueForDisplay;
            m_pxInstance->SetExtendedValue(static_cast<int32_t>(i), false, fValue);
        }
    }
    // Only the first channel has a buffer. The frame count is the input's size, which must not
    // exceed the block size given at load: 16384 of 32768 for the equaliser, 22432 of 22432 for
    // the compressor.
    float* apfInputs[2] = {m_vfInput.data(), nullptr};
    float* apfOutputs[2] = {m_vfOutput.data(), nullptr};
    m_pxInstance->StartProcessing();
    m_pxInstance->Process(apfInputs, apfOutputs, static_cast<int32_t>(m_vfInput.size()), nullptr);
    m_pxInstance->StopProcessing();
}

// ---- Equaliser ----------------------------------------------------------------------------------

bool CHalvornPluginCurveEq::UsesLateImpulse(const std::string& sPluginName)
{
    return sPluginName == "uaudio_manley_voxbox" || sPluginName == "uaudio_ssl_e_channel_strip";
}

std::vector<float> CHalvornPluginCurveEq::MakeLogFrequencies(int32_t iPoints)
{
    // A negative count gives an empty list instead of a huge allocation.
    std::vector<float> vfFrequencies(static_cast<size_t>(std::max(0, iPoints)));
    const float fLow = std::log10(20.0f);
    const float fHigh = std::log10(20000.0f);
    for (int32_t i = 0; i < iPoints; ++i) {
        // A single point sits at 20 Hz; the test also avoids dividing zero by zero.
        const float fPosition = iPoints > 1 ? static_cast<float>(i) / static_cast<float>(iPoints - 1) : 0.0f;
        // Equal steps in the logarithm give equal ratios in frequency: three points are 20, about
        // 632 and 20000 Hz, stored as about 0.0009, 0.0287 and 0.907 of half the sample rate.
        vfFrequencies[static_cast<size_t>(i)] = std::pow(10.0f, fLow + fPosition * (fHigh - fLow)) / 22050.0f;
    }
    return vfFrequencies;
}

float CHalvornPluginCurveEq::WindowAt(int32_t k)
{
    // (pi/2) k first, then times 1/16383, in single precision.
    const float c = std::cos((1.5707964f * static_cast<float>(k)) * 6.1038882e-05f);
    // Sample 0 gives 1, and sample 8192, halfway, gives very nearly 0.5.
    return c * c;
}

CHalvornPluginCurveEq::CHalvornPluginCurveEq(std::unique_ptr<CHalvornPlugin> pxInstance, const std::string& sPath,
                                             const CHalvornPluginPagetable& xPagetable, uint64_t uParameterCount)
    : CHalvornPluginCurve(std::move(pxInstance), sPath, xPagetable, uParameterCount, kFftSize)
{
    // The zero asks for a forward transform and the null pointers make the library allocate its
    // own state. If that fails the pointer is null, and CalculateCurve then returns false.
    m_pxFft = kiss_fftr_alloc(kFftSize, 0, nullptr, nullptr);
    m_vfSpectrum.assign(2 * static_cast<size_t>(kFftSize / 2 + 1), 0.0f);
    m_vfMagnitude.assign(static_cast<size_t>(kResponseLength), 0.0f);
    m_vfWindow.resize(static_cast<size_t>(kResponseLength));
    for (int32_t k = 0; k < kResponseLength; ++k)
        m_vfWindow[static_cast<size_t>(k)] = WindowAt(k);
    m_vfFftInput.assign(static_cast<size_t>(kFftSize), 0.0f);
    // Both buffers need their full size before MakeImpulse writes to fixed positions in the input.
    m_vfInput.assign(static_cast<size_t>(kResponseLength), 0.0f);
    m_vfOutput.assign(static_cast<size_t>(kResponseLength), 0.0f);
    MakeImpulse();
}

void CHalvornPluginCurveEq::MakeImpulse()
{
    std::fill(m_vfInput.begin(), m_vfInput.end(), 0.0f);
    // The late impulse is doubled because the window halves it at sample 8192: 0.2 * 0.5 * kScale
    // is 1. At sample 1 the window is almost 1, and 0.1 * 1 * kScale is 1 as well, so a plug-in
    // that changes nothing reads as a gain of 1.0 either way.
    if (UsesLateImpulse(m_sPluginName))
        m_vfInput[8192] = 2.0f * kImpulse;
    else
        m_vfInput[1] = kImpulse;
}

CHalvornPluginCurveEq::~CHalvornPluginCurveEq()
{
    kiss_fftr_free(m_pxFft);
}

bool CHalvornPluginCurveEq::CalculateCurve(float* pfOut, const float* /*pfInputLevels*/, int32_t iPoints,
                                           int32_t /*iMode*/, const float* pfParameters)
{
    if (!pfOut || iPoints < 1 || !m_pxFft)
        return false;
    const size_t uPoints = static_cast<size_t>(iPoints);
    auto [itResult, bNewResult] = m_mapResultCache.try_emplace(iPoints);
    if (bNewResult)
        itResult->second.assign(uPoints, 1.0f);
    // The frequencies depend on the point count alone, so they outlive parameter changes.
    auto [itFrequencies, bNewFrequencies] = m_mapFrequencies.try_emplace(iPoints);
    if (bNewFrequencies)
        itFrequencies->second = MakeLogFrequencies(iPoints);

    if (!ParametersChanged(iPoints, pfParameters)) {
        std::copy(itResult->second.begin(), itResult->second.end(), pfOut);
        return true;
    }
    // The instance's input trim and threshold gain work on the input in place: every measurement
    // starts from a fresh impulse.
    MakeImpulse();
    Run(pfParameters);

    // kScale undoes the impulse height of 0.1, which makes the magnitudes plain gains.
    for (size_t k = 0; k < static_cast<size_t>(kResponseLength); ++k)
        m_vfFftInput[k] = m_vfOutput[k] * m_vfWindow[k] * kScale;
    // Zeros fill the second half, so the 16384 samples are transformed at 32768 points and the
    // bins lie about 1.35 Hz apart.
    std::fill(m_vfFftInput.begin() + kResponseLength, m_vfFftInput.end(), 0.0f);
    // The cast relies on kiss_fft_cpx being two floats, r then i.
    auto* pxBins = reinterpret_cast<kiss_fft_cpx*>(m_vfSpectrum.data());
    kiss_fftr(m_pxFft, m_vfFftInput.data(), pxBins);
    // The transform yields 16385 bins; the last, at half the sample rate, is not used.
    for (size_t k = 0; k < static_cast<size_t>(kResponseLength); ++k)
        m_vfMagnitude[k] = std::sqrt(pxBins[k].r * pxBins[k].r + pxBins[k].i * pxBins[k].i);

    // Linear interpolation between the bins around each frequency; the points ascend, so the bin
    // walk continues from the previous point's bin.
    int32_t a = 0;
    const std::vector<float>& vfFrequencies = itFrequencies->second;
    for (size_t i = 0; i < uPoints; ++i) {
        // Turns the fraction of 22050 Hz into a bin position: 20 Hz becomes about 14.86, which
        // blends bin 14 and bin 15 with weights 0.14 and 0.86.
        const float p = vfFrequencies[i] * static_cast<float>(kResponseLength);
        // Stopping at bin 16382 keeps the upper neighbour inside the 16384 magnitudes.
        while (a + 2 < kResponseLength && p - static_cast<float>(a) >= 1.0f)
            ++a;
        const float fLow = m_vfMagnitude[static_cast<size_t>(a)];
        const float fHigh = m_vfMagnitude[static_cast<size_t>(a) + 1];
        pfOut[i] = fLow + (fHigh - fLow) * (p - static_cast<float>(a));
    }
    std::copy(pfOut, pfOut + iPoints, itResult->second.begin());
    return true;
}

// ---- Compressor and shape -----------------------------------------------------------------------

CHalvornPluginCurveComp::CHalvornPluginCurveComp(std::unique_ptr<CHalvornPlugin> pxInstance,
                                                 const std::string& sPath, const CHalvornPluginPagetable& xPagetable,
                                                 uint64_t uParameterCount)
    : CHalvornPluginCurve(std::move(pxInstance), sPath, xPagetable, uParameterCount, kSignalLength)
{
    // The length is lead-in 2048 plus ramp 16384 plus 4000 more samples, so a plug-in with up to
    // 4000 samples of latency still delivers its whole ramp.
    m_vfInput.assign(static_cast<size_t>(kSignalLength), 0.0f);
    m_vfOutput.assign(static_cast<size_t>(kSignalLength), 0.0f);
}

bool CHalvornPluginCurveComp::CalculateCurve(float* pfOut, const float* pfInputLevels, int32_t iPoints,
                                             int32_t /*iMode*/, const float* pfParameters)
{
    // Two points are the level pair of a meter request, not a curve.
    if (!pfOut || !pfInputLevels || iPoints < 1 || iPoints == 2)
        return false;
    auto [itResult, bNewResult] = m_mapResultCache.try_emplace(iPoints);
    if (bNewResult)
        itResult->second.assign(static_cast<size_t>(iPoints), 0.0f);
    if (!ParametersChanged(iPoints, pfParameters)) {
        std::copy(itResult->second.begin(), itResult->second.end(), pfOut);
        return true;
    }

    // A latency the plug-in reports beyond the signal leaves every stretch at the floor.
    const int32_t iLatency = std::clamp(m_pxInstance->GetLatency(), 0, kSignalLength);

    // The test signal: the first level for the lead-in, a rise to the last level, then the level
    // one step beyond. Step k of the rise is L0 + k (Ln - L0) / 16383, multiplied before it is
    // divided.
    const float fFirst = pfInputLevels[0];
    const float fRise = pfInputLevels[iPoints - 1] - fFirst;
    float t = 0.0f;
    for (int32_t i = 0; i < kSignalLength; ++i) {
        float fLevel = fFirst;
        if (i >= kLeadIn)
            fLevel = fFirst + static_cast<float>(std::min(i - kLeadIn, kRamp)) * fRise / 16383.0f;
        // The level in dB becomes an amplitude: -20 dB gives a sine with peak 0.1.
        m_vfInput[static_cast<size_t>(i)] =
            std::pow(10.0f, fLevel / 20.0f) * std::sin(2.0f * 3.1415927f * 3000.0f * t);
        t += 1.0f / 44100.0f;
    }
    Run(pfParameters);

    // A one-pole high-pass near 50 Hz takes any offset the plug-in adds out of the peaks.
    float s = 0.0f;
    for (size_t i = 1; i < static_cast<size_t>(kRamp); ++i) {
        float& y = m_vfOutput[i];
        s = 0.9929016f * s + 0.0070983768f * y;
        y -= s;
    }

    // The floor lies 20 dB under the first level, for example -80 dB for a first level of -60 dB.
    // It also keeps silence from reaching the logarithm as zero.
    const float fFloor = std::pow(10.0f, (fFirst - 20.0f) / 20.0f);
    // Whole samples per point: 100 points get 163 each, which covers 16300 of the 16384.
    const int32_t iSegment = iPoints > kRamp ? 0 : kRamp / iPoints;
    const int32_t iStart = iLatency + kLeadIn;
    const int32_t iEnd = std::min(iLatency + kLeadIn + kRamp, kSignalLength);
    // The range is clamped to the buffer, and an empty range returns the floor.
    auto Peak = [&](int32_t iFrom, int32_t iTo) {
        float fPeak = fFloor;
        for (int32_t i = std::max(iFrom, 0); i < std::min(iTo, kSignalLength); ++i)
            fPeak = std::max(fPeak, std::fabs(m_vfOutput[static_cast<size_t>(i)]));
        return 20.0f * std::log10(fPeak);
    };
    for (int32_t j = 0; j + 1 < iPoints; ++j)
        pfOut[j] = Peak(iStart + j * iSegment, iStart + (j + 1) * iSegment);
    // The last point takes what the division left over: with 100 points and no latency it runs
    // from 18185 to 18432, 247 samples instead of 163.
    pfOut[iPoints - 1] = Peak(iStart + (iPoints - 1) * iSegment, iEnd);
    std::copy(pfOut, pfOut + iPoints, itResult->second.begin());
    return true;
}

// ---- Factory ------------------------------------------------------------------------------------

std::unique_ptr<CHalvornPluginCurve> CreatePluginCurve(std::unique_ptr<CHalvornPlugin>& pxInstance,
                                                       const std::string& sPath,
                                                       const CHalvornPluginPagetable& xPagetable,
                                                       uint64_t uParameterCount)
{
    // The instance is moved only in the branches that build a curve. After those the caller's
    // pointer is empty even if the load failed, which shows only in IsLoaded.
    switch (xPagetable.m_iMapType) {
    case kMapTypeFilter:
    case kMapTypeEqualizer:
        return std::make_unique<CHalvornPluginCurveEq>(std::move(pxInstance), sPath, xPagetable, uParameterCount);
    case kMapTypeShape:
    case kMapTypeCompressor:
        return std::make_unique<CHalvornPluginCurveComp>(std::move(pxInstance), sPath, xPagetable, uParameterCount);
    default:
        return nullptr;
    }
}
