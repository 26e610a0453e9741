// Constants of the BrackwenCompressor deliverable.
#include "HalvornProduct.h"
#include "CompressorModels.h"
#include "CHalvornPresetDialogManager.h"
#include "HalvornProductHooks.h"

#include "vst2/Vst2Interface.h"

const HalvornProductInfo& GetHalvornProduct()
{
    static const HalvornProductInfo kProduct = {
        "BrackwenCompressor",
        vst2::FourCC('g', 'g', 'h', 'z'),
        "Mixdeck 1 Brackwen Limited Compressor",
        1,      // multistate count
        true,   // side-chain support
        false,  // always use the multi-module engine
        false,  // never use the multi-module engine
        false,  // NKS effect class allowed
        {1.0f, 0.5f, 0.1f, 0.0f, 0.1f},
        &halvorn::compressor::MakeCompressorRigBay,
        false,  // surface client
    };
    return kProduct;
}

int32_t Halvorn::Product::GetNumHostParameters()
{
    return HostParameterCountOf("BrackwenCompressor");
}

// The product's preset manager with its file dialogs, and its program file, registered when the
// plug-in is loaded.
namespace {
const bool kPresetHooksRegistered = (Halvorn::CHalvornPresetDialogManager::RegisterProductHooks(), true);
}
