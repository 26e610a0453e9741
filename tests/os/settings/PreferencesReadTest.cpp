// Reading preferences files: the current JSON layout, the older token format, and damaged or
// hand-edited files, which keep the defaults for whatever cannot be read and are reported.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "HalvornPreferencesFile.h"
#include "SettingsTestSupport.h"
#include "HalvornTcpPortSetting.h"

using namespace settings_test;
using Def = CHalvornSettingDefinition;
namespace HS = Halvorn::Settings;

namespace {

// Puts preferences text on disk under a temporary home and checks what a settings store and the
// free readers make of it. The table test sends its rows through one path: build a store, write
// the file, look a key up, then compare the value as text and whether anything was reported. The
// file is written after the store exists, so the expected value has to come from the lookup
// reading the file again. The remaining tests cover unreadable paths, a second store saving in
// between, and the free readers. Those readers depend on a process-wide product configuration,
// which a test sets first and resets at its end.
const std::string kGlobal = "Halvorn Global Settings";
const std::string kEQ = HS::kDisplayNameEQ;
// This is a plain pointer, so rows that put text in front of it wrap it in std::string first; two
// character pointers cannot be joined with +.
constexpr const char* kGlobalMetalOff =
    R"({"AssetType": "HalvornPreferencesFile", "FileFormatVersion": 1, "Preferences": {"ENABLE_METAL": false}})";

// The argument is pasted in unchecked as the value of the last member, so a row can pass broken
// JSON such as an object with a trailing comma and still get a correct header around it.
std::string Doc(const std::string& preferences)
{
    return "{\n    \"AssetType\": \"HalvornPreferencesFile\",\n    \"FileFormatVersion\": 1,\n    \"Preferences\": " +
           preferences + "\n}";
}

// Turns a definition of whichever type into text, so one string column in the table can hold the
// expectation for booleans, numbers, texts and lists. Texts are quoted, which keeps an empty text
// ("") distinct from an empty list ([]). Quotes inside a text are not escaped.
std::string ValueText(const Def& d)
{
    std::ostringstream out;
    switch (d.GetType()) {
    case Def::BOOLEAN:
        out << (d.GetBool() ? "true" : "false");
        break;
    case Def::INTEGER:
        out << d.GetInt();
        break;
    case Def::STRING:
        out << '"' << d.GetString() << '"';
        break;
    case Def::INTEGER_LIST: {
        out << '[';
        // The separator is empty for the first element and a comma afterwards: 3 and 5 give [3,5],
        // and an empty list gives [].
        const char* sep = "";
        for (int32_t v : d.GetIntList()) {
            out << sep << v;
            sep = ",";
        }
        out << ']';
        break;
    }
    case Def::STRING_LIST: {
        out << '[';
        const char* sep = "";
        for (const std::string& v : d.GetStringList()) {
            out << sep << '"' << v << '"';
            sep = ",";
        }
        out << ']';
        break;
    }
    // No row expects this word, so a definition of a type not handled above fails the comparison.
    default:
        out << "UNKNOWN";
    }
    return out.str();
}

// The port setting is not part of the store by itself and is added here. Its default of 3500 is
// what the rows with an unreadable TCP_PORT_NR expect to get back.
std::unique_ptr<CHalvornSettingsStore> MakeStore()
{
    // Static, so the pointer handed to the store stays valid after this function has returned.
    static PluginFormatSettings format;
    format.bExtendedFeaturesSupport = 1;
    auto store = std::make_unique<CHalvornSettingsStore>(0, &format, Product(kEQ, true));
    store->AddProductSetting(HalvornTcpPortSetting(3500));
    return store;
}

// Rows are filled in by position. A new field belongs at the end with a default value, as
// freeString has, or else the existing rows must be changed too.
struct ReadCase {
    const char* what;
    std::string file;      // group file name without extension
    std::string content;
    // Must match the file: 0 goes with the product file and 1 with the Global file. With a
    // mismatch the row would write one file and look its key up in another.
    int32_t group;
    std::string key;
    // Written the way ValueText prints it, so a text carries its own quotes: an empty text is the
    // two characters "" and not an empty string.
    std::string expected;  // the definition's value after the lookup
    // Compared for equality, so a row with false also fails when a good file causes a report.
    bool reported;         // a problem with the file is reported
    // Where given, the text ReadPreferenceString finds under the key in the same file.
    const char* freeString = nullptr;
};

class PreferencesRead : public SettingsTest
{
};

}  // namespace

