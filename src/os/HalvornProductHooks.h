// Per-product answers and hooks the framework calls directly at fixed points. All four products
// share every answer except the number of host parameters, which each product's own source file
// defines (GetNumHostParameters, usually as HostParameterCountOf("<product>")). The hooks that
// are called only for their effect do nothing in these products and leave every argument as
// it was; they are templates so any caller's types fit. A product (a test product, say) may
// replace any of them for the process with a ProductHookTable; the framework's calls then reach
// the product's functions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "PluginFormatSettings.h"

class IHalvornHWMapSource;

namespace Halvorn {

class CHalvornLegacyPreset;

namespace Product {

// A component's minimum version, as a version check fills it: the component's display name and
// the lowest version text that works.
struct ComponentVersionRecord {
    std::string sDisplayName;
    std::string sMinimumVersion;
};

// Replacements of the hooks; a null entry keeps the built-in answer. The model is handed over
// untyped (the OS layer does not know the model's class).
struct ProductHookTable {
    bool (*pfnCheckOtherComponentVersion)(const std::string& sComponentName, ComponentVersionRecord& xRecord) = nullptr;
    bool (*pfnCheckOwnVersionAgainst)(const std::string& sText, ComponentVersionRecord& xRecord) = nullptr;
    int32_t (*pfnGetNumHostParameters)() = nullptr;
    void (*pfnAdjustSubpluginName)(std::string& sSubpluginName) = nullptr;
    void (*pfnAdjustSubpluginPresetName)(std::string& sPresetName, std::string& sSubpluginName) = nullptr;
    void (*pfnOnSubpluginLoaded)(void* pModel, int32_t iModuleIndex, const std::string& sSubpluginName) = nullptr;
    void (*pfnOnLegacyPresetLoaded)(const std::shared_ptr<CHalvornLegacyPreset>& pxPreset) = nullptr;
    void (*pfnOnChunkSubpluginPreset)(const std::string& sPresetName) = nullptr;
    void (*pfnOnChunkSubpluginParameters)(const std::vector<float>& vfValues) = nullptr;
    bool (*pfnSupportsWeftPacks)() = nullptr;
    bool (*pfnFeaturesAllParameters)() = nullptr;
    bool (*pfnCompressHostChunk)(int32_t iModelPluginFormatCode) = nullptr;
    bool (*pfnOmitInternalChunk)() = nullptr;
    // The product's built-in control-surface map source: a new object (the caller owns it) that
    // every hardware mapping of the process is built with; null (the built-in answer) for none.
    IHalvornHWMapSource* (*pfnProductHWMappingSource)() = nullptr;
};

// Installs the process's replacements (null: none); the product does it once when it loads.
void InstallProductHooks(const ProductHookTable* pxTable);
const ProductHookTable& InstalledProductHooks();

// The number of host-visible parameters where a product replaced GetNumHostParameters, else
// iFallback (the framework's own count; a product defines GetNumHostParameters, a test product
// need not).
int32_t HostParameterCount(int32_t iFallback);

// The requirement lookups of the two version checks: whether another component (by its key)
// must be at least some version for this product, and whether this product must be at least
// some version for the component named by the text; true fills the record. No such check is
// made in these products.
inline bool CheckOtherComponentVersion(const std::string& sComponentName, ComponentVersionRecord& xRecord) {
    if (auto pfn = InstalledProductHooks().pfnCheckOtherComponentVersion)
        return pfn(sComponentName, xRecord);
    return false;
}
inline bool CheckOwnVersionAgainst(const std::string& sText, ComponentVersionRecord& xRecord) {
    if (auto pfn = InstalledProductHooks().pfnCheckOwnVersionAgainst)
        return pfn(sText, xRecord);
    return false;
}

// The host-chunk writer compresses the internal state unless the model's plug-in format code is
// kSubPluginFormatCode, and always writes the internal state into the chunk.
inline bool CompressHostChunk(int32_t iModelPluginFormatCode) {
    if (auto pfn = InstalledProductHooks().pfnCompressHostChunk)
        return pfn(iModelPluginFormatCode);
    return iModelPluginFormatCode != kSubPluginFormatCode;
}
inline bool OmitInternalChunk() {
    if (auto pfn = InstalledProductHooks().pfnOmitInternalChunk)
        return pfn();
    return false;
}

// Host-visible parameters; defined by each product. HostParameterCountOf gives the count of a
// product by its name ("BrackwenEQ" 10, "BrackwenCompressor" 5, "BrackwenOutput" 2,
// "BrackwenInput" 2; 0 for any other name).
int32_t GetNumHostParameters();
int32_t HostParameterCountOf(std::string_view sProduct);

bool HasExtraFeatureSwitch();
std::vector<int32_t> DefaultLockedPluginParameters();
std::vector<int32_t> DefaultLockedExtendedFeaturesParameters();
// Weft packs: the preset manager's Weft export request and "wft" import type, and the preset
// kinds Weft and Weft collection. Off in these products.
inline bool SupportsWeftPacks() {
    if (auto pfn = InstalledProductHooks().pfnSupportsWeftPacks)
        return pfn();
    return false;
}
// Whether every mapped control-surface parameter counts as featured (controllable in modes 1 and
// 2, never a plain toggle). Off in these products.
inline bool FeaturesAllParameters() {
    if (auto pfn = InstalledProductHooks().pfnFeaturesAllParameters)
        return pfn();
    return false;
}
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
inline void AdjustSubpluginName(std::string& sSubpluginName) {
    if (auto pfn = InstalledProductHooks().pfnAdjustSubpluginName)
        pfn(sSubpluginName);
}
inline void AdjustSubpluginPresetName(std::string& sPresetName, std::string& sSubpluginName) {
    if (auto pfn = InstalledProductHooks().pfnAdjustSubpluginPresetName)
        pfn(sPresetName, sSubpluginName);
}
template <class TModel>
void OnSubpluginLoaded(TModel& xModel, int32_t iModuleIndex, const std::string& sSubpluginName) {
    if (auto pfn = InstalledProductHooks().pfnOnSubpluginLoaded)
        pfn(static_cast<void*>(&xModel), iModuleIndex, sSubpluginName);
}
// Each preset the reader of older preset files has read, as the shared record it keeps a copy of.
template <class TLegacyPreset>
void OnLegacyPresetLoaded(const TLegacyPreset& xPreset) {
    if constexpr (std::is_convertible_v<const TLegacyPreset&, const std::shared_ptr<CHalvornLegacyPreset>&>) {
        if (auto pfn = InstalledProductHooks().pfnOnLegacyPresetLoaded)
            pfn(xPreset);
    }
}
inline void OnChunkSubpluginPreset(const std::string& sPresetName) {
    if (auto pfn = InstalledProductHooks().pfnOnChunkSubpluginPreset)
        pfn(sPresetName);
}
template <class TValues>
void OnChunkSubpluginParameters(const TValues& xValues) {
    if constexpr (std::is_convertible_v<const TValues&, const std::vector<float>&>) {
        if (auto pfn = InstalledProductHooks().pfnOnChunkSubpluginParameters)
            pfn(xValues);
    }
}
template <class TSettingsStore>
void RegisterProductSettings(TSettingsStore& /*xStore*/) {}

}  // namespace Product
}  // namespace Halvorn
