/*
 * Splits the number by division and remainder without padding the parts: 12345 leaves 345 after
 * the 12 and gives "12.3.45".
 */
#include "HalvornVersionText.h"

namespace Halvorn {

std::string VersionNumberToString(int32_t iNumber) {
    const int32_t iFirst = iNumber / 1000;
    const int32_t iRest = iNumber >= 1000 ? iNumber % 1000 : iNumber;
    const int32_t iSecond = iRest / 100;
    const int32_t iThird = iRest < 100 ? iRest : iRest % 100;
    return std::to_string(iFirst) + "." + std::to_string(iSecond) + "." + std::to_string(iThird);
}

}  // namespace Halvorn
