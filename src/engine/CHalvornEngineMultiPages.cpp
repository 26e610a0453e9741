// Module parameter pages of the multi-module engine: binding a module's surface controls and
// meters to its hosted plug-in, its fixed values, switching a module off and on, and releasing a
// module's controls before it changes. (Neutral bodies until the page operations are built.)
#include "CHalvornEngineMulti.h"

void CHalvornEngineMulti::ApplyModulePage(int, bool) {}

void CHalvornEngineMulti::SetModuleSwitchedOff(int, bool) {}

void CHalvornEngineMulti::ApplyFixedModuleValues(int) {}

void CHalvornEngineMulti::RelinkModuleControls(int) {}

void CHalvornEngineMulti::ReleaseModuleLinks(int) {}

void CHalvornEngineMulti::ClearModuleControls(int, bool) {}

bool CHalvornEngineMulti::RefreshModuleControlStates(int)
{
    return false;
}
