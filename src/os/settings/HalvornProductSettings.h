// What the settings store needs to know of the deliverable it runs in: the product display name
// (the product group's file name), the product configuration switches, the per-product defaults,
// and the process-wide values it reads or sets. Each product installs its record when it loads;
// tests build one per deliverable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CHalvornSettingsStore;

namespace Halvorn::Settings {

struct ProductSettingsConfig {
    std::string strDisplayName;

    // Product configuration switches (off in the four deliverables).
    bool bPresetCollection = false;
    bool bDawFeatures = false;
    bool bOmitInputSideExtendedFeatures = false;
    bool bExtraFeatureSwitch = false;

    // Per-product defaults.
    bool bDefaultWestPanel = false;
    bool bDefaultEastPanel = false;
    int32_t iPresetCollectionWindowWidth = 1200;
    int32_t iPresetCollectionWindowHeight = 880;
    std::vector<int32_t> viDefaultLockedPluginParameters;
    std::vector<int32_t> viDefaultLockedExtendedFeaturesParameters;
    bool bDefaultShowSidechainControls = true;
    int32_t iDefaultInputLevelMeter = 1;
    bool bDefaultInputLuMomentary = true;
    bool bDefaultInputLuShort = true;
    bool bDefaultInputLuIntegrated = true;
    int32_t iDefaultOutputLevelMeter = 1;
    bool bDefaultOutputLuMomentary = true;
    bool bDefaultOutputLuShort = true;
    bool bDefaultOutputLuIntegrated = true;

    // The VST 2 unique ids of the hosted plug-ins whose display data and value texts ship with
    // the product (opened on the partner path); none in the four deliverables.
    std::vector<int32_t> viPartnerPluginIds;

    // Process-wide hooks: the side-chain flag (null reads as off), the process-wide plug-in format
    // type (null: not stored), and the product's own settings (null: none).
    bool (*pfnSideChainSupport)() = nullptr;
    void (*pfnSetPluginFormatType)(int32_t code) = nullptr;
    void (*pfnRegisterProductSettings)(CHalvornSettingsStore& store) = nullptr;
};

// The display names of the four deliverables.
inline constexpr const char* kDisplayNameEQ = "Mixdeck 1 Brackwen Limited EQ";
inline constexpr const char* kDisplayNameCompressor = "Mixdeck 1 Brackwen Limited Compressor";
inline constexpr const char* kDisplayNameOutput = "Mixdeck 1 Brackwen Limited Output";
inline constexpr const char* kDisplayNameInput = "Mixdeck 1 Brackwen Limited Input";

// The record of a deliverable of this family: the given display name, every switch off, the
// defaults and the product-settings hook from the product hooks (the same in the four
// deliverables); the side-chain flag and the plug-in format type are left to the caller.
ProductSettingsConfig MakeBrackwenSettingsConfig(const std::string& displayName);

// The record of this process's product; stores built with the two-argument constructor and the
// free readers use it. Install it once when the product loads.
void SetProductSettingsConfig(const ProductSettingsConfig& config);
const ProductSettingsConfig& GetProductSettingsConfig();

// The default window size, fixed when the module loads.
inline constexpr int32_t kDefaultWindowWidth = 800;
inline constexpr int32_t kDefaultWindowHeight = 413 + 24;

}  // namespace Halvorn::Settings
