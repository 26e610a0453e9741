/*
 * Converts the platform record to and from its protobuf message, field by field. The message
 * constructor goes through the same copy function as callers that fill an existing record, so a
 * new field has to be added in both directions here to survive a save and a restore.
 */
#include "HybridPlatformState.h"

namespace Halvorn {

HybridPlatformState::HybridPlatformState(const HybridPlatformExtensionsMessage& message)
{
    HybridPlatformExtensionsFromMessage(this, message);
}

void HybridPlatformExtensionsFromMessage(HybridPlatformState* state, const HybridPlatformExtensionsMessage& message)
{
    // A field the message leaves unset arrives as the message's own default and replaces what the
    // record held.
    state->track_number = message.track_number();
    state->track_name = message.track_name();
    state->chunk_type = message.chunk_type();
    state->favourite_track = message.favourite_track();
    // Appending means that a record with two tracks and a message with three end up with five.
    state->favourite_limited_tracks.insert(state->favourite_limited_tracks.end(),
                                           message.favourite_limited_tracks().begin(),
                                           message.favourite_limited_tracks().end());
    state->main_out_volume_selected = message.main_out_volume_selected();
    state->main_out_volume_uuid = message.main_out_volume_uuid();
}

HybridPlatformExtensionsMessage HybridPlatformExtensionsToMessage(const HybridPlatformState& state)
{
    HybridPlatformExtensionsMessage message;
    message.set_track_number(state.track_number);
    message.set_track_name(state.track_name);
    message.set_chunk_type(state.chunk_type);
    message.set_favourite_track(state.favourite_track);
    for (const std::string& uuid : state.favourite_limited_tracks)
        message.add_favourite_limited_tracks(uuid);
    message.set_main_out_volume_selected(state.main_out_volume_selected);
    message.set_main_out_volume_uuid(state.main_out_volume_uuid);
    return message;
}

} // namespace Halvorn
