// The effect record of the engine tests' hosted plug-ins (ModuleTestPlugin.cpp, MultiProbePlugin.cpp):
// what they fill alike, in one place. Each plug-in then sets what is its own (parameter count,
// channels, flags beyond replacing processing, latency, id).
#pragma once

#include "vst2/Vst2Interface.h"

inline void FillTestEffectRecord(vst2::AEffect& e, void* pInstance, vst2::DispatcherProc pfnDispatcher,
                                 vst2::SetParameterProc pfnSetParameter, vst2::GetParameterProc pfnGetParameter,
                                 vst2::ProcessProc pfnProcessReplacing)
{
    e.magic = vst2::kEffectMagic;
    e.dispatcher = pfnDispatcher;
    e.setParameter = pfnSetParameter;
    e.getParameter = pfnGetParameter;
    e.processReplacing = pfnProcessReplacing;
    e.numPrograms = 1;
    e.numInputs = 2;
    e.numOutputs = 2;
    e.flags = vst2::effFlagsCanReplacing;
    e.object = pInstance;
    e.version = 1;
}
