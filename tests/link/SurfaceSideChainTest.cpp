// Side-chain support of sub-plug-in slots on the surface: the greeting tells each slot's support,
// the poll sends a change, and a slot that loses its side-chain input releases the routings that
// point at it (first routing: parameters 3 and 118; second: 31 and 119). The single-model engine
// has no slots, so a test engine with eight slots whose support the test sets, over a model with
// the routing parameters, stands in for a multi-module one.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "CHalvornEngine.h"
#include "PassThroughModel.h"
#include "SurfaceClientFixture.h"

namespace {

constexpr int kSlots = 8;
constexpr int kRoutingParameters = 128;
// The routing parameters: the first source switch and its selector, the second source and its
// selector.
constexpr int kSource = 3;           // 2 steps
constexpr int kSecondSource = 31;    // 3 steps
constexpr int kSelector = 118;       // 4 steps
constexpr int kSecondSelector = 119; // 2 steps

int StepsOf(int index) {
    switch (index) {
        case kSource: return 2;
        case kSecondSource: return 3;
        case kSelector: return 4;
        case kSecondSelector: return 2;
        default: return 0;
    }
}

// The 128 parameters are all visible; the four routing parameters are stepped, the rest continuous.
void DescribeRouting(int i, CHalvornAmpParameter& parameter) {
    const std::string name = "Route " + std::to_string(i);
    const int steps = StepsOf(i);
    parameter.Setup(HalvornFourCC('r', 't', static_cast<char>('A' + i / 26), static_cast<char>('a' + i % 26)), name,
                    name, steps > 0 ? 1 : 0, 0.0f, steps > 0 ? steps : 101, true, -1);
}

// The engine's answers the surface reads per slot: side-chain support as the test sets it, and
// the model's step flags (as a multi-module engine reports its own parameters).
class CSideChainEngine : public CHalvornEngine {
public:
    explicit CSideChainEngine(PluginFormatSettings* settings) : CHalvornEngine(0, settings, 0, &linktest::MakePassThroughRigBay<kRoutingParameters, &DescribeRouting>) {}
    bool ModuleHasSideChainInput(int module) const override {
        return module >= 0 && module < kSlots && support[static_cast<size_t>(module)].load();
    }
    bool IsHostParameterStepped(int index) const override { return GetParameterStepKind(index) == 1; }
    std::array<std::atomic<bool>, kSlots> support {};
};

class SurfaceSideChainTest : public SurfaceClientTest {
protected:
    void SetUp() override {
        SurfaceClientTest::SetUp();
        MakeEffect(companion.Port(), [this](PluginFormatSettings* settings) {
            engine = new CSideChainEngine(settings);
            return engine;
        });
        ASSERT_EQ(effect->GetParameterCount(), kRoutingParameters);
    }
    // The slot's support changes and the model announces a slot change; the next poll reads it.
    void SetSupport(int slot, bool on) {
        engine->support[static_cast<size_t>(slot)] = on;
        effect->Notify(ModelFlags::kSubPluginSlots);
        Ticks(60);
    }
    std::vector<Msg> SidechainFrames() const { return companion.Of(Msg::kSupportsSidechain); }

