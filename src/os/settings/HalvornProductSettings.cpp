#include "HalvornProductSettings.h"

namespace Halvorn::Settings {

namespace {

ProductSettingsConfig& ProcessConfig()
{
    static ProductSettingsConfig config;
    return config;
}

}  // namespace

ProductSettingsConfig MakeBrackwenSettingsConfig(const std::string& displayName)
{
    ProductSettingsConfig config;
    config.strDisplayName = displayName;
    return config;
}

void SetProductSettingsConfig(const ProductSettingsConfig& config)
{
    ProcessConfig() = config;
}

const ProductSettingsConfig& GetProductSettingsConfig()
{
    return ProcessConfig();
}

}  // namespace Halvorn::Settings
