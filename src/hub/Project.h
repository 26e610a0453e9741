// The instance's project: the per-product hook object that the effect, the model and the
// model-with-engine call at fixed points, and the instance's command receiver on the model's
// hub. The model creates it in its constructor, registers its hub through it at the end of the
// constructor and unregisters first thing in its destructor. Every hook here has the neutral
// answer of these products; a product with project-specific behaviour overrides them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CHalvornModelHub.h"

class CHalvornModel;

class Project {
public:
    // What a sub-plug-in parameter is linked to.
    struct LinkedMacro {
        int32_t iLinkedMacro = 0;
        std::string sLinkedMacroName;
    };

    static std::unique_ptr<Project> Create();

    Project();
    // Detaches the filter if it is still attached.
    virtual ~Project();
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;

    // Subscribes the command filter on the hub (an earlier subscription is detached), links the
    // hub into HubMux under its serial, and answers true.
    virtual bool RegisterHub(CHalvornModelHubBase* pHub);
    // Detaches the filter's subscription; answers the handle's state afterwards (0).
    virtual int32_t UnregisterHub();
    bool IsHubRegistered() const { return m_pSubscription && m_pSubscription->IsAttached(); }

    // The command filter: looks only at owned Halvorn::Interface::Hub::Message envelopes.
    // PrintParam has the model's parameter printer run and is left to the other subscribers
    // (false); anything else is not this filter's (false).
    static bool FilterHubMessage(HubMessage* pMessage, CHalvornModel* pModel);

    // ---- Parameter links, replaced as a whole from an AvailableParameterList command ----------
    const std::map<int32_t, std::string>& GetAvailableParameterNames() const { return m_xAvailableParameterNames; }
    void SetAvailableParameterNames(std::map<int32_t, std::string> xNames) { m_xAvailableParameterNames = std::move(xNames); }
    const std::map<int32_t, LinkedMacro>& GetLinkedParameters() const { return m_xLinkedParameters; }
    void SetLinkedParameters(std::map<int32_t, LinkedMacro> xLinked) { m_xLinkedParameters = std::move(xLinked); }
    bool GetAddNewParameterOption() const { return m_bAddNewParameterOption; }
    void SetAddNewParameterOption(bool bAllow) { m_bAddNewParameterOption = bAllow; }

    // ---- Hooks --------------------------------------------------------------------------------
    // Whether a change of the parameter smaller than 1e-4 is dropped (a restore skipped).
    virtual bool SkipParameterRestore(int32_t iIndex) const { return false; }
    // Whether the parameter may be offered to the host as automatable.
    virtual bool IsParameterAllowed(int32_t iIndex) const { return true; }
    // The sample rate of the model changed; answers the rate to use.
    virtual double AdjustSampleRateValue(CHalvornModel* pModel, double dRate) { return dRate; }
    // The model-with-engine setup has finished.
    virtual void ModelSetUp(CHalvornModel* pModel) {}
    // A sub-plug-in was loaded into a slot of the model.
    virtual void SubPluginLoaded(CHalvornModel* pModel, int32_t iSlot, int64_t iExtra) {}
    // The effect's bracket around its project work; the token of the first goes to the second.
    virtual int64_t BeginProjectOperation(CHalvornModel* pModel) { return 0; }
    virtual void EndProjectOperation(CHalvornModel* pModel, int64_t iToken) {}
    // A display curve was calculated (with the engine's two further values of the curve).
    virtual void DisplayCurveCalculated(CHalvornModel* pModel, float fValueA, int32_t iValueB) {}
    // A request to change the model's mode; false refuses it.
    virtual bool HandleModelRequest(CHalvornModel* pModel) { return false; }
    // A module request of the model; false refuses it.
    virtual bool HandleModuleRequest(CHalvornModel* pModel) { return false; }
    // The model's project query.
    virtual int32_t HandleProjectRequest(CHalvornModel* pModel) { return 0; }
    // The project's text for a module query; empty lets the engine answer.
    virtual std::string GetModuleText(int32_t iA, int32_t iB) const { return std::string(); }
    // The mode value the model starts with (asked only with the multi-module engine).
    virtual int32_t GetProjectSetupValue(CHalvornModel* pModel) { return 0; }
    // The ids of the macros that changed (merged before and after), ascending.
    virtual void MacrosChanged(const std::vector<int32_t>& vMacroIds) {}

private:
    std::unique_ptr<HubSubscription> m_pSubscription;
    std::map<int32_t, std::string> m_xAvailableParameterNames;
    std::map<int32_t, LinkedMacro> m_xLinkedParameters;
    bool m_bAddNewParameterOption = true;
};
