// Constants of the BrackwenInput deliverable.
#include "HalvornProduct.h"
#include "CHalvornPresetDialogManager.h"
#include "HalvornProductHooks.h"
#include "BrackwenInputModels.h"

#include "vst2/Vst2Interface.h"

const HalvornProductInfo& GetHalvornProduct()
{
    static const HalvornProductInfo kProduct = {
        "BrackwenInput",
        vst2::FourCC('j', 'p', 'j', 'f'),
        "Mixdeck 1 Brackwen Limited Input",
        1,      // multistate count
        false,  // side-chain support
        false,  // always use the multi-module engine
        false,  // never use the multi-module engine
        false,  // NKS effect class allowed
        {0.0f, 1.0f},
        &halvorn::input::MakeBrackwenInputRigBay,
        false,  // surface client
    };
    return kProduct;
}

int32_t Halvorn::Product::GetNumHostParameters()
{
    return HostParameterCountOf("BrackwenInput");
}

// The product's preset manager with its file dialogs, and its program file, registered when the
// plug-in is loaded.
namespace {
const bool kPresetHooksRegistered = (Halvorn::CHalvornPresetDialogManager::RegisterProductHooks(), true);
}
