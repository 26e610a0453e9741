// Product answers: the host-parameter counts differ per product, everything else is shared.
#include <gtest/gtest.h>

#include "HalvornEngineFactories.h"
#include "HalvornProductHooks.h"

// The test executable plays the equaliser product.
int32_t Halvorn::Product::GetNumHostParameters() { return HostParameterCountOf("BrackwenEQ"); }

TEST(ProductHooks, EachProductHasItsHostParameterCount) {
    using Halvorn::Product::HostParameterCountOf;
    EXPECT_EQ(HostParameterCountOf("BrackwenEQ"), 10);
    EXPECT_EQ(HostParameterCountOf("BrackwenCompressor"), 5);
    EXPECT_EQ(HostParameterCountOf("BrackwenOutput"), 2);
    EXPECT_EQ(HostParameterCountOf("BrackwenInput"), 2);
    // A name other than the four above gets 0 host parameters instead of an error.
    EXPECT_EQ(HostParameterCountOf("Other"), 0);
    // Answered by the definition at the top of this executable, which looks up "BrackwenEQ", hence
    // that product's 10.
    EXPECT_EQ(Halvorn::Product::GetNumHostParameters(), 10);
}

TEST(ProductHooks, SharedAnswers) {
    namespace P = Halvorn::Product;
    // Code 5 is the one refused below, so 4 and 6 pin both its neighbours, and -1 shows that a
    // negative code is compressed like the rest.
    for (int32_t iCode : {0, 1, 2, 4, 6, 7, -1})
        EXPECT_TRUE(P::CompressHostChunk(iCode)) << iCode;
    EXPECT_FALSE(P::CompressHostChunk(5));
    EXPECT_FALSE(P::OmitInternalChunk());
    P::ComponentVersionRecord xRecord;
    EXPECT_FALSE(P::CheckOtherComponentVersion("x", xRecord));
    EXPECT_FALSE(P::CheckOwnVersionAgainst("x", xRecord));
    EXPECT_FALSE(P::HasExtraFeatureSwitch());
    EXPECT_TRUE(P::DefaultLockedPluginParameters().empty());
    EXPECT_TRUE(P::DefaultLockedExtendedFeaturesParameters().empty());
    EXPECT_FALSE(P::SupportsWeftPacks());
    EXPECT_FALSE(P::FeaturesAllParameters());
    EXPECT_EQ(P::DefaultInputLevelMeter(), 1);
    EXPECT_EQ(P::DefaultOutputLevelMeter(), 1);
    EXPECT_TRUE(P::DefaultInputLuShort() && P::DefaultInputLuMomentary() && P::DefaultInputLuIntegrated());
    EXPECT_TRUE(P::DefaultOutputLuShort() && P::DefaultOutputLuMomentary() && P::DefaultOutputLuIntegrated());
    EXPECT_TRUE(P::DefaultShowSidechainControls());
    EXPECT_FALSE(P::ScansOtherProductPresets());
    EXPECT_TRUE(P::OtherProductPresetSources().empty());
}

TEST(ProductHooks, HooksWithoutResultChangeNothing) {
    namespace P = Halvorn::Product;
    std::string sName = "Sub", sPreset = "<standard>";
    std::vector<float> vValues{0.25f, 0.5f};
    // A plain int serves as the model; the replacement hook in the next test receives it as an
    // untyped pointer.
    int iModel = 3;
    P::AdjustSubpluginName(sName);
    P::AdjustSubpluginPresetName(sPreset, sName);
    P::OnSubpluginLoaded(iModel, 2, sName);
    P::OnLegacyPresetLoaded(vValues);
    P::OnChunkSubpluginPreset(sPreset);
    P::OnChunkSubpluginParameters(vValues);
    P::RegisterProductSettings(iModel);
    EXPECT_EQ(sName, "Sub");
    EXPECT_EQ(sPreset, "<standard>");
    EXPECT_EQ(vValues, (std::vector<float>{0.25f, 0.5f}));
    EXPECT_EQ(iModel, 3);
}

