// The preset list for a hosting plug-in of the maker: sent only inside such a host (the model's
// format code 5), with the search results in order, the current preset, and test presets in their own
// collection.
#include <gtest/gtest.h>

#include <cmath>

#include "../state/StateModelFixture.h"
#include "Halvorn.Data.LegacyPreset.pb.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "HalvornHostPresetList.h"
#include "PluginEntry.h"

namespace {

struct HostedModel : statetest::StateModel {
    int32_t SendToHost(const google::protobuf::Message& message) override
    {
        sent.push_back(message.SerializeAsString());
        return 1;
    }
    std::vector<std::string> sent;
};

// Restores the process-wide format type when a test ends.
struct FormatType {
    explicit FormatType(int type) : m_iPrevious(GetPluginFormatType()) { SetPluginFormatType(type); }
    ~FormatType() { SetPluginFormatType(m_iPrevious); }
    int m_iPrevious;
};

Halvorn::PresetMetadata Entry(const std::string& uuid, std::set<std::string> tags)
{
    Halvorn::PresetMetadata m;
    m.uuid = uuid;
    m.name = "Name " + uuid;
    m.collection = "Mine";
    m.rank = 0.5f;
    m.tags = std::move(tags);
    return m;
}

// The one preset list the model sent, unpacked.
::testing::AssertionResult OnlyListSent(const HostedModel& model, Halvorn::Data::LegacyPreset::PluginPresetList* list)
{
    if (model.sent.size() != 1)
        return ::testing::AssertionFailure() << model.sent.size() << " messages sent";
    Halvorn::Interface::Hub::Message envelope;
    if (!envelope.ParseFromString(model.sent[0]) || !envelope.payload().UnpackTo(list))
        return ::testing::AssertionFailure() << "not a preset list";
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(HostPresetList, SentOnlyInsideTheMakersHostWithResultsInOrder)
{
    HostedModel model;
    model.SendPresetAction6({Entry("b", {"HALVORN: TEST PRESET"}), Entry("a", {"HALVORN: TEST PRESET!", "x"})});
    model.SetCurrentPresetUUID("a");
    // The model's own format code decides, whatever the process-wide format type says.
    for (const auto& c : {std::make_pair(2, 5), std::make_pair(0, 5), std::make_pair(2, 2)}) {
        model.GetFormatSettingsRecord()->iFormatCode = c.first;
        FormatType format(c.second);
        Halvorn::SendPresetListToHost(model);
        EXPECT_TRUE(model.sent.empty()) << "model " << c.first << ", process " << c.second;
    }
    model.GetFormatSettingsRecord()->iFormatCode = 5;
    FormatType format(2);
    Halvorn::SendPresetListToHost(model);
    Halvorn::Data::LegacyPreset::PluginPresetList list;
    ASSERT_TRUE(OnlyListSent(model, &list));
    EXPECT_EQ(list.plugin_id(), Halvorn::ThisPluginMetadata().id);
    EXPECT_EQ(list.selected_in_plugin_uuid(), "a");
    ASSERT_EQ(list.presets_size(), 2);
    EXPECT_EQ(list.presets(0).uuid(), "b");
    EXPECT_EQ(list.presets(0).collection(), "Test Presets");  // tagged exactly as a test preset
    EXPECT_EQ(list.presets(1).collection(), "Mine");          // one more character: not a test preset
    EXPECT_EQ(list.presets(1).tags_size(), 2);
    EXPECT_FLOAT_EQ(list.presets(1).rank(), 0.5f);
}

// A rank of -0.0 (an older preset's, kept as it was) goes up as an unwritten 0, as in every message.
TEST(HostPresetList, ARankOfNegativeZeroIsNotWritten)
{
    HostedModel model;
    Halvorn::PresetMetadata negative = Entry("n", {});
    negative.rank = -0.0f;
    model.SendPresetAction6({negative, Entry("p", {})});
    model.GetFormatSettingsRecord()->iFormatCode = 5;
    Halvorn::SendPresetListToHost(model);
    Halvorn::Data::LegacyPreset::PluginPresetList list;
    ASSERT_TRUE(OnlyListSent(model, &list));
    ASSERT_EQ(list.presets_size(), 2);
    Halvorn::Data::LegacyPreset::PresetMetadata zero = list.presets(0);
    zero.set_rank(0.0f);
    EXPECT_EQ(list.presets(0).SerializeAsString(), zero.SerializeAsString());
    EXPECT_FALSE(std::signbit(list.presets(0).rank()));
    EXPECT_FLOAT_EQ(list.presets(1).rank(), 0.5f);
}
