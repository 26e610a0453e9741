/*
 * Turns a host's spectrum request into a tap setting and hands out the analysers that work from
 * such settings. The registered factory, one atomic pointer for the whole process, is asked first;
 * with none set, or when it returns null, the null analyser takes its place, so callers get a
 * usable object.
 */
#include "HalvornSpectrumTap.h"

#include <atomic>
#include <cstring>

namespace
{
std::atomic<HalvornSpectrumFactory> g_pfnSpectrumFactory{nullptr};

bool SameSetting(const SpectrumTapSetting& a, const SpectrumTapSetting& b)
{
    return a.iNumValues == b.iNumValues && std::memcmp(a.aiSetup, b.aiSetup, sizeof(a.aiSetup)) == 0 &&
           std::memcmp(a.afSetup, b.afSetup, sizeof(a.afSetup)) == 0;
}
} // namespace

SpectrumTapSetting SpectrumTapSettingFromRecord(const SpectrumRequestRecord& xRecord)
{
    SpectrumTapSetting x;
    x.iNumValues = xRecord.iNumValues;
    x.iMode = xRecord.iChannelConfig;
    x.aiSetup[0] = xRecord.iBlockSize;
    x.aiSetup[1] = xRecord.iWindow;
    x.aiSetup[2] = xRecord.iSmoothing;
    x.afSetup[0] = xRecord.fAttack;
    x.afSetup[1] = xRecord.fRelease;
    // Index 2 is left out and keeps its default 0.0f.
    x.afSetup[3] = xRecord.fMinFrequency;
    x.afSetup[4] = xRecord.fMaxFrequency;
    return x;
}

int CHalvornNullSpectrumAnalyser::Setup(int, const SpectrumTapSetting& xSetting)
{
    m_xSetting = xSetting;
    m_bSet = true;
    return 0;
}

bool CHalvornNullSpectrumAnalyser::SettingsDiffer(const SpectrumTapSetting& xSetting) const
{
    // Until Setup has run, every setting counts as different, even one equal to the defaults.
    return !m_bSet || !SameSetting(m_xSetting, xSetting);
}

void HalvornRegisterSpectrumFactory(HalvornSpectrumFactory pfnFactory)
{
    g_pfnSpectrumFactory.store(pfnFactory);
}

std::unique_ptr<IHalvornSpectrumAnalyser> HalvornMakeSpectrumAnalyser()
{
    if (HalvornSpectrumFactory pfn = g_pfnSpectrumFactory.load())
        if (std::unique_ptr<IHalvornSpectrumAnalyser> p = pfn())
            return p;
    return std::make_unique<CHalvornNullSpectrumAnalyser>();
}
