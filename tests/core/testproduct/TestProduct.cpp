// A product built only for the tests: the real entry, factory, effect and engine, with the
// engine tests' gain model as its circuit model (visible parameters Gain, Mode and Level).
#include "HalvornProduct.h"
#include "TestGainModel.h"
#include "vst2/Vst2Interface.h"

const HalvornProductInfo& GetHalvornProduct()
{
    static const HalvornProductInfo kProduct = [] {
        HalvornProductInfo product = {
            "HalvornTestProduct",
            vst2::FourCC('t', 'e', 's', 't'),
            "Halvorn Test Product",
            1,
            false,
            false,
            false,
            false,
            {0.25f, 0.5f, 1.0f},
            &enginetest::MakeTestRigBay,
        };
        // The hosting tests' recording plug-in ("Hrec") is a partner plug-in of this product.
        product.partnerPluginIds = {vst2::FourCC('H', 'r', 'e', 'c')};
        return product;
    }();
    return kProduct;
}