// A product may replace the hooks for the process: each call reaches its function with the
// arguments as given, and what it changes stays changed; without a replacement the built-in
// answers hold again.
namespace {
// The replacement lambdas capture nothing, so they record their calls in this variable at
// namespace scope.
std::vector<std::string> g_vsHookCalls;
}  // namespace

TEST(ProductHooks, AProductMayReplaceEachHook) {
    namespace P = Halvorn::Product;
    P::ProductHookTable xTable;
    xTable.pfnCheckOtherComponentVersion = [](const std::string& s, P::ComponentVersionRecord& r) {
        g_vsHookCalls.push_back("other " + s + " " + r.sMinimumVersion);
        return true;
    };
    xTable.pfnCheckOwnVersionAgainst = [](const std::string& s, P::ComponentVersionRecord& r) {
        g_vsHookCalls.push_back("own " + s + " " + r.sMinimumVersion);
        return true;
    };
    xTable.pfnGetNumHostParameters = [] { return 7; };
    xTable.pfnAdjustSubpluginName = [](std::string& s) { s = "adjusted " + s; };
    // The preset hook gets the subplugin name as its second argument, so its result depends on
    // whether the name was adjusted before the call.
    xTable.pfnAdjustSubpluginPresetName = [](std::string& p, std::string& s) { p = s + " / " + p; };
    // The model arrives as void*, and the cast back to int* is valid because the test passes an
    // int: iModel 3, index 2 and the adjusted name give "loaded 3 2 adjusted Sub".
    xTable.pfnOnSubpluginLoaded = [](void* m, int32_t i, const std::string& s) {
        g_vsHookCalls.push_back("loaded " + std::to_string(*static_cast<int*>(m)) + " " + std::to_string(i) + " " + s);
    };
    xTable.pfnOnChunkSubpluginPreset = [](const std::string& s) { g_vsHookCalls.push_back("preset " + s); };
    xTable.pfnOnChunkSubpluginParameters = [](const std::vector<float>& v) {
        g_vsHookCalls.push_back("values " + std::to_string(v.size()));
    };
    xTable.pfnSupportsWeftPacks = [] { return true; };
    xTable.pfnFeaturesAllParameters = [] { return true; };
    // The reverse of the built-in answer for 5 and 1, so both results below can only come from the
    // hook.
    xTable.pfnCompressHostChunk = [](int32_t iCode) { return iCode == 5; };
    xTable.pfnOmitInternalChunk = [] { return true; };
    // The log outlives a single run of the test, so entries from a repeated run in the same
    // process must go first.
    g_vsHookCalls.clear();
    // From here to the nullptr install the checks are EXPECT, not ASSERT: a failure must not leave
    // the test early with the replacements still in place for later tests.
    P::InstallProductHooks(&xTable);
    EXPECT_TRUE(P::SupportsWeftPacks());
    EXPECT_TRUE(P::FeaturesAllParameters());
    EXPECT_TRUE(P::CompressHostChunk(5));
    EXPECT_FALSE(P::CompressHostChunk(1));
    EXPECT_TRUE(P::OmitInternalChunk());
    std::string sName = "Sub", sPreset = "<standard>";
    std::vector<float> vValues{0.25f, 0.5f};
    int iModel = 3;
    // The second member is sMinimumVersion, the text the two version hooks append to their log
    // entry.
    P::ComponentVersionRecord xRecord{"", "2.6.10"};
    EXPECT_TRUE(P::CheckOtherComponentVersion("Other", xRecord));
    // Changed between the two calls so that the log shows each hook seeing the record as it stands
    // at its own call.
    xRecord.sMinimumVersion = "2.6.11";
    EXPECT_TRUE(P::CheckOwnVersionAgainst("Mine", xRecord));
    // The argument is the count that holds without a hook: the hook turns 10 into 7, and after the
    // hooks are removed the same call returns 10.
    EXPECT_EQ(P::HostParameterCount(10), 7);
    P::AdjustSubpluginName(sName);
    // Runs after the name was adjusted, so the hook builds "adjusted Sub / <standard>"; in the
    // opposite order the prefix would be missing.
    P::AdjustSubpluginPresetName(sPreset, sName);
    P::OnSubpluginLoaded(iModel, 2, sName);
    P::OnChunkSubpluginPreset("<standard>");
    P::OnChunkSubpluginParameters(vValues);
    // Null removes the replacements; the strings changed so far keep their values, while later
    // calls get the built-in answers.
    P::InstallProductHooks(nullptr);
    EXPECT_EQ(sName, "adjusted Sub");
    EXPECT_EQ(sPreset, "adjusted Sub / <standard>");
    // Entries stand in call order. The two adjusting hooks write none, since their effect shows in
    // the strings checked above.
    EXPECT_EQ(g_vsHookCalls, (std::vector<std::string>{"other Other 2.6.10", "own Mine 2.6.11", "loaded 3 2 adjusted Sub",
                                                       "preset <standard>", "values 2"}));
    EXPECT_FALSE(P::CheckOtherComponentVersion("Other", xRecord));
    EXPECT_EQ(P::HostParameterCount(10), 10);
    EXPECT_FALSE(P::SupportsWeftPacks());
    EXPECT_FALSE(P::FeaturesAllParameters());
    EXPECT_FALSE(P::CompressHostChunk(5));
    EXPECT_FALSE(P::OmitInternalChunk());
    // The built-in version leaves the name alone; a hook still installed would have produced
    // "adjusted adjusted Sub".
    P::AdjustSubpluginName(sName);
    EXPECT_EQ(sName, "adjusted Sub");
}

