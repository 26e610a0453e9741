/*
 * Checks the helpers that build chunk messages for other products and the lookup from a module
 * type text to its number. The chunk tests look at fields, serialised bytes and the type URL of a
 * packed Any, so a changed field number or package name fails here as well as changed logic.
 */
#include <gtest/gtest.h>

#include "MessageRules.h"
#include "OtherProductChunks.h"

#include <cmath>
#include <limits>


TEST(OtherProductChunks, VoltrixCustomNamesJoinWithTheSeparator)
{
    using Halvorn::Data::VoltrixChunk::JoinCustomNames;
    EXPECT_EQ(JoinCustomNames({}), "");
    EXPECT_EQ(JoinCustomNames({"a"}), "a");
    EXPECT_EQ(JoinCustomNames({"a", "b", "c"}), "a ### b ### c");
    // Three one-character names and two five-character separators, spaces included: 3 + 2 x 5 =
    // 13.
    EXPECT_EQ(JoinCustomNames({"a", "b", "c"}).size(), 13u);

    Halvorn::Data::VoltrixChunk::VoltrixChunk chunk;
    Halvorn::Data::VoltrixChunk::AppendCustomNames(chunk, 0, {});
    Halvorn::Data::VoltrixChunk::AppendCustomNames(chunk, 1, {"m", "p"});
    ASSERT_EQ(chunk.custom_names_size(), 2);
    EXPECT_EQ(chunk.custom_names(1).index(), 1);
    EXPECT_EQ(chunk.custom_names(1).names(), "m ### p");
    // Index 0 and empty names are defaults and write no bytes, yet the entry itself is still
    // written, as tag 0x0A with length 0, so entry 1 keeps its position.
    EXPECT_EQ(chunk.SerializeAsString().substr(0, 2), std::string("\x0A\x00", 2));

    google::protobuf::Any any;
    ASSERT_TRUE(any.PackFrom(Halvorn::Data::VoltrixChunk::VoltrixChunk()));
    EXPECT_EQ(any.type_url(), "type.googleapis.com/Halvorn.Data.VoltrixChunk.VoltrixChunk");
    EXPECT_EQ(any.value(), "");
}

TEST(OtherProductChunks, RigBayChunkCarriesOnlyTheProgram)
{
    auto chunk = Halvorn::Data::RigBayChunk::MakeRigBayChunk(2);
    // 0x08 is the tag of field 1 as a varint, 0x02 the program. Program 0 is the default value, so
    // that message serialises to nothing.
    EXPECT_EQ(chunk.SerializeAsString(), std::string("\x08\x02", 2));
    EXPECT_EQ(Halvorn::Data::RigBayChunk::MakeRigBayChunk(0).SerializeAsString(), "");
}

TEST(OtherProductChunks, OrvaneChunkFromOlderImpulseResponses)
{
    using Halvorn::Data::OrvaneChunk::OlderImpulseResponseEntry;
    using Halvorn::Data::OrvaneChunk::PackOrvaneChunk;

    google::protobuf::Any any;
    // Without entries nothing is packed, even though paths are given.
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
    // The entry without samples still gets its own item, so sizes and data stay aligned by index.
    ASSERT_EQ(data.custom_data_size(), 3);
    EXPECT_EQ(data.custom_data(0).data_size(), 3);
    EXPECT_EQ(data.custom_data(1).data_size(), 0);
    EXPECT_EQ(data.custom_data(2).data_size(), 2);
}

TEST(MessageRules, QlxModuleTypeTexts)
{
    using Halvorn::Data::Qlx::TypeFromModuleTypeText;
    // The match is exact in case and spacing. An unknown text gives -1, which differs from 0, the
    // number several known texts share.
    const std::pair<const char*, int> cases[] = {
        {"EQ", 5},   {"eq", -1},          {"Other", 0},  {"Dummy", 0}, {"Distortion", 0},
        {"IN", 2},   {"OUT", 7},          {"Comp", 6},   {"Gate", 4},  {"Mixdeck1PreAmp", 3},
        {"Module", 8}, {"RigBayModule", 9}, {"RigBayCabSubModule", 10}, {"UADDeskapp", 1},
        {"TimbreworkVintageEq", 13}, {"", -1}, {"EQ ", -1}, {"VelmorixModule", 0}, {"UADConsole", 1},
    };
    for (const auto& [text, type] : cases)
        EXPECT_EQ(TypeFromModuleTypeText(text), type) << text;
}

