/*
 * Turns compiled-in zlib streams into float vectors and accepts a stream only when its length is
 * exact. The single-table call and the constructor that loads a whole rate both compare the listed
 * element count with the layout, then share one inflate routine. The single-table path reports
 * failure by a bool and a message, while the constructor turns the first failure into an
 * exception.
 */
#include "OutputStageTables.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "OutputStageTableData.h"

namespace halvorn::output {

bool InflateFloats(const unsigned char* data, size_t size, int elements, std::vector<float>& out,
                   std::string& error)
{
    out.clear();
    if (!data || elements <= 0 || size > std::numeric_limits<uLong>::max())
    {
        error = "embedded table missing";
        return false;
    }
    const size_t bytes = static_cast<size_t>(elements) * sizeof(float);
    // For 3 elements the buffer holds 13 bytes: a 13-byte result shows up in got, and a longer one
    // as Z_BUF_ERROR.
    std::vector<unsigned char> raw(bytes + 1);   // one spare byte reveals a longer stream
    uLongf got = static_cast<uLongf>(raw.size());
    const int rc = uncompress(raw.data(), &got, data, static_cast<uLong>(size));
    // Z_BUF_ERROR passes this test because overflowing the buffer counts as a wrong size, reported
    // below, and not as damage.
    if (rc != Z_OK && rc != Z_BUF_ERROR)
    {
        error = rc == Z_DATA_ERROR ? "embedded table damaged" : "embedded table could not be inflated";
        return false;
    }
    if (rc == Z_BUF_ERROR || got != bytes)
    {
        error = "embedded table has the wrong size";
        return false;
    }
    out.resize(static_cast<size_t>(elements));
    for (int i = 0; i < elements; ++i)
    {
        // Bytes are joined lowest first, so the result does not depend on the host's byte order:
        // 00 00 80 3F gives 0x3F800000, which is 1.0f.
        const uint32_t u = static_cast<uint32_t>(raw[4 * i]) | static_cast<uint32_t>(raw[4 * i + 1]) << 8 |
                           static_cast<uint32_t>(raw[4 * i + 2]) << 16 | static_cast<uint32_t>(raw[4 * i + 3]) << 24;
        std::memcpy(&out[static_cast<size_t>(i)], &u, sizeof u);
    }
    return true;
}

namespace {

bool InflateListedTable(Rate rate, int table, const CompressedTable& t, std::vector<float>& out, std::string& error)
{
    if (t.iElements != TableElements(rate, table))
    {
        out.clear();
        error = "embedded table has the wrong size";
        return false;
    }
    return InflateFloats(t.pData, t.uSize, t.iElements, out, error);
}

}   // namespace

bool InflateOutputTable(Rate rate, int table, std::vector<float>& out, std::string& error)
{
    const int ri = static_cast<int>(rate);
    if (ri < 0 || ri >= kRateCount || table < 0 || table >= kTableCount)
    {
        out.clear();
        error = "no such table";
        return false;
    }
    return InflateListedTable(rate, table, kOutputStageTables[ri][table], out, error);
}

OutputStageTables::OutputStageTables(Rate rate) : OutputStageTables(rate, nullptr) {}

OutputStageTables::OutputStageTables(Rate rate, const CompressedTable* pTables)
{
    const int ri = static_cast<int>(rate);
    if (ri < 0 || ri >= kRateCount)
        throw std::runtime_error("output stage tables: no such rate");
    if (!pTables)
        pTables = kOutputStageTables[ri];
    for (int t = 0; t < kTableCount; ++t)
    {
        std::string error;
        // The message counts tables from 1, so a failure at t = 0 is reported as table 1.
        if (!InflateListedTable(rate, t, pTables[t], v[t], error))
            throw std::runtime_error("output stage table " + std::to_string(t + 1) + ": " + error);
    }
}

}   // namespace halvorn::output
