/*
 * Owns one kissfft configuration at a time, which Init must have allocated before Forward may run,
 * and serves window tables from a cache shared by the whole process.
 */
#include "HalvornRealFFT.h"

#include <kiss_fftr.h>

#include <cmath>
#include <map>
#include <mutex>

HalvornRealFFT::~HalvornRealFFT()
{
    if (m_pxConfig)
        kiss_fftr_free(m_pxConfig);
}

bool HalvornRealFFT::Init(int n)
{
    if (m_pxConfig)
    {
        kiss_fftr_free(m_pxConfig);
        m_pxConfig = nullptr;
        m_iSize = 0;
    }
    // kissfft's real transform needs an even length. A refused size leaves the object empty with
    // size 0, since the old configuration is already gone.
    if (n < 2 || (n & 1))
        return false;
    m_pxConfig = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    if (!m_pxConfig)
        return false;
    m_iSize = n;
    return true;
}

void HalvornRealFFT::Forward(const float* pfIn, float* pfOut)
{
    static_assert(sizeof(kiss_fft_cpx) == 2 * sizeof(float), "bins are float pairs");
    kiss_fftr(static_cast<kiss_fftr_cfg>(m_pxConfig), pfIn, reinterpret_cast<kiss_fft_cpx*>(pfOut));
}

const std::vector<float>& HalvornRealFFT::HannWindow(int n, bool bSingle)
{
    static std::mutex s_xMutex;
    static std::map<std::pair<int, bool>, std::vector<float>> s_mapWindows;
    std::lock_guard<std::mutex> xLock(s_xMutex);
    // The returned reference outlives the lock: map nodes never move and no entry is erased.
    std::vector<float>& v = s_mapWindows[{n, bSingle}];
    // One point would divide by n - 1 = 0, so sizes below 2 return an empty table.
    if (v.empty() && n > 1)
    {
        v.resize(static_cast<size_t>(n));
        const double dPi2 = 2.0 * 3.14159265358979323846;
        for (int i = 0; i < n; ++i)
            v[static_cast<size_t>(i)] =
                bSingle ? 0.5f - 0.5f * std::cos(6.28318548f * static_cast<float>(i) / static_cast<float>(n - 1))
                        : static_cast<float>(0.5 * (1.0 - std::cos(dPi2 * i / (n - 1))));
    }
    return v;
}
