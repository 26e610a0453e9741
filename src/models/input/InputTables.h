// Inflating the input stage's embedded tables. Every inflation is checked: a stream that does not
// inflate cleanly to exactly the expected number of words is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "InputEmbeddedTables.h"

namespace halvorn::input {

// Inflates `size` bytes of zlib data into `words` little-endian 32-bit words. Returns false and
// leaves `out` empty when the stream is damaged, truncated, longer or shorter than expected.
bool InflateInputTable(const unsigned char* data, size_t size, size_t words, std::vector<uint32_t>& out);

inline bool InflateInputTable(const InputEmbeddedTable& table, std::vector<uint32_t>& out)
{
    return InflateInputTable(table.data, table.size, table.words, out);
}

}  // namespace halvorn::input
