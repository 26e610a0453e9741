// Display data of partner plug-ins: tables written in the files' layout evaluate to the expected
// curves, malformed files are refused without touching memory outside them, parameter-values files
// give the value-name lists, and a hosted plug-in chooses its way to a curve as the map asks.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "CHalvornPluginVST2.h"
#include "DisplayTableWriter.h"
#include "HalvornDisplayData.h"
#include "HalvornProductSettings.h"
#include "HostingTestSupport.h"
#include "TempHome.h"

using namespace displaytest;
using namespace hostingtest;
using Halvorn::Hosting::DisplayFileResult;

namespace {

// The bytes live only in this function while the returned table is used long after it, so these
// tests also depend on the table not referring back to the buffer it was parsed from. A refused
// table is reported here with its error text but still returned as null, so callers need their own
// ASSERT_TRUE before they dereference it.
std::unique_ptr<CHalvornDisplayTable> Parse(const TableLayout& layout)
{
    const std::vector<uint8_t> bytes = TableFile(layout);
    std::string error;
    auto table = CHalvornDisplayTable::FromFileBytes(bytes.data(), bytes.size(), &error);
    EXPECT_TRUE(table) << error;
    return table;
}

// Takes the values by value because the table overwrites its input array with the results, so the
// copy is both the request and the answer. The parameter array has kMaxParameters entries because
// an axis picks its parameter by index. All but parameter 0 stay at 0.
std::vector<float> Evaluate(const CHalvornDisplayTable& table, std::vector<float> values, float parameter0)
{
    std::vector<float> parameters(CHalvornDisplayTable::kMaxParameters, 0.0f);
    parameters[0] = parameter0;
    table.Evaluate(values.data(), static_cast<int32_t>(values.size()), parameters.data());
    return values;
}

}  // namespace

TEST(DisplayTable, WithoutAxesEveryParameterSettingGivesTheFirstNodeCurve)
{
    TableLayout layout;
    // With M = 1 and G = 1 an input x is looked up at position M * x + M + 1, so 0 reads a[2] = 2,
    // 0.5 lies halfway to a[3] and gives 2.5, and -0.5 gives 1.5. The leading 9 lies below the
    // lowest position, 1, and would show up in a result if the offset were wrong.
    layout.nodes = {{9.0f, 1.0f, 2.0f, 3.0f}};
    auto table = Parse(layout);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->GetAxisCount(), 0);
    for (float parameter : {0.0f, 0.3f, 1.0f}) {
        // 1 and -1 fall exactly on the outermost values in use, while 7 and -7 lie far outside the
        // curve. Each pair must give the same end value, 3 or 1, rather than an extrapolated one.
        const std::vector<float> out = Evaluate(*table, {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 7.0f, -7.0f}, parameter);
        EXPECT_FLOAT_EQ(out[0], 2.0f);
        EXPECT_FLOAT_EQ(out[1], 2.5f);
        EXPECT_FLOAT_EQ(out[2], 1.5f);
        // At and beyond the ends the input is held just inside them: the last and first segments.
        EXPECT_NEAR(out[3], 3.0f, 1e-5f);
        EXPECT_NEAR(out[4], 1.0f, 1e-5f);
        EXPECT_NEAR(out[5], 3.0f, 1e-5f);
        EXPECT_NEAR(out[6], 1.0f, 1e-5f);
    }
}

TEST(DisplayTable, OneAxisBlendsTheTwoNodesByTheWarpedParameter)
{
    auto table = Parse(TwoNodeTable());
    ASSERT_TRUE(table);
    // 0.25 blends 0.75 of node 0 and 0.25 of node 1: a[2] = 45, a[3] = 55.
    std::vector<float> out = Evaluate(*table, {0.0f, 0.5f}, 0.25f);
    // Node 0 gives 0.75 * 20 = 15 and node 1 gives 0.25 * 120 = 30, together 45. Input 0.5 then
    // lies halfway between the blended values 45 and 55, which makes 50.
    EXPECT_NEAR(out[0], 45.0f, 1e-4f);
    EXPECT_NEAR(out[1], 50.0f, 1e-4f);
    // The ends of the parameter's range give the nodes themselves (1.0 uses the last warp segment).
    EXPECT_NEAR(Evaluate(*table, {0.0f}, 0.0f)[0], 20.0f, 1e-4f);
    EXPECT_NEAR(Evaluate(*table, {0.0f}, 1.0f)[0], 120.0f, 1e-4f);
}

