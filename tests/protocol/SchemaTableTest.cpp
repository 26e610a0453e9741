/*
 * Compares the text schema table with a dump of the generated protobuf pool, after the same parser
 * has turned both into a Schema. The P lines of the table decide which files are dumped, so
 * Generated() depends on Expected(). Two tests compare the two schemas, and a third compares the
 * table with the .proto files on disk, which catches a file that the dump was not asked for.
 */
#include <gtest/gtest.h>

#include "SchemaTable.h"

#include <algorithm>
#include <dirent.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct FieldRow {
    std::string number, label, type, oneof;
};

// Sorted containers make the line order of either source irrelevant. In the maps, a later line
// with the same key replaces the earlier one.
struct Schema {
    std::map<std::string, std::string> files;  // file -> "package deps(sorted)"
    std::set<std::string> messages;
    std::map<std::string, FieldRow> fields;     // "message field" -> row
    std::set<std::string> reserved;             // "message number"
    // Keyed by number, so of two names sharing one number in an enum just the later line survives.
    std::map<std::string, std::string> enumValues; // "enum number" -> value name
};

// Keeps empty items between separators but yields none after a trailing one: "a,,b" gives three
// items, "a," gives one and "" gives none.
std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, sep))
        out.push_back(item);
    return out;
}

// Import order carries no meaning here, so "b,a" and "a,b" both become "a,b".
std::string SortedList(const std::string& list)
{
    if (list == "-")
        return list;
    std::vector<std::string> items = Split(list, ',');
    std::sort(items.begin(), items.end());
    std::string joined;
    for (const std::string& i : items)
        joined += (joined.empty() ? "" : ",") + i;
    return joined;
}

Schema Parse(const std::vector<std::string>& lines)
{
    Schema s;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::vector<std::string> t;
        for (std::string w; in >> w;)
            t.push_back(w);
        if (t.empty())
            continue;
        // A P line with another token count still records its file, under a marker that differs
        // from any full "package deps" entry, so the comparison reports it.
        if (t[0] == "P" && t.size() == 4)
            s.files[t[1]] = t[2] + " " + SortedList(t[3]);
        else if (t[0] == "P")
            s.files[t[1]] = "<not registered>";
        else if (t[0] == "M" && t.size() == 2)
            s.messages.insert(t[1]);
        else if (t[0] == "F" && (t.size() == 6 || t.size() == 7))
            s.fields[t[1] + " " + t[2]] = FieldRow{t[3], t[4], t[5], t.size() == 7 ? t[6] : ""};
        else if (t[0] == "R" && t.size() == 3)
            s.reserved.insert(t[1] + " " + t[2]);
        else if (t[0] == "E" && t.size() == 4)
            s.enumValues[t[1] + " " + t[3]] = t[2];
        else
            ADD_FAILURE() << "malformed schema table line: " << line;
    }
    return s;
}

const Schema& Expected()
{
    // Parsed once, on first use; a malformed line is therefore reported in whichever test gets
    // here first.
    static const Schema schema = Parse(Split(HalvornTest::kSchemaTable, '\n'));
    return schema;
}

std::vector<std::string> TableFiles()
{
    std::vector<std::string> files;
    for (const auto& f : Expected().files)
        files.push_back(f.first);
    return files;
}

const Schema& Generated()
{
    static const Schema schema = Parse(HalvornTest::DumpGeneratedFiles(TableFiles()));
    return schema;
}

// A table type names a type by its full name or by a dotted suffix of it.
bool TypeMatches(const std::string& expected, const std::string& actual)
{
    // Splitting on the comma checks the key and value types of a map separately, and a map never
    // matches a plain type because the counts differ.
    std::vector<std::string> e = Split(expected, ','), a = Split(actual, ',');
    if (e.size() != a.size())
        return false;
    for (size_t i = 0; i < e.size(); ++i) {
        const std::string& x = e[i];
        const std::string& y = a[i];
        // The character before the suffix must be a dot: for "A.Bcd", "Bcd" matches but "cd" does
        // not. The size check comes first and keeps both index subtractions from wrapping.
        bool suffix = y.size() > x.size() && y.compare(y.size() - x.size(), x.size(), x) == 0 &&
                      y[y.size() - x.size() - 1] == '.';
        if (x != y && !suffix)
            return false;
    }
    return true;
}

} // namespace

TEST(SchemaTable, EveryFileIsRegisteredWithItsPackageAndImports)
{
    // With an empty table the loop would check nothing and the test would pass.
    ASSERT_FALSE(Expected().files.empty());
    for (const auto& [file, expected] : Expected().files) {
        auto it = Generated().files.find(file);
        ASSERT_NE(it, Generated().files.end()) << file;
        EXPECT_EQ(it->second, expected) << file;
    }
}

TEST(SchemaTable, MessagesFieldsReservedNumbersAndEnumsMatchTheGeneratedPool)
{
    const Schema& want = Expected();
    const Schema& have = Generated();

    // Checked in both directions, so an entry that exists on one side alone is reported by name.
    for (const std::string& m : want.messages)
        EXPECT_TRUE(have.messages.count(m)) << "message missing from the pool: " << m;
    for (const std::string& m : have.messages)
        EXPECT_TRUE(want.messages.count(m)) << "message not in the table: " << m;

    for (const auto& [key, row] : want.fields) {
        auto it = have.fields.find(key);
        if (it == have.fields.end()) {
            ADD_FAILURE() << "field missing from the pool: " << key;
            continue;
        }
        EXPECT_EQ(it->second.number, row.number) << key;
        EXPECT_EQ(it->second.label, row.label) << key;
        EXPECT_TRUE(TypeMatches(row.type, it->second.type))
            << key << ": table " << row.type << ", pool " << it->second.type;
        EXPECT_EQ(it->second.oneof, row.oneof) << key;
    }
    for (const auto& entry : have.fields)
        EXPECT_TRUE(want.fields.count(entry.first)) << "field not in the table: " << entry.first;

    EXPECT_EQ(have.reserved, want.reserved);

    for (const auto& [key, name] : want.enumValues) {
        auto it = have.enumValues.find(key);
        if (it == have.enumValues.end()) {
            ADD_FAILURE() << "enum value missing from the pool: " << key << " " << name;
            continue;
        }
        // A "*" in the table accepts any value name, but the number must still exist in the pool.
        if (name != "*") {
            EXPECT_EQ(it->second, name) << key;
        }
    }
    for (const auto& entry : have.enumValues)
        EXPECT_TRUE(want.enumValues.count(entry.first))
            << "enum value not in the table: " << entry.first << " " << entry.second;
}

TEST(SchemaTable, EveryProtoFileOfTheLibraryIsInTheTable)
{
    DIR* dir = opendir(HALVORN_PROTO_DIR);
    ASSERT_NE(dir, nullptr) << HALVORN_PROTO_DIR;
    std::vector<std::string> onDisk;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // The size test excludes a bare ".proto" and keeps the subtraction from wrapping on
        // shorter names.
        if (name.size() > 6 && name.compare(name.size() - 6, 6, ".proto") == 0)
            onDisk.push_back(name);
    }
    closedir(dir);
    // Equal counts, together with the lookup of each name below, also expose a table entry that
    // has no file on disk.
    EXPECT_EQ(onDisk.size(), Expected().files.size());
    for (const std::string& name : onDisk)
        EXPECT_TRUE(Expected().files.count(name)) << "schema file not in the table: " << name;
}
