#include "InputTables.h"

#include <zlib.h>

#include <climits>

namespace halvorn::input {

bool InflateInputTable(const unsigned char* data, size_t size, size_t words, std::vector<uint32_t>& out)
{
    out.clear();
    // The tables are a few kilobytes; anything near these limits is not one of ours.
    if (data == nullptr || size == 0 || words == 0 || size > (1u << 24) || words > (1u << 22))
        return false;
    std::vector<unsigned char> bytes(words * 4 + 1);  // one spare byte reveals an overlong stream
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return false;
    zs.next_in = const_cast<unsigned char*>(data);
    zs.avail_in = static_cast<uInt>(size);
    zs.next_out = bytes.data();
    zs.avail_out = static_cast<uInt>(bytes.size());
    const int rc = inflate(&zs, Z_FINISH);
    const size_t produced = bytes.size() - zs.avail_out;
    const bool consumedAll = zs.avail_in == 0;
    inflateEnd(&zs);
    if (rc != Z_STREAM_END || produced != words * 4 || !consumedAll)
        return false;
    out.resize(words);
    for (size_t i = 0; i < words; ++i)
        out[i] = static_cast<uint32_t>(bytes[4 * i]) | static_cast<uint32_t>(bytes[4 * i + 1]) << 8 |
                 static_cast<uint32_t>(bytes[4 * i + 2]) << 16 | static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
    return true;
}

}  // namespace halvorn::input
