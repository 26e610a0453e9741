// The preloader of an instance that a host makes through the plug-in's entry: the product's
// preload constants decide what the first multi-module engine of the process queues. Its own
// process, as only the first engine of a process creates the preloader.
#include <gtest/gtest.h>

#include <memory>

#include "CHalvornPreloadPlugin.h"
#include "Halvorn.Data.Qlx.pb.h"
#include "HalvornProduct.h"
#include "MultiProductTestSupport.h"
#include "MultiTestProduct.h"
#include "PluginEntry.h"
#include "VstHost.h"

using namespace multiproduct;

TEST(MultiProductPreload, AnInstanceMadeThroughTheEntryQueuesThePagesOfThePreloadTypes)
{
    HALVORN_REQUIRE_MODULE_PLUGINS();
    ThirdPartyLeaksIgnored leaksIgnored;
    HalvornProductInfo& product = ProductForTests();
    product.preloadByType = true;
    product.preloadTypes = {Halvorn::Data::Qlx::QLX_TYPE_MIXDECK1_EQUALIZER};
    ASSERT_EQ(CHalvornPreloadPlugin::Get(), nullptr);
    {
        vsthost::HostInstance instance(&HalvornPluginMain, vsthost::HostInstance::Options{});
        ASSERT_TRUE(instance.Valid());
        const CHalvornPreloadPlugin* preloader = CHalvornPreloadPlugin::Get();
        ASSERT_NE(preloader, nullptr) << "the first engine of the process makes the preloader";
        // Only the eq's measured page has a preload type; its key is queued once, with that page.
        const auto& queued = preloader->GetPlugins();
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0].sPath, EqPluginPath());
        EXPECT_EQ(queued[0].xPagetable.m_sPluginId, kEqKey);
        EXPECT_EQ(queued[0].xPagetable.m_sMapName, kEqMeasuredLayer);
        EXPECT_GT(queued[0].iSampleRate, 0);
    }
    EXPECT_EQ(CHalvornPreloadPlugin::Get(), nullptr) << "the last engine stops it";
    product.preloadByType = false;
    product.preloadTypes.clear();
}
