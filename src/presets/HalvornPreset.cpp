/*
 * Converts presets between the record in memory, the protobuf message and the text map, and sorts
 * them into kinds. AssignFromMessage and PresetToMessage are the two directions; each hands the
 * descriptive part to its metadata function and the process state to the state-capture functions,
 * where the model decides whether extended features are read. Category and colour are clamped in
 * both directions, so an out-of-range value does not survive a message. The conversions do not
 * carry the user-preset and match flags, so code that needs them must copy them itself.
 */
#include "HalvornPreset.h"

#include <cerrno>
#include <cstdlib>

#include "CHalvornModelWithEngine.h"
#include "HalvornProductHooks.h"
#include "HalvornStateCapture.h"

namespace Halvorn {

const char* const kTestPresetTag = "HALVORN: TEST PRESET";

namespace {

bool HasExtendedFeatures(const CHalvornModelWithEngine* model)
{
    return model && model->GetExtendedFeaturesSupport();
}

const std::string* FirstText(const PresetTextMap& map, const char* key)
{
    // The answer points into the map and is good only while that entry stays unchanged. Null means
    // no key or no texts; an empty first text is still answered, so "Creator" with one empty text
    // clears the creator.
    const auto it = map.find(key);
    return it != map.end() && !it->second.empty() ? &it->second.front() : nullptr;
}

// Whole-text decimal readers: a text that is not a number of the kind leaves the field alone.
bool ReadInt(const std::string& text, int32_t* value)
{
    if (text.empty())
        return false;
    // strtol sets errno on overflow but does not reset it, so an earlier error would otherwise
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // The end test demands that the whole text was used: "12" reads as 12, while "12x" stops one
    // character early and is refused. The 32-bit range is tested separately because long may be
    // wider: 3000000000 fits a 64-bit long but not the field.
    if (errno != 0 || end != text.c_str() + text.size() || parsed < INT32_MIN || parsed > INT32_MAX)
        return false;
    *value = static_cast<int32_t>(parsed);
    return true;
}

bool ReadFloat(const std::string& text, float* value)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const float parsed = std::strtof(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size())
        return false;
    *value = parsed;
    return true;
}

int32_t ClampCategory(int32_t category)
{
    // Values outside the range become 0, not the nearest bound: 10 gives 0, not 9.
    return category >= 1 && category <= 9 ? category : 0;
}

int32_t ClampColour(int32_t colour)
{
    return colour >= 1 && colour <= 4 ? colour : 0;
}

}  // namespace

// The checks run in order of precedence. The test tag wins over everything else. Without Weft
// packs only the user flag counts and the collection is ignored; with them, a preset without the
// user flag is Weft whatever its collection, and a user preset is WeftCollection only when it
// names one.
PresetKind GetPresetKind(const PresetMetadata& metadata)
{
    static const std::string kTestTag(kTestPresetTag);
    if (metadata.tags.count(kTestTag) != 0)
        return PresetKind::Test;
    if (!Product::SupportsWeftPacks())
        return metadata.user_preset ? PresetKind::User : PresetKind::Factory;
    if (!metadata.user_preset)
        return PresetKind::Weft;
    return metadata.collection.empty() ? PresetKind::User : PresetKind::WeftCollection;
}

const char* GetPresetKindText(PresetKind kind)
{
    switch (kind) {
    case PresetKind::Test: return "Test Preset";
    case PresetKind::Weft:
    case PresetKind::WeftCollection: return "Weft";
    case PresetKind::Factory: return "Factory Preset";
    case PresetKind::User: return "User Preset";
    }
    // Reached only by a value outside the enumeration, such as one cast from an integer.
    return "";
}

bool IsTestPreset(const PresetMetadata& metadata)
{
    return GetPresetKind(metadata) == PresetKind::Test;
}

bool IsFactoryUserOrTestPreset(const PresetMetadata& metadata)
{
    const PresetKind kind = GetPresetKind(metadata);
    // Where Weft packs are supported GetPresetKind gives no Factory, so this holds only for test
    // presets and user presets without a collection.
    return kind == PresetKind::Test || kind == PresetKind::Factory || kind == PresetKind::User;
}

void AssignPresetMetadataFromMessage(PresetMetadata* metadata, const Halvorn::Data::Preset::PresetMetadata& message)
{
    metadata->uuid = message.uuid();
    metadata->name = message.name();
    metadata->description = message.description();
    metadata->collection = message.collection();
    metadata->rank = message.rank();
    metadata->category = ClampCategory(message.category());
    metadata->colour = ClampColour(message.color());
    metadata->pinned = message.pinned();
    metadata->image_key = message.image_key();
    metadata->short_description = message.short_description();
    metadata->creator = message.creator();
    metadata->tags = std::set<std::string>(message.tags().begin(), message.tags().end());
}

