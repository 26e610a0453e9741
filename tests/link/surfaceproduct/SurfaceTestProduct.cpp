// The test product of the surface client's tests: the engine tests' gain model as circuit model,
// with the surface client switched on.
#include <memory>

#include "HalvornProduct.h"
#include "Project.h"
#include "SurfaceTestProject.h"
#include "TestGainModel.h"
#include "vst2/Vst2Interface.h"

std::atomic<int> g_iPreparedDisplayData {0};

namespace {

// Counts the display data it is shown before the client sends it, and names parameter 2.
class SurfaceTestProject : public Project
{
public:
    void PrepareDisplayData(CHalvornModel*, google::protobuf::Message*) override { ++g_iPreparedDisplayData; }
    std::string GetProjectString(int32_t a, int32_t) const override { return a == kSurfaceProjectNamedParameter ? "P2" : ""; }
};

std::unique_ptr<Project> MakeSurfaceTestProject() { return std::make_unique<SurfaceTestProject>(); }

}  // namespace

const HalvornProductInfo& GetHalvornProduct()
{
    static const HalvornProductInfo kProduct = [] {
        HalvornProductInfo product = {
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
        product.makeProject = &MakeSurfaceTestProject;
        return product;
    }();
    return kProduct;
}
