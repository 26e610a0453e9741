/*
 * Holds one atomic function pointer per engine kind; each create call loads its own pointer and
 * forwards its arguments, or returns null while that pointer is null.
 */
#include "HalvornEngineFactories.h"

#include <atomic>

namespace {
std::atomic<HalvornEngineFactory> g_pCreateEngine{nullptr};
std::atomic<HalvornEngineFactory> g_pCreateEngineMulti{nullptr};
}  // namespace

void RegisterEngineFactories(HalvornEngineFactory pCreateEngine, HalvornEngineFactory pCreateEngineMulti) {
    // The two stores are separate, so a concurrent create call may meet the new first pointer
    // beside the old second one.
    g_pCreateEngine.store(pCreateEngine);
    g_pCreateEngineMulti.store(pCreateEngineMulti);
}

CHalvornEngine* CreateEngine(int32_t iFirst, PluginFormatSettings* pFormatSettings, int32_t iSecond) {
    // Loading once into a local keeps the null test and the call on the same pointer, even when a
    // registration runs in between.
    HalvornEngineFactory pFactory = g_pCreateEngine.load();
    return pFactory != nullptr ? pFactory(iFirst, pFormatSettings, iSecond) : nullptr;
}

CHalvornEngine* CreateEngineMulti(int32_t iFirst, PluginFormatSettings* pFormatSettings, int32_t iSecond) {
    HalvornEngineFactory pFactory = g_pCreateEngineMulti.load();
    return pFactory != nullptr ? pFactory(iFirst, pFormatSettings, iSecond) : nullptr;
}
