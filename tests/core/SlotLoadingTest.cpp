// Loading sub-plug-ins into the model's slots: the model-with-engine hands the identity to the
// engine and keeps the slot's flag and engine ints by the engine's answer; the effect records the
// slot in the current program.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CHalvornEffect.h"
#include "CHalvornModelWithEngine.h"
#include "NotificationRecorder.h"
#include "PluginEntry.h"
#include "TestGainModel.h"
#include "VstHost.h"
#include "runtime/CHalvornMainThread.h"

namespace {

using Recorder = halvorn::test::NotificationRecorder;

// An engine whose load answers what the test sets, and which records what it was handed.
class LoadingEngine : public CHalvornEngine
{
public:
    using CHalvornEngine::CHalvornEngine;
    // Records the identity as "identifier|textB|slot", where empty parts remain visible, and
    // answers with the preset result without loading anything.
    int LoadModule(const std::string& identifier, const std::string& textB, int slot, bool, IPluginResponder* responder,
                   bool) override
    {
        loads.push_back(identifier + "|" + textB + "|" + std::to_string(slot));
        lastResponder = responder;
        return result;
    }
    // The two ints have different bases, so slot 1 gives 11 here and 21 from the other, and a
    // mix-up of slots or of the two values would show.
    int GetModuleIntA(int slot) const override { return 10 + slot; }
    int GetModuleIntB(int slot) const override { return 20 + slot; }
    // A name that isn't empty tells the model that the engine already keeps a module in that slot.
    // With keptSlot at -1 no slot has one.
    std::string GetModuleName(int slot) const override { return slot == keptSlot ? "olgw" : ""; }
    void SetModuleText(int slot, const std::string& text) override { texts.push_back(std::to_string(slot) + text); }
    void SetModuleChunk(int slot, const std::vector<uint8_t>& bytes) override { chunks.push_back(bytes); }
    void SetParameterValue(int index, float value) override
    {
        // Notes the index and then passes the value on, so the engine still behaves as it normally
        // does.
        pushed.push_back(index);
        CHalvornEngine::SetParameterValue(index, value);
    }

    int result = 2;
    int keptSlot = -1;
    std::vector<std::string> loads;
    std::vector<std::string> texts;
    std::vector<std::vector<uint8_t>> chunks;
    std::vector<int> pushed;
    IPluginResponder* lastResponder = nullptr;
};

struct ManualMainThread {
    ManualMainThread() { Halvorn::OS::CHalvornMainThread::Get().SetManualMode(true); }
    ~ManualMainThread()
    {
        Halvorn::OS::CHalvornMainThread::Get().Pump();
        Halvorn::OS::CHalvornMainThread::Get().SetManualMode(false);
    }
};

// Connects a model with two slots to the recording engine. Tests preset the engine's answer, set a
// slot's identity, and then compare what the model stored with what the engine was handed.
class SlotLoading : public ::testing::Test
{
protected:
    void SetUp() override
    {
        model.ModelWithEngineSetup(&engine, CHalvornModelWithEngine::kProgramNameLength);
        model.SetSubPluginSlotCount(2);
        model.AddObserver(&recorder);
        recorder.seen.clear();
    }
    void TearDown() override { model.RemoveObserver(&recorder); }

    // Declared first, so manual mode is on before the model is built and ends only after model and
    // engine are destroyed.
    ManualMainThread manual;
    PluginFormatSettings format;
    CHalvornModelWithEngine model {format};
    // Takes its settings record from the model, so it has to be declared after it.
    LoadingEngine engine {0, model.GetFormatSettingsRecord(), 0, &enginetest::MakeTestRigBay, false};
    Recorder recorder;
};

}  // namespace