namespace {
// Starts at a value the test never passes, so the later 7 proves that the constructor received its
// first argument.
int g_iLastFirst = -1;
// The returned address is only a marker to compare and must not be dereferenced; 0x10 here and
// 0x20 in FakeMulti tell which constructor ran.
CHalvornEngine* FakeSingle(int32_t iFirst, PluginFormatSettings*, int32_t) {
    g_iLastFirst = iFirst;
    return reinterpret_cast<CHalvornEngine*>(0x10);
}
CHalvornEngine* FakeMulti(int32_t, PluginFormatSettings*, int32_t) { return reinterpret_cast<CHalvornEngine*>(0x20); }
CHalvornEngine* Throwing(int32_t, PluginFormatSettings*, int32_t) { throw std::runtime_error("no engine"); }
}  // namespace

TEST(EngineFactories, FactoriesUseTheRegisteredConstructors) {
    // Registration is shared by the process, so the test starts from a known state: with null
    // constructors both factories return null instead of calling through them.
    RegisterEngineFactories(nullptr, nullptr);
    EXPECT_EQ(CreateEngine(0, nullptr, 0), nullptr);
    EXPECT_EQ(CreateEngineMulti(0, nullptr, 0), nullptr);
    RegisterEngineFactories(&FakeSingle, &FakeMulti);
    EXPECT_EQ(CreateEngine(7, nullptr, 0), reinterpret_cast<CHalvornEngine*>(0x10));
    EXPECT_EQ(g_iLastFirst, 7);
    EXPECT_EQ(CreateEngineMulti(0, nullptr, 0), reinterpret_cast<CHalvornEngine*>(0x20));
    // An exception from a constructor passes through the factory to the caller and is not turned
    // into a null engine.
    RegisterEngineFactories(&Throwing, &Throwing);
    EXPECT_THROW(CreateEngine(0, nullptr, 0), std::runtime_error);
    // Leaves no throwing constructor registered for tests that run later in this process.
    RegisterEngineFactories(nullptr, nullptr);
}
