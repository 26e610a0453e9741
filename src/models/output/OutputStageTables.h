// Inflation of the output stage's embedded tables. Each table must inflate to exactly its stated
// size; anything else is reported as a failure (nothing is half-filled).
#pragma once

#include <string>
#include <vector>

#include "OutputStageLayout.h"

namespace halvorn::output {

// Inflates table `table` (0..7) of a rate into `out`. False, with a message in `error` and `out`
// left empty, when the stream is damaged or inflates to another size.
bool InflateOutputTable(Rate rate, int table, std::vector<float>& out, std::string& error);

// Inflates a zlib stream that must hold exactly `elements` floats (the routine under the one above).
bool InflateFloats(const unsigned char* data, size_t size, int elements, std::vector<float>& out,
                   std::string& error);

struct CompressedTable;

// All eight tables of a rate; throws std::runtime_error naming the table when one fails.
struct OutputStageTables
{
    std::vector<float> v[kTableCount];
    explicit OutputStageTables(Rate rate);
    // The same from another list of kTableCount streams (each must hold the rate's sizes).
    OutputStageTables(Rate rate, const CompressedTable* pTables);
};

}   // namespace halvorn::output
