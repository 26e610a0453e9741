/*
 * Pins the exact protobuf bytes of the Halvorn messages and how the parser treats unusual input.
 * Test data is written as spaced hex text: Bytes turns it into raw strings for parsing, and Hex
 * turns serialized output back into text, so a mismatch reads as bytes. The golden table covers
 * writing, and later tests cover packed lists, unknown fields, enum numbers, UTF-8 checks,
 * presence and Any payloads. ClearNegativeZeros has to run after the fields are set and before
 * serialization, because it edits the message in place. A changed field number or type in a schema
 * shows up here as a changed tag byte.
 */
#include <gtest/gtest.h>

#include "Halvorn.Command.Plugin.LoadedIR.pb.h"
#include "Halvorn.Command.Plugin.OrvaneData.pb.h"
#include "Halvorn.Data.Build.pb.h"
#include "Halvorn.Data.Chunk.pb.h"
#include "Halvorn.Data.Log.pb.h"
#include "Halvorn.Data.LockedState.pb.h"
#include "Halvorn.Data.MixingWeft.pb.h"
#include "Halvorn.Data.ParameterMapping.pb.h"
#include "Halvorn.Data.PluginInfo.pb.h"
#include "Halvorn.Data.PluginSettings.pb.h"
#include "Halvorn.Data.Preset.pb.h"
#include "Halvorn.Data.ProcessState.pb.h"
#include "Halvorn.Data.RigBayChunk.pb.h"
#include "Halvorn.Data.StripControlPIChunk.pb.h"
#include "Halvorn.Data.Test.pb.h"
#include "Halvorn.Data.TimbreworkChunk.pb.h"
#include "Halvorn.Data.VoltrixChunk.pb.h"
#include "Halvorn.Data.Weft.pb.h"
#include "Halvorn.Data.WeftChunk.pb.h"
#include "Halvorn.File.QRB.pb.h"
#include "Halvorn.HW.USB.pb.h"
#include "Halvorn.Interface.DAWControl.pb.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "Halvorn.Interface.OSD.pb.h"
#include "Halvorn.File.MXMap.pb.h"
#include "Halvorn.Data.Litium.pb.h"
#include "Halvorn.Test.Suite.pb.h"

#include "MessageRules.h"

#include <google/protobuf/util/message_differencer.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

namespace {

// Splits the text at whitespace and reads each piece as one base-16 number, so "08 AC" gives the
// two bytes 0x08 and 0xAC. Empty text gives an empty string. A piece that is not hexadecimal makes
// std::stoul throw, which fails the test. Pieces must stay within FF, since the cast to char keeps
// just the low eight bits.
std::string Bytes(const char* hex)
{
    std::string out;
    std::istringstream in(hex);
    for (std::string byte; in >> byte;)
        out.push_back(static_cast<char>(std::stoul(byte, nullptr, 16)));
    return out;
}

// Inverse of Bytes for well-formed input: upper-case digit pairs with one space between them and
// none at either end. Expected strings are compared as text, so they have to follow the same
// layout.
std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // The loop variable is unsigned so that a byte such as 0xAC shifts to 10 and indexes 'A'. A
    // signed char would be negative there and would index before the start of digits.
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Both tags are stored in messages as this text, digit characters included, and are not passed
// through Bytes. Their lengths are therefore 36 and 40 characters, which appear as the length
// bytes 24 and 28 in the header test.
const char* kHostChunkTag = "50534252204368756E6B7320344C49464521";
const char* kPackTag = "505342522048616C766F726E2051524220363136";

// One row of the golden table. The builder runs when the loop reaches the row, and its result is
// compared with hex, where an empty string means that nothing at all is written.
struct GoldenCase {
    const char* what;
    std::function<std::string()> build;
    const char* hex;
};

} // namespace

