// The test product of the surface client's tests: the engine tests' gain model as circuit model,
// with the surface client switched on.
#include "HalvornProduct.h"
#include "TestGainModel.h"
#include "vst2/Vst2Interface.h"

const HalvornProductInfo& GetHalvornProduct()
{
    static const HalvornProductInfo kProduct = {
        "HalvornSurfaceTestProduct",
        vst2::FourCC('s', 'u', 'r', 'f'),
        "Mixdeck 1 Halvorn Surface Test",
        1,
        false,
        false,
        false,
        false,
        {0.25f, 0.5f, 1.0f},
        &enginetest::MakeTestRigBay,
        true,  // surface client
    };
    return kProduct;
}
