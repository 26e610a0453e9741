// Constants of the BrackwenOutput deliverable.
#include "HalvornProduct.h"
#include "CHalvornPresetDialogManager.h"
#include "HalvornProductHooks.h"
#include "OutputRigBay.h"

#include "vst2/Vst2Interface.h"

const HalvornProductInfo& GetHalvornProduct()
{
    static const HalvornProductInfo kProduct = {
        "BrackwenOutput",
        vst2::FourCC('l', 'w', 'm', 'w'),
        "Mixdeck 1 Brackwen Limited Output",
        1,      // multistate count
        false,  // side-chain support
        false,  // always use the multi-module engine
        false,  // never use the multi-module engine
        false,  // NKS effect class allowed
        {0.0f, 0.5f},
        &halvorn::output::MakeOutputRigBay,
        false,  // surface client
    };
    return kProduct;
}

int32_t Halvorn::Product::GetNumHostParameters()
{
    return HostParameterCountOf("BrackwenOutput");
}

// The product's preset manager with its file dialogs, and its program file, registered when the
// plug-in is loaded.
namespace {
const bool kPresetHooksRegistered = (Halvorn::CHalvornPresetDialogManager::RegisterProductHooks(), true);
}