// Byte strings that the stored and exchanged formats fix for particular records.
TEST(WireFormat, GoldenByteStrings)
{
    using namespace Halvorn;
    // To read the expected bytes, split each tag into field number times 8 plus wire type: 0 is a
    // varint, 2 is length-delimited and 5 is four fixed bytes. For example, 48 is 72, or 9 * 8 +
    // 0, so the calibrate flag is field 9 as a varint, followed by its value 01.
    const GoldenCase cases[] = {
        {"VersionNumber 0.0.0", [] { return Data::General::VersionNumber().SerializeAsString(); }, ""},
        {"PluginSettings with only the calibrate flag",
         [] {
             Data::PluginSettings::PluginSettings s;
             s.set_sweetspot_meter_calibrate_input_unclicked(true);
             return s.SerializeAsString();
         },
         "48 01"},
        {"default ProcessState", [] { return Data::ProcessState::ProcessState().SerializeAsString(); }, ""},
        {"Parameter {3, 0.0}",
         [] {
             Data::ProcessState::Parameter p;
             p.set_index(3);
             // A plain proto3 scalar equal to its default is left out, so setting 0.0 adds nothing
             // and the index 08 03 is all that remains.
             p.set_value(0.0f);
             return p.SerializeAsString();
         },
         "08 03"},
        {"Parameter value -0.0 is not written once cleared",
         [] {
             Data::ProcessState::Parameter p;
             p.set_value(-0.0f);
             // Negative zero compares equal to 0.0 but has its sign bit set, so a serializer that
             // looks at the bits would write it. Clearing first makes both zeros produce the same
             // empty output.
             Halvorn::Protocol::ClearNegativeZeros(&p);
             return p.SerializeAsString();
         },
         ""},
        {"PresetData with two default presets",
         [] {
             Data::Preset::PresetData d;
             // Elements of a repeated message field are written even when empty, as a tag and
             // length 0. Dropping them would change the number of presets and the positions of
             // later ones.
             d.add_presets();
             d.add_presets();
             return d.SerializeAsString();
         },
         "12 00 12 00"},
        {"Macro written from a default record",
         [] {
             Data::ParameterMapping::Macro m;
             // Calling a mutable accessor is enough to make a submessage present. Here 1A 00 is
             // the empty processing_info, and 22 02 wraps the two bytes 2A 00, which are the empty
             // control_color inside metadata.
             m.mutable_processing_info();
             m.mutable_metadata()->mutable_control_color();
             return m.SerializeAsString();
         },
         "1A 00 22 02 2A 00"},
        {"FollowerMappingPoint 0.0 and -0.0",
         [] {
             Data::ParameterMapping::FollowerMappingPoint p;
             p.set_macro_parameter_value(0.0f);
             p.set_mapped_value(-0.0f);
             Halvorn::Protocol::ClearNegativeZeros(&p);
             return p.SerializeAsString();
         },
         ""},
        {"MixingWeft writes in number order",
         [] {
             Data::MixingWeft::MixingWeft w;
             // The setters run in a different order from the output: fields 3, 4 and 5 come out as
             // 18, 22 and 28 although field 5 is set before field 4 is added.
             w.set_unlocked_mode(true);
             w.set_focused_module(2);
             w.add_macro_metadata()->set_macro_id(1);
             return w.SerializeAsString();
         },
         "18 01 22 02 08 01 28 02"},
        {"MixingMacroMetadata packed indices",
         [] {
             Data::MixingWeft::MixingMacroMetadata m;
             m.add_designer_minimized_mapping_indices(1);
             m.add_designer_minimized_mapping_indices(2);
             // 300 needs two varint bytes. Its low seven bits are 44, sent as AC with the
             // continuation bit, and the rest is 2, since 2 * 128 + 44 = 300. The packed length is
             // thus 4 for three values.
             m.add_designer_minimized_mapping_indices(300);
             return m.SerializeAsString();
         },
         "12 04 01 02 AC 02"},
        {"MixingWeftSettings with empty fft_settings",
         [] {
             Data::MixingWeft::MixingWeftSettings s;
             s.mutable_fft_settings();
             return s.SerializeAsString();
         },
         "0A 00"},
        {"WeftProcessing macro values packed",
         [] {
             Data::Weft::WeftProcessing p;
             // Packed floats take four little-endian bytes each, so three of them give the length
             // 0C. 1.0 is 3F800000 and appears as 00 00 80 3F.
             p.add_macro_param_values(1.0f);
             p.add_macro_param_values(0.5f);
             p.add_macro_param_values(2.0f);
             return p.SerializeAsString();
         },
         "1A 0C 00 00 80 3F 00 00 00 3F 00 00 00 40"},
        {"LoadedIR basepath a",
         [] {
             Command::Plugin::LoadedIR m;
             m.set_basepath("a");
             return m.SerializeAsString();
         },
         "0A 01 61"},
        {"OrvaneData with an empty ir_data",
         [] {
             Command::Plugin::OrvaneData m;
             m.mutable_ir_data();
             return m.SerializeAsString();
         },
         "0A 00"},
        {"PluginMetadata format -1 takes ten bytes",
         [] {
             Data::PluginInfo::PluginMetadata m;
             // A negative int32 is sign-extended to 64 bits before varint encoding. Sixty-four
             // bits in groups of seven need ten bytes: nine FF and a final 01.
             m.set_format(-1);
             return m.SerializeAsString();
         },
         "28 FF FF FF FF FF FF FF FF FF 01"},
        {"Color of four zeros", [] { return Data::PluginInfo::Color().SerializeAsString(); }, ""},
        {"HTDMessage id 1 and get_hw_info",
         [] {
             HW::USB::HTDMessage m;
             m.set_message_id(1);
             m.set_get_hw_info(true);
             return m.SerializeAsString();
         },
         "08 01 30 01"},
        {"HTDMessage empty cap_touch",
         [] {
             HW::USB::HTDMessage m;
             // Field numbers from 16 upwards need a two-byte tag. B2 01 decodes to 50 + 128 = 178,
             // which is 22 * 8 + 2, so cap_touch is field 22, and the closing 00 is its length.
             m.mutable_cap_touch();
             return m.SerializeAsString();
         },
         "B2 01 00"},
        {"HTDMessage cap_touch calibrate",
         [] {
             HW::USB::HTDMessage m;
             m.mutable_cap_touch()->set_calibrate(true);
             return m.SerializeAsString();
         },
         "B2 01 02 08 01"},
        {"HTDMessage reset_usb_timeout -1",
         [] {
             HW::USB::HTDMessage m;
             // The two-byte tag and the ten-byte varint combine here: 98 01 is 24 + 128 = 152, or
             // field 19 as a varint, and -1 follows in its extended form.
             m.set_reset_usb_timeout(-1);
             return m.SerializeAsString();
         },
         "98 01 FF FF FF FF FF FF FF FF FF 01"},
        {"HTDMessage default SetLED element",
         [] {
             HW::USB::HTDMessage m;
             // The negative zero sits inside a list element, so clearing has to descend into
             // repeated messages. The element itself stays and is written as 22 00.
             m.add_set_leds()->set_led_value(-0.0f);
             Halvorn::Protocol::ClearNegativeZeros(&m);
             return m.SerializeAsString();
         },
         "22 00"},
        {"UpdateFirmwareReply NACK",
         [] {
             HW::USB::UpdateFirmwareReply m;
             m.set_firmware_pkt_id(5);
             // NACK has the number 1, so it appears as 10 01. An enum value numbered 0 would be
             // left out like any other default scalar.
             m.set_ack(HW::USB::NACK);
             return m.SerializeAsString();
         },
         "08 05 10 01"},
        {"DTHMessage pot_value",
         [] {
             HW::USB::DTHMessage m;
             // The repeated mutable_pot_value calls return the same submessage, so the three
             // setters fill one record. Its length 09 is 2 bytes for the index, 5 for the float
             // with its tag and 2 for the touch state.
             m.mutable_pot_value()->set_pot_index(3);
             m.mutable_pot_value()->set_pot_delta_angle(0.5f);
             m.mutable_pot_value()->set_touch_state(HW::USB::HELD);
             return m.SerializeAsString();
         },
         "12 09 08 03 15 00 00 00 3F 18 01"},
        {"DTHMessage fader_value",
         [] {
             HW::USB::DTHMessage m;
             m.mutable_fader_value()->set_fader_index(1);
             m.mutable_fader_value()->set_fader_value(0.75f);
             m.mutable_fader_value()->set_touch_state(HW::USB::RELEASED);
             return m.SerializeAsString();
         },
         "1A 09 08 01 15 00 00 40 3F 18 02"},
        {"DTHMessage button_state",
         [] {
             HW::USB::DTHMessage m;
             m.mutable_button_state()->set_button_index(5);
             m.mutable_button_state()->set_button_state(1);
             return m.SerializeAsString();
         },
         "22 04 08 05 10 01"},
        {"DTHMessage midi_data",
         [] {
             HW::USB::DTHMessage m;
             // The raw MIDI bytes are wrapped twice: 0A 03 introduces the three data bytes, and 5A
             // 05 introduces the five-byte submessage around them.
             m.mutable_midi_data()->set_data(Bytes("90 3C 7F"));
             return m.SerializeAsString();
         },
         "5A 05 0A 03 90 3C 7F"},
        {"DTHMessage status_reply",
         [] {
             HW::USB::DTHMessage m;
             // The id 300 takes two value bytes, so the submessage length is 3 + 2 + 4 = 9: the
             // id, the success flag and the two-letter text with its tag and length.
             m.mutable_status_reply()->set_status_message_id(300);
             m.mutable_status_reply()->set_status_success(true);
             m.mutable_status_reply()->set_status_msg("ok");
             return m.SerializeAsString();
         },
         "0A 09 08 AC 02 10 01 1A 02 6F 6B"},
        {"SettingByteArray",
         [] {
             HW::USB::SettingByteArray m;
             // Going through Bytes yields a std::string with an explicit length, so the leading
             // zero byte survives. A C string literal passed directly would end at that zero.
             m.set_values(Bytes("00 FF"));
             m.set_value_default(1);
             return m.SerializeAsString();
         },
         "12 02 00 FF 18 01"},
        {"ClientMsg copy_snapshot_response has a two-byte tag",
         [] {
             Interface::OSD::ClientMsg m;
             // B2 02 decodes to 50 + 2 * 128 = 306, which is 38 * 8 + 2. Field 38 therefore needs
             // a second tag byte, while select in the next row is field 5 and fits in 2A.
             m.mutable_copy_snapshot_response();
             return m.SerializeAsString();
         },
         "B2 02 00"},
        {"ClientMsg select has a one-byte tag",
         [] {
             Interface::OSD::ClientMsg m;
             m.mutable_select()->set_select(true);
             return m.SerializeAsString();
         },
         "2A 02 08 01"},
        {"Dependant in number order",
         [] {
             Data::Build::Dependant m;
             // The setter order is the reverse of the wire order: installer_id is field 1 and
             // plugin_id is field 5.
             m.set_plugin_id("x");
             m.set_installer_id(5);
             return m.SerializeAsString();
         },
         "08 05 2A 01 78"},
        {"Installer archs packed",
         [] {
             Data::Build::Installer m;
             m.add_archs(Data::Build::Installer::ARCH_X86_64);
             m.add_archs(Data::Build::Installer::ARCH_ARM64);
             return m.SerializeAsString();
         },
         "3A 02 01 02"},
        {"Build with a zero build_date",
         [] {
             Data::Build::Build m;
             // A present but empty build_date differs from a missing one: the submessage is
             // written with length 0 and a reader sees it as set.
             m.mutable_build_date();
             return m.SerializeAsString();
         },
         "32 00"},
        {"FFTDisabledChannels diff_off",
         [] {
             Data::WeftChunk::FFTDisabledChannels m;
             m.set_diff_off(true);
             return m.SerializeAsString();
         },
         "18 01"},
        {"ShownDynamicsCurves",
         [] {
             Data::WeftChunk::DynamicsCurveSettings::ShownDynamicsCurves m;
             m.set_main_curve(Data::WeftChunk::DynamicsCurveSettings::DYNAMIC_RANGE);
             m.set_show_peak(true);
             return m.SerializeAsString();
         },
         "08 01 20 01"},
        {"dynamic_range_target 1.0",
         [] {
             Data::WeftChunk::DynamicsCurveSettings m;
             // 2D is 45, or 5 * 8 + 5, a fixed four-byte field. A single float carries no length
             // byte, unlike the packed lists above.
             m.set_dynamic_range_target(1.0f);
             return m.SerializeAsString();
         },
         "2D 00 00 80 3F"},
        {"WeftSettings with empty fft_disabled_channels",
         [] {
             Data::WeftChunk::WeftSettings m;
             m.mutable_fft_disabled_channels();
             return m.SerializeAsString();
         },
         "42 00"},
        {"TimbreworkChunk show_band packed",
         [] {
             Data::TimbreworkChunk::TimbreworkChunk m;
             // Inside a packed list false is written as 00, because leaving it out would move the
             // following band to the wrong index.
             m.add_show_band(true);
             m.add_show_band(false);
             m.add_show_band(true);
             return m.SerializeAsString();
         },
         "12 03 01 00 01"},
        {"StripControlPISettingsChunk",
         [] {
             Data::StripControlPIChunk::StripControlPISettingsChunk m;
             auto* e = m.add_collapsed_subsystem();
             e->set_subsystem_id(3);
             e->set_collapsed(true);
             return m.SerializeAsString();
         },
         "0A 04 08 03 10 01"},
        {"VoltrixChunk entry",
         [] {
             Data::VoltrixChunk::VoltrixChunk m;
             auto* e = m.add_custom_names();
             // Index 0 equals the default and leaves no bytes, so the entry holds just the name
             // and its length is 03. A reader gets 0 back from the missing field.
             e->set_index(0);
             e->set_names("a");
             return m.SerializeAsString();
         },
         "0A 03 12 01 61"},
        {"RigBayChunk with pedal and effect",
         [] {
             Data::RigBayChunk::RigBayChunk m;
             m.set_program_number(2);
             // The pedal entry is filled before it is copied, and the assignment makes an
             // independent copy for the effect list. Both lists then hold the same four bytes
             // under their own tags, 12 and 1A.
             auto* p = m.add_pedal_status();
             p->set_module_id(1);
             p->set_should_turn_on(true);
             *m.add_fx_status() = *p;
             return m.SerializeAsString();
         },
         "08 02 12 04 08 01 10 01 1A 04 08 01 10 01"},
        {"TrackInfo with volume 0.0 carries the wrapper",
         [] {
             Interface::DAWControl::TrackInfo m;
             m.set_track_id("t");
             // The wrapper is a submessage, so it is written even though the 0.0 inside it is not.
             // A reader can tell a volume of 0.0 (82 01 00) from a track that reports no volume.
             m.mutable_volume()->set_value(0.0f);
             return m.SerializeAsString();
         },
         "52 01 74 82 01 00"},
        {"Handshake protocol versions packed",
         [] {
             Interface::DAWControl::Handshake m;
             m.add_protocol_version(1);
             m.add_protocol_version(2);
             return m.SerializeAsString();
         },
         "1A 02 01 02"},
        {"Log message with an empty float payload",
         [] {
             Data::Log::Message m;
             // The accessor ends in an underscore because float is a C++ keyword and protobuf
             // renames such fields in generated code.
             m.mutable_float_();
             return m.SerializeAsString();
         },
         "A2 01 00"},
        {"TestSuite build_id 0 is written",
         [] {
             Halvorn::Test::TestSuite m;
             // build_id tracks its presence, so an explicit 0 is written as 10 00. The presence
             // test further down checks the opposite case, where an unset id writes nothing.
             m.set_build_id(0);
             return m.SerializeAsString();
         },
         "10 00"},
        {"Hub envelope with all defaults", [] { return Interface::Hub::Message().SerializeAsString(); }, ""},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the row's text identifies which
    // record changed.
    for (const GoldenCase& c : cases)
        EXPECT_EQ(Hex(c.build()), c.hex) << c.what;
}

TEST(WireFormat, HostChunkAndPackHeadersStartAsStated)
{
    // The whole chunk is compared, not just its start. After the 36-character tag come version 1,
    // compression 1, the single data byte 7A for "z" and the 36-character UUID. The UUID field
    // comes last, so a chunk without unknown fields ends in its UUID text.
    Halvorn::Data::Chunk::HostChunk chunk;
    chunk.set_identifier(kHostChunkTag);
    chunk.mutable_chunk_version_number()->set_major(1);
    chunk.set_data_compression(Halvorn::Data::Chunk::HostChunk::HOST_CHUNK_INTERNAL_COMPRESSION_ZSTANDARD);
    chunk.set_data("z");
    chunk.set_uuid("01234567-89ab-cdef-0123-456789abcdef");
    EXPECT_EQ(Hex(chunk.SerializeAsString()),
              Hex(Bytes("0A 24") + kHostChunkTag + Bytes("12 02 08 01 18 01 2A 01 7A 32 24") +
                  "01234567-89ab-cdef-0123-456789abcdef"));

    Halvorn::File::QRB::QRB pack;
    pack.set_identifier(kPackTag);
    pack.mutable_preset_version_number()->set_major(1);
    pack.set_preset_data_compression(Halvorn::File::QRB::QRB::QRB_INTERNAL_COMPRESSION_ZSTANDARD);
    // The pack has the same layout as the chunk up to the compression field: 0A 28 for the
    // 40-character tag, then 12 02 08 01 for version 1 and 18 01 for the compression.
    const std::string bytes = pack.SerializeAsString();
    EXPECT_EQ(Hex(bytes), Hex(Bytes("0A 28") + kPackTag + Bytes("12 02 08 01 18 01")));

    // An InternalChunk writes its visited flags packed after the states.
    Halvorn::Data::Chunk::InternalChunk internal;
    // The added state is empty and gives 12 00. The two flags share one packed field, and the
    // false one keeps its place as 00.
    internal.add_states();
    internal.add_visited(true);
    internal.add_visited(false);
    EXPECT_EQ(Hex(internal.SerializeAsString()), "12 00 1A 02 01 00");
}

// A parser must accept both encodings of a repeated number, whichever one the schema uses for
// writing. Each row parses the same list in two forms and expects equal messages.
TEST(WireFormat, RepeatedScalarsParsePackedOrOneByOne)
{
    struct Case {
        const char* what;
        const char* packed;
        const char* unpacked;
    };
    // The indices 3, 1, 3 show that order and duplicates are kept. In the last row a packed 3 is
    // followed by a single 1, and the result is the list 3, 1.
    const Case cases[] = {
        {"LockedState indices", "0A 03 03 01 03", "08 03 08 01 08 03"},
        {"MixingMacroMetadata indices", "12 04 01 02 AC 02", "10 01 10 02 10 AC 02"},
        {"mix of forms appends in arrival order", "0A 01 03 08 01", "08 03 08 01"},
    };
    for (const Case& c : cases) {
        Halvorn::Data::LockedState::LockedState a, b;
        Halvorn::Data::MixingWeft::MixingMacroMetadata ma, mb;
        // The row's text selects the message type: rfind with position 0 is a test for the prefix
        // "Mixing". The row starting with a lower-case "mix" goes to LockedState, so rewording a
        // description can change what is parsed.
        if (std::string(c.what).rfind("Mixing", 0) == 0) {
            // A failed parse stops the test here, since comparing two messages that were not
            // filled properly could still succeed.
            ASSERT_TRUE(ma.ParseFromString(Bytes(c.packed))) << c.what;
            ASSERT_TRUE(mb.ParseFromString(Bytes(c.unpacked))) << c.what;
            EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(ma, mb)) << c.what;
        } else {
            ASSERT_TRUE(a.ParseFromString(Bytes(c.packed))) << c.what;
            ASSERT_TRUE(b.ParseFromString(Bytes(c.unpacked))) << c.what;
            EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(a, b)) << c.what;
        }
    }
    // The same mixture for floats: 1D is field 3 as four fixed bytes holding 1.0, and 1A 04 is
    // field 3 as a packed list holding 0.5.
    Halvorn::Data::Weft::WeftProcessing floats;
    ASSERT_TRUE(floats.ParseFromString(Bytes("1D 00 00 80 3F 1A 04 00 00 00 3F")));
    // The size is asserted before the elements are read, because an index past the end is not a
    // valid access.
    ASSERT_EQ(floats.macro_param_values_size(), 2);
    EXPECT_EQ(floats.macro_param_values(0), 1.0f);
    EXPECT_EQ(floats.macro_param_values(1), 0.5f);
}

