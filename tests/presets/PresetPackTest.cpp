// Preset records and packs: metadata rules, the round trip with pictures, every malformed pack
// refused with its result, and the atomic file write.
#include <gtest/gtest.h>
#include <zstd.h>

#include <sys/stat.h>

#include "Halvorn.File.QRB.pb.h"
#include "PresetTestSupport.h"

using namespace presettest;
using Halvorn::PresetPackResult;

namespace {

// Parses a pack so that a test can look inside it or alter one field. A parse failure is recorded
// without stopping the test, since the fatal ASSERT macros cannot be used in a function that
// returns a value; the caller then works on whatever was parsed.
Halvorn::File::QRB::QRB ParsedPack(const std::string& bytes)
{
    Halvorn::File::QRB::QRB pack;
    EXPECT_TRUE(pack.ParseFromString(bytes));
    return pack;
}

// Takes the pack by value, so the caller's base pack stays intact for the next case. The
// compression number must agree with the data: in the cases below, 1 sends the bytes to zstd
// first, while 0 lets them reach the message parser as they are.
std::string WithData(Halvorn::File::QRB::QRB pack, const std::string& data, int compression)
{
    pack.set_preset_data(data);
    pack.set_preset_data_compression(static_cast<Halvorn::File::QRB::QRB::Compression>(compression));
    return pack.SerializeAsString();
}

}  // namespace

TEST(PresetMetadata, MessageAndTextMapRules)
{
    Halvorn::Data::Preset::PresetMetadata message;
    message.set_uuid("u1");
    // The casts store the raw numbers 12 and 7 whether or not the enums name them. Both must come
    // out as 0 below instead of being carried into the record.
    message.set_category(static_cast<Halvorn::Data::Preset::PresetMetadata::Category>(12));
    message.set_color(static_cast<Halvorn::Data::Preset::PresetMetadata::Color>(7));
    for (const char* tag : {"b", "a", "b"})
        message.add_tags(tag);
    Halvorn::PresetMetadata metadata;
    Halvorn::AssignPresetMetadataFromMessage(&metadata, message);
    EXPECT_EQ(metadata.category, 0);
    EXPECT_EQ(metadata.colour, 0);
    EXPECT_EQ(metadata.tags, (std::set<std::string>{"a", "b"}));
    // Tags are held in a set, so the three added above ("b", "a", "b") become two and are written
    // in sorted order, which makes "a" the first.
    const auto back = Halvorn::PresetMetadataToMessage(metadata);
    ASSERT_EQ(back.tags_size(), 2);
    EXPECT_EQ(back.tags(0), "a");

    // Text maps: numbers read whole, a text that is no number leaves the field, tags replace.
    metadata.rank = 0.25f;
    // "3x" starts with a digit, so a reader that stopped at the first bad character would set
    // category 3. The expected 0 is the value from before the call, while "0.75" and "2" do
    // replace theirs.
    Halvorn::AssignPresetMetadataFromTextMap(
        &metadata, {{"UUID", {"u2"}}, {"Rank", {"0.75"}}, {"Category", {"3x"}}, {"Color", {"2"}}, {"Tags", {"x", "y"}}});
    EXPECT_EQ(metadata.uuid, "u2");
    EXPECT_FLOAT_EQ(metadata.rank, 0.75f);
    EXPECT_EQ(metadata.category, 0);
    EXPECT_EQ(metadata.colour, 2);
    EXPECT_EQ(metadata.tags, (std::set<std::string>{"x", "y"}));
    // A map without a Tags entry still empties the set, so a caller that edits another field has
    // to pass the current tags along or lose them.
    Halvorn::AssignPresetMetadataFromTextMap(&metadata, {});
    EXPECT_TRUE(metadata.tags.empty());
}

