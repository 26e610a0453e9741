// Track information, favourites, the main-out volume selection, the two switch maps and the mode
// value. They live in the model so that the host chunk saves and restores them.
#include "CHalvornModel.h"
#include "Project.h"

namespace {

// These are single bits of the DAW feature flags, tested with &. Flags of 33 (1 + 32) admit the
// host's names and colours but not its numbers.
constexpr int32_t kDawTrackNames = 1;
constexpr int32_t kDawTrackNumbers = 2;
constexpr int32_t kDawTrackColours = 32;

// Guards the per-source arrays in m_xTrack: valid sources run from 0 to kCount - 1.
bool IsSource(int32_t source)
{
    return source >= 0 && source < TrackSource::kCount;
}

}  // namespace

// The common write path for track fields: an equal value is dropped silently, so repeated host
// updates cause no notifications.
template <class T>
void CHalvornModel::StoreTrackField(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    Notify(ModelFlags::kTrackInfo);
}

// Returns what the given source delivered, whether or not that source is the selected one.
std::string CHalvornModel::GetTrackName(int32_t source) const
{
    return IsSource(source) ? m_xTrack.names[size_t(source)] : std::string();
}

std::string CHalvornModel::GetTrackUUID(int32_t source) const
{
    return IsSource(source) ? m_xTrack.uuids[size_t(source)] : std::string();
}

int32_t CHalvornModel::GetTrackNumber(int32_t source) const
{
    return IsSource(source) ? m_xTrack.numbers[size_t(source)] : -1;
}

// An unknown source gives 0, where GetTrackNumber gives -1.
int32_t CHalvornModel::GetTrackColour(int32_t source) const
{
    return IsSource(source) ? m_xTrack.colours[size_t(source)] : 0;
}

// The selection rule shared by names and colours: while the companion program's value is
// selected, any other source takes over; the user's value gives way to the host's.
bool CHalvornModel::SelectSource(int32_t& selected, int32_t source, int32_t dawBit)
{
    // Only the host needs this bit; other sources are accepted without it.
    const bool hostAdmitted = (GetDawFeatureFlags() & dawBit) != 0;
    if (selected == TrackSource::kApp) {
        if (source == TrackSource::kApp)
            return false;
        if (source != TrackSource::kHost || hostAdmitted) {
            selected = source;
            Notify(ModelFlags::kTrackInfo);
        }
    } else if (selected == TrackSource::kUser && source == TrackSource::kHost && hostAdmitted) {
        selected = TrackSource::kHost;
        Notify(ModelFlags::kTrackInfo);
    }
    // True means the caller may go on, not that the selection moved. False comes back only when
    // the companion program writes while it is already selected.
    return true;
}

void CHalvornModel::SetTrackName(const std::string& name, int32_t source)
{
    if (!IsSource(source) || (source == TrackSource::kHost && !(GetDawFeatureFlags() & kDawTrackNames)))
        return;
    // The name is kept under its own source even if another one is selected, so SetNameSource can
    // switch to it later.
    StoreTrackField(m_xTrack.names[size_t(source)], name);
    if (!SelectSource(m_xTrack.nameSource, source, kDawTrackNames))
        return;
    if (source == TrackSource::kHost)
        StoreTrackField(m_xTrack.hostNameReceived, true);
}

void CHalvornModel::SetTrackColour(int32_t colour, int32_t source)
{
    if (!IsSource(source) || (source == TrackSource::kHost && !(GetDawFeatureFlags() & kDawTrackColours)))
        return;
    StoreTrackField(m_xTrack.colours[size_t(source)], colour);
    if (!SelectSource(m_xTrack.colourSource, source, kDawTrackColours))
        return;
    if (source == TrackSource::kHost)
        StoreTrackField(m_xTrack.hostColourReceived, true);
}

void CHalvornModel::SetTrackNumber(int32_t number, int32_t source)
{
    if (!IsSource(source) || (source == TrackSource::kHost && !(GetDawFeatureFlags() & kDawTrackNumbers)))
        return;
    // Numbers follow their own rule below instead of SelectSource, because -1 and the fourth
    // source need separate handling.
    StoreTrackField(m_xTrack.numbers[size_t(source)], number);
    int32_t& selected = m_xTrack.numberSource;
    if (selected == TrackSource::kApp && number != -1) {
        // A number of -1 never takes over from the companion program.
        if (source == TrackSource::kApp)
            return;
        selected = source;
        Notify(ModelFlags::kTrackInfo);
    } else if (selected == TrackSource::kUser && source == TrackSource::kHost) {
        // The host's feature bit needs no second test, as the first check of this method has
        // already turned away a host without it.
        selected = TrackSource::kHost;
        Notify(ModelFlags::kTrackInfo);
    } else if (source == TrackSource::kFourth && selected != TrackSource::kFourth) {
        // The fourth source also replaces a selected user or host value, and the host doesn't win
        // it back here.
        selected = TrackSource::kFourth;
        Notify(ModelFlags::kTrackInfo);
    }
    // Both sources count as the host's number having arrived, even if the selection didn't change.
    if (source == TrackSource::kHost || source == TrackSource::kFourth)
        StoreTrackField(m_xTrack.hostNumberReceived, true);
}

