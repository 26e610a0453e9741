// The input stage's generated tables: per rate, seven zlib streams of little-endian 32-bit words
// (one per model buffer), and a plain copy of the 192 kHz family's control tables for the
// display curve. Written at build time by tools/input_tables from the filter design.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvorn::input {

struct InputEmbeddedTable {
    int buffer;                 // model buffer number
    const unsigned char* data;  // zlib stream
    size_t size;                // bytes of the stream
    size_t words;               // 32-bit words after inflation
};

// [rate index][table]: rate index 0..5 is 44.1, 48, 88.2, 96, 176.4, 192 kHz; the tables are
// buffers 4, 7, 8, 9, 10, 12 and 13 in that order.
extern const InputEmbeddedTable kInputEmbeddedTables[6][7];

// The 705 words of the control tables of the 192 kHz circuit (48 kHz family).
extern const uint32_t kInputDisplayControlTables[705];

}  // namespace halvorn::input