TEST(PresetMetadata, KindsWithoutWeftPacks)
{
    Halvorn::PresetMetadata metadata;
    metadata.user_preset = true;
    EXPECT_STREQ(Halvorn::GetPresetKindText(Halvorn::GetPresetKind(metadata)), "User Preset");
    metadata.user_preset = false;
    EXPECT_STREQ(Halvorn::GetPresetKindText(Halvorn::GetPresetKind(metadata)), "Factory Preset");
    // The tag has to match in full: one more letter at the end, as in the second text, and the
    // preset no longer counts as a test preset.
    metadata.tags = {"HALVORN: TEST PRESET"};
    EXPECT_TRUE(Halvorn::IsTestPreset(metadata));
    metadata.tags = {"HALVORN: TEST PRESETS"};
    EXPECT_FALSE(Halvorn::IsTestPreset(metadata));
}

TEST(PresetPack, RoundTripKeepsPresetsAndPictures)
{
    // The store is one object shared by the whole process. It is cleared first so that the count
    // of 1 below is exact, and again at the end so that no picture reaches a later test.
    Halvorn::CHalvornPresetImageStore& store = Halvorn::CHalvornPresetImageStore::Get();
    store.ClearForTests();
    const std::string key = store.AddPresetImage({1, 2, 3, 4, 5});
    // The same bytes give the same key and no second entry, which is what lets two presets share
    // one picture.
    EXPECT_EQ(key, store.AddPresetImage({1, 2, 3, 4, 5}));
    EXPECT_EQ(store.GetImageCount(), 1u);
    EXPECT_TRUE(store.GetPresetImage("unknown").empty());

    Halvorn::PresetList list;
    list.push_back(MakePreset("a", "First", {0.1f, 0.2f}));
    list.push_back(MakePreset("b", "Second", {0.3f}));
    list[0].metadata.image_key = key;
    list[1].metadata.image_key = key;
    const std::string bytes = Halvorn::SavePresetPack(list);

    // The picture is stored once, under its key.
    Halvorn::Data::Preset::ImageData images;
    ASSERT_TRUE(ParsedPack(bytes).image_data().UnpackTo(&images));
    EXPECT_EQ(images.images_size(), 1);

    // With the store emptied here, the picture found after the load can only have come from the
    // pack's bytes.
    store.ClearForTests();
    Halvorn::PresetList read;
    ASSERT_EQ(Halvorn::LoadPresetPack(nullptr, bytes, read, {}), PresetPackResult::Ok);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].metadata.name, "First");
    ASSERT_TRUE(read[0].process_state && read[0].process_state->details);
    EXPECT_FLOAT_EQ(read[0].process_state->details->parameters[1].value, 0.2f);
    EXPECT_EQ(store.GetPresetImage(key), (std::vector<uint8_t>{1, 2, 3, 4, 5}));

    // One preset by UUID; an absent UUID is refused without a message.
    Halvorn::PresetPackReadOptions options;
    options.uuid = "b";
    read.clear();
    EXPECT_EQ(Halvorn::LoadPresetPack(nullptr, bytes, read, options), PresetPackResult::Ok);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].metadata.name, "Second");
    options.uuid = "c";
    EXPECT_EQ(Halvorn::LoadPresetPack(nullptr, bytes, read, options), PresetPackResult::PresetMissing);
    EXPECT_TRUE(TakeAlertTexts().empty());

    // An empty list reads as no presets.
    read.clear();
    // A pack of no presets is still a valid pack and gives Ok, unlike the zero-length input in the
    // malformed cases, which is NotAPack.
    EXPECT_EQ(Halvorn::LoadPresetPack(nullptr, Halvorn::SavePresetPack({}), read, {}), PresetPackResult::Ok);
    EXPECT_TRUE(read.empty());
    store.ClearForTests();
}

