// The first instance of a process made through the plug-in entry, alone in its process: its
// multi-module engine loads the modules before the effect exists, and a module holding one of
// the product's partner plug-ins is known as one from that first load on (with a product whose
// programs keep the modules, nothing loads them again).
#include <gtest/gtest.h>

#include "CHalvornEffect.h"
#include "MultiEngineFixture.h"
#include "PluginEntry.h"
#include "TestProduct.h"
#include "VstHost.h"

using namespace multitest;

namespace
{
// The default layout's mapping: its module 0 holds the hosting tests' recorder ("Hrec"), one of
// the test product's partner plug-ins.
CHalvornHWMapping* DefaultLayoutMapping()
{
    static NullMapLookup xLookup;
    const MultiLayout xLayout = DefaultLayout();
    auto* pxSource = new TestMapSource;
    pxSource->vxModules = xLayout.vxModules;
    pxSource->vxParameters = xLayout.vxParameters;
    pxSource->vxMeters = xLayout.vxMeters;
    return new CHalvornHWMapping(pxSource, xLookup, xLayout.vxPagetables);
}

bool ModuleHoldsAPartner(const CHalvornEffect& xEffect, int iModule)
{
    auto* pxEngine = dynamic_cast<CHalvornEngineMulti*>(xEffect.GetEffectEngine());
    if (!pxEngine)
        return false;
    const int32_t iSlot = pxEngine->GetModules().at(static_cast<size_t>(iModule)).m_iPluginHandle;
    return CHalvornPluginMux::GetProcessMux()->Forward(iSlot, false,
                                                       [](CHalvornPlugin& xPlugin) { return xPlugin.IsPartner(); });
}
} // namespace

TEST(MultiEngineFirstInstance, AModuleLoadedWhileTheEngineIsBuiltKnowsThePartnerPlugins)
{
    ASSERT_EQ(CHalvornEffect::InstanceCount(), 0);
    enginetest::ScopedTestProduct xProduct([](HalvornProductInfo& p) {
        p.alwaysUseMultiEngine = true;
        p.makeMultiEngineMapping = &DefaultLayoutMapping;
        p.skipProgramSlotReload = true;   // program 0 keeps the modules the engine loaded
    });
    for (int iInstance = 0; iInstance < 2; ++iInstance)
    {
        SCOPED_TRACE(iInstance == 0 ? "the process's first instance" : "a later instance");
        vsthost::HostInstance xHost(&HalvornPluginMain, vsthost::HostInstance::Options {});
        ASSERT_TRUE(xHost.Valid());
        const auto* pxEffect = static_cast<CHalvornEffect*>(static_cast<vst2::AudioEffectX*>(xHost.Effect()->object));
        EXPECT_TRUE(ModuleHoldsAPartner(*pxEffect, 0));
    }
}
