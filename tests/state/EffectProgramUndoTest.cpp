// A program change made by the host is a state change like any other: it becomes one undo step
// and is compared with the current preset, on the manual main-thread clock.
#include <gtest/gtest.h>

#include <memory>

#include "CHalvornEffect.h"
#include "CHalvornEffectVST.h"
#include "NotificationRecorder.h"
#include "TestGainModel.h"
#include "PluginEntry.h"
#include "VstHost.h"
#include "runtime/CHalvornMainThread.h"

using Halvorn::OS::CHalvornMainThread;

namespace {

class EffectProgramUndoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Main().SetManualMode(true));
        Main().SetManualTime(1000);
        host = std::make_unique<vsthost::HostInstance>(&HalvornPluginMain, vsthost::HostInstance::Options {});
        ASSERT_TRUE(host->Valid());
        effect = static_cast<CHalvornEffect*>(static_cast<vst2::AudioEffectX*>(host->Effect()->object));
        host->Start(44100.0f, 128);
        Main().AdvanceAndPump(1000);  // what the construction scheduled has run
    }
    void TearDown() override
    {
        host.reset();
        Main().Pump();
        Main().SetManualMode(false);
    }
    static CHalvornMainThread& Main() { return CHalvornMainThread::Get(); }

    std::unique_ptr<vsthost::HostInstance> host;
    CHalvornEffect* effect = nullptr;
};

}  // namespace

TEST_F(EffectProgramUndoTest, AProgramChangeBecomesAnUndoStepAndIsCompared)
{
    effect->SetProgramValue(0, 0, 0.6f);
    ASSERT_FALSE(effect->GetUndoSnapshotAction().IsPending());
    ASSERT_FALSE(effect->GetPresetCompareAction().IsPending());
    const int32_t steps = effect->GetUndoRedoSize();
    ASSERT_GE(steps, 1);

    host->Dispatch(vst2::effSetProgram, 0, 0);
    EXPECT_TRUE(effect->GetUndoSnapshotAction().IsPending());
    EXPECT_TRUE(effect->GetPresetCompareAction().IsPending());
    Main().AdvanceAndPump(1000);
    EXPECT_FLOAT_EQ(host->GetParameter(0), 0.6f);
    EXPECT_EQ(effect->GetUndoRedoSize(), steps + 1);
    EXPECT_EQ(effect->GetLastUndoRedoAction(), 3);
    EXPECT_FALSE(effect->GetPresetCompareAction().IsPending());

    // Undo goes back to the value before the change without taking a step of its own.
    effect->Undo(1);
    EXPECT_FLOAT_EQ(host->GetParameter(0), 0.25f);
    Main().AdvanceAndPump(1000);
    EXPECT_EQ(effect->GetUndoRedoSize(), steps + 1);
}

TEST_F(EffectProgramUndoTest, AProgramChangeWhileTheComparisonIsHeldBackSchedulesOnlyTheUndoStep)
{
    effect->SetSuppressPresetCompare(true);
    host->Dispatch(vst2::effSetProgram, 0, 0);
    EXPECT_TRUE(effect->GetUndoSnapshotAction().IsPending());
    EXPECT_FALSE(effect->GetPresetCompareAction().IsPending());
    effect->SetSuppressPresetCompare(false);
}

namespace {

intptr_t QuietHost(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

}  // namespace

// With the extended features, a program brings its own extended-features values along and the
// change is announced once.
TEST_F(EffectProgramUndoTest, AProgramCarriesItsExtendedFeaturesValues)
{
    HalvornRegisterRigBayFactory(&enginetest::MakeTestRigBay);
    PluginFormatSettings settings;
    settings.bExtendedFeaturesSupport = 1;
    settings.iMultistateCount = 1;
    CHalvornEngine* engine = CreateSingleModelEngine(0, &settings, 0);
    ASSERT_NE(engine, nullptr);
    std::unique_ptr<CHalvornEffect> extended(new CHalvornEffectVST(&QuietHost, false, engine, &settings, 0));
    ASSERT_TRUE(extended->GetExtendedFeaturesSupport());
    for (int32_t k = 0; k < CHalvornExtendedValues::kEndStoredIndex; ++k)
        extended->SetExtendedProgramValue(0, k, false, 0.01f * static_cast<float>(k));
    // The current values differ from the program's (set past the program's copy).
    for (int32_t k = 0; k < CHalvornExtendedValues::kEndStoredIndex; ++k)
        extended->CHalvornModelWithEngine::SetExtendedValue(k, false, 0.9f);
    halvorn::test::NotificationRecorder recorder;
    extended->AddObserver(&recorder);
    extended->setProgram(0);
    for (int32_t k = 0; k < CHalvornExtendedValues::kEndStoredIndex; ++k)
        EXPECT_FLOAT_EQ(extended->GetExtendedValue(k), 0.01f * static_cast<float>(k)) << k;
    EXPECT_EQ(recorder.Count(0x20000), 1);
    extended->RemoveObserver(&recorder);
}
