// The older binary chunk reader on its own: the layout, the optional parts and sections, and
// chunks that are damaged or claim more than they hold.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "LegacyChunkReader.h"
#include "LegacyChunkWriter.h"

using Halvorn::CHalvornLegacyChunkReader;
using Halvorn::LegacyChunkFormat;
using legacytest::ChunkWriter;

namespace {

// Written into the chunks and given to the reader as its own name; a chunk carrying another name
// is refused.
const char* const kProduct = "Mixdeck 1 Brackwen Limited EQ";

// The format's first field says whether the instance has extended features; a second field of 0
// stands for an instance without states. The default has extended features and is not stateless.
bool Parse(CHalvornLegacyChunkReader& reader, const std::string& bytes, LegacyChunkFormat format = {true, 1})
{
    // The length comes from the string and not from a terminator, so chunks may contain zero
    // bytes.
    return reader.Parse(bytes.data(), static_cast<int32_t>(bytes.size()), format);
}

// A chunk with every part and section.
std::string FullChunk()
{
    // The call order is the byte order: the head, the tail, then the marked sections in ascending
    // order. The stored state needs its explicit length of 3, as a string built from the literal
    // alone would stop at the zero byte and hold one byte.
    ChunkWriter w;
    w.Head(kProduct, {0.1f, 0.2f, 0.3f}, 42)
        .Tail(1, 3, true, std::string("\x01\x00\xff", 3), "1b4e28ba-2fa1-11d2-883f-0016d3cca427", 800, 600)
        .States(0, {"abc", "de"})
        .ExtendedFeatures(true, false, true, {0.5f, 0.25f}, {{"meter", 3}, {"other", 4}, {"meter", 5}})
        .Dropped()
        .ImpulseResponses({"room", "hall"}, {{0.5f, -0.5f}, {}, {1.0f}})
        .Rest(2, {{1, 1}, {4, 0}});
    return w.bytes;
}

}  // namespace

