// The state tests' product identity; a test may change a constant for its own run (on its own
// thread, while it alone uses the product) and puts it back after.
#pragma once

#include "HalvornProduct.h"

namespace statetest {
HalvornProductInfo& StateTestProductForChange();
}  // namespace statetest
