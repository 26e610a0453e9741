// The NKS effect, built as the factory builds it for a product that allows it, and driven through
// the VST 2 dispatcher: its canDo, value texts, labels, program chunks and NKS queries, and the
// factory's choice between it and the plain effect.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "CHalvornEffectNKS.h"
#include "HalvornEngineFactories.h"
#include "PluginEntry.h"
#include "TestGainModel.h"
#include "VstHost.h"

namespace {

// The NKS effect over the engine that makeEngine builds, as the instance factory would create it.
template <class MakeEngine>
vst2::AEffect* NksEffectOver(vst2::HostCallback host, MakeEngine makeEngine)
{
    if (!host || host(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    Halvorn::OS::CHalvornMainLock mainLock;
    PluginFormatSettings settings;
    HalvornRegisterRigBayFactory(GetHalvornProduct().rigBayFactory);
    CHalvornEngine* engine = makeEngine(settings);
    if (!engine)
        return nullptr;
    return (new CHalvornEffectNKS(host, true, engine, &settings, 0))->getAeffect();
}

vst2::AEffect* NksEntry(vst2::HostCallback host)
{
    return NksEffectOver(host, [](PluginFormatSettings& settings) {
        RegisterEngineFactories(&CreateSingleModelEngine, nullptr);
        return CreateEngine(0, &settings, 0);
    });
}

// An engine that shows its three visible parameters to the host in reverse order, as an engine
// with hosted modules may order them.
class ReversedOrderEngine : public CHalvornEngine
{
public:
    using CHalvornEngine::CHalvornEngine;
    int GetVisibleParameter(int iVisible) const override { return Mirror(iVisible); }
    int FindVisibleParameter(int iParameter) const override { return Mirror(iParameter); }

private:
    int Mirror(int i) const
    {
        const int n = GetVisibleParameterCount();
        return i >= 0 && i < n ? n - 1 - i : -1;
    }
};

vst2::AEffect* ReversedNksEntry(vst2::HostCallback host)
{
    return NksEffectOver(host, [](PluginFormatSettings& settings) -> CHalvornEngine* {
        return new ReversedOrderEngine(0, &settings, 0);
    });
}

class EffectNks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = std::make_unique<vsthost::HostInstance>(&NksEntry, vsthost::HostInstance::Options {});
        ASSERT_TRUE(host->Valid());
        effect = static_cast<CHalvornEffectNKS*>(static_cast<vst2::AudioEffectX*>(host->Effect()->object));
        host->Start(44100.0f, 128);
    }
    intptr_t Vendor(int32_t tag, int32_t query, intptr_t value, void* data)
    {
        return host->Dispatch(vst2::effVendorSpecific, (tag << 16) | query, value, data);
    }

    std::unique_ptr<vsthost::HostInstance> host;
    CHalvornEffectNKS* effect = nullptr;
};

}  // namespace

TEST_F(EffectNks, AnnouncesItsCallbacksAndShowsValuesWithUnitsInEightCharacters)
{
    char text[] = "NKSCallbacks";
    EXPECT_EQ(host->Dispatch(vst2::effCanDo, 0, 0, text), 1);
    char other[] = "bypass";
    EXPECT_EQ(host->Dispatch(vst2::effCanDo, 0, 0, other), 1);

    // Level: a value text with its unit, cut to eight characters; labels are always empty.
    host->SetParameter(enginetest::kLevel, 1.0f);
    const std::string value =
        effect->GetEffectEngine()->GetParameterDisplayForValue(enginetest::kLevel, 8, effect->GetParameterValue(2, 1));
    const std::string unit = effect->GetEffectEngine()->GetParameterLabel(enginetest::kLevel, 8);
    ASSERT_FALSE(unit.empty());
    EXPECT_EQ(host->ParameterDisplay(enginetest::kLevel), (value + " " + unit).substr(0, 8));
    EXPECT_EQ(host->ParameterLabel(enginetest::kLevel), "");

    // An index not below the parameter count leaves the host's buffer as it was.
    char buffer[16];
    std::strcpy(buffer, "keep");
    host->Dispatch(vst2::effGetParamDisplay, 3, 0, buffer);
    EXPECT_STREQ(buffer, "keep");
}