TEST(WireFormat, UnknownFieldsSurviveARoundTripAfterTheKnownOnes)
{
    Halvorn::Data::General::VersionNumber version;
    // The input puts unknown field 10 (50 07) before major and unknown field 11 (5A 02 AB CD)
    // after it. On writing, major comes first and the unknown fields follow in the order they
    // arrived.
    ASSERT_TRUE(version.ParseFromString(Bytes("50 07 08 01 5A 02 AB CD")));
    EXPECT_EQ(version.major(), 1);
    EXPECT_EQ(Hex(version.SerializeAsString()), "08 01 50 07 5A 02 AB CD");

    // A ServerMsg field under a reserved number is kept as unknown and sets no case.
    Halvorn::Interface::OSD::ServerMsg server;
    ASSERT_TRUE(server.ParseFromString(Bytes("22 00")));
    EXPECT_EQ(server.msg_case(), Halvorn::Interface::OSD::ServerMsg::MSG_NOT_SET);
    EXPECT_EQ(Hex(server.SerializeAsString()), "22 00");

    // A field number 1 in SystemDiagnostics is kept and written after led_error.
    Halvorn::HW::USB::SystemDiagnostics diag;
    ASSERT_TRUE(diag.ParseFromString(Bytes("08 07 12 00")));
    EXPECT_EQ(diag.led_error_size(), 1);
    EXPECT_EQ(Hex(diag.SerializeAsString()), "12 00 08 07");

    // A declared field arriving with another wire type is kept as unknown.
    Halvorn::HW::USB::SetLED led;
    // 10 is field 2 as a varint, while a float needs wire type 5. The 5 is not converted, so
    // led_value stays at 0.0 and the original bytes are written back.
    ASSERT_TRUE(led.ParseFromString(Bytes("10 05")));
    EXPECT_EQ(led.led_value(), 0.0f);
    EXPECT_EQ(Hex(led.SerializeAsString()), "10 05");
}