// The checks in the loop are non-fatal, so one wrong row does not hide the results of the rows
// after it.
TEST_F(PreferencesRead, TableOfFilesAndTheValuesALookupFinds)
{
    // 5000 opening brackets and no closing one. The row expects the default and a report, so the
    // reader has to give up in an orderly way instead of recursing until the stack runs out.
    const std::string deep(5000, '[');
    // Stands where a legacy key would, followed by the value 0. The reader has to step over the
    // whole pair to reach REMEMBER_PARAMETER_LOCKS behind it.
    const std::string longToken(8000, 'K');
    // To show that a file was really read, a row should store something other than the default:
    // 4100 against a port default of 3500, or false against ENABLE_METAL's true. A row that stores
    // the default would pass even if the file were ignored. For damaged files it is the other way
    // round: the stored value must differ so that keeping the default is visible.
    const ReadCase cases[] = {
        // The current layout.
        {"plain boolean", kGlobal, Doc(R"({ "SHOW_TOOLTIP_ON_HOVER": false })"), 1, "SHOW_TOOLTIP_ON_HOVER", "false", false},
        {"comments are accepted", kGlobal, "// saved by hand\n" + Doc(R"({ /* x */ "ENABLE_METAL": false })"), 1,
         "ENABLE_METAL", "false", false},
        {"missing key keeps the default", kGlobal, Doc(R"({ "OTHER": 1 })"), 1, "ENABLE_METAL", "true", false},
        {"no Preferences member", kGlobal,
         R"({ "AssetType": "HalvornPreferencesFile", "FileFormatVersion": 1 })", 1, "ENABLE_METAL", "true", false},
        {"integer", kEQ, Doc(R"({ "TCP_PORT_NR": 4100 })"), 0, "TCP_PORT_NR", "4100", false},
        {"whole number with a fraction part counts as integer", kEQ, Doc(R"({ "TCP_PORT_NR": 4000.0 })"), 0,
         "TCP_PORT_NR", "4000", false},
        {"smallest integer", kEQ, Doc(R"({ "TCP_PORT_NR": -2147483648 })"), 0, "TCP_PORT_NR", "-2147483648", false},
        {"gain difference meter stored as 0", kEQ,
         Doc(R"({ "EXTENDED_FEATURES_OUTPUT_GAIN_DIFFERENCE_METER": 0 })"), 0,
         "EXTENDED_FEATURES_OUTPUT_GAIN_DIFFERENCE_METER", "false", false},
        {"gain difference meter stored as 2", kEQ,
         Doc(R"({ "EXTENDED_FEATURES_OUTPUT_GAIN_DIFFERENCE_METER": 2 })"), 0,
         "EXTENDED_FEATURES_OUTPUT_GAIN_DIFFERENCE_METER", "true", false},
        {"integer list", kEQ, Doc(R"({ "LOCKED_PLUGIN_PARAMETERS": [ 3, 5 ] })"), 0, "LOCKED_PLUGIN_PARAMETERS",
         "[3,5]", false},
        {"text list", kEQ, Doc(R"({ "ADDITIONAL_PRESET_PACKS_ADDED": [ "a", "b c" ] })"), 0,
         "ADDITIONAL_PRESET_PACKS_ADDED", R"(["a","b c"])", false},
        {"text", kEQ, Doc(R"({ "DEFAULT_PRESET_UUID": "0b6f" })"), 0, "DEFAULT_PRESET_UUID", R"("0b6f")", false},
        {"comment lines in a Global file", kGlobal,
         "// hand-edited\n" + std::string(kGlobalMetalOff) + "\n// end\n", 1, "ENABLE_METAL", "false", false},
        {"comment lines in a product file", kEQ,
         "// hand-edited\n" + Doc("{\n    // the default preset\n    \"DEFAULT_PRESET_UUID\": \"0b6f\"\n}"), 0,
         "DEFAULT_PRESET_UUID", R"("0b6f")", false, "0b6f"},
        // Older token format.
        {"legacy version 2 boolean", kGlobal, "FILE_VERSION 2\nSHOW_TOOLTIP_ON_HOVER BOOLEAN 0\n", 1,
         "SHOW_TOOLTIP_ON_HOVER", "false", false},
        {"legacy version 2 integer", kEQ, "FILE_VERSION 2 X BOOLEAN 1 DEFAULT_WINDOW_WIDTH INTEGER 1024", 0,
         "DEFAULT_WINDOW_WIDTH", "1024", false},
        {"legacy version 1", kEQ, "FILE_VERSION\t1\nREMEMBER_PARAMETER_LOCKS 0\n", 0, "REMEMBER_PARAMETER_LOCKS",
         "false", false},
        {"legacy first entry of a key counts", kEQ, "FILE_VERSION 1 REMEMBER_PARAMETER_LOCKS 0 REMEMBER_PARAMETER_LOCKS 1",
         0, "REMEMBER_PARAMETER_LOCKS", "false", false},
        {"legacy token longer than any key", kEQ, "FILE_VERSION 1 " + longToken + " 0 REMEMBER_PARAMETER_LOCKS 0", 0,
         "REMEMBER_PARAMETER_LOCKS", "false", false},
        {"a valid legacy file behind a JSON asset type", kEQ,
         "FILE_VERSION 1 REMEMBER_PARAMETER_LOCKS 0 \"AssetType\": \"HalvornPreferencesFile\"", 0,
         "REMEMBER_PARAMETER_LOCKS", "false", true},
        // Files that are ignored as a whole.
        {"FileFormatVersion 2", kGlobal,
         R"({ "AssetType": "HalvornPreferencesFile", "FileFormatVersion": 2, "Preferences": { "ENABLE_METAL": false } })",
         1, "ENABLE_METAL", "true", true},
        {"FileFormatVersion as text", kGlobal,
         R"({ "AssetType": "HalvornPreferencesFile", "FileFormatVersion": "1", "Preferences": { "ENABLE_METAL": false } })",
         1, "ENABLE_METAL", "true", true},
        {"FileFormatVersion 1.0", kGlobal,
         R"({ "AssetType": "HalvornPreferencesFile", "FileFormatVersion": 1.0, "Preferences": { "ENABLE_METAL": false } })",
         1, "ENABLE_METAL", "true", true},
        {"no FileFormatVersion", kGlobal,
         R"({ "AssetType": "HalvornPreferencesFile", "Preferences": { "ENABLE_METAL": false } })", 1, "ENABLE_METAL",
         "true", true},
        {"another asset type", kGlobal,
         R"({ "AssetType": "Preset", "FileFormatVersion": 1, "Preferences": { "ENABLE_METAL": false } })", 1,
         "ENABLE_METAL", "true", true},
        {"bad JSON with the right asset type", kGlobal,
         R"({ "AssetType": "HalvornPreferencesFile", "FileFormatVersion": 1, "Preferences": { "ENABLE_METAL": false )", 1,
         "ENABLE_METAL", "true", true},
        {"trailing comma in a Global file", kGlobal,
         R"({"AssetType": "HalvornPreferencesFile", "FileFormatVersion": 1, "Preferences": {"ENABLE_METAL": false,}})",
         1, "ENABLE_METAL", "true", true},
        {"trailing comma after the last entry of a product file", kEQ,
         Doc("{\n    \"DEFAULT_PRESET_UUID\": \"0b6f\",\n}"), 0, "DEFAULT_PRESET_UUID", R"("")", true, ""},
        {"trailing comma in a list", kEQ, Doc(R"({ "LOCKED_PLUGIN_PARAMETERS": [ 3, 5, ] })"), 0,
         "LOCKED_PLUGIN_PARAMETERS", "[]", true},
        {"trailing comma after the Preferences member", kGlobal,
         R"({"AssetType": "HalvornPreferencesFile", "FileFormatVersion": 1, "Preferences": {"ENABLE_METAL": false},})",
         1, "ENABLE_METAL", "true", true},
        {"byte-order mark before a valid file", kGlobal, "\xEF\xBB\xBF" + std::string(kGlobalMetalOff), 1,
         "ENABLE_METAL", "true", true},
        {"byte-order mark before a valid product file", kEQ,
         "\xEF\xBB\xBF" + Doc(R"({ "DEFAULT_PRESET_UUID": "0b6f" })"), 0, "DEFAULT_PRESET_UUID", R"("")", true, ""},
        {"plus sign before a number", kEQ, Doc(R"({ "TCP_PORT_NR": +4100 })"), 0, "TCP_PORT_NR", "3500", true},
        {"top level is an array", kGlobal, R"([ { "ENABLE_METAL": false } ])", 1, "ENABLE_METAL", "true", true},
        {"Preferences is a number", kGlobal,
         R"({ "AssetType": "HalvornPreferencesFile", "FileFormatVersion": 1, "Preferences": 5 })", 1, "ENABLE_METAL",
         "true", true},
        {"empty file", kGlobal, "", 1, "ENABLE_METAL", "true", true},
        {"nesting far beyond the reader's limit", kGlobal, deep, 1, "ENABLE_METAL", "true", true},
        {"legacy version 3", kEQ, "FILE_VERSION 3 REMEMBER_PARAMETER_LOCKS 0", 0, "REMEMBER_PARAMETER_LOCKS", "true",
         true},
        {"legacy negative version", kEQ, "FILE_VERSION -1 REMEMBER_PARAMETER_LOCKS 0", 0, "REMEMBER_PARAMETER_LOCKS",
         "true", true},
        // Values that cannot be read keep the value in memory (the default here).
        {"boolean where an integer belongs", kEQ, Doc(R"({ "TCP_PORT_NR": true })"), 0, "TCP_PORT_NR", "3500", true},
        {"huge number", kEQ, Doc(R"({ "TCP_PORT_NR": 1e30 })"), 0, "TCP_PORT_NR", "3500", true},
        {"just beyond 32 bits", kEQ, Doc(R"({ "TCP_PORT_NR": 2147483648 })"), 0, "TCP_PORT_NR", "3500", true},
        {"fraction", kEQ, Doc(R"({ "TCP_PORT_NR": 3500.5 })"), 0, "TCP_PORT_NR", "3500", true},
        {"null", kEQ, Doc(R"({ "TCP_PORT_NR": null })"), 0, "TCP_PORT_NR", "3500", true},
        {"object", kEQ, Doc(R"({ "REMEMBER_PARAMETER_LOCKS": { "a": false } })"), 0, "REMEMBER_PARAMETER_LOCKS",
         "true", true},
        {"number where a text belongs", kEQ, Doc(R"({ "DEFAULT_PRESET_UUID": 42 })"), 0, "DEFAULT_PRESET_UUID",
         R"("")", true},
        {"text where a list belongs", kEQ, Doc(R"({ "LOCKED_PLUGIN_PARAMETERS": "3,5" })"), 0,
         "LOCKED_PLUGIN_PARAMETERS", "[]", true},
        {"list with foreign elements keeps the integers", kEQ,
         Doc(R"({ "LOCKED_PLUGIN_PARAMETERS": [ 3, "x", 5, null, 1.5, [ 7 ] ] })"), 0, "LOCKED_PLUGIN_PARAMETERS",
         "[3,5]", true},
        {"legacy integer for the gain difference meter", kEQ,
         "FILE_VERSION 2 EXTENDED_FEATURES_OUTPUT_GAIN_DIFFERENCE_METER INTEGER 0", 0,
         "EXTENDED_FEATURES_OUTPUT_GAIN_DIFFERENCE_METER", "true", true},
        {"legacy boolean that is not 0 or 1", kEQ, "FILE_VERSION 1 REMEMBER_PARAMETER_LOCKS 2", 0,
         "REMEMBER_PARAMETER_LOCKS", "true", true},
        {"legacy integer beyond 32 bits", kEQ, "FILE_VERSION 2 DEFAULT_WINDOW_WIDTH INTEGER 99999999999", 0,
         "DEFAULT_WINDOW_WIDTH", "800", true},
        {"legacy type word without a value", kEQ, "FILE_VERSION 2 DEFAULT_WINDOW_WIDTH STRING", 0,
         "DEFAULT_WINDOW_WIDTH", "800", true},
    };
    // ReadPreferenceString with an empty product name reads the file of the product configured
    // here, which the rows with a freeString rely on.
    HS::SetProductSettingsConfig(Product(kEQ));
    for (const ReadCase& c : cases) {
        // The rows share the same check lines, so without this a failure would not tell which row
        // it belongs to.
        SCOPED_TRACE(c.what);
        // A new home per row keeps the previous row's file out of sight. It is declared before the
        // store, and so is destroyed after it.
        halvorn::test::TempHome home;
        // Created anew for each row, so a report found below was caused by this row's file.
        ReportCapture reports;
        // No file exists yet at this point, so the store starts out with its defaults.
        auto store = MakeStore();
        WriteText(PrefsPath(c.file), c.content);
        // The lookup has to come before the check of the reports, because it is what reads the
        // damaged file.
        EXPECT_EQ(ValueText(store->FindSetting(c.key, c.group)), c.expected);
        // The first report is added to the failure message, to show what was complained about when
        // nothing should have been. The test for an empty list comes first because indexing it
        // would be invalid.
        EXPECT_EQ(!reports.Texts().empty(), c.reported) << (reports.Texts().empty() ? "" : reports.Texts()[0]);
        // Null means the row says nothing about the free reader. An empty string is a real
        // expectation: the reader must find no text, as in the rows with a trailing comma or a
        // byte-order mark.
        if (c.freeString)
        {
            EXPECT_EQ(ReadPreferenceString(c.key, c.group == 0 ? "" : c.file), c.freeString);
        }
    }
    // The configuration is shared by the whole process, so it is set back to an empty one for the
    // tests that follow.
    HS::SetProductSettingsConfig(HS::ProductSettingsConfig());
}

