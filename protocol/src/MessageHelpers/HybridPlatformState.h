// The control-surface platform's part of an instance's saved state as a plain record: the user's
// track number and name, the favourite marks and the main-out volume selection, field for field
// the hybrid-platform extensions message of the host chunk. The plug-in core captures it from
// its model and restores it (HalvornHybridPlatformState in src/core).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Halvorn.Data.HybridPlatformExtensions.pb.h"

namespace Halvorn {

using HybridPlatformExtensionsMessage = Halvorn::Data::HybridPlatformExtensions::HybridPlatformExtensions;

struct HybridPlatformState {
    HybridPlatformState() = default;
    // The defaults, then the message's fields.
    explicit HybridPlatformState(const HybridPlatformExtensionsMessage& message);

    int32_t track_number = -1;  // the user's track number; -1: none
    std::string track_name;     // the user's track name
    int32_t chunk_type = 0;     // written as 0, carried through, never applied
    bool favourite_track = false;
    std::vector<std::string> favourite_limited_tracks;  // track UUIDs, in order
    bool main_out_volume_selected = false;
    std::string main_out_volume_uuid;
};

// Copies the message's fields into the record; the message's track list is appended.
void HybridPlatformExtensionsFromMessage(HybridPlatformState* state, const HybridPlatformExtensionsMessage& message);
HybridPlatformExtensionsMessage HybridPlatformExtensionsToMessage(const HybridPlatformState& state);

} // namespace Halvorn
