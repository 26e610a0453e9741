#include "EqTables.h"

#include <cstring>

#include <zlib.h>

namespace HalvornEq
{

bool InflateEqTable(const unsigned char* pData, size_t uSize, float* pfDest, int iCount)
{
    if (!pfDest || iCount <= 0)
        return false;
    const uLongf uWanted = static_cast<uLongf>(iCount) * 4u;
    bool bOk = false;
    if (pData && uSize > 0)
    {
        // One spare byte tells a stream that inflates to more than the table from an exact one.
        unsigned char* pBytes = reinterpret_cast<unsigned char*>(pfDest);
        uLongf uLength = uWanted;
        const int iResult = uncompress(pBytes, &uLength, pData, static_cast<uLong>(uSize));
        bOk = iResult == Z_OK && uLength == uWanted;
        if (bOk)
        {
            // The stream is little-endian; so is every machine we build for, but say so.
            static_assert(sizeof(float) == 4, "32-bit floats");
            const uint16_t uProbe = 1;
            unsigned char c;
            std::memcpy(&c, &uProbe, 1);
            if (c != 1)
            {
                for (int i = 0; i < iCount; ++i)
                {
                    unsigned char* p = pBytes + 4 * i;
                    unsigned char t0 = p[0], t1 = p[1];
                    p[0] = p[3];
                    p[1] = p[2];
                    p[2] = t1;
                    p[3] = t0;
                }
            }
        }
    }
    if (!bOk)
        std::memset(pfDest, 0, uWanted);
    return bOk;
}

}  // namespace HalvornEq
