// Fuzz target: texts typed by a host or a surface, parsed into a parameter value, and value texts
// made for any float.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CHalvornAmpParameter.h"

namespace
{
// Drives one input both ways through four differently built records. The raw bytes go into
// ParseText as text, and their first four bytes, read as a float, go into GetValueText. MakeRecord
// varies the value names and display points; variant 3 gets neither.
CHalvornAmpParameter MakeRecord(int iVariant)
{
    CHalvornAmpParameter x;
    x.Setup(HalvornFourCC('f', 'u', 'z', 'z'), "Fuzz", "Fz", iVariant % 2, 0.5f, iVariant == 3 ? 2000 : 31, true, -1);
    switch (iVariant)
    {
    case 0:
        x.AddValueName("Shelf", 0.0f);
        x.AddValueName("Bell", 0.5f);
        x.AddValueName("Cut", 1.0f);
        break;
    case 1:
        x.AddDisplayPoint(0.0f, -15.0f);
        x.AddDisplayPoint(0.5f, 0.0f);
        x.AddDisplayPoint(1.0f, 15.0f);
        break;
    case 2:
        x.AddValueName("OFF", 0.0f);
        x.AddDisplayPoint(0.01f, 40.0f);
        x.AddDisplayPoint(0.5f, 0.0f);
        x.AddDisplayPoint(0.5f, 0.0f);   // a zero-length segment
        x.AddDisplayPoint(1.0f, -24.0f);
        x.SetShowPlus(true);
        break;
    default:
        break;
    }
    return x;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    const std::string sText(reinterpret_cast<const char*>(pData), uSize);
    float fValue = 0.0f;
    // Shorter inputs keep 0; otherwise any bit pattern can arrive, NaN and infinities included.
    if (uSize >= 4)
        std::memcpy(&fValue, pData, 4);
    for (int iVariant = 0; iVariant < 4; ++iVariant)
    {
        const CHalvornAmpParameter x = MakeRecord(iVariant);
        float fResult = -1.0f;
        // The negated range test also aborts on NaN, and the -1 start catches a ParseText that
        // returns true without writing a result.
        if (x.ParseText(sText, fResult) && !(fResult >= 0.0f && fResult <= 1.0f))
            std::abort();
        (void)x.GetValueText(fValue);
    }
    return 0;
}
