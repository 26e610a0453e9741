#include <gtest/gtest.h>

#include "MessageRules.h"
#include "OtherProductChunks.h"

#include <cmath>
#include <limits>

using Halvorn::Data::ParameterMapping::MacroFollowerMapping;
using Halvorn::Data::ParameterMapping::ReadFollowerMapping;

TEST(OtherProductChunks, VoltrixCustomNamesJoinWithTheSeparator)
{
    using Halvorn::Data::VoltrixChunk::JoinCustomNames;
    EXPECT_EQ(JoinCustomNames({}), "");
    EXPECT_EQ(JoinCustomNames({"a"}), "a");
    EXPECT_EQ(JoinCustomNames({"a", "b", "c"}), "a ### b ### c");
    EXPECT_EQ(JoinCustomNames({"a", "b", "c"}).size(), 13u);

    Halvorn::Data::VoltrixChunk::VoltrixChunk chunk;
    Halvorn::Data::VoltrixChunk::AppendCustomNames(chunk, 0, {});
    Halvorn::Data::VoltrixChunk::AppendCustomNames(chunk, 1, {"m", "p"});
    ASSERT_EQ(chunk.custom_names_size(), 2);
    EXPECT_EQ(chunk.custom_names(1).index(), 1);
    EXPECT_EQ(chunk.custom_names(1).names(), "m ### p");
    EXPECT_EQ(chunk.SerializeAsString().substr(0, 2), std::string("\x0A\x00", 2));

    google::protobuf::Any any;
    ASSERT_TRUE(any.PackFrom(Halvorn::Data::VoltrixChunk::VoltrixChunk()));
    EXPECT_EQ(any.type_url(), "type.googleapis.com/Halvorn.Data.VoltrixChunk.VoltrixChunk");
    EXPECT_EQ(any.value(), "");
}

TEST(OtherProductChunks, RigBayChunkCarriesOnlyTheProgram)
{
    auto chunk = Halvorn::Data::RigBayChunk::MakeRigBayChunk(2);
    EXPECT_EQ(chunk.SerializeAsString(), std::string("\x08\x02", 2));
    EXPECT_EQ(Halvorn::Data::RigBayChunk::MakeRigBayChunk(0).SerializeAsString(), "");
}

TEST(OtherProductChunks, OrvaneChunkFromOlderImpulseResponses)
{
    using Halvorn::Data::OrvaneChunk::OlderImpulseResponseEntry;
    using Halvorn::Data::OrvaneChunk::PackOrvaneChunk;

    google::protobuf::Any any;
    EXPECT_FALSE(PackOrvaneChunk({"a.wav", "b.wav"}, {}, &any));
    EXPECT_EQ(any.type_url(), "");

    std::vector<OlderImpulseResponseEntry> entries(3);
    entries[0] = {3, {0.1f, 0.2f, 0.3f}};
    entries[1] = {0, {}};
    entries[2] = {4, {1.0f, 2.0f}};  // fewer samples than stated: only those read are written
    ASSERT_TRUE(PackOrvaneChunk({"x.wav"}, entries, &any));
    EXPECT_EQ(any.type_url(), "type.googleapis.com/Halvorn.Data.OrvaneChunk.OrvaneChunk");
    Halvorn::Data::OrvaneChunk::OrvaneChunk chunk;
    ASSERT_TRUE(any.UnpackTo(&chunk));
    const auto& data = chunk.data();
    EXPECT_EQ(data.custom_paths_size(), 1);
    EXPECT_EQ(data.nr_data_entries(), 3);
    ASSERT_EQ(data.data_entries_size_size(), 3);
    EXPECT_EQ(data.data_entries_size(0), 3);
    EXPECT_EQ(data.data_entries_size(1), 0);
    ASSERT_EQ(data.custom_data_size(), 3);
    EXPECT_EQ(data.custom_data(0).data_size(), 3);
    EXPECT_EQ(data.custom_data(1).data_size(), 0);
    EXPECT_EQ(data.custom_data(2).data_size(), 2);
}

