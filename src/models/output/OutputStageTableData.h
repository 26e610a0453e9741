// The output stage's embedded tables: for each rate, eight zlib streams that inflate to the
// model's initial buffers (see OutputStageLayout.h). The data are generated at build time by
// tools/output_tables from the stage's filter, curve and control designs.
#pragma once

#include <cstddef>

#include "OutputStageLayout.h"

namespace halvorn::output {

struct CompressedTable
{
    const unsigned char* pData;   // zlib stream (RFC 1950)
    size_t uSize;                 // stored bytes
    int iElements;                // 32-bit floats after inflation
};

extern const CompressedTable kOutputStageTables[kRateCount][kTableCount];

}   // namespace halvorn::output