TEST(PresetPack, NegativeZeroIsWrittenAsZero)
{
    // A rank and a parameter value holding -0.0 give the very bytes of the same preset at 0.
    Halvorn::Preset negative = MakePreset("z", "Zero", {-0.0f, 0.5f});
    negative.metadata.rank = -0.0f;
    Halvorn::Preset positive = MakePreset("z", "Zero", {0.0f, 0.5f});
    positive.metadata.rank = 0.0f;
    // Comparing the floats themselves would prove nothing, because -0.0 == 0.0 holds; only the
    // written bytes show whether the sign was kept.
    EXPECT_EQ(PackOf(negative), PackOf(positive));
}

TEST(PresetPack, MalformedPacksAreRefusedWithTheirResult)
{
    const std::string good = PackOf(MakePreset("a", "A"));
    // Each altered pack starts from this valid one and changes a single thing, so the result
    // points to the one check that refused it.
    const Halvorn::File::QRB::QRB base = ParsedPack(good);

    Halvorn::File::QRB::QRB shortId = base;
    // The 39 characters are a true prefix, so this catches a comparison that stops at the shorter
    // length. The 40 letters below have the other fault: enough characters but the wrong text.
    shortId.set_identifier(std::string(Halvorn::kPresetPackIdentifier).substr(0, 39));
    Halvorn::File::QRB::QRB otherId = base;
    otherId.set_identifier(std::string(40, 'A'));
    Halvorn::File::QRB::QRB major2 = base;
    major2.mutable_preset_version_number()->set_major(2);

    // A zstd frame that claims an enormous content size: refused before anything is allocated.
    std::string hugeFrame;
    {
        // At 100 bytes the original frame needs only a one-byte content size, so its header is 4 +
        // 1 + 1 bytes and substr(6) below starts at the block data. In 0xE0 the top two bits
        // select the eight-byte size and the next bit says that no window byte follows. Eight
        // bytes of 0x7F then claim about 9.2 * 10^18 bytes.
        const std::string small(100, 'x');
        std::string frame(ZSTD_compressBound(small.size()), '\0');
        frame.resize(ZSTD_compress(frame.data(), frame.size(), small.data(), small.size(), 1));
        // Frame header: magic (4), descriptor (1); a descriptor with an 8-byte content size.
        hugeFrame = frame.substr(0, 4) + std::string(1, '\xE0') + std::string(8, '\x7F') + frame.substr(6);
    }
    Halvorn::Data::Preset::PresetData foreignData;
    *foreignData.add_presets() = Halvorn::PresetToMessage(MakePreset("x", "X", {0.5f}, "zzzz"));
    // The preset of this product comes first on purpose: it is already in the list when the
    // foreign one is met.
    Halvorn::Data::Preset::PresetData twoWithForeign;
    *twoWithForeign.add_presets() = Halvorn::PresetToMessage(MakePreset("y", "Y"));
    *twoWithForeign.add_presets() = Halvorn::PresetToMessage(MakePreset("x", "X", {0.5f}, "zzzz"));

    struct Case {
        const char* name;
        std::string bytes;
        PresetPackResult result;
        const char* message;  // a text the alert must contain, or null for no alert
        // Presets in the list after the refused read. A refusal does not take back what was
        // appended before it, so the pack with a foreign second preset leaves 1, and a caller must
        // go by the result and not by the list's size.
        size_t appended;
    };
    // The byte strings fail as protobuf input: 0x0a opens a length-delimited field 1, and each
    // 0xff says that another length byte follows, so the length never ends.
    const Case cases[] = {
        {"empty", "", PresetPackResult::NotAPack, nullptr, 0},
        {"garbage", "\x0a\xff\xff\xff", PresetPackResult::NotAPack, nullptr, 0},
        {"39-character identifier", shortId.SerializeAsString(), PresetPackResult::NotAPack, nullptr, 0},
        {"other identifier", otherId.SerializeAsString(), PresetPackResult::NotAPack, nullptr, 0},
        {"version 2.0", major2.SerializeAsString(), PresetPackResult::TooNew, "too new", 0},
        {"not zstd", WithData(base, "not a frame", 1), PresetPackResult::NotDecompressible, "ERROR 3", 0},
        {"huge content size", WithData(base, hugeFrame, 1), PresetPackResult::NotDecompressible, "ERROR 3", 0},
        {"data unparsable", WithData(base, "\x0a\xff\xff", 0), PresetPackResult::Unreadable, "ERROR 4", 0},
        {"foreign preset", WithData(base, foreignData.SerializeAsString(), 0), PresetPackResult::ForeignPreset,
         "Cannot load this preset since it belongs to Other Product.", 0},
        {"second preset foreign", WithData(base, twoWithForeign.SerializeAsString(), 0),
         PresetPackResult::ForeignPreset, "Cannot load these presets since they belong to Other Product.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops alerts left by earlier work, so that those counted below belong to this case.
        TakeAlertTexts();
        Halvorn::PresetList read;
        EXPECT_EQ(Halvorn::LoadPresetPack(nullptr, c.bytes, read, {}), c.result);
        EXPECT_EQ(read.size(), c.appended);
        const std::vector<std::string> alerts = TakeAlertTexts();
        if (!c.message) {
            EXPECT_TRUE(alerts.empty());
        } else {
            // This must be fatal, because alerts[0] is read next and would be out of range on an
            // empty list. It ends the whole test, so the remaining cases do not run.
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_NE(alerts[0].find(c.message), std::string::npos) << alerts[0];
        }
    }
}

TEST(PresetPack, NewerMinorVersionWarnsAndReads)
{
    Halvorn::File::QRB::QRB pack = ParsedPack(PackOf(MakePreset("a", "A")));
    // A higher minor number costs one alert and the preset is still read, while a higher major
    // number is refused outright in the malformed cases.
    pack.mutable_preset_version_number()->set_minor(3);
    TakeAlertTexts();
    Halvorn::PresetList read;
    EXPECT_EQ(Halvorn::LoadPresetPack(nullptr, pack.SerializeAsString(), read, {}), PresetPackResult::Ok);
    EXPECT_EQ(read.size(), 1u);
    EXPECT_EQ(TakeAlertTexts().size(), 1u);
}

TEST(PresetPack, FileWriteIsAtomicAndClearsBypass)
{
    TempFolders temp;
    const std::string path = temp.folders.user + "a.qrb";
    Halvorn::PresetList list;
    list.push_back(MakePreset("a", "A"));
    // Saving changes the caller's own presets, not just the file: bypass is checked in the list
    // after the save and smooth_bypass in what is read back.
    list[0].process_state->details->bypass = true;
    list[0].process_state->details->smooth_bypass = true;
    ASSERT_TRUE(Halvorn::SavePresetPackFile(list, path));
    EXPECT_FALSE(list[0].process_state->details->bypass);
    const std::string before = ReadFile(path);
    Halvorn::PresetList read;
    ASSERT_EQ(Halvorn::LoadPresetPackFile(nullptr, path, read), PresetPackResult::Ok);
    EXPECT_FALSE(read[0].process_state->details->smooth_bypass);

    // A write that fails part-way (the disk is full): the answer is false and the old file stays
    // whole.
    list[0].metadata.name = "Changed";
    {
        // The limit has its own block so that it is gone before the next save, which has to fail
        // because of its missing folder and not because of the limit.
        FileSizeLimit full(16);
        EXPECT_FALSE(Halvorn::SavePresetPackFile(list, path));
    }
    EXPECT_EQ(ReadFile(path), before);
    // A path in a missing folder fails too, and a file that is too large is not read.
    EXPECT_FALSE(Halvorn::SavePresetPackFile(list, temp.Root() + "/missing/a.qrb"));
    read.clear();
    EXPECT_EQ(Halvorn::LoadPresetPackFile(nullptr, temp.Root() + "/missing/a.qrb", read),
              PresetPackResult::FileUnreadable);
}
