// The multi-module engine's paths that the host's audio and automation threads reach allocate
// nothing: setting a host parameter of every kind that reaches a hosted plug-in (a macro control
// too), the block prologue, and a change reported by a hosted plug-in (delivered or queued). Its
// own program, because the allocation counter replaces the global operator new and delete.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "MultiEngineTestRig.h"

using namespace multitest;
namespace allocations = halvorn::test::allocations;

namespace {

// A listener that only counts, so that it allocates nothing itself.
class CCountingListener : public CHalvornEngine::IPluginResponder
{
public:
    void ParameterChanged(int, float) override { ++m_iChanges; }
    void StoreParameterDefaultValue(int, float) override {}
    void ParameterMidiAssignmentRemoved(int) override {}
    int ModuleHubMessage(int, const void*, int) override { return -1; }
    int GetModuleIndex(int) override { return -1; }
    void ModuleParameterChanged(int, int, float) override {}
    int m_iChanges = 0;
};

}  // namespace

TEST_F(MultiEngineRig, HostParametersAndTheBlockPrologueAllocateNothing)
{
    m_bMacros = true;
    AddModules({"probe", "probe1"});
    // 0 plain, 1 module on/off, 2 sent to every module, 3 multi-control (also module 1), 4 solo,
    // 5 squared, 6 a custom-value control of group 1, 7 the control of macro 7.
    m_pxSource->m_vxParameters = {SurfaceParameter("s0", 0),    SurfaceParameter("s1", 0, 1),
                                  SurfaceParameter("s2", 0, 4), SurfaceParameter("s3", 0, 5),
                                  SurfaceParameter("s4", -1, 3, 0), SurfaceParameter("s5", 0),
                                  SurfaceParameter("s6", 0), SurfaceParameter("s7", -1, 0, 8)};
    m_pxSource->m_vxParameters[3].m_viAlsoModules = {1, 7, -1};
    CHalvornParamMapValue xSquared = Map("s5", 5, 0.0f, 2.0f);
    xSquared.m_bSquared = true;
    CHalvornParamMapValue xFixed = Map("", 9);
    xFixed.m_fBypassValue = 1.0f;
    CHalvornParamMapValue xCustomValue = Map("s6", 6);
    xCustomValue.m_bIsCustomValue = true;
    xCustomValue.m_iCustomGroup = 1;
    m_vxPagetables.push_back(Pagetable("probe", ProbePath(0),
                                       {Map("s0", 0), Map("s1", 1), Map("s2", 2), Map("s3", 3), xSquared, xFixed,
                                        xCustomValue}));
    m_vxPagetables.push_back(Pagetable("probe1", ProbePath(1), {}));
    CRigEngine& xEngine = Build();
    CCountingListener xListener;
    ASSERT_EQ(xEngine.LoadModule("probe", "<standard>", 0, false, &xListener, false), 0);
    const int iSlot = SlotOf(xEngine, 0);
    // Macro 7 drives hosted parameters 11 and 12 of module 0.
    Halvorn::Macro xMacro;
    xMacro.iId = 7;
    for (int32_t iFollower : {11, 12})
        xMacro.vxMappings.push_back({0, iFollower, {{0.0f, 0.2f}, {1.0f, 0.8f}}, Halvorn::MODE_CONTINOUS, false});
    xEngine.SetMacro(xMacro);
    float afIn[2][64] = {};
    float afOut[2][64] = {};
    float* ppfIn[2] = {afIn[0], afIn[1]};
    float* ppfOut[2] = {afOut[0], afOut[1]};
    auto run = [&](int iRound) {
        const float v = static_cast<float>(iRound % 10) / 10.0f;
        for (int i = 0; i < 8; ++i)
            xEngine.SetParameterValue(i, 0, v);
        xEngine.Process(ppfIn, ppfOut, 64, nullptr, 0, 0, nullptr, nullptr);
        xEngine.ForwardModuleParameterChange(iSlot, 0, v);
        xEngine.SetReconfiguring(true);
        xEngine.ForwardModuleParameterChange(iSlot, 0, v);
        xEngine.SetReconfiguring(false);
    };
    run(1);   // warm-up
    {
        allocations::Scope xScope;
        for (int iRound = 0; iRound < 20; ++iRound)
            run(iRound);
        EXPECT_EQ(allocations::Count(), 0);
    }
    // Each round's held-back report goes on ahead of the next round's live one (handing it on
    // allocates nothing either); the last round's waits for the drain that ends a reconfiguration.
    EXPECT_EQ(xListener.m_iChanges, 41);
    xEngine.Drain(&xListener);
    EXPECT_EQ(xListener.m_iChanges, 42);
}
