// The product identity for the tests of the older formats that build a model without a product
// folder: three parameters with a default program of its own, two stored states.
#include "HalvornProduct.h"

const HalvornProductInfo& GetHalvornProduct()
{
    static const HalvornProductInfo kProduct = {
        "LegacyTestProduct", 0x6C676379 /* "lgcy" */, "Halvorn Legacy Test Product", 2, false, false, false, false,
        {0.2f, 0.4f, 0.6f}, nullptr,
    };
    return kProduct;
}