// The value text of a host parameter is the text of the engine parameter shown at that index,
// with that parameter's unit.
TEST(EffectNksOrder, ValueTextsFollowTheEnginesParameterOrder)
{
    vsthost::HostInstance host(&ReversedNksEntry, vsthost::HostInstance::Options {});
    ASSERT_TRUE(host.Valid());
    auto* effect = static_cast<CHalvornEffectNKS*>(static_cast<vst2::AudioEffectX*>(host.Effect()->object));
    host.Start(44100.0f, 128);
    const CHalvornEngine* engine = effect->GetEffectEngine();
    ASSERT_EQ(engine->GetVisibleParameter(0), enginetest::kLevel);
    host.SetParameter(0, 1.0f);
    host.SetParameter(2, 0.25f);
    for (int32_t index : {0, 2}) {
        const int32_t parameter = engine->GetVisibleParameter(index);
        const std::string expected = CHalvornEffectNKS::DisplayText(
            engine->GetParameterDisplayForValue(parameter, 8, effect->GetParameterValue(index, 1)),
            engine->GetParameterLabel(parameter, 8));
        EXPECT_EQ(host.ParameterDisplay(index), expected) << index;
    }
    // The Level control at host index 0 shows its unit.
    EXPECT_NE(host.ParameterDisplay(0).find("dB"), std::string::npos);
}

