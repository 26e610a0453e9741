// CHalvornEngineMulti: the host's transport handed to every module's hosted plug-in, the display
// curve of a module asked of its hosted plug-in, and a macro control driving its followers. The
// transport calls may come from the audio thread: they read the module slots through the
// lock-free copies and reach each plug-in through the multiplexer's reader-counted slots.
#include <cmath>
#include <vector>

#include "CHalvornEngineMulti.h"
#include "CHalvornMacroSet.h"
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

bool CHalvornEngineMulti::CalculateModuleDisplayCurve(float* pfCurve, const float* pfPositions, int iCount,
                                                      int iModule, const float* pfKnobValues, bool* pbLater)
{
    if (pbLater)
        *pbLater = false;
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    const int32_t iSlot = ModuleSlotNow(iModule);
    if (!pxMux || iSlot < 0)
        return CHalvornEngine::CalculateModuleDisplayCurve(pfCurve, pfPositions, iCount, iModule, pfKnobValues,
                                                           pbLater);
    if (!pfCurve || !pfPositions || iCount <= 0)
        return false;
    // The hosted plug-in gets its own copy of the positions; it answers from its own values.
    std::vector<float> vfPositions(pfPositions, pfPositions + iCount);
    return pxMux->CalculateDisplayData(iSlot, pfCurve, vfPositions.data(), iCount, iModule, nullptr, nullptr,
                                       pbLater);
}

namespace
{
// Whether a macro follower standing at fCurrent is to be set to fValue.
bool DiffersFromFollower(float fCurrent, float fValue)
{
    return !(std::fabs(fCurrent - fValue) < 1e-4f);
}
} // namespace

void CHalvornEngineMulti::DriveMacroFollowers(int iMacroId, float fValue)
{
    CHalvornMacroSet* pxMacros = GetMacroSet();
    if (!pxMacros)
        return;
    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    // Each linked follower of the macro takes what the macro set reads from its mapping at this
    // value; a value that is not a number reaches no parameter. Module -1 is this engine: its
    // follower is one of our own host parameters, set as the host would set it, except that a
    // macro never drives a macro (no chain, no loop) nor a control that rebinds others (those
    // come from the control side only, and a macro may move on the audio thread). A follower that
    // already stands within 1e-4 of its value is left alone. The macros are read from one version
    // of the table that no edit changes meanwhile, without lock or allocation.
    pxMacros->ForEachFollowerValue(iMacroId, false, fValue, [&](const Halvorn::MacroFollowerValue& x) {
        if (!std::isfinite(x.fValue))
            return;
        if (x.iModuleId == -1)
        {
            const int iFollower = x.iFollowerParameter;
            if (!IsSurfaceIndex(iFollower) || m_vxSurfaceParameters[static_cast<size_t>(iFollower)].m_iMode == 8 ||
                IsLinkingControlNow(iFollower) || !DiffersFromFollower(GetParameterValue(iFollower), x.fValue))
                return;
            SetParameterValue(iFollower, 0, x.fValue);
            return;
        }
        const int32_t iSlot = ModuleSlotNow(x.iModuleId);
        if (pxMux && iSlot >= 0 && DiffersFromFollower(pxMux->GetParameter(iSlot, x.iFollowerParameter), x.fValue))
            pxMux->SetExtendedValue(iSlot, x.iFollowerParameter, false, x.fValue);
    });
}
