// The product identity for the tests of the older formats that build a model without a product
// folder: three parameters with a default program of its own, two stored states. A test may
// change the identity for its own run (LegacyProductForTests) and put it back.
#include "HalvornProduct.h"

HalvornProductInfo& LegacyProductForTests()
{
    static HalvornProductInfo s_xProduct = {
        "LegacyTestProduct", 0x6C676379 /* "lgcy" */, "Halvorn Legacy Test Product", 2, false, false, false, false,
        {0.2f, 0.4f, 0.6f}, nullptr,
    };
    return s_xProduct;
}

const HalvornProductInfo& GetHalvornProduct()
{
    return LegacyProductForTests();
}
