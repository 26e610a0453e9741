// The VST 2 entry shared by every product, and the instance factory behind it. Each product's
// exported VSTPluginMain calls HalvornPluginMain.
#pragma once

#include "HalvornProduct.h"
#include "PluginFormatSettings.h"
#include "vst2/AudioEffectX.h"

// Asks the host for its VST version (a host that answers 0 gets no effect) and creates one
// instance; returns its effect record or null.
vst2::AEffect* HalvornPluginMain(vst2::HostCallback host);

// Fills the plug-in format settings, creates the engine and the effect. Null on failure.
vst2::AudioEffectX* CreateEffectInstance(vst2::HostCallback host);

// Whether the factory creates the NKS effect: only when the product allows it and the host can
// do "NIMKPIVendorSpecificCallbacks" (asked before the effect exists).
bool UseNksEffect(const HalvornProductInfo& product, vst2::HostCallback host);

// Whether the factory creates the multi-module engine: when the product always wants it, or when
// the format settings ask for the extended features and the product does not refuse it.
bool UseMultiEngine(const HalvornProductInfo& product, const PluginFormatSettings& settings);

// What the product's constants give a multi-module engine made by the instance factory: its name,
// side-chain switch, mapping, preload switches and map types, and the macro switch.
struct HalvornMultiEngineSetup;
HalvornMultiEngineSetup MakeProductMultiEngineSetup(const HalvornProductInfo& product);

// The process-wide extended-features flag, from which the factory fills the format settings'
// extended-features support. False unless something in the process sets it (no shipped product
// does); set it before the instances it is meant for are made.
void SetExtendedFeaturesFlag(bool on);
bool GetExtendedFeaturesFlag();

// Process-wide plug-in format type: -1 until set (no format), 0 VST 2, 1 sub-plug-in package,
// 2 Audio Unit, 6 stand-alone application, 7 VST 3, 8 AAX, 9 UAD.
void SetPluginFormatType(int type);
int GetPluginFormatType();
