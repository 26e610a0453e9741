// The compressor's embedded model tables (generated at build time by tools/compressor_tables):
// eight zlib streams per rate, and the inflation that checks each one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "CompressorLayout.h"

namespace halvorn::compressor {

struct EmbeddedTable
{
    const unsigned char* pData;
    size_t uSize;
};
// [rate][table], tables numbered 0..7 for buffers 3, 4, 7, 8, 9, 10, 12, 13.
extern const EmbeddedTable kEmbeddedTables[kRateCount][kTableCount];

// Inflates a zlib stream that must give exactly iElements 32-bit elements. Throws
// std::runtime_error naming the table when the stream is damaged or has another size.
std::vector<float> InflateTable(const unsigned char* pData, size_t uSize, int iElements, const char* pszWhat);

// Table t of a rate, inflated and checked.
std::vector<float> LoadTable(Rate e, int t);

}   // namespace halvorn::compressor
