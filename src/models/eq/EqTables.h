// The equaliser's embedded tables: one zlib stream of little-endian 32-bit floats per model
// buffer, generated at build time by tools/eq_tables, and the inflation the models use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "EqLayout.h"

namespace HalvornEq
{

struct EqTableBlob
{
    int iBuffer;                 // model buffer the table fills
    int iCount;                  // element count after inflation
    const unsigned char* pData;  // zlib stream
    size_t uSize;                // its length in bytes
};

// The nine tables of the 44.1 kHz and the 48 kHz model, in inflation order (buffers 3, 4, 5, 7,
// 8, 9, 10, 12, 13).
extern const EqTableBlob kEqTables44[kTableCount];
extern const EqTableBlob kEqTables48[kTableCount];
// The 88.2, 96, 176.4 and 192 kHz models. Their control table, control state, initial
// coefficient block, activity and filter state are their family's streams (44.1 kHz for 88.2 and
// 176.4, 48 kHz for 96 and 192), not copies.
extern const EqTableBlob kEqTables88[kTableCount];
extern const EqTableBlob kEqTables96[kTableCount];
extern const EqTableBlob kEqTables176[kTableCount];
extern const EqTableBlob kEqTables192[kTableCount];

// Inflates one table into pfDest (room for iCount floats). True only when the stream is intact
// and inflates to exactly iCount elements; otherwise pfDest is all zeros and the result false.
bool InflateEqTable(const unsigned char* pData, size_t uSize, float* pfDest, int iCount);

}  // namespace HalvornEq