// Answer 1 marks the slot as loaded, answer 0 does so only when there is a map text, and answers 2
// and 3 leave it unflagged. Identifier, map text and engine ints are stored in every case.
TEST_F(SlotLoading, EngineAnswerDecidesTheSlotsFlag)
{
    const struct {
        const char* name;
        int result;
        std::string identifier;
        std::string textB;
        bool b1;
        // Expected both as the return value and as the slot's flag.
        bool loaded;
        // Separate from raisesParameters, because b1 raises the notifications without any value
        // being pushed to the engine.
        bool pushesValues;
        bool raisesParameters;
    } cases[] = {
        {"nothing loaded, both texts", 0, "plugin", "map", false, true, false, false},
        {"nothing loaded, no map", 0, "plugin", "", false, false, false, false},
        {"loaded, values pushed", 1, "plugin", "map", false, true, true, true},
        {"loaded, project told", 3, "plugin", "map", false, false, false, false},
        {"single-model answer", 2, "plugin", "map", false, false, false, false},
        {"b1 raises the flags whatever the result", 2, "other", "map", true, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.result = c.result;
        engine.pushed.clear();
        recorder.seen.clear();
        // Emptying the slot goes through the engine with the same preset answer, so it can push
        // values and notify by itself. That is why both recordings are cleared once more below.
        model.SetSubPluginIdentity("", "", 1, false, false, 0);  // start from an empty slot
        recorder.seen.clear();
        engine.pushed.clear();
        EXPECT_EQ(model.SetSubPluginIdentity(c.identifier, c.textB, 1, c.b1, false, 0), c.loaded);
        EXPECT_EQ(model.GetSubPluginFlag(1), c.loaded);
        EXPECT_EQ(model.GetSubPluginIdentifier(1), c.identifier);
        EXPECT_EQ(model.GetSubPluginTextB(1), c.textB);
        // Slot 1 gives 10 + 1. The ints are taken over from the engine even when the load is not
        // counted as successful.
        EXPECT_EQ(model.GetSubPluginIntA(1), 11);
        EXPECT_EQ(model.GetSubPluginIntB(1), 21);
        // The model hands itself over as responder. The cast yields the address of that base part,
        // which can differ from the address of the model object.
        EXPECT_EQ(engine.lastResponder, static_cast<CHalvornEngine::IPluginResponder*>(&model));
        if (c.pushesValues)
            EXPECT_EQ(engine.pushed, (std::vector<int> {0, 1, 2}));
        else
            EXPECT_TRUE(engine.pushed.empty());
        // Parameters (1) then slots (32), right after each other.
        bool pair = false;
        // Looks for the two flags next to each other anywhere in the sequence, as other
        // notifications may come before or after. Writing the bound as i + 1 also keeps an empty
        // recording from underflowing.
        for (size_t i = 0; i + 1 < recorder.seen.size(); ++i)
            pair = pair || (recorder.seen[i] == ModelFlags::kParameters &&
                            recorder.seen[i + 1] == ModelFlags::kSubPluginSlots);
        EXPECT_EQ(pair, c.raisesParameters);
    }
}

TEST_F(SlotLoading, StandardMapWithoutIdentifierIsEmptyAndOutsideSlotsOnlyTheModelRecords)
{
    model.SetSubPluginIdentity("", "<standard>", 0, false, false, 0);
    // The standard map is replaced by an empty text before the engine is called, so it sees "||0"
    // and not the marker. With an identifier, as below, the marker is kept.
    EXPECT_EQ(engine.loads.back(), "||0");
    EXPECT_EQ(model.GetSubPluginTextB(0), "");
    model.SetSubPluginIdentity("x", "<standard>", 0, false, false, 0);
    EXPECT_EQ(model.GetSubPluginTextB(0), "<standard>");

    engine.result = 1;
    recorder.seen.clear();
    // Slot 7 is beyond the two slots. The call still returns the engine's success, but there is no
    // slot to flag, and the slot list doesn't grow to fit it.
    EXPECT_TRUE(model.SetSubPluginIdentity("plugin", "map", 7, false, false, 0));
    EXPECT_FALSE(model.GetSubPluginFlag(7));
    EXPECT_EQ(model.GetSubPluginSlotCount(), 2);
}

TEST_F(SlotLoading, EngineKeptModuleBypassesTheLoad)
{
    engine.keptSlot = 0;
    // False means that no load took place, not that the slot is unusable: its flag is set all the
    // same.
    EXPECT_FALSE(model.SetSubPluginIdentity("plugin", "map", 0, false, false, 0));
    EXPECT_TRUE(engine.loads.empty());
    EXPECT_EQ(model.GetSubPluginIdentifier(0), "plugin");
    EXPECT_TRUE(model.GetSubPluginFlag(0));  // the processing blocks loaded
    // On this path the flag follows the state of the processing blocks and not an answer from
    // LoadModule, so a failure recorded here clears it on the next call.
    model.GetFormatSettingsRecord()->bBlocksFailed = 1;
    EXPECT_FALSE(model.SetSubPluginIdentity("plugin", "map", 0, false, false, 0));
    EXPECT_FALSE(model.GetSubPluginFlag(0));
}

TEST_F(SlotLoading, TextAndStateReachTheEngine)
{
    model.SetSubPluginTextC(1, "text");
    EXPECT_EQ(model.GetSubPluginTextC(1), "text");
    // The model keeps the text and also forwards it: slot 1 and "text" are recorded as "1text".
    EXPECT_EQ(engine.texts, (std::vector<std::string> {"1text"}));
    model.SetSubPluginChunk(1, {1, 2, 3});
    EXPECT_EQ(engine.chunks, (std::vector<std::vector<uint8_t>> {{1, 2, 3}}));
}

// The plain effect of the products: the single-model engine answers "other", so a load leaves the
// slot unflagged, while the current program still records what an unload writes.
TEST(EffectSlots, SingleModelEngineLoadsNothingAndTheProgramRecords)
{
    // The effect is created through the plug-in's entry point, as a host would do it, so it runs
    // with its own engine and not with the test engine above.
    auto host = std::make_unique<vsthost::HostInstance>(&HalvornPluginMain, vsthost::HostInstance::Options {});
    ASSERT_TRUE(host->Valid());
    // The object pointer carries no type, so it goes to AudioEffectX first. The second cast can
    // then adjust the address for CHalvornEffect.
    auto* effect = static_cast<CHalvornEffect*>(static_cast<vst2::AudioEffectX*>(host->Effect()->object));
    effect->SetSubPluginSlotCount(1);

    EXPECT_FALSE(effect->SetSubPluginIdentity("plugin", "map", 0, false, false, 0));
    EXPECT_FALSE(effect->GetSubPluginFlag(0));
    // The model remembers the requested identity even though nothing was loaded.
    EXPECT_EQ(effect->GetSubPluginIdentifier(0), "plugin");
    EXPECT_EQ(effect->GetProgramSlotText1(0, 0), "");  // not loaded: the program keeps its texts

    // Unlike the identity, the third text and the chunk are written to program 0 although the slot
    // is not flagged as loaded.
    effect->SetSubPluginTextC(0, "third");
    EXPECT_EQ(effect->GetProgramSlotText3(0, 0), "third");
    effect->SetSubPluginChunk(0, {9, 8});
    EXPECT_EQ(effect->GetProgramSlotChunk(0, 0), (std::vector<uint8_t> {9, 8}));
}
