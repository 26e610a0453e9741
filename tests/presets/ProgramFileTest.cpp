// The start-up preset: the default preset from the user folder or the factory packs, else the
// program file's first program that the factory pack holds; and program numbers to UUIDs.
#include <gtest/gtest.h>

#include "../state/StateModelFixture.h"
#include "CHalvornPresetPackRegistry.h"
#include "Halvorn.File.ProgramFile.pb.h"
#include "HalvornProgramFile.h"
#include "PresetTestSupport.h"

using namespace presettest;

namespace {

class ProgramFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CHalvornPresetPackRegistry::Get().ClearForTests();
        Halvorn::PresetList factory;
        factory.push_back(MakePreset("a", "A", {0.1f}));
        factory.push_back(MakePreset("b", "B", {0.2f}));
        factory.push_back(MakePreset("c", "C", {0.3f}));
        WriteFile(FactoryPack(), Halvorn::SavePresetPack(factory));
    }
    void TearDown() override { CHalvornPresetPackRegistry::Get().ClearForTests(); }

    std::string FactoryPack() const { return temp.folders.factory + kProduct + ".qrb"; }
    void WriteProgramFile(const std::vector<std::pair<int32_t, std::string>>& programs,
                          const std::string& damage = std::string())
    {
        Halvorn::File::Default::ProgramFile file;
        for (const auto& program : programs) {
            auto* entry = file.add_programs();
            entry->set_priority(program.first);
            entry->set_uuid(program.second);
        }
        WriteFile(temp.folders.program + Halvorn::ProgramFileName(kProduct), file.SerializeAsString() + damage);
    }
    bool Load(const std::string& uuid) { return Halvorn::LoadProgramFile(model, uuid, temp.folders); }

    TempFolders temp;
    statetest::StateModel model;
};

}  // namespace

TEST_F(ProgramFileTest, FirstProgramByPriorityThatThePackHolds)
{
    WriteProgramFile({{3, "a"}, {1, "missing"}, {2, "b"}});
    EXPECT_TRUE(Load(""));
    EXPECT_EQ(model.GetCurrentPresetUUID(), "b");
    EXPECT_FLOAT_EQ(model.GetParameterValue(0, 1), 0.2f);
    EXPECT_FLOAT_EQ(model.GetStoredDefaultValue(0), 0.2f);

    // Of two programs with one priority the later counts.
    WriteProgramFile({{1, "a"}, {1, "c"}});
    EXPECT_TRUE(Load(""));
    EXPECT_EQ(model.GetCurrentPresetUUID(), "c");
    EXPECT_EQ(Halvorn::GetDefaultProgramUuid(1, temp.folders), "a");
    EXPECT_EQ(Halvorn::GetDefaultProgramUuid(5, temp.folders), "");
}

TEST_F(ProgramFileTest, DamagedFileKeepsTheProgramsBeforeTheDamage)
{
    // Whatever follows two whole programs: a cut program, a program that does not parse, a field
    // of no known wire type. The programs before it count; the damaged one does not.
    const std::string programC = std::string("\x10\x01\x1a\x01", 4) + "c";
    const std::string damages[] = {
        std::string("\x0a\x20\x10\x01", 4),      // a program cut short
        std::string("\x0a\x02\x10\x80", 4),      // a program whose priority is cut
        std::string("\x0f\x00", 2),                // a field of wire type 7
        "\x0a\x05" + programC + "\xff",          // a whole program, then a cut tag
    };
    for (const std::string& damage : damages) {
        WriteProgramFile({{3, "a"}, {2, "b"}}, damage);
        const bool lastWhole = damage == damages[3];
        EXPECT_TRUE(Load(""));
        EXPECT_EQ(model.GetCurrentPresetUUID(), lastWhole ? "c" : "b");
        EXPECT_EQ(Halvorn::GetDefaultProgramUuid(3, temp.folders), "a");
        EXPECT_EQ(Halvorn::GetDefaultProgramUuid(1, temp.folders), lastWhole ? "c" : "");
    }
}

TEST_F(ProgramFileTest, DefaultPresetFromUserFolderOrFactoryPack)
{
    WriteProgramFile({{1, "a"}});
    WritePack(temp.folders.user + "mine.qrb", MakePreset("mine", "Mine", {0.9f}));
    EXPECT_TRUE(Load("mine"));
    EXPECT_EQ(model.GetCurrentPresetUUID(), "mine");
    EXPECT_FLOAT_EQ(model.GetParameterValue(0, 1), 0.9f);

    EXPECT_TRUE(Load("c"));
    EXPECT_EQ(model.GetCurrentPresetUUID(), "c");

    // A metadata-only user copy: the factory pack's preset is applied.
    Halvorn::Preset copy = MakePreset("b", "Edited");
    copy.process_state.reset();
    WritePack(temp.folders.user + "b.qrb", copy);
    EXPECT_TRUE(Load("b"));
    EXPECT_FLOAT_EQ(model.GetParameterValue(0, 1), 0.2f);

    // A user file of that UUID that does not load ends the search.
    WriteFile(temp.folders.user + "a.qrb", "broken");
    EXPECT_FALSE(Load("a"));
}