TEST_F(PreferencesRead, FilesThatCannotBeReadAtAllKeepTheDefaults)
{
    ReportCapture reports;
    auto store = MakeStore();
    // A folder where the file should be, and a file larger than any preferences file.
    std::filesystem::create_directories(PrefsPath(kGlobal));
    // A folder can exist under the file's name and still not be readable as a file, so the lookup
    // must not take existence as proof of content.
    EXPECT_TRUE(store->FindGlobalSetting("ENABLE_METAL").GetBool());
    // The document in front is valid and the padding is plain white space, so size is the one
    // reason to refuse it. The total exceeds the limit by the length of the document. Were it read
    // anyway, the port would be 1 and not 3500.
    std::string huge = Doc(R"({ "TCP_PORT_NR": 1 })") + std::string(HS::kMaxPreferencesFileBytes, ' ');
    WriteText(PrefsPath(kEQ), huge);
    EXPECT_EQ(store->FindProductSetting("TCP_PORT_NR").GetInt(), 3500);
    // Both lookups report into the same capture, so the order of these two checks does not matter.
    EXPECT_TRUE(reports.Contains("too large"));
    EXPECT_TRUE(reports.Contains("cannot read"));
}

TEST_F(PreferencesRead, ALookupSeesWhatAnotherInstanceSavedSinceAndKeepsUnsavedChangesOnlyWhileTheFileIsSilent)
{
    auto mine = MakeStore();
    auto other = MakeStore();
    // Looked up once before the file exists, so the later result cannot come from a first-time
    // load.
    EXPECT_TRUE(mine->FindGlobalSetting("SHOW_TOOLTIP_ON_HOVER").GetBool());
    WriteText(PrefsPath(kGlobal), Doc(R"({ "SHOW_TOOLTIP_ON_HOVER": false })"));
    EXPECT_FALSE(mine->FindGlobalSetting("SHOW_TOOLTIP_ON_HOVER").GetBool());

    // Not in the file yet: the changed value stays.
    mine->FindProductSetting("DEFAULT_WINDOW_WIDTH").SetInt(1000);
    // The Global file written above does not count here: the product file does not exist yet, so
    // this lookup finds nothing to replace 1000 with.
    EXPECT_EQ(mine->FindProductSetting("DEFAULT_WINDOW_WIDTH").GetInt(), 1000);
    // Another instance saves its value: the next lookup loads it over the unsaved change.
    other->FindProductSetting("DEFAULT_WINDOW_WIDTH").SetInt(1200);
    // Fatal, because without a saved file the next lookup would just return 1000 again.
    ASSERT_TRUE(other->SaveAllGroups());
    // The value goes from 1000 to 1200: once the file holds the key, a lookup prefers the file to
    // a change that was not saved.
    EXPECT_EQ(mine->FindProductSetting("DEFAULT_WINDOW_WIDTH").GetInt(), 1200);
}

