// The preferences file format: a JSON document {"AssetType", "FileFormatVersion", "Preferences"}
// per settings group, and the older text format of separated tokens, which is still read. The
// settings store reads and writes group files through these functions; the two free readers fetch
// one key without a store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

namespace Halvorn::Settings {

inline constexpr const char* kAssetTypeKey = "AssetType";
inline constexpr const char* kAssetTypeValue = "HalvornPreferencesFile";
inline constexpr const char* kFileFormatVersionKey = "FileFormatVersion";
inline constexpr const char* kPreferencesKey = "Preferences";
inline constexpr int kFileFormatVersion = 1;
inline constexpr const char* kLegacyVersionKey = "FILE_VERSION";
inline constexpr int kLegacyHighestVersion = 2;
// Preferences files are a few kilobytes; anything beyond this is not one of ours.
inline constexpr size_t kMaxPreferencesFileBytes = 1024 * 1024;

enum class PreferencesKind {
    Missing,     // no file
    Json,        // a JSON preferences file of the current version
    Legacy,      // the older text format
    Unreadable,  // there is a file, but nothing in it can be used
};

// What a preferences file holds: its settings as JSON values by key. A legacy file's entries are
// converted (booleans and integers; null for an entry whose value could not be read).
struct ParsedPreferences {
    PreferencesKind kind = PreferencesKind::Missing;
    Json::Value values{Json::objectValue};
    // Why the file, or part of it, could not be used; empty when all is well.
    std::string problem;
    // The file exists but could not be read at all (its content is unknown, not damaged).
    bool bReadError = false;
};

// Parses the bytes of a file that exists. Never throws.
ParsedPreferences ParsePreferences(const std::string& bytes);
// Reads and parses the file at path (missing, unreadable and oversized files included).
ParsedPreferences LoadPreferences(const std::string& path);

// The read slots for one key, filled from a setting's JSON value by its JSON type.
struct PreferenceSlots {
    bool bValue = false;
    int32_t iValue = -1;
    std::string strValue;
    std::vector<int32_t> viValues;
    std::vector<std::string> vstrValues;
    bool bFound = false;    // the file holds the key
    bool bInteger = false;  // the value came as a JSON integer (never for legacy files)
    bool bBool = false, bInt = false, bString = false, bArray = false;  // which slots were filled
    int iSkippedElements = 0;  // array elements that were neither integers nor strings
};

// Reads key from parsed preferences into slots. Never throws.
void ReadPreferenceKey(const ParsedPreferences& parsed, const std::string& key, PreferenceSlots& slots);

// The text of a preferences document with the given "Preferences" object (left out when empty),
// written as the JSON library's styled stream writer writes it with the format's settings.
std::string BuildPreferencesDocument(const Json::Value& preferences);

}  // namespace Halvorn::Settings

// Read one key straight from a group's JSON preferences file, without a store. groupName is the
// file name without extension; empty means the product's own group. The legacy format is not
// read. A missing file, another format or a value of another type gives false or an empty text.
bool ReadPreferenceFlag(const std::string& key, const std::string& groupName);
std::string ReadPreferenceString(const std::string& key, const std::string& groupName);
