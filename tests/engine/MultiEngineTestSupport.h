// What the multi-module engine's two test rigs (MultiEngineFixture.h over the recorder and the
// module test plug-ins, MultiEngineTestRig.h over the probe plug-in) and its benchmark share: a
// map lookup that finds nothing, a rig bay over one test model and a listener that records what
// the engine reports.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "CHalvornAmp.h"
#include "CHalvornEngine.h"
#include "CHalvornRigBay.h"
#include "HalvornMapLookup.h"

namespace multitest
{
// Finds nothing: every plug-in path comes from the test's page tables.
class NullMapLookup : public IHalvornMapLookup
{
public:
    std::vector<std::string> ListFolderNames(const std::string&) override { return {}; }
    bool PathExists(const std::string&) override { return false; }
    bool IsFolder(const std::string&) override { return false; }
    std::string FindPluginBinary(const std::string&, int32_t) override { return std::string(); }
    std::string GetPluginInstallFolder(int32_t) override { return std::string(); }
    std::string GetApolloMapsFolder() override { return std::string(); }
};

// A rig bay that holds one test model, at whatever rate it is made for.
class CSingleModelRigBay : public CHalvornRigBay
{
public:
    explicit CSingleModelRigBay(std::unique_ptr<CHalvornAmp> pxModel)
    {
        AdoptModel(std::move(pxModel));
        m_bRateSupported = true;
        SetupModel();
    }
};

// A listener that records what the engine reports to the model (from any thread). With pxEngine
// set, it hands a hosted plug-in's parameter reports on to that engine, as a model does.
class RecordingListener : public CHalvornEngine::IPluginResponder
{
public:
    struct Report
    {
        int iIndex;
        float fValue;
    };
    void ParameterChanged(int iIndex, float fValue) override
    {
        std::lock_guard<std::mutex> xLock(m_mtx);
        vxChanged.push_back({iIndex, fValue});
    }
    void StoreParameterDefaultValue(int iIndex, float fValue) override
    {
        std::lock_guard<std::mutex> xLock(m_mtx);
        vxStored.push_back({iIndex, fValue});
    }
    void ParameterMidiAssignmentRemoved(int iIndex) override
    {
        std::lock_guard<std::mutex> xLock(m_mtx);
        viMappingChanged.push_back(iIndex);
    }
    int ModuleHubMessage(int, const void*, int) override { return 0; }
    int GetModuleIndex(int) override { return -1; }
    void ModuleParameterChanged(int iSlot, int iIndex, float fValue) override
    {
        if (pxEngine)
            pxEngine->ForwardModuleParameterChange(iSlot, iIndex, fValue);
    }
    void ModuleLatencyChanged() override { ++iLatencyChanges; }
    std::atomic<int> iLatencyChanges{0};

    // The changes so far, copied while no report is being written.
    std::vector<Report> Changes()
    {
        std::lock_guard<std::mutex> xLock(m_mtx);
        return vxChanged;
    }

    CHalvornEngine* pxEngine = nullptr;
    std::vector<Report> vxChanged;
    std::vector<Report> vxStored;
    std::vector<int> viMappingChanged;

private:
    std::mutex m_mtx;
};
} // namespace multitest