Halvorn::Data::Preset::PresetMetadata PresetMetadataToMessage(const PresetMetadata& metadata)
{
    Halvorn::Data::Preset::PresetMetadata message;
    message.set_uuid(metadata.uuid);
    message.set_name(metadata.name);
    message.set_description(metadata.description);
    message.set_collection(metadata.collection);
    message.set_rank(metadata.rank);
    message.set_category(static_cast<Halvorn::Data::Preset::PresetMetadata::Category>(ClampCategory(metadata.category)));
    message.set_color(static_cast<Halvorn::Data::Preset::PresetMetadata::Color>(ClampColour(metadata.colour)));
    message.set_pinned(metadata.pinned);
    message.set_image_key(metadata.image_key);
    message.set_short_description(metadata.short_description);
    message.set_creator(metadata.creator);
    for (const std::string& tag : metadata.tags)
        message.add_tags(tag);
    return message;
}

void AssignPresetMetadataFromTextMap(PresetMetadata* metadata, const PresetTextMap& map)
{
    if (const std::string* text = FirstText(map, "UUID"))
        metadata->uuid = *text;
    if (const std::string* text = FirstText(map, "Rank"))
        ReadFloat(*text, &metadata->rank);
    if (const std::string* text = FirstText(map, "PresetName"))
        metadata->name = *text;
    if (const std::string* text = FirstText(map, "Description"))
        metadata->description = *text;
    // Stored as read: "12" puts 12 in the record, and it becomes 0 only when
    // PresetMetadataToMessage clamps it before the cast.
    if (const std::string* text = FirstText(map, "Category"))
        ReadInt(*text, &metadata->category);
    if (const std::string* text = FirstText(map, "Color"))
        ReadInt(*text, &metadata->colour);
    if (const std::string* text = FirstText(map, "Collection"))
        metadata->collection = *text;
    const auto tags = map.find("Tags");
    metadata->tags = tags != map.end() ? std::set<std::string>(tags->second.begin(), tags->second.end())
                                       : std::set<std::string>();
    if (const std::string* text = FirstText(map, "ImageKey"))
        metadata->image_key = *text;
    if (const std::string* text = FirstText(map, "ShortDescription"))
        metadata->short_description = *text;
    if (const std::string* text = FirstText(map, "Creator"))
        metadata->creator = *text;
}

Preset::Preset(const Halvorn::Data::Preset::Preset& message, const CHalvornModelWithEngine* model)
{
    AssignFromMessage(message, model);
}

Preset::Preset(const Preset& other, const CHalvornModelWithEngine* model)
{
    // The round trip gives this record a process state of its own, read anew for the target model,
    // but leaves the two flags below at their defaults.
    AssignFromMessage(PresetToMessage(other), model);
    metadata.user_preset = other.metadata.user_preset;
    metadata.match = other.metadata.match;
}

void Preset::AssignFromMessage(const Halvorn::Data::Preset::Preset& message, const CHalvornModelWithEngine* model)
{
    plugin_metadata = PluginMetadataFromMessage(message.plugin_metadata());
    AssignPresetMetadataFromMessage(&metadata, message.preset_metadata());
    // In a newly made record, a message without a process state leaves the pointer null, which the
    // apply functions test for.
    if (message.has_process_state())
        process_state = std::make_unique<ProcessState>(
            ProcessStateFromMessage(message.process_state(), HasExtendedFeatures(model)));
    add_automatically = message.add_automatically();
}

Halvorn::Data::Preset::Preset PresetToMessage(const Preset& preset)
{
    Halvorn::Data::Preset::Preset message;
    *message.mutable_plugin_metadata() = PluginMetadataToMessage(preset.plugin_metadata);
    *message.mutable_preset_metadata() = PresetMetadataToMessage(preset.metadata);
    // Left unset rather than written empty, so that has_process_state() still tells a
    // metadata-only preset apart when it is read back.
    if (preset.process_state)
        *message.mutable_process_state() = ProcessStateToMessage(*preset.process_state);
    message.set_add_automatically(preset.add_automatically);
    return message;
}

void ApplyPresetAsDefaults(const Preset& preset, CHalvornModelWithEngine& model)
{
    // A record without a process state has nothing to make defaults of.
    if (preset.process_state)
        ApplyProcessStateAsDefaults(*preset.process_state, preset.metadata.uuid, model);
}

void ApplyPresetProcessState(const Preset& preset, CHalvornModelWithEngine& model)
{
    if (preset.process_state)
        ApplyProcessState(*preset.process_state, model);
}

}  // namespace Halvorn
