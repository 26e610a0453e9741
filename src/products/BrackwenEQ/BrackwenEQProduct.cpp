// Constants of the BrackwenEQ deliverable.
#include "HalvornProduct.h"
#include "CHalvornRigBayNative.h"
#include "CHalvornPresetDialogManager.h"
#include "HalvornProductHooks.h"

#include "vst2/Vst2Interface.h"

const HalvornProductInfo& GetHalvornProduct()
{
    static const HalvornProductInfo kProduct = {
        "BrackwenEQ",
        vst2::FourCC('a', 'r', 'e', 't'),
        "Mixdeck 1 Brackwen Limited EQ",
        1,      // multistate count
        false,  // side-chain support
        false,  // always use the multi-module engine
        false,  // never use the multi-module engine
        false,  // NKS effect class allowed
        {1.0f, 0.666667f, 0.5f, 0.571429f, 0.5f, 0.571429f, 0.5f, 1.0f, 0.571429f, 0.5f},
        &HalvornEq::BrackwenEQCreateRigBay,
        false,  // surface client
    };
    return kProduct;
}

int32_t Halvorn::Product::GetNumHostParameters()
{
    return HostParameterCountOf("BrackwenEQ");
}

// The product's preset manager with its file dialogs, and its program file, registered when the
// plug-in is loaded.
namespace {
const bool kPresetHooksRegistered = (Halvorn::CHalvornPresetDialogManager::RegisterProductHooks(), true);
}