TEST(EffectNksText, WordsDropTheUnitAndDbvShowsAsDb)
{
    const struct {
        const char* value;
        const char* label;
        const char* shown;
    } cases[] = {
        {"3.5", "dB", "3.5 dB"},
        {"100.00", "Hz", "100.00 H"},
        {"Off", "dB", "Off"},
        {"wobbly", "%", "wobbly"},
        {"-2.0", "dBv", "-2.0 dB"},
        {"12", "", "12"},
        {"123456789", "", "12345678"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CHalvornEffectNKS::DisplayText(c.value, c.label), c.shown) << c.value << " " << c.label;
}

TEST_F(EffectNks, AlwaysExchangesProgramChunks)
{
    host->SetParameter(enginetest::kGain, 0.8f);
    void* bank = nullptr;
    const intptr_t bankSize = host->Dispatch(vst2::effGetChunk, 0, 0, &bank);
    ASSERT_GT(bankSize, 0);
    const std::string saved(static_cast<const char*>(bank), static_cast<size_t>(bankSize));
    EXPECT_EQ(host->Dispatch(vst2::effGetChunk, 0, 0, nullptr), 0);
    host->SetParameter(enginetest::kGain, 0.2f);
    EXPECT_EQ(host->Dispatch(vst2::effSetChunk, 0, bankSize, const_cast<char*>(saved.data())), 1);
    EXPECT_NEAR(host->GetParameter(enginetest::kGain), 0.8f, 1e-6);
    EXPECT_EQ(host->Dispatch(vst2::effSetChunk, 0, 10, nullptr), 0);
}

TEST_F(EffectNks, AnswersTheNksQueriesBeforeTheEffectsChannel)
{
    struct Case {
        int32_t tag;
        int32_t query;
        intptr_t value;
        bool withData;
        intptr_t answer;
        int64_t word;      // the 8 bytes at data afterwards (as written)
        int32_t byte8;     // the byte at data + 8, -1 when untouched
    };
    const int64_t untouched = 0x5555555555555555;
    const Case cases[] = {
        {0x4E49, 12, 0, true, 1, 0x5555555500000001, -1},
        {0x4E49, 13, 0, true, 1, 0x5555555500000000, -1},
        {0x4E49, 28, 0, false, 1, untouched, -1},
        {0x4E49, 32, 0, true, 1, 1, -1},
        {0x6E69, 13, 4, true, 1, untouched, -1},
        {0x6E69, 32, 8, true, 1, untouched, -1},
        {0x4E69, 12, 0, true, 1, 4, 0},
        {0x4E69, 13, 0, true, 1, 4, 1},
        {0x4E69, 28, 0, true, 1, 1, 0},
        {0x4E69, 32, 0, true, 1, 8, 1},
        {0x4E69, 12, 0, false, 1, untouched, -1},
        // Rows whose condition fails, and other queries, reach the effect's channel (0 here).
        {0x4E49, 12, 0, false, 0, untouched, -1},
        {0x4E49, 1, 0, true, 0, untouched, -1},
        {0x6E69, 13, 5, true, 0, untouched, -1},
        {0x6E69, 32, 8, false, 0, untouched, -1},
        {0x4E69, 2, 0, true, 0, untouched, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.tag << " " << std::dec << c.query);
        unsigned char data[16];
        std::memset(data, 0x55, sizeof(data));
        EXPECT_EQ(Vendor(c.tag, c.query, c.value, c.withData ? data : nullptr), c.answer);
        int64_t word = 0;
        std::memcpy(&word, data, 8);
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(data[8], c.byte8 < 0 ? 0x55 : c.byte8);
    }

    // Other calls reach the effect's channel unchanged.
    int32_t capability = 0;
    EXPECT_EQ(host->Dispatch(vst2::effVendorSpecific, -5961, 0, &capability), 1);
    EXPECT_EQ(capability, 1);
}

TEST(EffectFactory, NksEffectOnlyWhenTheProductAllowsItAndTheHostCanDoIt)
{
    static intptr_t answer = 0;
    static int asked = 0;
    const vst2::HostCallback host = [](vst2::AEffect* effect, int32_t opcode, int32_t, intptr_t, void* ptr,
                                       float) -> intptr_t {
        if (opcode == vst2::audioMasterCanDo && !effect &&
            std::strcmp(static_cast<const char*>(ptr), "NIMKPIVendorSpecificCallbacks") == 0) {
            ++asked;
            return answer;
        }
        return 0;
    };
    HalvornProductInfo product = GetHalvornProduct();
    const struct {
        bool allow;
        intptr_t hostAnswer;
        bool nks;
        int asked;
    } cases[] = {{false, 1, false, 0}, {true, 0, false, 1}, {true, 1, true, 1}, {true, -1, true, 1}};
    for (const auto& c : cases) {
        product.allowNksEffect = c.allow;
        answer = c.hostAnswer;
        asked = 0;
        EXPECT_EQ(UseNksEffect(product, host), c.nks);
        EXPECT_EQ(asked, c.asked);
    }

    // The products' own setting is off: the plain effect, whose canDo does not know the NKS text.
    auto plain = std::make_unique<vsthost::HostInstance>(&HalvornPluginMain, vsthost::HostInstance::Options {});
    ASSERT_TRUE(plain->Valid());
    EXPECT_EQ(dynamic_cast<CHalvornEffectNKS*>(static_cast<vst2::AudioEffectX*>(plain->Effect()->object)), nullptr);
    char text[] = "NKSCallbacks";
    EXPECT_EQ(plain->Dispatch(vst2::effCanDo, 0, 0, text), 0);
}

TEST(EngineChoice, MultiModuleEngineOnlyWhereTheProductOrTheSettingsAskForIt)
{
    const struct {
        bool always;
        bool never;
        uint8_t extended;
        bool multi;
    } cases[] = {
        {false, false, 0, false}, {false, false, 1, true}, {false, true, 1, false},
        {true, false, 0, true},   {true, true, 0, true},   {false, true, 0, false},
    };
    for (const auto& c : cases) {
        HalvornProductInfo product = GetHalvornProduct();
        product.alwaysUseMultiEngine = c.always;
        product.neverUseMultiEngine = c.never;
        PluginFormatSettings settings;
        settings.bExtendedFeaturesSupport = c.extended;
        EXPECT_EQ(UseMultiEngine(product, settings), c.multi) << c.always << c.never << int(c.extended);
    }
    // The test product, like every deliverable, keeps the single-model engine.
    PluginFormatSettings settings;
    EXPECT_FALSE(UseMultiEngine(GetHalvornProduct(), settings));
}
