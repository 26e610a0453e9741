/*
 * Copies controller assignments field by field between the in-memory list and the protobuf
 * message, keeping order and duplicates.
 */
#include "MidiCCSettings.h"

namespace Halvorn {

Halvorn::Data::Midi::Midi MidiMessageFromCCSettings(const MidiCCSettings& settings)
{
    Halvorn::Data::Midi::Midi message;
    for (const MidiCCSetting& s : settings) {
        auto* m = message.add_midi_cc_settings();
        m->set_cc(s.cc);
        m->set_invert(s.invert);
        m->set_parameter(s.parameter);
        m->set_rangeend(s.range_end);
        m->set_rangestart(s.range_start);
    }
    return message;
}

void MidiCCSettingsFromMessage(MidiCCSettings* settings, const Halvorn::Data::Midi::Midi& message)
{
    // The initialiser is positional, so rangeend must precede rangestart as in the struct; swapped
    // floats would still compile. Existing entries in settings are kept.
    for (const auto& m : message.midi_cc_settings())
        settings->push_back(MidiCCSetting {m.cc(), m.invert(), m.parameter(), m.rangeend(), m.rangestart()});
}

MidiCCSettings MakeMidiCCSettings(const Halvorn::Data::Midi::Midi& message)
{
    MidiCCSettings settings;
    MidiCCSettingsFromMessage(&settings, message);
    return settings;
}

} // namespace Halvorn
