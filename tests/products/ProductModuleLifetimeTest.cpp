// How long a product's own file stays loaded: the equaliser opens itself once when it is loaded,
// so closing the host's last handle leaves it in the process.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "ProductFixture.h"

using namespace halvorn::test;

namespace {

bool IsLoaded(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);  // the probe's own reference
    return true;
}

}  // namespace

TEST(ProductModuleLifetime, EqualiserStaysLoadedAfterTheHostClosesIt)
{
    const std::string path = ProductPath("BrackwenEQ");
    for (int round = 0; round < 2; ++round) {
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        ASSERT_NE(dlsym(handle, "VSTPluginMain"), nullptr);
        ASSERT_EQ(dlclose(handle), 0);
        EXPECT_TRUE(IsLoaded(path)) << "round " << round;
    }
}
