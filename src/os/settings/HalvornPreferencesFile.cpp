/*
 * Turns the bytes of a settings file into a map of keys to JSON values, and turns such a map back
 * into text. LoadPreferences reads the file and passes its bytes to ParsePreferences, which tries
 * JSON first and then the older token format. ReadPreferenceKey sorts one parsed value into typed
 * slots. Parse failures come back as a kind and a problem text instead of an exception. The two
 * free readers at the end load the file again on each call and cache nothing.
 */
#include "HalvornPreferencesFile.h"

#include <memory>
#include <sstream>

#include <json/reader.h>
#include <json/writer.h>

#include "HalvornProductSettings.h"
#include "HalvornSettingsFiles.h"

namespace Halvorn::Settings {

namespace {

// The JSON library's reader with its default features: comments are accepted (and not kept), and
// nothing else beyond plain JSON is. A trailing comma, a leading byte-order mark or a plus sign
// before a number makes the text one that does not parse.
bool ParseJson(const std::string& bytes, Json::Value& root)
{
    Json::Reader reader{Json::Features()};
    try {
        return reader.parse(bytes.data(), bytes.data() + bytes.size(), root, /*collectComments=*/false);
    } catch (const std::exception&) {  // nesting beyond the reader's limit
        // A parse that throws may leave root partly filled, so it is reset before the caller goes
        // on to the legacy format.
        root = Json::Value();
        return false;
    }
}

bool IsIntegerOne(const Json::Value& v)
{
    // isInt() is also true for a real number with a whole value, so the type test is what lets 1
    // pass and rejects 1.0. isInt() in turn keeps asInt() from throwing on an unsigned value
    // beyond the int range.
    return (v.type() == Json::intValue || v.type() == Json::uintValue) && v.isInt() && v.asInt() == 1;
}

bool IsPreferencesDocument(const Json::Value& root)
{
    // The library's find() must not be called on an array, a number or a string, so the kind of
    // the root is settled first.
    if (!root.isObject())
        return false;
    const Json::Value* asset = root.find(kAssetTypeKey, kAssetTypeKey + std::char_traits<char>::length(kAssetTypeKey));
    return asset && asset->isString() && asset->asString() == kAssetTypeValue;
}

// Looks a member up without creating it, which operator[] on a non-const value would do. Null
// means either that the key is absent or that the value is not an object.
const Json::Value* Member(const Json::Value& object, const std::string& key)
{
    if (!object.isObject())
        return nullptr;
    return object.find(key.data(), key.data() + key.size());
}

// The older text format: "FILE_VERSION" n, then pairs (version 1: key, 0 or 1) or triples
// (version 2: key, "BOOLEAN" or "INTEGER", value). The first entry of a key counts.
ParsedPreferences ParseLegacy(const std::string& bytes)
{
    ParsedPreferences parsed;
    std::istringstream in(bytes);
    std::string word;
    long long version = 0;
    // A version above the highest known one is treated like foreign text, so 3 gives "not a
    // preferences file", while 0 or -1 gets as far as the next test and is named in its message.
    if (!(in >> word) || word != kLegacyVersionKey || !(in >> version) || version > kLegacyHighestVersion) {
        parsed.kind = PreferencesKind::Unreadable;
        parsed.problem = "not a preferences file";
        return parsed;
    }
    if (version != 1 && version != 2) {
        parsed.kind = PreferencesKind::Unreadable;
        parsed.problem = "unsupported legacy version " + std::to_string(version);
        return parsed;
    }
    // The kind is set before any entry is read, so a file that breaks off halfway stays Legacy and
    // keeps the entries read so far, with problem saying where it stopped.
    parsed.kind = PreferencesKind::Legacy;
    std::string key;
    while (in >> key) {
        Json::Value value;
        if (version == 1) {
            bool b = false;
            // Without boolalpha the stream takes only 0 or 1 as a bool. "FILE_VERSION 1 A 1 B 2"
            // gives A = true and then stops with "unreadable value of B".
            if (!(in >> b)) {
                parsed.problem = "unreadable value of " + key;
                break;
            }
            value = b;
        } else {
            std::string type;
            if (!(in >> type)) {
                parsed.problem = "no type for " + key;
                break;
            }
            if (type == "BOOLEAN") {
                bool b = false;
                if (!(in >> b)) {
                    parsed.problem = "unreadable value of " + key;
                    break;
                }
                value = b;
            } else if (type == "INTEGER") {
                int32_t i = 0;
                // A number outside the int32_t range, such as 3000000000, makes the extraction
                // fail and ends the parse like any other unreadable value.
                if (!(in >> i)) {
                    parsed.problem = "unreadable value of " + key;
                    break;
                }
                value = i;
            }
            // Any other type word carries no value: the key stays present with a null value.
        }
        if (!parsed.values.isMember(key))
            parsed.values[key] = value;
    }
    return parsed;
}

}  // namespace

ParsedPreferences ParsePreferences(const std::string& bytes)
{
    try {
        Json::Value root;
        // JSON without the right asset type also goes on to ParseLegacy, where its first word does
        // not match and the file ends up Unreadable. A document with the right asset type is
        // decided here and never tried as legacy text.
        if (ParseJson(bytes, root) && IsPreferencesDocument(root)) {
            ParsedPreferences parsed;
            const Json::Value* version = Member(root, kFileFormatVersionKey);
            if (!version || !IsIntegerOne(*version)) {
                parsed.kind = PreferencesKind::Unreadable;
                parsed.problem = "unsupported FileFormatVersion";
                return parsed;
            }
            parsed.kind = PreferencesKind::Json;
            // An absent member is normal and leaves values empty without a problem, because
            // BuildPreferencesDocument leaves it out when there is nothing to store. A member of
            // another type keeps the Json kind but sets problem.
            const Json::Value* preferences = Member(root, kPreferencesKey);
            if (preferences && preferences->isObject())
                parsed.values = *preferences;
            else if (preferences)
                parsed.problem = "\"Preferences\" is not an object";
            return parsed;
        }
        return ParseLegacy(bytes);
    } catch (const std::exception&) {
        ParsedPreferences parsed;
        parsed.kind = PreferencesKind::Unreadable;
        parsed.problem = "unreadable file";
        return parsed;
    }
}

ParsedPreferences LoadPreferences(const std::string& path)
{
    // The default kind is Missing, so an empty path and an absent file give the same result.
    ParsedPreferences parsed;
    if (path.empty())
        return parsed;
    std::string bytes;
    switch (SettingsFiles().ReadFile(path, kMaxPreferencesFileBytes, bytes)) {
    case FileReadResult::Ok:
        return ParsePreferences(bytes);
    case FileReadResult::Missing:
        return parsed;
    case FileReadResult::Unreadable:
        parsed.kind = PreferencesKind::Unreadable;
        parsed.problem = "cannot read the file";
        // Set for this case alone, so a caller can tell content that could not be read from
        // content that was read and rejected.
        parsed.bReadError = true;
        return parsed;
    case FileReadResult::TooLarge:
        parsed.kind = PreferencesKind::Unreadable;
        parsed.problem = "the file is too large";
        return parsed;
    }
    return parsed;
}

void ReadPreferenceKey(const ParsedPreferences& parsed, const std::string& key, PreferenceSlots& slots)
{
    const Json::Value* value = Member(parsed.values, key);
    if (!value)
        return;
    // Set before the type is looked at, so a null or a fraction such as 3.5 counts as found
    // although no typed slot is filled. A whole real such as 3.0 passes isInt() and is stored as
    // 3.
    slots.bFound = true;
    if (value->isBool()) {
        slots.bValue = value->asBool();
        slots.bBool = true;
    } else if (value->isInt()) {
        slots.iValue = value->asInt();
        slots.bInt = true;
        slots.bInteger = parsed.kind == PreferencesKind::Json;
    } else if (value->isString()) {
        slots.strValue = value->asString();
        slots.bString = true;
    } else if (value->isArray()) {
        slots.bArray = true;
        // Integers and strings go to separate lists, so their order relative to each other is
        // lost: [1, "a", true, 2] gives {1, 2}, {"a"} and one skipped element. The lists are
        // appended to, so slots should be fresh for each key.
        for (const Json::Value& element : *value) {
            if (element.isInt())
                slots.viValues.push_back(element.asInt());
            else if (element.isString())
                slots.vstrValues.push_back(element.asString());
            else
                ++slots.iSkippedElements;
        }
    }
}

std::string BuildPreferencesDocument(const Json::Value& preferences)
{
    Json::Value root(Json::objectValue);
    root[kAssetTypeKey] = kAssetTypeValue;
    root[kFileFormatVersionKey] = kFileFormatVersion;
    if (preferences.isObject() && !preferences.empty())
        root[kPreferencesKey] = preferences;
    Json::StreamWriterBuilder builder;
    builder["commentStyle"] = "None";
    builder["indentation"] = "    ";
    // Real numbers keep six significant digits, so 0.12345678 is written as 0.123457. Integers are
    // not affected.
    builder["precision"] = 6;
    builder["dropNullPlaceholders"] = true;
    // Puts a space only after the colon, where the builder's default has one on both sides.
    builder["enableYAMLCompatibility"] = true;
    std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
    std::ostringstream out;
    writer->write(root, &out);
    return out.str();
}

}  // namespace Halvorn::Settings