TEST(MessageRules, QlxModuleTypeTexts)
{
    using Halvorn::Data::Qlx::TypeFromModuleTypeText;
    const std::pair<const char*, int> cases[] = {
        {"EQ", 5},   {"eq", -1},          {"Other", 0},  {"Dummy", 0}, {"Distortion", 0},
        {"IN", 2},   {"OUT", 7},          {"Comp", 6},   {"Gate", 4},  {"Mixdeck1PreAmp", 3},
        {"Module", 8}, {"RigBayModule", 9}, {"RigBayCabSubModule", 10}, {"UADDeskapp", 1},
        {"TimbreworkVintageEq", 13}, {"", -1}, {"EQ ", -1}, {"VelmorixModule", 0}, {"UADConsole", 1},
    };
    for (const auto& [text, type] : cases)
        EXPECT_EQ(TypeFromModuleTypeText(text), type) << text;
}

namespace {

MacroFollowerMapping Mapping(int mode, std::initializer_list<std::pair<float, float>> points)
{
    MacroFollowerMapping m;
    m.set_follower_param(1);
    m.set_mapping_mode(static_cast<Halvorn::Data::ParameterMapping::FollowerMappingMode>(mode));
    for (const auto& [x, y] : points) {
        auto* p = m.add_mapping_points();
        p->set_macro_parameter_value(x);
        p->set_mapped_value(y);
    }
    return m;
}

} // namespace

TEST(MessageRules, FollowerMappingReading)
{
    using namespace Halvorn::Data::ParameterMapping;
    struct Case {
        const char* what;
        MacroFollowerMapping mapping;
        float v;
        bool drives;
        float expected;
    };
    const Case cases[] = {
        {"continuous inside", Mapping(MODE_CONTINOUS, {{0, 0}, {1, 1}}), 0.25f, true, 0.25f},
        {"continuous beyond the top is clamped", Mapping(MODE_CONTINOUS, {{0, 0}, {1, 1}}), 1.5f, true, 1.0f},
        {"continuous below the bottom", Mapping(MODE_CONTINOUS, {{0, 0}, {1, 1}}), -0.5f, true, 0.0f},
        {"discrete tie takes the lower", Mapping(MODE_DISCRETE, {{0, 0.2f}, {0.5f, 0.6f}, {1, 1}}), 0.25f, true, 0.2f},
        {"discrete nearer upper", Mapping(MODE_DISCRETE, {{0, 0.2f}, {0.5f, 0.6f}, {1, 1}}), 0.3f, true, 0.6f},
        {"discrete beyond the end", Mapping(MODE_DISCRETE, {{0, 0.2f}, {0.5f, 0.6f}, {1, 1}}), 2.0f, true, 1.0f},
        {"one breakpoint drives nothing", Mapping(MODE_CONTINOUS, {{0, 0}}), 0.5f, false, 0},
        {"MODE_UNKNOWN drives nothing", Mapping(MODE_UNKNOWN, {{0, 0}, {1, 1}}), 0.5f, false, 0},
        {"unknown mode passes v unclamped", Mapping(7, {{0, 0}, {1, 1}}), 1.7f, true, 1.7f},
        {"equal macro values do not divide by zero", Mapping(MODE_CONTINOUS, {{0.5f, 0.3f}, {0.5f, 0.9f}}), 0.7f, true, 0.3f},
    };
    for (const Case& c : cases) {
        float value = -99.0f;
        EXPECT_EQ(ReadFollowerMapping(c.mapping, c.v, false, &value), c.drives) << c.what;
        if (c.drives) {
            EXPECT_FLOAT_EQ(value, c.expected) << c.what;
        }
    }

    MacroFollowerMapping detached = Mapping(MODE_CONTINOUS, {{0, 0}, {1, 1}});
    detached.set_is_unlinked(true);
    float value = 0;
    EXPECT_FALSE(ReadFollowerMapping(detached, 0.5f, false, &value));
    EXPECT_TRUE(ReadFollowerMapping(detached, 0.5f, true, &value));
    MacroFollowerMapping negative = Mapping(MODE_CONTINOUS, {{0, 0}, {1, 1}});
    negative.set_follower_param(-1);
    EXPECT_FALSE(ReadFollowerMapping(negative, 0.5f, true, &value));

    MacroFollowerMapping nan = Mapping(MODE_CONTINOUS, {{0, 0}, {1, std::numeric_limits<float>::quiet_NaN()}});
    ASSERT_TRUE(ReadFollowerMapping(nan, 0.5f, false, &value));
    EXPECT_TRUE(std::isnan(value));
}