TEST(DisplayTable, WarpTableMovesTheGridPosition)
{
    TableLayout layout = TwoNodeTable();
    // A warp that is 0 up to the middle of the value range and rises to 1 after it.
    std::vector<float> warp(24, 0.0f);
    // Entry 12 is 1/12 and entry 23 is 12/12 = 1, so the table still reaches the last grid point
    // at the top of the range.
    for (int k = 12; k < 24; ++k)
        warp[static_cast<size_t>(k)] = static_cast<float>(k - 11) / 12.0f;
    layout.axes[0].warp = warp;
    auto table = Parse(layout);
    ASSERT_TRUE(table);
    // Parameter 0.25 lies at 0.25 * 23 = 5.75, between two warp entries that are both 0, so node 0
    // alone counts and gives 20. An identity warp would give 45 here.
    EXPECT_NEAR(Evaluate(*table, {0.0f}, 0.25f)[0], 20.0f, 1e-4f);
    EXPECT_NEAR(Evaluate(*table, {0.0f}, 1.0f)[0], 120.0f, 1e-4f);
}

TEST(DisplayTable, TwoAxesBlendTheirFourCorners)
{
    TableLayout layout;
    // The strides turn grid positions into a node number: position i on the first axis and j on
    // the second give node i * 1 + j * 2. Parameter 0 therefore moves between neighbouring nodes
    // and parameter 1 between pairs of them.
    layout.axes = {AxisLayout{0, 2, 1, {}}, AxisLayout{1, 2, 2, {}}};
    // Only a[2] differs between the nodes, because input 0 reads exactly that entry. The distinct
    // values 0, 100, 10 and 1000 make swapped axes or swapped weights visible in the sum, which is
    // 37.5 + 1.25 + 125 = 163.75.
    layout.nodes = {{0, 0, 0, 0}, {0, 0, 100, 0}, {0, 0, 10, 0}, {0, 0, 1000, 0}};
    auto table = Parse(layout);
    ASSERT_TRUE(table);
    std::vector<float> parameters(CHalvornDisplayTable::kMaxParameters, 0.0f);
    parameters[0] = 0.5f;
    parameters[1] = 0.25f;
    float value = 0.0f;
    table->Evaluate(&value, 1, parameters.data());
    // Weights: (1-.5)(1-.25) node 0, .5 (1-.25) node 1, (1-.5) .25 node 2, .5 .25 node 3.
    EXPECT_NEAR(value, 0.375f * 100.0f + 0.125f * 10.0f + 0.125f * 1000.0f, 1e-3f);
}

TEST(DisplayTable, EvaluationAllocatesNothing)
{
    auto table = Parse(TwoNodeTable());
    ASSERT_TRUE(table);
    std::vector<float> parameters(CHalvornDisplayTable::kMaxParameters, 0.5f);
    std::vector<float> values(64, 0.25f);
    // The table and both vectors are built before the scope begins, so Evaluate is the only work
    // done inside it. Building anything after this line would add its own allocations to the
    // count.
    halvorn::test::allocations::Scope scope;
    table->Evaluate(values.data(), 64, parameters.data());
    EXPECT_EQ(halvorn::test::allocations::Count(), 0);
}

TEST(DisplayTable, NotANumberInTheFileOrTheRequestStaysInsideTheTable)
{
    TableLayout layout = TwoNodeTable();
    // Gain and warp entries are data rather than layout, so the parser accepts NaN in them, and
    // Evaluate has to cope. Every ordered comparison with NaN is false, so a clamp built from
    // comparisons can let NaN through to the index calculation.
    layout.inputGain = std::numeric_limits<float>::quiet_NaN();
    layout.axes[0].warp = std::vector<float>(24, std::numeric_limits<float>::quiet_NaN());
    auto table = Parse(layout);
    ASSERT_TRUE(table);
    std::vector<float> parameters(CHalvornDisplayTable::kMaxParameters, std::numeric_limits<float>::quiet_NaN());
    // The results are not checked, since NaN has no meaningful curve value. Infinity and -1e30
    // cover inputs whose scaled position would not fit an integer index.
    std::vector<float> values = {0.0f, std::numeric_limits<float>::infinity(), -1e30f};
    table->Evaluate(values.data(), 3, parameters.data());  // no read outside the table (ASan)
}

// ---- Malformed tables ---------------------------------------------------------------------------