namespace {

// The "Preferences" member named key of a JSON preferences file of the current version, or null.
bool ReadJsonMember(const std::string& key, const std::string& groupName, Json::Value& member)
{
    using namespace Halvorn::Settings;
    const std::string name = groupName.empty() ? GetProductSettingsConfig().strDisplayName : groupName;
    if (name.empty())
        return false;
    // Without a preferences folder the path is empty, which loads as Missing and so ends in false
    // below.
    ParsedPreferences parsed = LoadPreferences(GetSettingsFilePath(name, "txt"));
    if (parsed.kind != PreferencesKind::Json)
        return false;
    // values can be searched without a type check, since the parser assigns it nothing but
    // objects.
    const Json::Value* value = parsed.values.find(key.data(), key.data() + key.size());
    if (!value)
        return false;
    member = *value;
    return true;
}

}  // namespace

bool ReadPreferenceFlag(const std::string& key, const std::string& groupName)
{
    Json::Value member;
    // An absent key and a stored false give the same answer, so callers cannot tell them apart
    // here.
    return ReadJsonMember(key, groupName, member) && member.isBool() && member.asBool();
}

std::string ReadPreferenceString(const std::string& key, const std::string& groupName)
{
    Json::Value member;
    if (ReadJsonMember(key, groupName, member) && member.isString())
        return member.asString();
    return {};
}
