// The product identity for tests that build a model without a product folder.
#include "StateTestProduct.h"

HalvornProductInfo& statetest::StateTestProductForChange()
{
    static HalvornProductInfo kProduct = {
        "StateTestProduct", 0x74737465 /* "tste" */, "Halvorn State Test Product", 2, false, false, false, false,
        {}, nullptr,
    };
    return kProduct;
}

const HalvornProductInfo& GetHalvornProduct()
{
    return statetest::StateTestProductForChange();
}
