// Parameters of the multi-module engine: the module rows forwarded to hosted plug-ins, the surface
// parameter queries, host parameter changes, texts, custom-value linking, changes reported by
// hosted plug-ins, the block prologue, the process-wide solo and the bypass. (Neutral bodies, the
// single-model answers, until these operations are built.)
#include "CHalvornEngineMulti.h"

float CHalvornEngineMulti::GetModuleMeterValue(int, int, bool) const { return 0.0f; }
bool CHalvornEngineMulti::QueryModuleEngineFlag(int, int) const { return false; }
int CHalvornEngineMulti::GetModuleParameterCount(int) const { return -1; }
int CHalvornEngineMulti::GetModuleVisibleParameterCount(int) const { return -1; }
int CHalvornEngineMulti::GetModuleFirstTypedParameter(int) const { return -1; }
float CHalvornEngineMulti::GetModuleLatencyMs(int) const { return 0.0f; }
float CHalvornEngineMulti::GetModuleMakeupGain(int) const { return 1.0f; }
bool CHalvornEngineMulti::GetModuleEstimatesDisplayCurves(int) const { return false; }
bool CHalvornEngineMulti::ModuleStateEquals(int, const std::string&, bool) const { return false; }
void CHalvornEngineMulti::NotifyModuleEditor(int) {}
int CHalvornEngineMulti::GetModuleInputCount(int) const { return -1; }
int CHalvornEngineMulti::GetModuleOutputCount(int) const { return -1; }
bool CHalvornEngineMulti::IsModuleInstrument(int) const { return false; }
bool CHalvornEngineMulti::ModuleHasSideChainInput(int) const { return false; }
std::string CHalvornEngineMulti::GetModuleInfoString(int) const { return std::string(); }
bool CHalvornEngineMulti::QueryModuleModelFlag(void*, void*, int, void*) const { return false; }
void CHalvornEngineMulti::SendModuleHubMessage(int, const Halvorn::Interface::Hub::Message&) {}
void CHalvornEngineMulti::SendModuleVersions(int, void*, void*, int) {}
void CHalvornEngineMulti::SetModuleStringList(int, const std::vector<std::string>&) {}
std::vector<std::string> CHalvornEngineMulti::GetModuleStringList(int) const { return {}; }

bool CHalvornEngineMulti::IsParameterControllable(int) const { return true; }
bool CHalvornEngineMulti::IsParameterPlainToggle(int) const { return false; }

void CHalvornEngineMulti::SetParameterValue(int iIndex, float fValue)
{
    SetParameterValue(iIndex, 0, fValue);
}

void CHalvornEngineMulti::SetParameterValue(int iIndex, int, float fValue)
{
    CHalvornEngine::SetParameterValue(iIndex, fValue);
}

float CHalvornEngineMulti::GetParameterDefault(int iIndex) const { return CHalvornEngine::GetParameterDefault(iIndex); }
std::string CHalvornEngineMulti::GetParameterLabel(int iIndex, int iMaxLength) const
{
    return CHalvornEngine::GetParameterLabel(iIndex, iMaxLength);
}
std::string CHalvornEngineMulti::GetParameterDisplay(int iIndex, int iMaxLength) const
{
    return CHalvornEngine::GetParameterDisplay(iIndex, iMaxLength);
}
std::string CHalvornEngineMulti::GetParameterDisplayForValue(int iIndex, int iMaxLength, float fValue) const
{
    return CHalvornEngine::GetParameterDisplayForValue(iIndex, iMaxLength, fValue);
}
bool CHalvornEngineMulti::ParseParameterText(int iIndex, const std::string& sText, float& fResult) const
{
    return CHalvornEngine::ParseParameterText(iIndex, sText, fResult);
}
std::string CHalvornEngineMulti::GetHostParameterName(int iIndex, int iMaxLength) const
{
    return CHalvornEngine::GetHostParameterName(iIndex, iMaxLength);
}
int CHalvornEngineMulti::GetHostParameterStepCount(int iIndex) const { return GetParameterStepCount(iIndex); }
int CHalvornEngineMulti::GetParameterQuantisation(int) const { return -1; }
bool CHalvornEngineMulti::IsHostParameterStepped(int iIndex) const { return GetParameterStepKind(iIndex) == 1; }
bool CHalvornEngineMulti::IsCustomParameterControl(int) const { return false; }
float CHalvornEngineMulti::ToParameterRange(int, float fX) const { return fX; }
float CHalvornEngineMulti::FromParameterRange(int, float fValue) const { return fValue; }
bool CHalvornEngineMulti::IsDrivenParameter(int) const { return false; }
float CHalvornEngineMulti::GetDrivingValue(int) const { return 0.0f; }
int CHalvornEngineMulti::GetDrivingParameter(int) const { return -1; }
int CHalvornEngineMulti::GetParameterState(int) const { return 0; }
float CHalvornEngineMulti::ValueToDisplayNumber(int iIndex, float fValue) const
{
    return CHalvornEngine::ValueToDisplayNumber(iIndex, fValue);
}
float CHalvornEngineMulti::DisplayNumberToValue(int iIndex, float fNumber) const
{
    return CHalvornEngine::DisplayNumberToValue(iIndex, fNumber);
}
bool CHalvornEngineMulti::HasParameterTarget(int) const { return true; }
bool CHalvornEngineMulti::IsParameterHiddenFromHost(int) const { return false; }
void CHalvornEngineMulti::ForwardModuleParameterChange(int, int, float) {}
void CHalvornEngineMulti::EnableModuleParameterMapping(bool bOn) { m_bParameterFeedback.store(bOn); }
std::vector<HalvornSubpluginEntry> CHalvornEngineMulti::GetSubpluginsOfType(int) const { return {}; }

int CHalvornEngineMulti::MappingSourceCallA(int, int) { return 0; }
int CHalvornEngineMulti::MappingSourceCallB(int, int) { return 0; }
int CHalvornEngineMulti::MappingSourceCallC(int, int) { return 0; }
int CHalvornEngineMulti::MappingSourceCallD(int, int) { return 0; }

void CHalvornEngineMulti::RunBlockPrologue() {}
void CHalvornEngineMulti::SetBypass(bool bOn) { CHalvornEngine::SetBypass(bOn); }
bool CHalvornEngineMulti::GetControlFlagA() const { return false; }
void CHalvornEngineMulti::SetControlFlagA(bool) {}
int CHalvornEngineMulti::GetSoloCount() { return 0; }

void CHalvornEngineMulti::LinkCustomValue(int, int) {}
void CHalvornEngineMulti::UnlinkCustomValue(int, bool) {}
void CHalvornEngineMulti::ResendCustomValue(int) {}
