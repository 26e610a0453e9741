// Per-product answers and hooks the framework calls directly at fixed points. All four products
// share every answer except the number of host parameters, which each product's own source file
// defines (GetNumHostParameters, usually as HostParameterCountOf("<product>")). The hooks that
// are called only for their effect do nothing in these products and leave every argument as
// it was; they are templates so any caller's types fit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Halvorn {
namespace Product {

// Checks of other components' versions against this product's: no such check is made.
template <class TVersion>
bool CheckOtherComponentVersion(const std::string& /*sComponentName*/, const TVersion& /*xVersion*/) {
    return false;
}
template <class TVersion>
bool CheckOwnVersionAgainst(const std::string& /*sText*/, const TVersion& /*xVersion*/) {
    return false;
}

// The host-chunk writer compresses the internal state unless the model's plug-in format code is
// 5 (a code only the instance factory sets).
bool CompressHostChunk(int32_t iModelPluginFormatCode);
bool OmitInternalChunk();

// Host-visible parameters; defined by each product. HostParameterCountOf gives the count of a
// product by its name ("BrackwenEQ" 10, "BrackwenCompressor" 5, "BrackwenOutput" 2,
// "BrackwenInput" 2; 0 for any other name).
int32_t GetNumHostParameters();
int32_t HostParameterCountOf(std::string_view sProduct);

bool HasExtraFeatureSwitch();
std::vector<int32_t> DefaultLockedPluginParameters();
std::vector<int32_t> DefaultLockedExtendedFeaturesParameters();
bool SupportsWeftPacks();
int32_t DefaultInputLevelMeter();
bool DefaultInputLuShort();
bool DefaultInputLuMomentary();
bool DefaultShowSidechainControls();
bool DefaultInputLuIntegrated();
int32_t DefaultOutputLevelMeter();
bool DefaultOutputLuShort();
bool DefaultOutputLuMomentary();
bool DefaultOutputLuIntegrated();
// Whether the preset folder scan first moves the user presets of other products (by their
// product names) into this product's user folder: off, with no names, in every product; a
// product that migrates, or a test, switches it on before its first instance exists.
bool ScansOtherProductPresets();
std::vector<std::string> OtherProductPresetSources();
void SetOtherProductPresetMigration(bool scans, std::vector<std::string> sources);

// Hooks called for their effect; none of them does anything in these products.
inline void AdjustSubpluginName(std::string& /*sSubpluginName*/) {}
inline void AdjustSubpluginPresetName(std::string& /*sPresetName*/, std::string& /*sSubpluginName*/) {}
template <class TModel>
void OnSubpluginLoaded(TModel& /*xModel*/, int32_t /*iModuleIndex*/, const std::string& /*sSubpluginName*/) {}
template <class TLegacyPreset>
void OnLegacyPresetLoaded(const TLegacyPreset& /*xPreset*/) {}
inline void OnChunkSubpluginPreset(const std::string& /*sPresetName*/) {}
template <class TValues>
void OnChunkSubpluginParameters(const TValues& /*xValues*/) {}
template <class TSettingsStore>
void RegisterProductSettings(TSettingsStore& /*xStore*/) {}

}  // namespace Product
}  // namespace Halvorn