// Each expectation below mirrors an argument in FullChunk, except the section 10 value, which
// FullChunk does not pass. Changing that helper means changing these numbers too.
TEST(LegacyChunkReader, AFullChunkFillsEveryPartOfTheRecord)
{
    CHalvornLegacyChunkReader reader(kProduct, "2.6.10");
    ASSERT_TRUE(Parse(reader, FullChunk() + "trailing bytes are ignored", {true, 2}));
    const auto& r = reader.Record();
    EXPECT_EQ(r.iLeadingValue, 42);
    EXPECT_EQ(r.vfValues, (std::vector<float> {0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(r.iProgramCount, 1);
    EXPECT_EQ(r.iValuesPerProgram, 3);
    EXPECT_TRUE(r.bBypass);
    EXPECT_EQ(r.vStoredState, std::string("\x01\x00\xff", 3));
    EXPECT_EQ(r.strCurrentPresetUuid, "1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    EXPECT_EQ(r.iWindowSizeX, 800);
    EXPECT_EQ(r.iWindowSizeY, 600);
    // The count comes from the two blobs "abc" and "de", and the format used here is {true, 2}.
    EXPECT_EQ(r.iStateCount, 2);
    EXPECT_EQ(r.iActiveState, 0);
    ASSERT_EQ(r.mStateBlobs.size(), 2u);
    EXPECT_EQ(r.mStateBlobs.at(0), "abc");
    EXPECT_EQ(r.mStateBlobs.at(1), "de");
    EXPECT_TRUE(r.bShowSouthPanel);
    EXPECT_FALSE(r.bShowWestPanel);
    EXPECT_TRUE(r.bShowEastPanel);
    EXPECT_EQ(r.vfExtendedFeatureValues, (std::vector<float> {0.5f, 0.25f}));
    // Three entries were written, but "meter" appears twice, so two names remain.
    EXPECT_EQ(r.mMeterLayout.size(), 2u);
    EXPECT_EQ(r.mMeterLayout.at("meter"), 5);  // a repeated name keeps the last value
    EXPECT_EQ(r.vstrImpulseResponseNames, (std::vector<std::string> {"room", "hall"}));
    // Three sample groups against two names: the two counts are stored separately and need not
    // agree. The empty middle group keeps its place, so later groups keep their index.
    ASSERT_EQ(r.vvfImpulseResponses.size(), 3u);
    EXPECT_EQ(r.vvfImpulseResponses[0], (std::vector<float> {0.5f, -0.5f}));
    EXPECT_TRUE(r.vvfImpulseResponses[1].empty());
    EXPECT_EQ(r.iDefaultProgramNumber, 2);
    EXPECT_EQ(r.iSection10Value, 10);
    // The flags are stored as integers; 1 is read as true and 0 as false.
    EXPECT_EQ(r.mParameterFlags, (std::map<int32_t, bool> {{1, true}, {4, false}}));
}

// The chunk stops right after the head, which is a valid end, so parsing succeeds. A value of -1
// marks a number the chunk did not carry, while the state count falls back to 0.
TEST(LegacyChunkReader, AChunkEndingAfterItsValuesKeepsEveryDefault)
{
    ChunkWriter w;
    w.Head(kProduct, {0.5f});
    CHalvornLegacyChunkReader reader(kProduct, "2.6.10");
    ASSERT_TRUE(Parse(reader, w.bytes));
    const auto& r = reader.Record();
    EXPECT_EQ(r.vfValues.size(), 1u);
    EXPECT_TRUE(r.vStoredState.empty());
    EXPECT_EQ(r.iProgramCount, -1);
    EXPECT_EQ(r.iValuesPerProgram, -1);
    EXPECT_EQ(r.iDefaultProgramNumber, -1);
    EXPECT_EQ(r.iSection10Value, -1);
    EXPECT_EQ(r.iStateCount, 0);
}

// The leading value comes before the product name in the chunk, so 9 has already been read when
// the name comparison fails. The values after the name must not reach the record.
TEST(LegacyChunkReader, AnotherProductNameFailsKeepingOnlyTheLeadingValue)
{
    ChunkWriter w;
    w.Head("Mixdeck 1 Brackwen Limited Compressor", {0.5f}, 9);
    CHalvornLegacyChunkReader reader(kProduct, "2.6.10");
    EXPECT_FALSE(Parse(reader, w.bytes));
    EXPECT_EQ(reader.Record().iLeadingValue, 9);
    EXPECT_TRUE(reader.Record().vfValues.empty());
}

TEST(LegacyChunkReader, MarkersThatAreNotTheExpectedOneAreLeftForTheNextSection)
{
    // A placeholder stands for 0x80000002; 0x80000003 and 0x80000004 are missing, 0x80000005
    // follows directly.
    ChunkWriter w;
    w.Head(kProduct, {0.5f}).Tail(-1, -1, false, "", "");
    // The placeholder uses up the states' turn. When 0x80000005 turns up where 0x80000003 is
    // expected it must stay unread, and again for 0x80000004, until its own section takes it with
    // one line, "x". Were it consumed early, the default program 4 would not be found.
    w.Marker(0x80000001u).Marker(0x80000005u).Int(1).Line("x").Marker(0x80000007u).Int(4);
    CHalvornLegacyChunkReader reader(kProduct, "2.6.10");
    ASSERT_TRUE(Parse(reader, w.bytes));
    EXPECT_EQ(reader.Record().iStateCount, 0);
    EXPECT_EQ(reader.Record().iDefaultProgramNumber, 4);

    // An unknown marker after the last section is ignored.
    CHalvornLegacyChunkReader second(kProduct, "2.6.10");
    EXPECT_TRUE(Parse(second, w.bytes + ChunkWriter().Marker(0x8000000Cu).bytes));
}

// The section's contents must still be read to their exact end, because 0x80000007 starts right
// behind them. The default program of 3 proves that the reader landed there.
TEST(LegacyChunkReader, ExtendedFeaturesOfAnInstanceWithoutThemAreReadOverAndDropped)
{
    ChunkWriter w;
    w.Head(kProduct, {0.5f}).Tail(-1, -1, false, "", "");
    w.ExtendedFeatures(true, true, true, {0.1f, 0.2f, 0.3f}, {{"m", 1}}).Marker(0x80000007u).Int(3);
    CHalvornLegacyChunkReader reader(kProduct, "2.6.10");
    ASSERT_TRUE(Parse(reader, w.bytes, {false, 1}));
    const auto& r = reader.Record();
    EXPECT_FALSE(r.bShowSouthPanel);
    EXPECT_TRUE(r.vfExtendedFeatureValues.empty());
    EXPECT_TRUE(r.mMeterLayout.empty());
    EXPECT_EQ(r.iDefaultProgramNumber, 3);
}

// The chunk carries two states with blobs, yet the parse succeeds; the record ends up with neither
// the count nor the blobs.
TEST(LegacyChunkReader, StatesOfAnInstanceWithoutStatesAreCleared)
{
    CHalvornLegacyChunkReader reader(kProduct, "2.6.10");
    ASSERT_TRUE(Parse(reader, FullChunk(), {true, 0}));
    EXPECT_EQ(reader.Record().iStateCount, 0);
    EXPECT_EQ(reader.Record().iActiveState, 0);
    EXPECT_TRUE(reader.Record().mStateBlobs.empty());
}

TEST(LegacyChunkReader, ALineEndingWithTheChunkIsTakenWhole)
{
    ChunkWriter w;
    // After the head come program count 1, values per program 1, bypass off and a stored state of
    // length 0. The preset identifier is then the last field, with no newline and no window size
    // behind it.
    w.Head(kProduct, {0.5f}).Int(1).Int(1).Int(0).Int(0).Raw("uuid-without-newline");
    CHalvornLegacyChunkReader reader(kProduct, "2.6.10");
    ASSERT_TRUE(Parse(reader, w.bytes));
    EXPECT_EQ(reader.Record().strCurrentPresetUuid, "uuid-without-newline");
}

// Damaged chunks: each case is refused, whatever its counts claim, without reading past the
// data or allocating for what it cannot hold.
TEST(LegacyChunkReader, DamagedChunksAreRefused)
{
    // A valid chunk up to the point where the first marker may stand, so a case built on it fails
    // because of the section it adds. Each call builds a new writer, so no case inherits another's
    // bytes.
    const auto head = [] { return ChunkWriter().Head(kProduct, {0.5f}).Tail(-1, -1, false, "", ""); };
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Some cases cut a field short and others claim far more than follows. The large counts also
    // probe size arithmetic: 0x3fffffff floats of four bytes are 4294967292 bytes, which wraps to
    // -4 in 32 bits and would slip past a naive length check.
    std::vector<Case> cases = {
        {"empty", ""},
        {"leading word only", ChunkWriter().Int(1).bytes},
        {"no second line", ChunkWriter().Int(1).Line(kProduct).bytes},
        {"value count beyond the data", ChunkWriter().Int(1).Line(kProduct).Line("v").Int(0x7fffffff).Float(1).bytes},
        {"values cut short", ChunkWriter().Int(1).Line(kProduct).Line("v").Int(3).Float(1).Float(1).bytes},
        {"program count without values per program", ChunkWriter().Head(kProduct, {}).Int(1).bytes},
        {"stored state longer than the data", ChunkWriter().Head(kProduct, {}).Int(1).Int(1).Int(0).Int(1000).Raw("ab").bytes},
        {"window size without height", ChunkWriter().Head(kProduct, {}).Int(1).Int(1).Int(0).Int(0).Line("u").Int(0).Int(5).bytes},
        {"half a marker", head().Raw("\x02\x00").bytes},
        {"states beyond the limit", head().Marker(0x80000002u).Int(100000).Int(0).bytes},
        {"state count beyond the data", head().Marker(0x80000002u).Int(200).Int(0).Int(0).bytes},
        {"state blob beyond the data", head().Marker(0x80000002u).Int(1).Int(0).Int(0x40000000).Int(1).bytes},
        {"state section without active index", head().Marker(0x80000002u).Int(1).bytes},
        {"extended values beyond the data", head().Marker(0x80000003u).Int(0).Int(1).Int(1).Int(1).Int(0x3fffffff).bytes},
        {"meter entries beyond the data", head().Marker(0x80000003u).Int(0).Int(1).Int(1).Int(1).Int(0).Int(1 << 30).bytes},
        {"meter entry without value", head().Marker(0x80000003u).Int(0).Int(1).Int(1).Int(1).Int(0).Int(1).Line("m").bytes},
        {"lines beyond the data", head().Marker(0x80000005u).Int(0x7fffffff).Line("x").bytes},
        {"names beyond the data", head().Marker(0x80000006u).Int(1 << 30).bytes},
        {"impulse groups beyond the limit", head().Marker(0x80000006u).Int(0).Int(1 << 20).bytes},
        {"impulse samples beyond the data", head().Marker(0x80000006u).Int(0).Int(1).Int(0x7fffffff).Float(1).bytes},
        {"default program missing", head().Marker(0x80000007u).Raw("\x01").bytes},
        {"flags beyond the data", head().Marker(0x8000000Bu).Int(0x7fffffff).Int(1).Int(1).bytes},
    };
    for (const Case& c : cases) {
        // A new reader for each case, so nothing left from the one before can affect the result;
        // the case name identifies a failure.
        CHalvornLegacyChunkReader reader(kProduct, "2.6.10");
        EXPECT_FALSE(Parse(reader, c.bytes)) << c.name;
    }
}

// A negative count is taken as zero and does not fail the chunk, and the fields after it must
// still be read from the right place.
TEST(LegacyChunkReader, NegativeCountsReadNothing)
{
    ChunkWriter w;
    w.Head(kProduct, {}).Tail(-1, -1, false, "", "");
    w.Marker(0x80000002u).Int(-5).Int(0).Marker(0x80000003u).Int(0).Int(0).Int(0).Int(0).Int(-1).Int(-1);
    // Here -2 names are followed by two groups: the first claims -4 samples and stays empty, the
    // second holds one sample, 0.5. Both groups still count, giving a size of 2.
    w.Marker(0x80000006u).Int(-2).Int(2).Int(-4).Int(1).Float(0.5f);
    CHalvornLegacyChunkReader reader(kProduct, "2.6.10");
    ASSERT_TRUE(Parse(reader, w.bytes));
    EXPECT_TRUE(reader.Record().mStateBlobs.empty());
    ASSERT_EQ(reader.Record().vvfImpulseResponses.size(), 2u);
    EXPECT_TRUE(reader.Record().vvfImpulseResponses[0].empty());
    EXPECT_EQ(reader.Record().vvfImpulseResponses[1], std::vector<float> {0.5f});
}

// Every prefix and every single-bit change of a full chunk parses or fails without reading
// past the data (ASan and UBSan watch the reads).
TEST(LegacyChunkReader, EveryPrefixAndEveryBitFlipIsHandled)
{
    const std::string full = FullChunk();
    size_t accepted = 0;
    // The bound is inclusive, so both the empty prefix and the whole chunk are tried, which makes
    // size + 1 prefixes.
    for (size_t n = 0; n <= full.size(); ++n) {
        CHalvornLegacyChunkReader reader(kProduct, "2.6.10");
        // A heap copy of exactly n bytes, so a read past the prefix is caught.
        std::vector<char> prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        accepted += reader.Parse(prefix.data(), static_cast<int32_t>(n), {true, 2}) ? 1 : 0;
    }
    // Prefixes ending at an allowed place are accepted and others are refused, so neither outcome
    // may cover them all. These bounds catch a reader that accepts everything or refuses
    // everything.
    EXPECT_GT(accepted, 0u);
    EXPECT_LT(accepted, full.size());
    // No result is asserted, since a flip in a sample value still parses while one in a count may
    // not; only the reads matter. Bit 13, for example, is bit 5 of byte 1, so that byte is XORed
    // with 32.
    for (size_t bit = 0; bit < full.size() * 8; ++bit) {
        std::string flipped = full;
        flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
        CHalvornLegacyChunkReader reader(kProduct, "2.6.10");
        (void)Parse(reader, flipped, {true, 2});
    }
}
