// The descriptive record of one preset: identity, texts, rank, category, colour, pinned mark,
// picture key and tags. The model carries such records as the data of preset actions; the preset
// database answers them for its entries.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace Halvorn {

struct PresetMetadata {
    std::string uuid;
    std::string name;
    std::string creator;
    std::string description;
    std::string short_description;
    std::string collection;
    float rank = 0.0f;
    int32_t category = 0;  // 0 none .. 9 mastering
    int32_t colour = 0;    // 0 grey .. 4 red
    bool pinned = false;
    std::string image_key;
    std::set<std::string> tags;
    bool user_preset = true;
    bool match = false;
};

inline bool operator==(const PresetMetadata& a, const PresetMetadata& b)
{
    return a.uuid == b.uuid && a.name == b.name && a.creator == b.creator && a.description == b.description &&
           a.short_description == b.short_description && a.collection == b.collection && a.rank == b.rank &&
           a.category == b.category && a.colour == b.colour && a.pinned == b.pinned && a.image_key == b.image_key &&
           a.tags == b.tags && a.user_preset == b.user_preset && a.match == b.match;
}

inline bool operator!=(const PresetMetadata& a, const PresetMetadata& b)
{
    return !(a == b);
}

}  // namespace Halvorn
