#include "HalvornHybridPlatformState.h"

#include "CHalvornModel.h"

namespace Halvorn {

void CaptureHybridPlatformState(HybridPlatformState* state, const CHalvornModel& model)
{
    state->track_number = model.GetTrackNumber(TrackSource::kUser);
    state->track_name = model.GetTrackName(TrackSource::kUser);
    state->chunk_type = 0;
    state->favourite_track = model.GetFavouriteTrack();
    state->favourite_limited_tracks = model.GetFavouriteLimitedTracks();
    state->main_out_volume_selected = model.GetMainOutVolumeSelected();
    state->main_out_volume_uuid = model.GetMainOutVolumeUUID();
}

void RestoreHybridPlatformState(const HybridPlatformState& state, CHalvornModel& model)
{
    // The user's number takes over from the companion program's; the host's stays in force. Only
    // -1 means none; any other number is the user's, including the 0 that a chunk without the
    // field reads.
    if (state.track_number != -1)
        model.SetTrackNumber(state.track_number, TrackSource::kUser);
    if (!state.track_name.empty())
        model.SetTrackName(state.track_name, TrackSource::kUser);
    model.SetFavouriteTrack(state.favourite_track);
    model.SetFavouriteLimitedTracks(state.favourite_limited_tracks);
    model.SetMainOutVolumeSelected(state.main_out_volume_selected);
    model.SetMainOutVolumeUUID(state.main_out_volume_uuid);
}

} // namespace Halvorn
