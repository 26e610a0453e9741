// A product built only for the tests: the real entry, factory, effect and engine, with the
// engine tests' gain model as its circuit model (visible parameters Gain, Mode and Level).
#include "TestProduct.h"

#include "TestGainModel.h"
#include "vst2/Vst2Interface.h"

namespace enginetest {

HalvornProductInfo& TestProductForChange()
{
    static HalvornProductInfo product = [] {
        HalvornProductInfo x = {
            "HalvornTestProduct",
            vst2::FourCC('t', 'e', 's', 't'),
            "Halvorn Test Product",
            1,
            false,
            false,
            false,
            false,
            {0.25f, 0.5f, 1.0f},
            &MakeTestRigBay,
        };
        // The hosting tests' recording plug-in ("Hrec") is a partner plug-in of this product.
        x.partnerPluginIds = {vst2::FourCC('H', 'r', 'e', 'c')};
        return x;
    }();
    return product;
}

}  // namespace enginetest

const HalvornProductInfo& GetHalvornProduct()
{
    return enginetest::TestProductForChange();
}
