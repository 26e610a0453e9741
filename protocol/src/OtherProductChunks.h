#pragma once

// Packing helpers for the state chunks of the maker's other products, used when an older
// preset of such a product is converted into a process state: the result is packed into the
// process state's project-specific payload.

#include "Halvorn.Data.OrvaneChunk.pb.h"
#include "Halvorn.Data.RigBayChunk.pb.h"
#include "Halvorn.Data.VoltrixChunk.pb.h"

#include <google/protobuf/any.pb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Halvorn::Data::VoltrixChunk {

// The module's own name, then its parameters' names, joined with " ### " between neighbours;
// an empty list gives the empty text.
std::string JoinCustomNames(const std::vector<std::string>& names);

// Appends one CustomNames entry {index, joined names}; an entry is added even for no names.
void AppendCustomNames(VoltrixChunk& chunk, int32_t index, const std::vector<std::string>& names);

} // namespace Halvorn::Data::VoltrixChunk

namespace Halvorn::Data::RigBayChunk {

// A rig state carrying only the program number (pedal and effect lists stay empty).
RigBayChunk MakeRigBayChunk(int32_t programNumber);

} // namespace Halvorn::Data::RigBayChunk

namespace Halvorn::Data::OrvaneChunk {

// One impulse-response entry of the older binary state: its stored sample count and the
// samples that were read for it.
struct OlderImpulseResponseEntry {
    int32_t sample_count = 0;
    std::vector<float> samples;
};

// Builds the impulse-response loader's chunk from the older state's section and packs it into
// `payload`. With no entries nothing is built, `payload` is left untouched and the answer is
// false. Each entry writes its stored sample count; its List holds that many samples (none for
// a count of 0 or less), never more than were actually read for it.
bool PackOrvaneChunk(const std::vector<std::string>& paths,
                     const std::vector<OlderImpulseResponseEntry>& entries,
                     google::protobuf::Any* payload);

} // namespace Halvorn::Data::OrvaneChunk