TEST_F(PreferencesRead, DawFeaturesWithReservedBitsAre255InMemoryUntilTheNextLookup)
{
    auto config = Product(kEQ);
    // Has to be set before the stores are built, as they take the configuration in their
    // constructor.
    config.bDawFeatures = true;
    const std::string path = PrefsPath("Halvorn Hybrid Platform Settings");
    WriteText(path, Doc(R"({ "DAW_FEATURES_SETTINGS": 16 })"));
    {
        CHalvornSettingsStore store(0, nullptr, config);
        // Looks at the definitions directly, since going through a Find method would already
        // replace the value under test. The check relies on the setting being the first of its
        // group.
        const auto& group = *store.GetGroupDefinitions(CHalvornSettingsStore::HYBRID_PLATFORM);
        // The file holds 16, yet after construction the value is 255. The lookup on the next line
        // brings back 16, so the two checks cannot change places.
        EXPECT_EQ(group.front().GetInt(), 255);
        EXPECT_EQ(store.FindHybridPlatformSetting("DAW_FEATURES_SETTINGS").GetInt(), 16);
    }
    {
        // A new store is needed, because the lookup above has already replaced the 255 in the
        // first one.
        CHalvornSettingsStore store(0, nullptr, config);
        ASSERT_TRUE(store.SaveAllGroups());  // a save before the next lookup writes 255
        EXPECT_NE(ReadText(path).find("\"DAW_FEATURES_SETTINGS\": 255"), std::string::npos);
    }
    // The counterpart: 3 is taken over by the constructor as it stands, with no lookup needed.
    WriteText(path, Doc(R"({ "DAW_FEATURES_SETTINGS": 3 })"));
    CHalvornSettingsStore store(0, nullptr, config);
    EXPECT_EQ(store.GetGroupDefinitions(CHalvornSettingsStore::HYBRID_PLATFORM)->front().GetInt(), 3);
}

