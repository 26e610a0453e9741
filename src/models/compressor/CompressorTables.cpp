/*
 * Turns the embedded zlib streams into float vectors. LoadTable picks a stream by rate and index
 * and passes it with the layout's element count to InflateTable, which throws rather than return a
 * partly filled table.
 */
#include "CompressorTables.h"

#include <string>
#include <zlib.h>

namespace halvorn::compressor {

std::vector<float> InflateTable(const unsigned char* pData, size_t uSize, int iElements, const char* pszWhat)
{
    const std::string what = pszWhat ? pszWhat : "table";
    if (!pData || uSize == 0 || iElements <= 0)
        throw std::runtime_error("compressor " + what + ": no data");
    std::vector<float> v(static_cast<size_t>(iElements));
    const uLongf expected = static_cast<uLongf>(v.size() * sizeof(float));
    // On entry got is the room in v, so an oversized stream fails in uncompress instead of
    // overrunning it. On return it is the bytes written, which exposes a short stream.
    uLongf got = expected;
    const int rc = uncompress(reinterpret_cast<Bytef*>(v.data()), &got, pData, static_cast<uLong>(uSize));
    if (rc != Z_OK)
        throw std::runtime_error("compressor " + what + ": damaged stream (zlib error " + std::to_string(rc) + ")");
    if (got != expected)
        throw std::runtime_error("compressor " + what + ": inflated to " + std::to_string(got) + " bytes, expected " +
                                 std::to_string(expected));
    return v;
}

std::vector<float> LoadTable(Rate e, int t)
{
    if (t < 0 || t >= kTableCount)
        throw std::runtime_error("compressor table: no such table");
    const EmbeddedTable& x = kEmbeddedTables[static_cast<int>(e)][t];
    // Messages count tables from 1: index 2 at k48 reads "table 3 at 48000 Hz".
    const std::string what = "table " + std::to_string(t + 1) + " at " + std::to_string(RateHz(e)) + " Hz";
    return InflateTable(x.pData, x.uSize, TableElements(e, t), what.c_str());
}

}   // namespace halvorn::compressor
