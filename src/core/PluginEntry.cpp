#include "PluginEntry.h"

#include <atomic>
#include <memory>
#include <string>

#include "CHalvornEffectNKS.h"
#include "CHalvornEffectVST.h"
#include "CHalvornEngineMulti.h"
#include "HalvornAnalysis.h"
#include "HalvornEngineFactories.h"
#include "HalvornSharedGlobals.h"
#include "HalvornStateCapture.h"
#include "Project.h"
#include "runtime/CHalvornMainThread.h"

// The type is kept with the process-wide globals, where the hosting of sub-plug-ins reads it too.
// No format until a factory or a settings store sets one. Every new instance sets it while the
// preset threads of other instances read it.
void SetPluginFormatType(int type)
{
    g_iPluginFormatType.store(type, std::memory_order_relaxed);
}

int GetPluginFormatType()
{
    return g_iPluginFormatType.load(std::memory_order_relaxed);
}

namespace {
std::atomic<bool> g_bExtendedFeaturesFlag {false};
}

void SetExtendedFeaturesFlag(bool on)
{
    g_bExtendedFeaturesFlag.store(on, std::memory_order_relaxed);
}

bool GetExtendedFeaturesFlag()
{
    return g_bExtendedFeaturesFlag.load(std::memory_order_relaxed);
}

bool UseNksEffect(const HalvornProductInfo& product, vst2::HostCallback host)
{
    if (!product.allowNksEffect || !host)
        return false;
    char nksCallbacks[] = "NIMKPIVendorSpecificCallbacks";
    return host(nullptr, vst2::audioMasterCanDo, 0, 0, nksCallbacks, 0.0f) != 0;
}

bool UseMultiEngine(const HalvornProductInfo& product, const PluginFormatSettings& settings)
{
    return product.alwaysUseMultiEngine || (settings.bExtendedFeaturesSupport != 0 && !product.neverUseMultiEngine);
}

HalvornMultiEngineSetup MakeProductMultiEngineSetup(const HalvornProductInfo& product)
{
    HalvornMultiEngineSetup setup;
    setup.sProductName = product.productString ? product.productString : "";
    setup.bSideChainSupport = product.sideChainSupport;
    if (product.makeMultiEngineMapping)
        setup.pxMapping.reset(product.makeMultiEngineMapping());
    setup.bPreloadMappedKeys = product.preloadMappedKeys;
    setup.bPreloadByType = product.preloadByType;
    setup.viPreloadTypes = product.preloadTypes;
    setup.bMacrosEnabled = product.macrosEnabled;
    return setup;
}

// The product's number of probe slots that receive audio and its probe tap factors, set before
// the engine processes or makes a probe. An engine this step cannot finish is deleted here.
static CHalvornEngine* WithProductProbeFeeds(std::unique_ptr<CHalvornEngine> engine)
{
    const HalvornProductInfo& product = GetHalvornProduct();
    if (const std::shared_ptr<CHalvornSignalMetering> metering = engine->GetMetering()) {
        metering->SetFedSlotCounts(product.fedGeneralProbeSlots, product.fedEqualiserProbeSlots);
        metering->SetTapFactorTable(product.probeTapFactor);
    }
    return engine.release();
}

CHalvornEngine* CreateProductMultiEngine(int32_t iNoRigBays, PluginFormatSettings* pxSettings, int32_t iArgument)
{
    try {
        return WithProductProbeFeeds(std::make_unique<CHalvornEngineMulti>(
            iNoRigBays, pxSettings, iArgument, MakeProductMultiEngineSetup(GetHalvornProduct())));
    } catch (...) {
        return nullptr;
    }
}

// The single-model engine with the product's macro switch.
static CHalvornEngine* CreateProductSingleEngine(int32_t iNoRigBays, PluginFormatSettings* pxSettings, int32_t iArgument)
{
    try {
        return WithProductProbeFeeds(std::make_unique<CHalvornEngine>(iNoRigBays, pxSettings, iArgument, nullptr,
                                                                      GetHalvornProduct().macrosEnabled));
    } catch (...) {
        return nullptr;
    }
}

vst2::AudioEffectX* CreateEffectInstance(vst2::HostCallback host)
{
    SetPluginFormatType(0);
    const HalvornProductInfo& product = GetHalvornProduct();
    // The product's hooks answer the version check below.
    Halvorn::Product::InstallProductHooks(product.productHooks);
    std::string versionMessage;
    if (Halvorn::CheckThisVersionTooOld(product.name, Halvorn::kBuildVersionText, nullptr, &versionMessage))
        Halvorn::ShowStateMessage(versionMessage);
    PluginFormatSettings settings;
    settings.iFormatCode = kEffectFormatCode;
    settings.bExtendedFeaturesSupport = GetExtendedFeaturesFlag() ? 1 : 0;
    settings.bUndoEnabled = 1;
    settings.iMultistateCount = product.multistateCount;

    // The product's settings record is the process's before the engine exists: the hosted
    // plug-ins a multi-module engine loads while it is built read the partner plug-ins from it.
    CHalvornEffect::InstallProductSettings();
    if (product.rigBayFactory)
        HalvornRegisterRigBayFactory(product.rigBayFactory);
    RegisterEngineFactories(&CreateProductSingleEngine, &CreateProductMultiEngine);
    // Probes and the spectrum taps run on the analysis layer.
    HalvornRegisterAnalysis();
    // Every deliverable runs the single-model engine with the product's circuit models; a product
    // whose switch asks for it runs the multi-module engine.
    CHalvornEngine* engine = UseMultiEngine(product, settings) ? CreateEngineMulti(0, &settings, 0)
                                                              : CreateEngine(0, &settings, 0);
    if (!engine)
        return nullptr;
    // The hold deletes the engine unless the effect has taken it over. An effect that took it
    // over and then throws from a later step of its construction has deleted it in its teardown.
    CHalvornEngineHandOver handOver(engine);
    try {
        if (UseNksEffect(product, host))
            return new CHalvornEffectNKS(host, true, engine, &settings, 0);
        return new CHalvornEffectVST(host, true, engine, &settings, 0);
    } catch (...) {
        return nullptr;  // nothing escapes into the host
    }
}

vst2::AEffect* HalvornPluginMain(vst2::HostCallback host)
{
    if (!host || host(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    // Construction is a main-thread call: it never overlaps our own main-thread jobs.
    Halvorn::OS::CHalvornMainLock mainLock;
    vst2::AudioEffectX* effect = CreateEffectInstance(host);
    return effect ? effect->getAeffect() : nullptr;
}