TEST_F(PreferencesRead, FreeReadersTakeOnlyValuesOfTheirTypeFromCurrentJsonFiles)
{
    // From here on an empty product name means the Compressor file, so the next two reads must
    // give the same text.
    HS::SetProductSettingsConfig(Product(HS::kDisplayNameCompressor));
    const std::string product = PrefsPath(HS::kDisplayNameCompressor);
    WriteText(product, Doc(R"({ "DEFAULT_PRESET_UUID": "0b6f-11", "FLAG": true })"));
    EXPECT_EQ(ReadPreferenceString("DEFAULT_PRESET_UUID", ""), "0b6f-11");
    EXPECT_EQ(ReadPreferenceString("DEFAULT_PRESET_UUID", HS::kDisplayNameCompressor), "0b6f-11");
    // A stored true is not turned into the text "true"; a value of another type counts as not
    // found. The flag reader below treats a text the same way and returns false.
    EXPECT_EQ(ReadPreferenceString("FLAG", ""), "");
    EXPECT_TRUE(ReadPreferenceFlag("FLAG", ""));
    EXPECT_FALSE(ReadPreferenceFlag("DEFAULT_PRESET_UUID", ""));
    // 17 must not come back as the text "17".
    WriteText(product, Doc(R"({ "DEFAULT_PRESET_UUID": 17 })"));
    EXPECT_EQ(ReadPreferenceString("DEFAULT_PRESET_UUID", ""), "");
    WriteText(product, R"({ "AssetType": "HalvornPreferencesFile", "FileFormatVersion": 2,
                          "Preferences": { "DEFAULT_PRESET_UUID": "x" } })");
    EXPECT_EQ(ReadPreferenceString("DEFAULT_PRESET_UUID", ""), "");

    const std::string rigBay = PrefsPath("Rig Bay");
    // The Rig Bay file does not exist yet; a missing file reads as false.
    EXPECT_FALSE(ReadPreferenceFlag("VANTEL_ALIGNS_IRS", "Rig Bay"));
    WriteText(rigBay, "FILE_VERSION 1 VANTEL_ALIGNS_IRS 1");
    // Here the free readers differ from the store: a legacy file that a store lookup would accept
    // gives them nothing, although the entry is set to 1.
    EXPECT_FALSE(ReadPreferenceFlag("VANTEL_ALIGNS_IRS", "Rig Bay"));
    WriteText(rigBay, Doc(R"({ "VANTEL_ALIGNS_IRS": true, "VANTEL_NORMALIZES_IRS": 1 })"));
    EXPECT_TRUE(ReadPreferenceFlag("VANTEL_ALIGNS_IRS", "Rig Bay"));
    // The number 1 is not a boolean to this reader, whereas the store accepts 0 and 2 for the gain
    // difference meter.
    EXPECT_FALSE(ReadPreferenceFlag("VANTEL_NORMALIZES_IRS", "Rig Bay"));
    HS::SetProductSettingsConfig(HS::ProductSettingsConfig());
}