// A direct choice can also go back to the companion program, which SelectSource doesn't do.
// Choosing the host without its feature bit is ignored.
void CHalvornModel::SetNameSource(int32_t source)
{
    if (IsSource(source) && (source != TrackSource::kHost || (GetDawFeatureFlags() & kDawTrackNames)))
        StoreTrackField(m_xTrack.nameSource, source);
}

void CHalvornModel::SetNumberSource(int32_t source)
{
    if (IsSource(source) && (source != TrackSource::kHost || (GetDawFeatureFlags() & kDawTrackNumbers)))
        StoreTrackField(m_xTrack.numberSource, source);
}

void CHalvornModel::SetColourSource(int32_t source)
{
    if (IsSource(source) && (source != TrackSource::kHost || (GetDawFeatureFlags() & kDawTrackColours)))
        StoreTrackField(m_xTrack.colourSource, source);
}

// No feature bit is asked for here, so the host can be selected whatever the flags say.
void CHalvornModel::SetUUIDSource(int32_t source)
{
    if (IsSource(source))
        StoreTrackField(m_xTrack.uuidSource, source);
}

// SetTrackName only ever sets this mark; clearing it takes a call with false.
void CHalvornModel::SetHostNameReceived(bool received)
{
    StoreTrackField(m_xTrack.hostNameReceived, received);
}

void CHalvornModel::SetHostUUIDReceived(bool received)
{
    StoreTrackField(m_xTrack.hostUUIDReceived, received);
}

void CHalvornModel::SetHostNumberReceived(bool received)
{
    StoreTrackField(m_xTrack.hostNumberReceived, received);
}

void CHalvornModel::SetHostColourReceived(bool received)
{
    StoreTrackField(m_xTrack.hostColourReceived, received);
}

int32_t CHalvornModel::GetAuxTrackValue(int32_t source) const
{
    return IsSource(source) ? m_xTrack.auxValues[size_t(source)] : -1;
}

// Auxiliary values have no selected source and no host bit; they are just stored per source.
void CHalvornModel::SetAuxTrackValue(int32_t value, int32_t source)
{
    if (IsSource(source))
        StoreTrackField(m_xTrack.auxValues[size_t(source)], value);
}

void CHalvornModel::SetFavouriteTrack(bool favourite)
{
    StoreTrackField(m_xTrack.favourite, favourite);
}

void CHalvornModel::SetFavouriteLimitedTracks(const std::vector<std::string>& tracks)
{
    // The whole list is compared in order, so the same tracks in another order count as a change.
    StoreTrackField(m_xTrack.favouriteLimited, tracks);
}

void CHalvornModel::SetMainOutVolumeSelected(bool selected)
{
    StoreTrackField(m_xTrack.mainOutVolumeSelected, selected);
}

void CHalvornModel::SetMainOutVolumeUUID(const std::string& uuid)
{
    StoreTrackField(m_xTrack.mainOutVolumeUUID, uuid);
}

// Code 2 sets key 2 to 1 and key 6 to 0; code 6 does the reverse. Codes such as 0, 4 or 8 change
// nothing, and no notification is sent.
void CHalvornModel::SetSwitchA(int32_t code)
{
    // Keys 1..3 pair with 5..7: switching one on switches its partner off.
    if (code >= 1 && code <= 3) {
        m_xTrack.switchA[code] = 1;
        m_xTrack.switchA[code + 4] = 0;
    } else if (code >= 5 && code <= 7) {
        m_xTrack.switchA[code] = 1;
        m_xTrack.switchA[code - 4] = 0;
    }
}

bool CHalvornModel::IsSubPluginShown(int32_t index) const
{
    // Uses find because operator[] would insert missing keys and can't be called on a const map. A
    // key not yet written reads as not shown.
    const auto found = m_xTrack.switchA.find(index);
    return found != m_xTrack.switchA.end() && found->second != 0;
}

void CHalvornModel::SetModeValue(int32_t value)
{
    if (value == m_xTrack.modeValue)
        return;
    m_xTrack.modeValue = value;
    Notify(ModelFlags::kModeValue);
}

// The project decides. If it accepts, the mode value isn't touched here; if it refuses, the mode
// falls back to 0, which notifies only when it wasn't 0 already.
bool CHalvornModel::RequestModeValue(int32_t requested)
{
    if (GetProject()->HandleModelRequest(this, requested, 0, 0, 0))
        return true;
    SetModeValue(0);
    return false;
}