TEST(DisplayTable, MalformedTablesAreRefused)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // All single-fault cases start from this valid table of 41 words, so a refusal can be put down
    // to the one change made to it.
    const std::vector<uint32_t> good = TableWords(TwoNodeTable());
    // Word positions in the two-node table: 0 A, 1 C, 2 D, 3 M, 4 stride, 5 G, 6..13 nodes,
    // 14 parameter, 15 warp length, 16 points, 17..40 warp.
    auto With = [&](size_t word, uint32_t value) {
        // Replaces one word and leaves the file's length word correct, so the parser gets past the
        // length check and has to judge the changed field itself.
        std::vector<uint32_t> words = good;
        words[word] = value;
        return FileFromWords(words);
    };
    auto Cut = [&](size_t count) {
        // FileFromWords writes the shortened count into the file, so the file agrees with its own
        // length and the refusal has to come from the table's contents.
        return FileFromWords(std::vector<uint32_t>(good.begin(), good.begin() + static_cast<long>(count)));
    };
    std::vector<uint8_t> announcesMore = FileFromWords(good);
    // Byte 4 is the lowest byte of the little-endian word count. The count rises from 41 to 42
    // while the file still holds 41 words.
    announcesMore[4] = static_cast<uint8_t>(good.size() + 1);
    std::vector<uint8_t> negativeLength = FileFromWords(good);
    // Byte 7 is the highest byte of the word count, so 0x80 sets the sign bit and the length is
    // negative when read as a signed number.
    negativeLength[7] = 0x80;

    TableLayout manyCorners;  // three axes that all stride 0 over a single node
    // With every stride 0 the highest node reached is node 0, which exists, so a check of the
    // grid's extent alone would pass. Three axes still blend 2 * 2 * 2 = 8 corners, more than the
    // single node given.
    manyCorners.axes = {AxisLayout{0, 2, 0, {}}, AxisLayout{1, 2, 0, {}}, AxisLayout{2, 2, 0, {}}};
    manyCorners.nodes = {{0, 1, 2, 3}};
    TableLayout hugeGrid = TwoNodeTable();
    // The farthest node would be (points - 1) * stride, close to 2^62. A 32-bit product would wrap
    // and could look small enough to fit.
    hugeGrid.axes[0].points = 0x7FFFFFFF;
    hugeGrid.axes[0].stride = 0x7FFFFFFF;
    TableLayout tooManyAxes;
    tooManyAxes.nodes = {{0, 1, 2, 3}};
    // One axis more than the limit. 31 axes would also mean 2^31 corners, which no longer fits a
    // signed 32-bit integer.
    tooManyAxes.axes.assign(31, AxisLayout{0, 2, 0, {}});

    // Numbers worth following: half-width 2 needs 2 * 2 + 2 = 6 curve values but the table has 4;
    // stride 2 puts the second grid point at node 2 although only nodes 0 and 1 exist; Cut(16)
    // ends just before the points word, and Cut(30) leaves 13 of the 24 warp entries.
    const std::vector<Case> cases = {
        {"empty file", {}},
        {"header cut short", {0, 0, 0, 0, 1, 0, 0}},
        {"table shorter than its header", Cut(4)},
        {"negative table length", negativeLength},
        {"table length beyond the file", announcesMore},
        {"negative axis count", With(0, 0xFFFFFFFF)},
        {"more than 30 axes", TableFile(tooManyAxes)},
        {"half-width 0", With(3, 0)},
        {"negative half-width", With(3, 0xFFFFFFFF)},
        {"curve shorter than 2 M + 2", With(3, 2)},
        {"curve longer than 1000", With(1, 1001)},
        {"negative curve length", With(1, 0xFFFFFFFE)},
        {"node data shorter than a curve", With(2, 3)},
        {"node data beyond the table", With(2, 1000)},
        {"negative node data", With(2, 0x80000000)},
        {"axis descriptor cut off", Cut(16)},
        {"warp table cut off", Cut(30)},
        {"parameter index 3000", With(14, 3000)},
        {"negative parameter index", With(14, 0xFFFFFFFF)},
        {"warp table of 23 entries", With(15, 23)},
        {"warp length beyond the table", With(15, 25)},
        {"negative warp length", With(15, 0x80000000)},
        {"one grid point", With(16, 1)},
        {"negative stride", With(4, 0xFFFFFFFF)},
        {"grid beyond the node data", With(4, 2)},
        {"more corners than nodes", TableFile(manyCorners)},
        {"grid of 2^31 points at a huge stride", TableFile(hugeGrid)},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(CHalvornDisplayTable::FromFileBytes(c.bytes.data(), c.bytes.size(), &error)) << c.name;
        // Each refusal must also explain itself, because callers pass this text on when a file is
        // turned down.
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(DisplayTable, LongerWarpTablesAndTrailingWordsAreAccepted)
{
    TableLayout layout = TwoNodeTable();
    layout.axes[0].warp = IdentityWarp();
    // The six extra entries must not stretch the scale: the position is still taken over the first
    // 24, so 0.25 gives 45. Spread over all 30 entries it would lie at 0.25 * 29 = 7.25 and give
    // about 51.5.
    layout.axes[0].warp.resize(30, 1.0f);
    std::vector<uint32_t> words = TableWords(layout);
    // FileFromWords counts this word too, so it lies inside the announced table but after the last
    // axis descriptor, where nothing refers to it.
    words.push_back(0xDEADBEEF);
    const std::vector<uint8_t> bytes = FileFromWords(words);
    std::string error;
    auto table = CHalvornDisplayTable::FromFileBytes(bytes.data(), bytes.size(), &error);
    ASSERT_TRUE(table) << error;
    EXPECT_NEAR(Evaluate(*table, {0.0f}, 0.25f)[0], 45.0f, 1e-4f);
}

// ---- Parameter values ---------------------------------------------------------------------------

TEST(ParamValues, ListsInFileOrder)
{
    // The second list is empty and still takes a place in the result. Lists are matched to
    // parameters by position, so dropping it would shift the names of every parameter after it.
    const std::vector<uint8_t> bytes = ParamValuesFile({{"Soft", "Medium", "Hard"}, {}});
    std::string error;
    const auto lists = ParseParamValues(bytes.data(), bytes.size(), &error);
    EXPECT_TRUE(error.empty()) << error;
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0], (std::vector<std::string>{"Soft", "Medium", "Hard"}));
    EXPECT_TRUE(lists[1].empty());
}

