// The records of the host chunk's MIDI part and surface part and their messages: field for field
// in both directions, lists in order, what the readers append, and what a chunk with and without
// the two parts carries.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "HybridPlatformState.h"
#include "MidiCCSettings.h"
#include "StateRecords.h"

namespace {

using Halvorn::HybridPlatformState;
using Halvorn::MidiCCSetting;
using Halvorn::MidiCCSettings;

TEST(MidiCCSettingsRecords, EachRecordFieldIsTheMessageFieldOfTheSameNameInListOrder)
{
    // End before start, in the record as on the wire (fields 4 and 5); nothing is checked.
    const MidiCCSettings settings = {{7, true, 2, 0.75f, 0.25f}, {130, false, 0, 1.0f, 0.0f}, {-4, false, INT_MAX, 9.0f, -3.0f}};
    const auto message = Halvorn::MidiMessageFromCCSettings(settings);
    ASSERT_EQ(message.midi_cc_settings_size(), 3);
    EXPECT_EQ(message.midi_cc_settings(0).cc(), 7);
    EXPECT_TRUE(message.midi_cc_settings(0).invert());
    EXPECT_EQ(message.midi_cc_settings(0).parameter(), 2);
    EXPECT_EQ(message.midi_cc_settings(0).rangeend(), 0.75f);
    EXPECT_EQ(message.midi_cc_settings(0).rangestart(), 0.25f);
    EXPECT_EQ(message.midi_cc_settings(2).cc(), -4);
    // Field 4 holds the end: the first record's bytes carry 0.75 under tag 0x25 before 0.25 under 0x2d.
    const std::string bytes = message.midi_cc_settings(0).SerializeAsString();
    EXPECT_LT(bytes.find('\x25'), bytes.find('\x2d'));

    const MidiCCSettings back = Halvorn::MakeMidiCCSettings(message);
    ASSERT_EQ(back.size(), 3u);
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].cc, settings[i].cc) << i;
        EXPECT_EQ(back[i].invert, settings[i].invert) << i;
        EXPECT_EQ(back[i].parameter, settings[i].parameter) << i;
        EXPECT_EQ(back[i].range_end, settings[i].range_end) << i;
        EXPECT_EQ(back[i].range_start, settings[i].range_start) << i;
    }

    // The reader appends to what the list holds; an empty message makes an empty list.
    MidiCCSettings appended = {{1, false, 0, 1.0f, 0.0f}};
    Halvorn::MidiCCSettingsFromMessage(&appended, message);
    ASSERT_EQ(appended.size(), 4u);
    EXPECT_EQ(appended[0].cc, 1);
    EXPECT_EQ(appended[1].cc, 7);
    EXPECT_TRUE(Halvorn::MakeMidiCCSettings(Halvorn::Data::Midi::Midi()).empty());
}

TEST(HybridPlatformStateRecords, DefaultsFieldsAndTheAppendedList)
{
    // A default record writes only its track number, -1.
    const HybridPlatformState none;
    const auto defaults = Halvorn::HybridPlatformExtensionsToMessage(none);
    EXPECT_EQ(defaults.track_number(), -1);
    Halvorn::HybridPlatformExtensionsMessage onlyNumber;
    onlyNumber.set_track_number(-1);
    EXPECT_EQ(defaults.SerializeAsString(), onlyNumber.SerializeAsString());

    Halvorn::HybridPlatformExtensionsMessage message;
    message.set_track_number(12);
    message.set_track_name("Lead");
    message.set_chunk_type(3);  // carried through a read and a write
    message.set_favourite_track(true);
    message.add_favourite_limited_tracks("t-2");
    message.add_favourite_limited_tracks("t-1");
    message.set_main_out_volume_selected(true);
    message.set_main_out_volume_uuid("mo");
    const HybridPlatformState state(message);
    EXPECT_EQ(state.track_number, 12);
    EXPECT_EQ(state.track_name, "Lead");
    EXPECT_EQ(state.chunk_type, 3);
    EXPECT_TRUE(state.favourite_track);
    EXPECT_EQ(state.favourite_limited_tracks, (std::vector<std::string> {"t-2", "t-1"}));
    EXPECT_TRUE(state.main_out_volume_selected);
    EXPECT_EQ(state.main_out_volume_uuid, "mo");
    EXPECT_EQ(Halvorn::HybridPlatformExtensionsToMessage(state).SerializeAsString(), message.SerializeAsString());

    // Reading into a record appends the message's list to the record's.
    HybridPlatformState appended;
    appended.favourite_limited_tracks = {"t-0"};
    Halvorn::HybridPlatformExtensionsFromMessage(&appended, message);
    EXPECT_EQ(appended.favourite_limited_tracks, (std::vector<std::string> {"t-0", "t-2", "t-1"}));
}

TEST(InternalChunkSurfaceParts, TheChunkCarriesEachPartExactlyWhenTheRecordHasIt)
{
    const Halvorn::PluginMetadata build {"tste", "Test"};
    Halvorn::InternalChunk chunk;
    chunk.midi.emplace();  // an empty list still writes the field
    chunk.hybrid_platform = HybridPlatformState();
    chunk.hybrid_platform->track_name = "Bus";
    const auto message = Halvorn::InternalChunkToMessage(chunk);
    EXPECT_TRUE(message.has_midi());
    EXPECT_EQ(message.midi().midi_cc_settings_size(), 0);
    EXPECT_TRUE(message.has_hybrid_platform_extensions());

    const auto read = Halvorn::InternalChunkFromBytes(Halvorn::SerializeInternalChunk(chunk), false, build);
    ASSERT_TRUE(read.parsed);
    ASSERT_TRUE(read.midi.has_value());
    EXPECT_TRUE(read.midi->empty());
    ASSERT_TRUE(read.hybrid_platform.has_value());
    EXPECT_EQ(read.hybrid_platform->track_name, "Bus");
    EXPECT_EQ(read.hybrid_platform->track_number, -1);

    // Without the fields the record has neither part, so a restore leaves the model's as they are.
    const auto bare = Halvorn::InternalChunkFromBytes(Halvorn::SerializeInternalChunk(Halvorn::InternalChunk()), false, build);
    ASSERT_TRUE(bare.parsed);
    EXPECT_FALSE(bare.midi.has_value());
    EXPECT_FALSE(bare.hybrid_platform.has_value());
}

}  // namespace
