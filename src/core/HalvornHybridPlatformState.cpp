#include "HalvornHybridPlatformState.h"

#include "CHalvornModel.h"

namespace Halvorn {

HybridPlatformExtensionsMessage CaptureHybridPlatformState(const CHalvornModel& model)
{
    HybridPlatformExtensionsMessage state;
    state.set_track_number(model.GetTrackNumber(TrackSource::kUser));
    state.set_track_name(model.GetTrackName(TrackSource::kUser));
    state.set_chunk_type(0);
    state.set_favourite_track(model.GetFavouriteTrack());
    for (const std::string& uuid : model.GetFavouriteLimitedTracks())
        state.add_favourite_limited_tracks(uuid);
    state.set_main_out_volume_selected(model.GetMainOutVolumeSelected());
    state.set_main_out_volume_uuid(model.GetMainOutVolumeUUID());
    return state;
}

void RestoreHybridPlatformState(const HybridPlatformExtensionsMessage& state, CHalvornModel& model)
{
    // The user's number takes over from the companion program's; the host's stays in force. A
    // negative number means none (-1 is what a chunk without a number holds).
    if (state.track_number() >= 0)
        model.SetTrackNumber(state.track_number(), TrackSource::kUser);
    if (!state.track_name().empty())
        model.SetTrackName(state.track_name(), TrackSource::kUser);
    model.SetFavouriteTrack(state.favourite_track());
    model.SetFavouriteLimitedTracks(
        std::vector<std::string>(state.favourite_limited_tracks().begin(), state.favourite_limited_tracks().end()));
    model.SetMainOutVolumeSelected(state.main_out_volume_selected());
    model.SetMainOutVolumeUUID(state.main_out_volume_uuid());
}

} // namespace Halvorn
