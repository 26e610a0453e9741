// Fuzz target: the saved state of a hosted VST 2 effect without program chunks (its parameter
// values), as a session or preset gives it back. Nothing may crash; a state that is not taken
// leaves the values as they were, and one that is taken holds values within 0..1 and encodes back
// to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "CHalvornPluginVST2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    // The count the effect has: taken from the first byte, so states of every length are tried.
    const int32_t iCount = uSize > 0 ? pData[0] % 8 : 0;
    const uint8_t* puState = uSize > 0 ? pData + 1 : pData;
    const size_t uStateSize = uSize > 0 ? uSize - 1 : 0;
    std::vector<float> vfValues{-1.0f};
    if (!CHalvornPluginVST2::DecodeParameterValues(puState, uStateSize, iCount, vfValues)) {
        if (vfValues != std::vector<float>{-1.0f})
            std::abort();
        return 0;
    }
    if (vfValues.size() != static_cast<size_t>(iCount))
        std::abort();
    for (float f : vfValues)
        if (!(f >= 0.0f && f <= 1.0f))
            std::abort();
    if (CHalvornPluginVST2::EncodeParameterValues(vfValues) != std::vector<uint8_t>(puState, puState + uStateSize))
        std::abort();
    return 0;
}
