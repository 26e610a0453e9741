// The MIDI controller map as it travels in the host chunk: a flat list of controller-to-parameter
// assignments, one record per assigned parameter, and its conversions to and from the chunk's
// midi message. The records are copied as they are, unchecked; the plug-in core collects them
// from its model and applies them back (HalvornStateCapture in src/core).
#pragma once

#include <cstdint>
#include <vector>

#include "Halvorn.Data.Midi.pb.h"

namespace Halvorn {

// One assignment: controller cc (0-127 control changes, 128 pitch bend, 129 channel pressure,
// 130 polyphonic key pressure) moves parameter over range_start..range_end of its normalised
// range, mirrored when invert is set. The end comes before the start, as in the message.
struct MidiCCSetting {
    int32_t cc = 0;
    bool invert = false;
    int32_t parameter = 0;
    float range_end = 0.0f;
    float range_start = 0.0f;
};
using MidiCCSettings = std::vector<MidiCCSetting>;

// One message element per record, in list order.
Halvorn::Data::Midi::Midi MidiMessageFromCCSettings(const MidiCCSettings& settings);
// Appends one record per message element, in message order.
void MidiCCSettingsFromMessage(MidiCCSettings* settings, const Halvorn::Data::Midi::Midi& message);
// A new list holding the message's records.
MidiCCSettings MakeMidiCCSettings(const Halvorn::Data::Midi::Midi& message);

} // namespace Halvorn
