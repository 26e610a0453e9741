// CHalvornEngineMulti: the host's transport handed to every module's hosted plug-in, and the
// display curve of a module asked of its hosted plug-in. The transport calls may come from the
// audio thread: they read the module slots through the lock-free copies and reach each plug-in
// through the multiplexer's reader-counted slots.
#include <cmath>
#include <vector>

#include "CHalvornEngineMulti.h"
#include "CHalvornPluginMux.h"

void CHalvornEngineMulti::SetTempo(float fBpm)
{
    if (CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux())
    {
        // A tempo the host cannot give reaches the plug-ins as "no tempo".
        const float fTempo = std::isfinite(fBpm) ? fBpm : -1.0f;
        for (int m = 0; m < ModuleCountNow(); ++m)
            if (const int32_t iSlot = ModuleSlotNow(m); iSlot >= 0)
                pxMux->SetTempo(iSlot, fTempo);
    }
    CHalvornEngine::SetTempo(fBpm);
}

void CHalvornEngineMulti::SetPositionMode(int iMode)
{
    if (CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux())
        for (int m = 0; m < ModuleCountNow(); ++m)
            if (const int32_t iSlot = ModuleSlotNow(m); iSlot >= 0)
                pxMux->SetHostSwitch(iSlot, iMode != 0);
    CHalvornEngine::SetPositionMode(iMode);
}

void CHalvornEngineMulti::SetSongPosition(double dPosition)
{
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    if (pxMux && std::isfinite(dPosition))
        for (int m = 0; m < ModuleCountNow(); ++m)
            if (const int32_t iSlot = ModuleSlotNow(m); iSlot >= 0)
                pxMux->SetHostValue(iSlot, dPosition);
    CHalvornEngine::SetSongPosition(dPosition);
}

bool CHalvornEngineMulti::CalculateDisplayCurve(float* pfCurve, const float* pfFrequencies, int iCount,
                                                int iCurveIndex, const float* pfKnobValues, bool* pbLater)
{
    if (pbLater)
        *pbLater = false;
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    const int32_t iSlot = ModuleSlotNow(iCurveIndex);
    if (!pxMux || iSlot < 0)
        return CHalvornEngine::CalculateDisplayCurve(pfCurve, pfFrequencies, iCount, iCurveIndex, pfKnobValues,
                                                     pbLater);
    if (!pfCurve || !pfFrequencies || iCount <= 0)
        return false;
    // The hosted plug-in gets its own copy of the positions; it answers from its own values.
    std::vector<float> vfPositions(pfFrequencies, pfFrequencies + iCount);
    return pxMux->CalculateDisplayData(iSlot, pfCurve, vfPositions.data(), iCount, iCurveIndex, nullptr, nullptr,
                                       pbLater);
}
