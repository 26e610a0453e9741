/*
 * Builds chunk messages for three product formats from plain values. The name joiner feeds the
 * entry appender, the other two builders stand alone, and no state is kept between calls.
 */
#include "OtherProductChunks.h"

#include <algorithm>

namespace Halvorn::Data::VoltrixChunk {

std::string JoinCustomNames(const std::vector<std::string>& names)
{
    std::string joined;
    for (size_t i = 0; i < names.size(); ++i) {
        // The separator goes before every name but the first, so "A" and "B" give "A ### B" with
        // nothing trailing.
        if (i > 0)
            joined += " ### ";
        joined += names[i];
    }
    return joined;
}

void AppendCustomNames(VoltrixChunk& chunk, int32_t index, const std::vector<std::string>& names)
{
    CustomNames* entry = chunk.add_custom_names();
    entry->set_index(index);
    entry->set_names(JoinCustomNames(names));
}

} // namespace Halvorn::Data::VoltrixChunk

namespace Halvorn::Data::RigBayChunk {

RigBayChunk MakeRigBayChunk(int32_t programNumber)
{
    RigBayChunk chunk;
    chunk.set_program_number(programNumber);
    return chunk;
}

} // namespace Halvorn::Data::RigBayChunk

namespace Halvorn::Data::OrvaneChunk {

bool PackOrvaneChunk(const std::vector<std::string>& paths,
                     const std::vector<OlderImpulseResponseEntry>& entries,
                     google::protobuf::Any* payload)
{
    if (entries.empty() || payload == nullptr)
        return false;
    OrvaneChunk chunk;
    CustomData* data = chunk.mutable_data();
    for (const std::string& path : paths)
        data->add_custom_paths(path);
    data->set_nr_data_entries(static_cast<int32_t>(entries.size()));
    for (const OlderImpulseResponseEntry& entry : entries) {
        data->add_data_entries_size(entry.sample_count);
        // Added even for a count of 0 or less, so sizes and lists keep matching indexes.
        List* list = data->add_custom_data();
        if (entry.sample_count > 0) {
            // The test above keeps negative counts out of this cast, where they would turn huge. A
            // count of 4 with 3 samples read stores size 4 and a list of 3.
            size_t n = std::min(static_cast<size_t>(entry.sample_count), entry.samples.size());
            list->mutable_data()->Add(entry.samples.begin(), entry.samples.begin() + n);
        }
    }
    return payload->PackFrom(chunk);
}

} // namespace Halvorn::Data::OrvaneChunk
