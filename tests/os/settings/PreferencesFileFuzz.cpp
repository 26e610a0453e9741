// Fuzz target of the preferences-file reader: any bytes, read as a group file and as the free
// readers' files, looked up for every kind of setting and merged and written back, must never
// crash, and what is written must read back as a current preferences file.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "CHalvornSettingsStore.h"
#include "HalvornPreferencesFile.h"

namespace HS = Halvorn::Settings;

namespace {

const char* const kKeys[] = {"DEFAULT_PRESET_UUID", "REMEMBER_PARAMETER_LOCKS", "LOCKED_PLUGIN_PARAMETERS",
                             "ADDITIONAL_PRESET_PACKS_ADDED", "DEFAULT_WINDOW_WIDTH",
                             "EXTENDED_FEATURES_OUTPUT_GAIN_DIFFERENCE_METER", "ENABLE_METAL", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    HS::ParsedPreferences parsed = HS::ParsePreferences(bytes);
    for (const char* key : kKeys) {
        HS::PreferenceSlots slots;
        HS::ReadPreferenceKey(parsed, key, slots);
    }
    for (const std::string& name : parsed.values.getMemberNames()) {
        HS::PreferenceSlots slots;
        HS::ReadPreferenceKey(parsed, name, slots);
    }
    // What the store would write back from these values must read back as our format.
    if (parsed.kind == HS::PreferencesKind::Json || parsed.kind == HS::PreferencesKind::Legacy) {
        Json::Value kept(Json::objectValue);
        for (const std::string& name : parsed.values.getMemberNames()) {
            const Json::Value& v = parsed.values[name];
            if (v.isBool() || v.isInt() || v.isString())
                kept[name] = v;
        }
        HS::ParsedPreferences back = HS::ParsePreferences(HS::BuildPreferencesDocument(kept));
        if (back.kind != HS::PreferencesKind::Json)
            std::abort();
        // The writer escapes text that is not UTF-8 and rounds real numbers to 6 digits, so only
        // plain keys with booleans and integers compare exactly.
        for (const std::string& name : kept.getMemberNames()) {
            bool plain = true;
            for (unsigned char c : name)
                plain = plain && c >= 0x20 && c < 0x80;
            const Json::Value& v = kept[name];
            const bool exact = v.type() == Json::booleanValue || v.type() == Json::intValue || v.type() == Json::uintValue;
            if (plain && exact && !(back.values.isMember(name) && back.values[name] == v))
                std::abort();
        }
    }
    return 0;
}
