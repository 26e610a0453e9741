// A plug-in built only for the tests: the real effect and its private request channel over an
// engine whose display-number conversions are distinct and not each other's inverse, so a host of
// it (the multi-module test product) can tell which of the two requests it reached. The circuit
// model is the engine tests' gain model.
#include "CHalvornEffectVST.h"
#include "CHalvornEngine.h"
#include "ConvertingPlugin.h"
#include "HalvornAnalysis.h"
#include "HalvornProduct.h"
#include "PluginEntry.h"
#include "TestGainModel.h"
#include "runtime/CHalvornMainThread.h"
#include "vst2/Vst2Interface.h"

namespace {

class CConvertingEngine : public CHalvornEngine
{
public:
    using CHalvornEngine::CHalvornEngine;
    float ValueToDisplayNumber(int iIndex, float fValue) const override
    {
        return converting::ValueToNumber(iIndex, fValue);
    }
    float DisplayNumberToValue(int iIndex, float fNumber) const override
    {
        return converting::NumberToValue(iIndex, fNumber);
    }
};

}  // namespace

const HalvornProductInfo& GetHalvornProduct()
{
    static const HalvornProductInfo kProduct = {
        "HalvornConvertingPlugin",
        vst2::FourCC('c', 'n', 'v', 't'),
        "Halvorn Converting Plugin",
        1,
        false,
        false,
        false,
        false,
        {0.25f, 0.5f, 1.0f},
        &enginetest::MakeTestRigBay,
    };
    return kProduct;
}

extern "C" __attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(vst2::HostCallback host)
{
    if (!host || host(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    Halvorn::OS::CHalvornMainLock mainLock;
    SetPluginFormatType(0);
    PluginFormatSettings settings;
    settings.iFormatCode = 2;
    settings.bExtendedFeaturesSupport = 0;
    settings.bUndoEnabled = 1;
    settings.iMultistateCount = GetHalvornProduct().multistateCount;
    HalvornRegisterAnalysis();
    try {
        auto* engine = new CConvertingEngine(0, &settings, 0, &enginetest::MakeTestRigBay);
        return (new CHalvornEffectVST(host, true, engine, &settings, 0))->getAeffect();
    } catch (...) {
        return nullptr;
    }
}