TEST_F(ProgramFileTest, DefaultPresetFromAnAddedPack)
{
    // A factory pack other than the product's is searched only while it is added.
    WriteProgramFile({{1, "a"}});
    WritePack(temp.folders.factory + "Extra.qrb", MakePreset("extra", "Extra", {0.7f}));
    EXPECT_TRUE(Load("extra"));  // not added: the program file's preset
    EXPECT_EQ(model.GetCurrentPresetUUID(), "a");

    CHalvornPresetPackRegistry::Get().ReplaceAdded({"Extra"});
    EXPECT_TRUE(Load("extra"));
    EXPECT_EQ(model.GetCurrentPresetUUID(), "extra");
    EXPECT_FLOAT_EQ(model.GetParameterValue(0, 1), 0.7f);
    EXPECT_FLOAT_EQ(model.GetStoredDefaultValue(0), 0.7f);
}

TEST_F(ProgramFileTest, NothingWithoutFactoryPackOrProgramFile)
{
    EXPECT_FALSE(Load(""));  // no program file
    WriteProgramFile({{1, "a"}});
    ::unlink(FactoryPack().c_str());
    EXPECT_FALSE(Load(""));
    EXPECT_FALSE(Load("unknown"));
    EXPECT_EQ(model.GetCurrentPresetUUID(), "");
    WriteFile(temp.folders.program + Halvorn::ProgramFileName(kProduct), "\xff\xff garbage");
    EXPECT_EQ(Halvorn::GetDefaultProgramUuid(1, temp.folders), "");
}

// A preset made the defaults: parameter defaults up to the first index past the table (an index
// below zero is passed over), extended values into the value table without a notice, and the
// preset's state for every state not yet visited.
TEST(PresetAsDefaults, ParametersExtendedValuesAndUnvisitedStates)
{
    TempFolders temp;
    const bool multistates = CHalvornModelWithEngine::GetMultistatesEnabled();
    CHalvornModelWithEngine::SetMultistatesEnabled(true);
    statetest::StateModel model(statetest::Format(true));
    for (int i = 0; i < 20; ++i)
        model.SetExtendedDefaultValue(i, 0.125f);
    model.SetVisitedMultistates({true, false});

    Halvorn::Preset preset = MakePreset("d", "Defaults");
    preset.process_state->details->parameters = {{0, 0.1f, ""}, {-1, 0.9f, ""}, {2, 0.3f, ""}, {5, 0.7f, ""},
                                                 {1, 0.8f, ""}};
    preset.process_state->extended_features = std::vector<Halvorn::ExtendedFeaturesParameter> {
        {3, 0.25f, {}}, {-2, 0.7f, {}}, {5, 0.5f, {}}, {12, 0.9f, {}}, {4, 0.1f, {}}};
    const float before1 = model.GetStoredDefaultValue(1);

    statetest::Recorder recorder(model);
    Halvorn::ApplyPresetAsDefaults(preset, model);
    EXPECT_FLOAT_EQ(model.GetStoredDefaultValue(0), 0.1f);
    EXPECT_FLOAT_EQ(model.GetStoredDefaultValue(2), 0.3f);
    EXPECT_FLOAT_EQ(model.GetStoredDefaultValue(1), before1);  // after the entry past the table

    EXPECT_FLOAT_EQ(model.GetExtendedValue(3), 0.25f);
    EXPECT_FLOAT_EQ(model.GetExtendedValue(5), 0.5f);
    EXPECT_FLOAT_EQ(model.GetExtendedValue(4), 0.0f);  // after the entry above nine
    EXPECT_FLOAT_EQ(model.GetExtendedDefaultValue(3), 0.125f);
    EXPECT_FALSE(recorder.Saw(ModelFlags::kExtendedValues));

    // The visited state keeps its own; the other takes the preset's state.
    EXPECT_EQ(model.GetMultistateSnapshot(0) ? model.GetMultistateSnapshot(0)->preset_uuid : "", "");
    const Halvorn::Snapshot* taken = model.GetMultistateSnapshot(1);
    ASSERT_TRUE(taken && taken->process_state && taken->process_state->details);
    EXPECT_EQ(taken->preset_uuid, "d");
    EXPECT_FLOAT_EQ(taken->process_state->details->parameters[2].value, 0.3f);
    CHalvornModelWithEngine::SetMultistatesEnabled(multistates);
}
