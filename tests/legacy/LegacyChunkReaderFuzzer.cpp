// Fuzz target: arbitrary bytes parsed as an older binary chunk of the equaliser, for an instance
// with and without extended features. Nothing may read past the bytes or allocate for counts the
// bytes cannot hold; a refused chunk keeps nothing but its leading value.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "LegacyChunkReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size heap copy, so a read past the end is caught.
    const std::vector<uint8_t> bytes(data, data + size);
    for (bool extended : {false, true}) {
        Halvorn::CHalvornLegacyChunkReader reader("Mixdeck 1 Brackwen Limited EQ", "2.6.10");
        const bool parsed = reader.Parse(bytes.data(), static_cast<int32_t>(bytes.size()), {extended, 1});
        const Halvorn::LegacyChunkRecord& record = reader.Record();
        if (!parsed && (!record.vfValues.empty() || !record.mStateBlobs.empty() || record.iStateCount != 0))
            std::abort();
        if (parsed && record.iStateCount > Halvorn::CHalvornLegacyChunkReader::kMaxStates)
            std::abort();
    }
    return 0;
}
