// Fuzz target: probe commands as a hub would carry them (a SetProbe with its id and setting),
// applied to a metering that feeds every slot: add, update, feed, read, reset and remove must
// neither crash nor write outside any buffer, whatever the setting holds. With bit 0x40 of the
// first byte the input's tail is also a spectrum tap request for the spectrum wrapper.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CHalvornEQProbe.h"
#include "CHalvornFFT.h"
#include "CHalvornSignalMetering.h"
#include "Halvorn.Command.Plugin.Probe.pb.h"
#include "HalvornAnalysis.h"
#include "CHalvornProbe.h"

namespace
{
struct Registered
{
    Registered() { HalvornRegisterAnalysis(); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static Registered s_xRegistered;
    if (uSize < 2)
        return 0;
    // First byte: the action script; the rest: a SetProbe command.
    const uint8_t uScript = pData[0];
    Halvorn::Command::Plugin::SetProbe xCommand;
    xCommand.ParseFromArray(pData + 1, static_cast<int>(uSize - 1));   // what was read before an error stays
    Halvorn::Data::Probe::Setting xSetting = xCommand.setting();
    // Keep single inputs within what a fuzz run can afford (the limits themselves are tested).
    if (xSetting.display_points() > 4096)
        return 0;

    CHalvornSignalMetering m;
    // A stand-in for the model's display-curve callable: curve 0 exists, every other index is
    // refused with nothing written, as the engine does for a curve its model lacks. Equaliser
    // probes must ask with -1 and a curve index 0 to 8.
    m.SetProcessHook([](float* pfCurve, const float* pfFrequencies, int iCount, int iFourth, int iCurve, bool* pbFlag) {
        if (iFourth != -1 || iCurve < 0 || iCurve > 8 || !pfCurve || !pfFrequencies || !pbFlag)
            std::abort();
        if (iCurve != 0)
            return false;
        for (int i = 0; i < iCount; ++i)
            pfCurve[i] = 1.0f + pfFrequencies[i];
        return true;
    });
    m.SetSampleRate((uScript & 1) ? 44100 : 48000);
    m.SetFedSlotCounts(6, 6);
    const HalvornProbeSetting x = HalvornWrapProbeSetting(xSetting);
    const int iAdded = m.AddProbe(x);
    const int iId = (uScript & 2) ? xCommand.index() : iAdded;
    m.UpdateProbe(iId, x);

    std::vector<float> v(700);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<float>(((i * 2654435761u) >> 7) % 2001) / 1000.0f - 1.0f;
    float* ap[2] = {v.data(), v.data()};
    // Up to 62 blocks (0.9 s at 48 kHz): enough for whole 400 ms loudness blocks, so the
    // integrated loudness and its histogram are reached.
    const int iBlocks = 2 + 4 * (uScript >> 4);
    for (int b = 0; b < iBlocks; ++b)
    {
        m.Feed(ap, kProbePositionInput, 700, (uScript & 4) ? 1 : 2);
        m.FeedSilence(kProbePositionSideChain, 700);
        m.Feed(ap, kProbePositionOutput, 700, 2);
        const HalvornProbeSetting r = m.GetProbe(iId);
        if (const auto* p = HalvornProbeMessage(r))
            if (p->returned_display_points() > p->display_points() && p->type() != Halvorn::Data::Probe::Setting::SPECTRAL_ANALYZER)
                std::abort();
        if (b == 1 && (uScript & 8))
        {
            m.ResetProbe(iId);
            m.SetLatency(17);
            m.UpdateProbe(iId, x);
        }
    }
    m.RemoveProbe(iId);

    // The same bytes as a spectrum tap request, for the engine's spectrum wrapper.
    if ((uScript & 0x40) && uSize >= 1 + sizeof(SpectrumTapSetting))
    {
        SpectrumTapSetting xRequest;
        std::memcpy(&xRequest, pData + uSize - sizeof(SpectrumTapSetting), sizeof(SpectrumTapSetting));
        CHalvornFFT xFFT;
        xFFT.Setup((uScript & 1) ? 44100 : 48000, xRequest);
        xFFT.SettingsDiffer(xRequest);
        for (int b = 0; b < 4; ++b)
        {
            xFFT.AddSamples(v.data(), 700);
            xFFT.Process();
        }
        std::vector<float> vOut(static_cast<size_t>(std::min(std::max(xRequest.iNumValues, 0), CHalvornFFT::kMaxValues)));
        xFFT.ReadSpectrum(vOut.data(), static_cast<int>(vOut.size()));
    }
    return 0;
}
