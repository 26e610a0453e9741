// Fuzz target: a patch command from the hub, read as nodes with ids and inputs; the depth walk
// must end on every graph (cycles included) and give depth-ordered nodes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "CHalvornPatchQueue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    std::vector<PatchForwardNodeRecord> vxNodes;
    size_t u = 0;
    while (u < uSize && vxNodes.size() < 256)
    {
        PatchForwardNodeRecord x;
        x.iModuleId = pData[u++] % 24;
        x.bOutput = (x.iModuleId & 1) != 0;
        const int iInputs = u < uSize ? pData[u++] % 14 : 0;
        for (int i = 0; i < iInputs && u < uSize; ++i)
            x.viInputs.push_back(static_cast<int32_t>(pData[u++] % 28) - 2);
        vxNodes.push_back(std::move(x));
    }
    std::vector<PatchNode> vxBuilt;
    if (BuildPatchNodes(vxNodes, vxBuilt))
    {
        if (vxBuilt.size() != vxNodes.size())
            std::abort();
        for (size_t i = 1; i < vxBuilt.size(); ++i)
            if (vxBuilt[i - 1].iDepth > vxBuilt[i].iDepth)
                std::abort();
    }
    else if (!vxBuilt.empty())
        std::abort();
    return 0;
}