    CSideChainEngine* engine = nullptr;
};

TEST_F(SurfaceSideChainTest, GreetingTellsEverySlotsSupportAndThePollSendsChanges) {
    engine->support[3] = true;
    effect->SetSubPluginSlotCount(kSlots);
    ASSERT_TRUE(Until([&] { return companion.Count(Msg::kPresetList) >= 1; }));
    const auto greeting = SidechainFrames();
    ASSERT_EQ(greeting.size(), static_cast<size_t>(kSlots));
    for (int i = 0; i < kSlots; ++i) {
        EXPECT_EQ(greeting[static_cast<size_t>(i)].supports_sidechain().sub_plugin_index(), i);
        EXPECT_EQ(greeting[static_cast<size_t>(i)].supports_sidechain().supports_sidechain(), i == 3) << i;
    }

    struct Step {
        const char* name;
        int slot;
        bool on;
        int frames;  // supports_sidechain frames the change sends
    } steps[] = {
        {"slot 5 gains support", 5, true, 1}, {"slot 5 unchanged", 5, true, 0},
        {"slot 3 loses support", 3, false, 1}, {"slot 0 gains support", 0, true, 1},
    };
    for (const Step& step : steps) {
        companion.vMessages.clear();
        SetSupport(step.slot, step.on);
        const auto sent = SidechainFrames();
        ASSERT_EQ(static_cast<int>(sent.size()), step.frames) << step.name;
        if (step.frames == 1) {
            EXPECT_EQ(sent[0].supports_sidechain().sub_plugin_index(), step.slot) << step.name;
            EXPECT_EQ(sent[0].supports_sidechain().supports_sidechain(), step.on) << step.name;
        }
        EXPECT_EQ(companion.Count(Msg::kParamEx), 0) << step.name;  // no routing pointed anywhere
    }
}

TEST_F(SurfaceSideChainTest, ASlotThatLosesItsSideChainReleasesTheRoutingsPointingAtIt) {
    effect->SetSubPluginSlotCount(kSlots);
    ASSERT_TRUE(Until([&] { return companion.Count(Msg::kPresetList) >= 1; }));
    // Values (row 1) of parameters 3, 118, 31 and 119 before the slot loses its support, and which
    // of them the release sets to 0, in the order of its begin, set, end gestures.
    struct Case {
        const char* name;
        int slot;
        float source, selector, secondSource, secondSelector;
        std::vector<int32_t> released;
    } cases[] = {
        {"slot 1, both routings", 1, 1.0f, 2.0f / 3.0f, 1.0f, 0.0f, {kSelector, kSource, kSecondSource, kSecondSelector}},
        {"slot 3, both routings", 3, 1.0f, 0.0f, 0.5f, 0.0f, {kSelector, kSource, kSecondSource, kSecondSelector}},
        {"slot 5, both routings", 5, 1.0f, 1.0f, 1.0f, 1.0f, {kSelector, kSource, kSecondSource, kSecondSelector}},
        {"slot 7, both routings", 7, 1.0f, 1.0f / 3.0f, 0.5f, 1.0f, {kSelector, kSource, kSecondSource, kSecondSelector}},
        {"slot 7, first only", 7, 1.0f, 1.0f / 3.0f, 1.0f, 1.0f, {kSelector, kSource}},
        {"slot 1, second only", 1, 0.0f, 2.0f / 3.0f, 1.0f, 0.0f, {kSecondSource, kSecondSelector}},
        // Values between steps count as their step: 0.7 of 4 steps is 2/3, 0.6 of 3 steps is 0.5.
        {"slot 1, selector between steps", 1, 1.0f, 0.7f, 0.0f, 0.0f, {kSelector, kSource}},
        {"slot 3, source between steps", 3, 0.0f, 0.0f, 0.6f, 0.0f, {kSecondSource, kSecondSelector}},
        {"slot 3, routed elsewhere", 3, 1.0f, 2.0f / 3.0f, 1.0f, 1.0f, {}},
        {"slot 2 routes nothing", 2, 1.0f, 2.0f / 3.0f, 1.0f, 0.0f, {}},
        {"slot 6 routes nothing", 6, 1.0f, 1.0f, 1.0f, 1.0f, {}},
    };
    for (const Case& c : cases) {
        SetSupport(c.slot, true);
        effect->setParameter(kSource, c.source);
        effect->setParameter(kSelector, c.selector);
        effect->setParameter(kSecondSource, c.secondSource);
        effect->setParameter(kSecondSelector, c.secondSelector);
        const std::array<float, 4> before = {effect->GetParameterValue(kSource, 1), effect->GetParameterValue(kSelector, 1),
                                             effect->GetParameterValue(kSecondSource, 1),
                                             effect->GetParameterValue(kSecondSelector, 1)};
        Ticks(40);
        g_vHostCalls.clear();
        SetSupport(c.slot, false);

        std::vector<int32_t> released;
        std::vector<int32_t> opcodes;
        for (const HostCall& call : g_vHostCalls) {
            opcodes.push_back(call.opcode);
            if (call.opcode == vst2::audioMasterAutomate) {
                released.push_back(call.index);
                EXPECT_EQ(call.value, 0.0f) << c.name;
            }
        }
        EXPECT_EQ(released, c.released) << c.name;
        EXPECT_EQ(opcodes.size(), 3 * c.released.size()) << c.name;  // a begin, set, end each
        const int ids[4] = {kSource, kSelector, kSecondSource, kSecondSelector};
        for (int k = 0; k < 4; ++k) {
            const bool wasReleased = std::find(c.released.begin(), c.released.end(), ids[k]) != c.released.end();
            EXPECT_FLOAT_EQ(effect->GetParameterValue(ids[k], 1), wasReleased ? 0.0f : before[static_cast<size_t>(k)])
                << c.name << " parameter " << ids[k];
        }
    }
}

}  // namespace
