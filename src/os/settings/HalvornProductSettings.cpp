/*
 * Keeps the one product settings record of this process and builds records for a product family.
 * MakeBrackwenSettingsConfig only returns a filled record; it takes effect once
 * SetProductSettingsConfig copies it into the shared one. Until then GetProductSettingsConfig
 * gives the member defaults with an empty display name.
 */
#include "HalvornProductSettings.h"

#include "CHalvornSettingsStore.h"
#include "HalvornProductHooks.h"

namespace Halvorn::Settings {

namespace {

ProductSettingsConfig& ProcessConfig()
{
    // Created on first use, so it is ready even for callers that run during static initialisation.
    static ProductSettingsConfig config;
    return config;
}

}  // namespace

ProductSettingsConfig MakeBrackwenSettingsConfig(const std::string& displayName)
{
    ProductSettingsConfig config;
    config.strDisplayName = displayName;
    config.bExtraFeatureSwitch = Halvorn::Product::HasExtraFeatureSwitch();
    config.viDefaultLockedPluginParameters = Halvorn::Product::DefaultLockedPluginParameters();
    config.viDefaultLockedExtendedFeaturesParameters = Halvorn::Product::DefaultLockedExtendedFeaturesParameters();
    config.bDefaultShowSidechainControls = Halvorn::Product::DefaultShowSidechainControls();
    config.iDefaultInputLevelMeter = Halvorn::Product::DefaultInputLevelMeter();
    config.bDefaultInputLuMomentary = Halvorn::Product::DefaultInputLuMomentary();
    config.bDefaultInputLuShort = Halvorn::Product::DefaultInputLuShort();
    config.bDefaultInputLuIntegrated = Halvorn::Product::DefaultInputLuIntegrated();
    config.iDefaultOutputLevelMeter = Halvorn::Product::DefaultOutputLevelMeter();
    config.bDefaultOutputLuMomentary = Halvorn::Product::DefaultOutputLuMomentary();
    config.bDefaultOutputLuShort = Halvorn::Product::DefaultOutputLuShort();
    config.bDefaultOutputLuIntegrated = Halvorn::Product::DefaultOutputLuIntegrated();
    // Only the address is stored; nothing is registered until the hook is called with a store.
    config.pfnRegisterProductSettings = &Halvorn::Product::RegisterProductSettings<CHalvornSettingsStore>;
    return config;
}

void SetProductSettingsConfig(const ProductSettingsConfig& config)
{
    // Overwrites the record in place without a lock, so references handed out earlier see the new
    // values.
    ProcessConfig() = config;
}

const ProductSettingsConfig& GetProductSettingsConfig()
{
    return ProcessConfig();
}

}  // namespace Halvorn::Settings
