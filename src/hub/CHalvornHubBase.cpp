/*
 * Hands out hub numbers from one atomic counter, so concurrent callers get different values.
 */
#include "CHalvornHubBase.h"

namespace Halvorn {
namespace Hub {

int32_t TakeNextHubSerial() {
    static std::atomic<int32_t> s_iNextHubSerial{0};
    return s_iNextHubSerial.fetch_add(1);
}

}  // namespace Hub
}  // namespace Halvorn
