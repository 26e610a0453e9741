#include "CHalvornPreloadPlugin.h"

// Placeholder bodies until the preloader lands: nothing is ever preloaded.
void CHalvornPreloadPlugin::AddPlugin(const std::string&, const CHalvornPluginPagetable&, int32_t) {}
void CHalvornPreloadPlugin::Start() {}
void CHalvornPreloadPlugin::Run(std::vector<HalvornPreloadPluginInfo>, std::atomic<bool>*, std::atomic<int64_t>*) {}
CHalvornPreloadPlugin* CHalvornPreloadPlugin::CreateOnce() { return nullptr; }
CHalvornPreloadPlugin* CHalvornPreloadPlugin::Get() { return nullptr; }
void CHalvornPreloadPlugin::Postpone() {}
void CHalvornPreloadPlugin::Stop() {}