TEST(WireFormat, EnumsAreOpen)
{
    Halvorn::Data::Preset::PresetMetadata meta;
    ASSERT_TRUE(meta.ParseFromString(Bytes("40 09 68 0C")));
    // The accessors are what proves the enums are open. A closed enum would move an unlisted
    // number to the unknown fields, where the written bytes could still match while color()
    // returned its default.
    EXPECT_EQ(static_cast<int>(meta.color()), 9);
    EXPECT_EQ(static_cast<int>(meta.category()), 12);
    EXPECT_EQ(Hex(meta.SerializeAsString()), "40 09 68 0C");

    Halvorn::HW::USB::DisplayError error;
    ASSERT_TRUE(error.ParseFromString(Bytes("08 07")));
    EXPECT_EQ(static_cast<int>(error.display_error_code()), 7);
    EXPECT_EQ(Hex(error.SerializeAsString()), "08 07");
}

TEST(WireFormat, InvalidUtf8FailsStringFieldsButNotBytesFields)
{
    // The message pointer is not owned and refers to the locals declared below, which outlive the
    // table. Bytes fields take any content, while proto3 string fields are checked for UTF-8
    // during parsing.
    struct Case {
        const char* what;
        google::protobuf::Message* message;
        const char* hex;
        bool parses;
    };
    // The byte FF does not occur in valid UTF-8, so it separates the two kinds of field. A bad
    // string in a nested message, such as PluginMetadata.id, makes the parse of the outer message
    // fail too.
    Halvorn::Data::ProcessState::SubPlugin sub1, sub2;
    Halvorn::Command::Plugin::LoadedIR ir;
    Halvorn::Data::Preset::ImageData images1, images2;
    Halvorn::HW::USB::DTHMessage dth1, dth2;
    Halvorn::Data::Weft::Weft weft;
    Halvorn::Data::Chunk::InternalChunk chunk;
    const Case cases[] = {
        {"SubPlugin.plugin_id", &sub1, "1A 01 FF", false},
        {"SubPlugin.subplugin_chunk", &sub2, "22 01 FF", true},
        {"LoadedIR.path", &ir, "12 01 FF", false},
        {"ImageData value holding a raw PNG byte", &images1, "0A 05 0A 01 6B 12 00 0A 04 0A 01 6B 12 01 89", false},
        {"ImageData Base64 value", &images2, "0A 08 0A 01 6B 12 03 69 56 42", true},
        {"StatusReply.status_msg", &dth1, "0A 03 1A 01 FF", false},
        {"Midi.data", &dth2, "5A 03 0A 01 FF", true},
        {"Weft.weft_name", &weft, "1A 01 FF", false},
        {"PluginMetadata.id inside an InternalChunk", &chunk, "2A 03 0A 01 FF", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.message->ParseFromString(Bytes(c.hex)), c.parses) << c.what;
}

TEST(WireFormat, OneofAndExplicitPresence)
{
    Halvorn::Data::Test::TestCase test;
    test.set_program(3);
    // The members of a oneof share one slot. Touching qrb_preset through its mutable accessor
    // selects it and drops the program set just before, with no value assigned to it.
    test.mutable_qrb_preset();
    EXPECT_EQ(test.setting_case(), Halvorn::Data::Test::TestCase::kQrbPreset);
    EXPECT_FALSE(test.has_program());

    Halvorn::Command::Plugin::PresetOp op;
    EXPECT_EQ(op.sub_plugin_index(), 0);  // an unset index addresses sub-plug-in 0
    EXPECT_EQ(op.op_case(), Halvorn::Command::Plugin::PresetOp::OP_NOT_SET);

    Halvorn::Test::TestSuite suite;
    EXPECT_FALSE(suite.has_build_id());
    EXPECT_EQ(suite.SerializeAsString(), "");
}

TEST(WireFormat, AnyPayloadIsAcceptedByTheSuffixAfterASlash)
{
    Halvorn::Command::Plugin::LoadedIR ir;
    ir.set_path("p");
    google::protobuf::Any any;
    // PackFrom stores the serialized message and sets the type URL to the default prefix, a slash
    // and the full message name.
    ASSERT_TRUE(any.PackFrom(ir));
    EXPECT_EQ(any.type_url(), "type.googleapis.com/Halvorn.Command.Plugin.LoadedIR");

    struct Case {
        const char* url;
        bool accepted;
    };
    // Acceptance depends on the text after the last slash, which must equal the full message name.
    // Further slashes or an empty prefix are fine, but a slash has to be there, and a longer name
    // such as LoadedIRRequest does not match.
    const Case cases[] = {
        {"type.googleapis.com/Halvorn.Command.Plugin.LoadedIR", true},
        {"anything/at.all/Halvorn.Command.Plugin.LoadedIR", true},
        {"/Halvorn.Command.Plugin.LoadedIR", true},
        {"Halvorn.Command.Plugin.LoadedIR", false},
        {"x.Halvorn.Command.Plugin.LoadedIR", false},
        {"type.googleapis.com/Halvorn.Command.Plugin.LoadedIRRequest", false},
        {"", false},
    };
    for (const Case& c : cases) {
        // Just the URL is replaced. The packed bytes stay valid for LoadedIR in each row, so a
        // refusal comes from the type check and not from the payload.
        any.set_type_url(c.url);
        EXPECT_EQ(any.Is<Halvorn::Command::Plugin::LoadedIR>(), c.accepted) << c.url;
        // A fresh output for each row keeps the path "p" of an earlier success from hiding a
        // failed unpack.
        Halvorn::Command::Plugin::LoadedIR out;
        EXPECT_EQ(any.UnpackTo(&out), c.accepted) << c.url;
        if (c.accepted) {
            EXPECT_EQ(out.path(), "p");
        }
    }

    // An envelope carries the packed command; its payload type names the command.
    Halvorn::Interface::Hub::Message envelope;
    envelope.mutable_payload()->PackFrom(ir);
    // All 32 bits set become -1 in the signed field, and the value has to survive writing and
    // parsing unchanged.
    envelope.set_function_id(static_cast<int32_t>(0xFFFFFFFFu));
    Halvorn::Interface::Hub::Message parsed;
    ASSERT_TRUE(parsed.ParseFromString(envelope.SerializeAsString()));
    EXPECT_EQ(parsed.function_id(), -1);
    EXPECT_TRUE(parsed.payload().Is<Halvorn::Command::Plugin::LoadedIR>());
}

TEST(WireFormat, NegativeZerosAreClearedBeforeWriting)
{
    using Halvorn::Protocol::ClearNegativeZeros;
    const float nan = std::numeric_limits<float>::quiet_NaN();

    Halvorn::Interface::DAWControl::TrackInfo track;
    track.mutable_volume()->set_value(-0.0f);  // the wrapper stays present, its value is not written
    track.add_meter(-0.0f);                    // list elements are always written
    ClearNegativeZeros(&track);
    // The two fields show the difference: volume shrinks to an empty wrapper, while the meter
    // element keeps its sign bit as the final 80. Clearing leaves list elements as they are.
    EXPECT_EQ(Hex(track.SerializeAsString()), "82 01 00 8A 02 04 00 00 00 80");

    Halvorn::File::MXMap::HapticPoint point;   // optional fields keep what they hold
    point.set_top_position(-0.0f);
    point.set_center_position(-0.0f);
    ClearNegativeZeros(&point);
    EXPECT_EQ(Hex(point.SerializeAsString()), "15 00 00 00 80");

    Halvorn::Data::ParameterMapping::ParameterMappingInfo info;
    // The point lies several messages and lists deep. The pointer p stays valid across the
    // clearing call, so the checks below see the edit made in place.
    auto* p = info.add_macro_parameters()->mutable_processing_info()->add_follower_mappings()->add_mapping_points();
    p->set_macro_parameter_value(-0.0f);
    // NaN is not zero and has to pass through untouched. It is written as 00 00 C0 7F, the
    // little-endian form of 7FC00000.
    p->set_mapped_value(nan);
    ClearNegativeZeros(&info);
    // std::signbit is needed here because -0.0 == 0.0 is true, so an equality check would pass
    // even if nothing had been cleared.
    EXPECT_FALSE(std::signbit(p->macro_parameter_value()));
    EXPECT_TRUE(std::isnan(p->mapped_value()));
    EXPECT_EQ(Hex(p->SerializeAsString()), "15 00 00 C0 7F");

    // A map with message values and a null pointer are also passed in. No bytes are compared for
    // these two calls, which have to return normally.
    Halvorn::Data::Litium::release release;
    (*release.mutable_products())["k"].add_installers();
    // New() without an arena allocates on the heap and leaves ownership with the caller, hence the
    // delete after the check.
    auto* price = Halvorn::Data::Litium::product().New();
    price->mutable_price()->set_normaldecimal(-0.0f);
    ClearNegativeZeros(price);
    EXPECT_EQ(Hex(price->SerializeAsString()), "92 01 00");
    delete price;
    ClearNegativeZeros(&release);
    ClearNegativeZeros(nullptr);
}