TEST(ParamValues, MalformedFilesStopAndKeepTheListsReadSoFar)
{
    // Writes the counts first and the text after them, which makes it possible to build files
    // whose counts and names disagree, something ParamValuesFile cannot produce.
    auto Bytes = [](std::vector<uint32_t> counts, const std::string& text) {
        std::vector<uint8_t> bytes;
        for (uint32_t c : counts)
            AppendWord(bytes, c);
        bytes.insert(bytes.end(), text.begin(), text.end());
        return bytes;
    };
    std::vector<uint8_t> negativeSecond = ParamValuesFile({{"A", "B"}});
    // The lowest byte of the list count now announces more lists than were written, so the parser
    // goes on to read the bad name count that follows the good list.
    negativeSecond[0] = 3;
    AppendWord(negativeSecond, 0xFFFFFFFF);
    std::vector<uint8_t> hugeSecond = ParamValuesFile({{"A", "B"}});
    hugeSecond[0] = 2;
    AppendWord(hugeSecond, 0x7FFFFFFF);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t listsKept;
    };
    // A list is kept only once it is complete: "first" is dropped along with the unfinished
    // "second", which leaves 0 lists. The huge parameter count with one empty list behind it keeps
    // 1, so that count is not turned down in advance but fails when the next list cannot be read.
    const std::vector<Case> cases = {
        {"empty file", {}, 0},
        {"count cut short", {2, 0}, 0},
        {"negative parameter count", Bytes({0xFFFFFFFF}, ""), 0},
        {"more parameters than the file holds", Bytes({0x7FFFFFFF, 0}, ""), 1},
        {"negative name count after a good list", negativeSecond, 1},
        {"name count beyond the file after a good list", hugeSecond, 1},
        {"last name without its line feed", Bytes({1, 2}, "first\nsecond"), 0},
        {"list count cut short", Bytes({2, 1}, "x\n"), 1},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto lists = ParseParamValues(c.bytes.data(), c.bytes.size(), &error);
        EXPECT_EQ(lists.size(), c.listsKept) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

// ---- Files --------------------------------------------------------------------------------------

class DisplayDataFiles : public RecorderFixture
{
protected:
    void SetUp() override
    {
        // The folder is made before the recorder is loaded, so TearDown has a valid path to remove
        // even when the load fails. GoogleTest runs TearDown after a fatal failure in SetUp as
        // well, though it skips the test body.
        folder = halvorn::test::MakeTempFolder("halvorn-display");
        LoadRecorder();
        ASSERT_EQ(loadResult, 1);
    }
    void TearDown() override
    {
        // The base class finishes with the plug-in first, and only then does the folder its files
        // came from disappear.
        RecorderFixture::TearDown();
        halvorn::test::RemoveTree(folder);
    }
    std::string folder;
};

TEST_F(DisplayDataFiles, FolderFollowsThePackageFolderVariable)
{
    ScopedEnv env("HALVORN_QLX_PATH", folder.c_str());
    EXPECT_EQ(Halvorn::Hosting::GetDisplayDataFolder(), folder + "/DisplayData");
}

TEST_F(DisplayDataFiles, TableFileIsReadForShapeAndCompressorMapsOnly)
{
    CHalvornPlugin& plugin = *Plugin();
    WriteFile(folder + "/DisplayComp_Hrec.dat", TableFile(TwoNodeTable()));
    WriteFile(folder + "/DisplayShape_Hrec.dat", TableFile(TwoNodeTable()));
    // Both files exist, so kMissing for map type 5 comes from the type alone: it has no
    // display-table file to look for.
    EXPECT_EQ(Halvorn::Hosting::ReadDisplayDataFile(plugin, folder, "Hrec", 5), DisplayFileResult::kMissing);
    EXPECT_FALSE(plugin.HasDisplayTable());
    EXPECT_EQ(Halvorn::Hosting::ReadDisplayDataFile(plugin, folder, "Hrec", 6), DisplayFileResult::kLoaded);
    EXPECT_TRUE(plugin.HasDisplayTable());
    // Clearing the table first makes the next HasDisplayTable prove that the second read stored
    // one, and not that the first is still there.
    plugin.SetDisplayTable(nullptr);
    EXPECT_EQ(Halvorn::Hosting::ReadDisplayDataFile(plugin, folder, "Hrec", 4), DisplayFileResult::kLoaded);
    EXPECT_TRUE(plugin.HasDisplayTable());
}

TEST_F(DisplayDataFiles, MissingOrMalformedFileKeepsTheTable)
{
    CHalvornPlugin& plugin = *Plugin();
    WriteFile(folder + "/DisplayComp_Hrec.dat", TableFile(TwoNodeTable()));
    ASSERT_EQ(Halvorn::Hosting::ReadDisplayDataFile(plugin, folder, "Hrec", 6), DisplayFileResult::kLoaded);
    EXPECT_EQ(Halvorn::Hosting::ReadDisplayDataFile(plugin, folder, "None", 6), DisplayFileResult::kMissing);
    EXPECT_TRUE(plugin.HasDisplayTable());

    // Four unused bytes, then a word count of 0x7FFFFFFF with no words after it. The file exists
    // and can be opened, so the answer is kRefused rather than kMissing.
    WriteFile(folder + "/DisplayComp_Bad1.dat", {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F});
    std::string error;
    EXPECT_EQ(Halvorn::Hosting::ReadDisplayDataFile(plugin, folder, "Bad1", 6, &error), DisplayFileResult::kRefused);
    EXPECT_NE(error.find("DisplayComp_Bad1.dat"), std::string::npos) << error;
    EXPECT_TRUE(plugin.HasDisplayTable());
}

TEST_F(DisplayDataFiles, NamesThatLeaveTheFolderAreRefused)
{
    CHalvornPlugin& plugin = *Plugin();
    // Both kinds of slash are tried, whatever the platform. The name with the zero byte needs its
    // length given, because the plain constructor would stop at the zero and make the acceptable
    // name "a". The last two names have no visible character at all.
    for (const std::string& name : {std::string("../x"), std::string("a/b"), std::string("a\\b"),
                                   std::string("a\0b", 3), std::string(), std::string("\n\r\t ")}) {
        EXPECT_FALSE(Halvorn::Hosting::IsUsableDisplayDataName(name)) << name;
        // The result is kRefused and not kMissing, which shows that the name is turned down before
        // any file is looked for.
        EXPECT_EQ(Halvorn::Hosting::ReadDisplayDataFile(plugin, folder, name, 6), DisplayFileResult::kRefused);
        EXPECT_EQ(Halvorn::Hosting::ReadParamValuesFile(plugin, folder, name), DisplayFileResult::kRefused);
    }
    EXPECT_TRUE(Halvorn::Hosting::IsUsableDisplayDataName("Hrec"));
    EXPECT_TRUE(Halvorn::Hosting::IsUsableDisplayDataName("1D2F3A4B-0000-1111-2222-333344445555"));
}

TEST_F(DisplayDataFiles, ParamValuesFileGivesTheValueNames)
{
    CHalvornPlugin& plugin = *Plugin();
    WriteFile(folder + "/ParamValues_Hrec.dat", ParamValuesFile({{"Soft", "Medium", "Hard"}, {}}));
    EXPECT_EQ(Halvorn::Hosting::ReadParamValuesFile(plugin, folder, "Hrec"), DisplayFileResult::kLoaded);
    ASSERT_EQ(plugin.GetValueNames().size(), 2u);
    EXPECT_EQ(plugin.GetValueNames()[0][2], "Hard");
    // A missing file leaves the lists; a directory in the file's place is refused.
    EXPECT_EQ(Halvorn::Hosting::ReadParamValuesFile(plugin, folder, "None"), DisplayFileResult::kMissing);
    EXPECT_EQ(plugin.GetValueNames().size(), 2u);
    // A directory can exist under the expected name without being readable as a file, so an
    // existence check alone would not be enough to tell it from a good file.
    std::filesystem::create_directory(folder + "/ParamValues_Dir.dat");
    EXPECT_EQ(Halvorn::Hosting::ReadParamValuesFile(plugin, folder, "Dir"), DisplayFileResult::kRefused);
}

// A product whose partner ids hold the recorder's: the recorder opens on the partner path with its
// rate and block size first, reads the display data named after its id and keeps no chunks.
TEST(PartnerPath, APartnerIdOfTheProductOpensThePartnerPath)
{
    const std::string folder = halvorn::test::MakeTempFolder("halvorn-partner");
    std::filesystem::create_directories(folder + "/DisplayData");
    WriteFile(folder + "/DisplayData/DisplayComp_Hrec.dat", TableFile(TwoNodeTable()));
    WriteFile(folder + "/DisplayData/ParamValues_Hrec.dat", ParamValuesFile({{"Off", "Half", "Full"}, {}}));
    ScopedEnv env("HALVORN_QLX_PATH", folder.c_str());
    // The product settings are global to the process, so the test keeps a copy and puts it back
    // for the code that follows.
    const Halvorn::Settings::ProductSettingsConfig before = Halvorn::Settings::GetProductSettingsConfig();
    Halvorn::Settings::ProductSettingsConfig withPartner = before;
    // The recorder's id comes second, so a comparison with only the first entry of the list would
    // not find it. The same four characters name the two files written above.
    withPartner.viPartnerPluginIds = {vst2::FourCC('x', 'x', 'x', 'x'), vst2::FourCC('H', 'r', 'e', 'c')};
    Halvorn::Settings::SetProductSettingsConfig(withPartner);

    RecordingOwner owner;
    CHalvornPluginPagetable pagetable;
    pagetable.m_iMapType = CHalvornPlugin::kMapTypeCompressor;
    CHalvornPluginVST2 plugin(0, nullptr, &owner);
    ASSERT_EQ(plugin.LoadPlugin(RecorderPath(), 44100, false, 128, &pagetable), 1);
    // The settings go back as soon as the first plug-in is loaded. That plug-in must remain a
    // partner afterwards, so the decision is made at load time, and the second load below sees a
    // product without the id.
    Halvorn::Settings::SetProductSettingsConfig(before);
    auto* state = recorder::StateOf(plugin.GetEffect());
    ASSERT_NE(state, nullptr);
    std::vector<int32_t> opcodes;
    for (const recorder::Call& c : state->Calls()) {
        // Capability questions are left out, so the expected sequence does not depend on how many
        // are asked or when.
        if (c.opcode == vst2::effCanDo)
            continue;
        opcodes.push_back(c.opcode);
        if (c.opcode == vst2::effSetSampleRate)
        {
            EXPECT_EQ(c.opt, 44100.0f);
        }
        if (c.opcode == vst2::effSetBlockSize)
        {
            EXPECT_EQ(c.value, 128);
        }
        EXPECT_NE(c.opcode, vst2::effVendorSpecific) << "no map type (-5973) on the partner path";
    }
    EXPECT_EQ(opcodes, (std::vector<int32_t>{vst2::effSetSampleRate, vst2::effSetBlockSize, vst2::effOpen,
                                             vst2::effSetProgram, vst2::effMainsChanged, vst2::effStartProcess}));
    EXPECT_TRUE(plugin.IsPartner());
    EXPECT_TRUE(plugin.HasDisplayTable());
    EXPECT_EQ(plugin.GetValueNames(), (std::vector<std::vector<std::string>>{{"Off", "Half", "Full"}, {}}));
    EXPECT_FALSE(plugin.HasChunks()) << "the recorder has chunks, but a partner's state is its values";
    // Three names share the range 0 to 1, so 0.5 falls on the middle one. The text comes from the
    // names in the file.
    EXPECT_EQ(plugin.GetParameterDisplayForValue(0, 64, 0.5f), "Half");

    // Without the id among the product's, the same plug-in opens on the standard path.
    CHalvornPluginVST2 standard(1, nullptr, &owner);
    ASSERT_EQ(standard.LoadPlugin(RecorderPath(), 44100, false, 128, &pagetable), 1);
    EXPECT_FALSE(standard.IsPartner());
    EXPECT_TRUE(standard.HasChunks());
    // Both plug-ins are closed while the owner and the page table they were given still exist, and
    // before the folder is removed.
    standard.Close(false);
    plugin.Close(false);
    halvorn::test::RemoveTree(folder);
}

// ---- The ways to a curve ------------------------------------------------------------------------

// A VST 2 plug-in whose partner flag the test sets (no partner ids are built in).
class PartnerPlugin : public CHalvornPluginVST2
{
public:
    using CHalvornPluginVST2::CHalvornPluginVST2;
    // Has to be called after Load, since Load creates a new object and a flag set on the previous
    // one is lost with it.
    void SetPartner(bool on) { m_bPartner = on; }
};

class DisplayWays : public ::testing::Test
{
protected:
    // Tests change the page table before calling this and set the partner flag and the display
    // table after it. A second call replaces the plug-in, so the old one has to be closed first;
    // TearDown closes only the last.
    void Load()
    {
        plugin = std::make_unique<PartnerPlugin>(0, nullptr, &owner);
        ASSERT_EQ(plugin->LoadPlugin(RecorderPath(), 48000, false, 256, &pagetable), 1);
    }
    void TearDown() override
    {
        if (plugin) {
            plugin->Close(false);
        }
    }
    std::unique_ptr<CHalvornDisplayTable> Table(const TableLayout& layout)
    {
        const std::vector<uint8_t> bytes = TableFile(layout);
        // The error text is optional, so null is passed. A refused layout comes back as a null
        // table, which would leave the plug-in without one.
        return CHalvornDisplayTable::FromFileBytes(bytes.data(), bytes.size(), nullptr);
    }

    // Members are destroyed in reverse order, so the plug-in declared last goes first, while the
    // owner and page table it holds pointers to are still there.
    RecordingOwner owner;
    CHalvornPluginPagetable pagetable;
    std::unique_ptr<PartnerPlugin> plugin;
};

TEST_F(DisplayWays, PartnerWithoutTableCopiesTheInputsAndSaysSo)
{
    Load();
    plugin->SetPartner(true);
    std::vector<float> in = {1.0f, 2.0f, 3.0f}, out(3, 0.0f);
    // Starts as true so that the check below proves the call cleared it. False here means that no
    // later result is on its way.
    bool pending = true;
    EXPECT_FALSE(plugin->CalculateDisplayData(out.data(), in.data(), 3, 0, nullptr, nullptr, &pending));
    EXPECT_FALSE(pending);
    // The return value is false, yet the output is filled: the caller gets a straight line instead
    // of whatever the buffer held.
    EXPECT_EQ(out, in);
}

TEST_F(DisplayWays, PartnerWithTableAnswersFromItWithGivenOrCurrentParameters)
{
    Load();
    plugin->SetPartner(true);
    plugin->SetDisplayTable(Table(TwoNodeTable()));
    std::vector<float> in = {0.0f, 0.5f, 0.0f}, out(3, 0.0f);
    std::vector<float> parameters = {0.25f, 0.0f, 0.0f};
    EXPECT_TRUE(plugin->CalculateDisplayData(out.data(), in.data(), 3, 0, parameters.data(), nullptr, nullptr));
    EXPECT_NEAR(out[0], 45.0f, 1e-4f);
    EXPECT_NEAR(out[1], 50.0f, 1e-4f);
    // Without parameters the plug-in's own values count: parameter 0 at 1.0 reads node 1.
    plugin->SetExtendedValue(0, false, 1.0f);
    EXPECT_TRUE(plugin->CalculateDisplayData(out.data(), in.data(), 1, 0, nullptr, nullptr, nullptr));
    EXPECT_NEAR(out[0], 120.0f, 1e-4f);
    // In place.
    std::vector<float> values = {0.0f};
    // Input and output are the same array. Each value must be read before its result is written
    // over it, and the answer must match the 45 obtained with separate buffers.
    EXPECT_TRUE(plugin->ComputeFromDisplayTable(values.data(), values.data(), 1, parameters.data()));
    EXPECT_NEAR(values[0], 45.0f, 1e-4f);
}

TEST_F(DisplayWays, TwoValuesComeFromTheTableEvenWithoutThePartnerFlag)
{
    Load();
    plugin->SetDisplayTable(Table(TwoNodeTable()));
    // The length of the request is what matters here: two values go to the table although the
    // plug-in is not marked as a partner.
    std::vector<float> in = {0.0f, 0.5f}, out(2, 0.0f);
    std::vector<float> parameters = {0.25f, 0.0f, 0.0f};
    EXPECT_TRUE(plugin->CalculateDisplayData(out.data(), in.data(), 2, 0, parameters.data(), nullptr, nullptr));
    EXPECT_NEAR(out[1], 50.0f, 1e-4f);
    // Without a table the plug-in is asked directly; the recorder does not speak our protocol.
    plugin->SetDisplayTable(nullptr);
    EXPECT_FALSE(plugin->CalculateDisplayData(out.data(), in.data(), 2, 0, parameters.data(), nullptr, nullptr));
}

TEST_F(DisplayWays, ThresholdShiftsTheLookupAndTheResult)
{
    // A node curve that doubles its input in dB over -20..20 (G = 1/20, M = 10).
    TableLayout layout;
    // M = 10 needs 2 * 10 + 2 = 22 values. An input of x dB lies at x / 2 + 11, where the node
    // holds 4 * (x / 2) = 2x, so -20 dB reads entry 1 and gives -40.
    layout.halfWidth = 10;
    layout.curveValues = 22;
    layout.inputGain = 1.0f / 20.0f;
    std::vector<float> node(22, 0.0f);
    for (int k = 0; k < 22; ++k)
        node[static_cast<size_t>(k)] = 2.0f * 20.0f * static_cast<float>(k - 11) / 10.0f;
    layout.nodes = {node};

    pagetable.m_vxParameters.resize(4);
    // Parameters 0 to 2 come before this one, so its index 3 is the one the SetExtendedValue calls
    // below use.
    pagetable.m_vxParameters[3].m_bIsVirtual = true;  // the host-side threshold parameter
    pagetable.m_fExternalThreshold = 1.0f;
    Load();
    plugin->SetPartner(true);
    plugin->SetDisplayTable(Table(layout));
    plugin->SetExtendedValue(3, false, 0.575f);  // a threshold of 6 dB
    std::vector<float> in = {-20.0f, -10.0f}, out(2, 0.0f);
    ASSERT_TRUE(plugin->CalculateDisplayData(out.data(), in.data(), 2, 0, nullptr, nullptr, nullptr));
    // The threshold is added to the input and taken off the result: -20 + 6 = -14, doubled to -28,
    // minus 6 gives -34. Since the curve has slope 2, leaving out either step gives a different
    // number.
    EXPECT_NEAR(out[0], 2.0f * -14.0f - 6.0f, 1e-3f);
    EXPECT_NEAR(out[1], 2.0f * -4.0f - 6.0f, 1e-3f);

    // Without the threshold switch the offsets are not applied.
    plugin->Close(false);
    pagetable.m_fExternalThreshold = 0.0f;
    Load();
    plugin->SetPartner(true);
    plugin->SetDisplayTable(Table(layout));
    plugin->SetExtendedValue(3, false, 0.575f);
    ASSERT_TRUE(plugin->CalculateDisplayData(out.data(), in.data(), 2, 0, nullptr, nullptr, nullptr));
    // The parameter still holds 0.575, but -10 is simply doubled to -20. With the offsets it would
    // be -14.
    EXPECT_NEAR(out[1], -20.0f, 1e-3f);
}

TEST_F(DisplayWays, WithoutEstimatesTheRequestGoesToThePluginItself)
{
    pagetable.m_iMapType = 5;
    Load();
    std::vector<float> in(16, 0.0f), out(16, -1.0f);
    bool pending = true;
    // The recorder does not answer a display request, so the result is false. Nothing was queued
    // either, so pending is cleared and no measured curve is stored.
    EXPECT_FALSE(plugin->CalculateDisplayData(out.data(), in.data(), 16, 0, nullptr, nullptr, &pending));
    EXPECT_FALSE(pending);
    EXPECT_FALSE(plugin->HasDisplayCurve());
}

TEST_F(DisplayWays, MeasuringIsRefusedForOtherMapTypesAndForDisplayInstances)
{
    pagetable.m_bEstimateDisplayCurves = true;
    // Estimates are switched on, so the map type alone is the reason for the refusal.
    pagetable.m_iMapType = 3;
    Load();
    std::vector<float> in(16, 0.0f), out(16, 0.0f);
    bool pending = true;
    EXPECT_FALSE(plugin->CalculateDisplayData(out.data(), in.data(), 16, 0, nullptr, nullptr, &pending));
    EXPECT_FALSE(pending);
    EXPECT_FALSE(plugin->HasDisplayCurve());

    // A display instance never measures itself.
    pagetable.m_iMapType = 5;
    // The type is now one that can be measured, so the refusal further down comes from the
    // instance being a display instance and not from its map type.
    std::unique_ptr<CHalvornPlugin> instance = plugin->CreateDisplayInstance();
    ASSERT_TRUE(instance->IsDisplayInstance());
    ASSERT_EQ(instance->LoadPlugin(RecorderPath(), 44100, false, 256, &pagetable), 1);
    // The instance gets its listener separately, after loading, which also rules out a missing
    // owner as the cause of the refusal.
    instance->SetOwnerListener(&owner);
    EXPECT_FALSE(instance->CalculateDisplayData(out.data(), in.data(), 16, 0, nullptr, nullptr, &pending));
    EXPECT_FALSE(pending);
    instance->Close(false);
}

TEST_F(DisplayWays, MalformedRequestsAreAnsweredFalse)
{
    Load();
    // The partner flag and a valid table are in place, so a well-formed request would succeed and
    // only the bad argument can explain each false.
    plugin->SetPartner(true);
    plugin->SetDisplayTable(Table(TwoNodeTable()));
    std::vector<float> values(4, 0.0f);
    bool pending = true;
    EXPECT_FALSE(plugin->CalculateDisplayData(nullptr, values.data(), 4, 0, nullptr, nullptr, &pending));
    // The pending flag is cleared on the early way out too, so a caller does not wait for a result
    // that will not come.
    EXPECT_FALSE(pending);
    EXPECT_FALSE(plugin->CalculateDisplayData(values.data(), nullptr, 4, 0, nullptr, nullptr, nullptr));
    // The count is signed, so a negative one has to be caught before it is used as a size, where
    // it would turn into a huge number.
    EXPECT_FALSE(plugin->CalculateDisplayData(values.data(), values.data(), -1, 0, nullptr, nullptr, nullptr));
}
