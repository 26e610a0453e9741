// The analysis layer's entry: the probe factory the signal metering builds probes with, and
// the spectrum factory the engine's spectrum taps run on. HalvornRegisterAnalysis installs both.
#pragma once

#include <memory>

#include "CHalvornSignalMetering.h"
#include "Halvorn.Data.Probe.pb.h"

// Whether a setting can make a probe of its kind at that rate; sValidation (when given)
// receives why not.
bool HalvornProbeSettingUsable(const Halvorn::Data::Probe::Setting& xSetting, int iSampleRate, std::string* psWhy = nullptr);

// The probe of a setting's kind, not yet prepared; null for a setting that makes none.
std::unique_ptr<IHalvornProbe> HalvornMakeProbe(const HalvornProbeSetting& xSetting, int iSampleRate, int iLatency,
                                                const HalvornProcessHook* pHook);

void HalvornRegisterAnalysis();
