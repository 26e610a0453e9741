// The instance's project: the per-product hook object that the effect, the model and the
// model-with-engine call at fixed points, and the instance's command receiver on the model's
// hub. The model creates it in its constructor, registers its hub through it at the end of the
// constructor and unregisters first thing in its destructor. Every hook here has the neutral
// answer of these products; a product with project-specific behaviour overrides them.
//
// Beside the class: the build's version number and its text, and the two version-compatibility
// checks. The process-wide plug-in format type lives with the entry (PluginEntry.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/any.pb.h>

#include "CHalvornModelHub.h"
#include "HalvornProductHooks.h"
#include "HalvornVersionText.h"

class CHalvornModel;
namespace Halvorn {
struct ProcessState;
}  // namespace Halvorn

class Project {
public:
    // What a sub-plug-in parameter is linked to.
    struct LinkedMacro {
        int32_t iLinkedMacro = 0;
        std::string sLinkedMacroName;
    };
    // The answer of CompareProjectSpecificState: whether the project compared the two states,
    // and the token its EqualProjectSpecificState is then asked with.
    struct StateComparison {
        bool bHandled = false;
        int64_t iToken = 0;
    };

    // The product's own project when the product constants name one, else this base class.
    static std::unique_ptr<Project> Create();

    Project();
    // Detaches the filter if it is still attached.
    virtual ~Project();
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;

    // The model's registration calls; they run Link and Unlink.
    bool RegisterHub(CHalvornModelHubBase* pHub) { return Link(pHub); }
    int32_t UnregisterHub() { return Unlink(); }
    bool IsHubRegistered() const { return m_pSubscription && m_pSubscription->IsAttached(); }

    // The command filter: looks only at owned Halvorn::Interface::Hub::Message envelopes and
    // hands each Halvorn.Command.Plugin command it knows to its handler through the installed
    // dispatcher (HubCommandHandlers.h; the effect installs it). True when the command was
    // consumed; PrintParam and everything unknown answer false. The answer does not change
    // delivery: every subscriber of the hub sees every message. Without a dispatcher only
    // PrintParam is served.
    static bool FilterHubMessage(HubMessage* pMessage, CHalvornModel* pModel);
    // The command table lives with the handlers, which reach the presets and the product's
    // identity; the project itself stays free of them, so a bare model links without a product.
    using CommandDispatcher = bool (*)(HubMessage* pMessage, CHalvornModel* pModel);
    static void SetCommandDispatcher(CommandDispatcher pfnDispatcher);

    // Sends the sub-plug-in notice of an instance hosted inside another plug-in of the maker
    // (format code 5): mode 1 the bypass state, mode 0 "parameters changed". Nothing otherwise.
    void SendSubPluginUpdate(CHalvornModel* pModel, int32_t iMode) const;
    // Tells the hosting plug-in that a preset was loaded (only in format code 5).
    static void SendSubPluginLoadedPreset(CHalvornModel* pModel);

    // -1 for the life of the project; written into the envelopes of SendSubPluginUpdate.
    int32_t GetFunctionId() const { return m_iFunctionId; }

    // ---- Parameter links, replaced as a whole from an AvailableParameterList command ----------
    const std::map<int32_t, std::string>& GetAvailableParameterNames() const { return m_xAvailableParameterNames; }
    void SetAvailableParameterNames(std::map<int32_t, std::string> xNames) { m_xAvailableParameterNames = std::move(xNames); }
    const std::map<int32_t, LinkedMacro>& GetLinkedParameters() const { return m_xLinkedParameters; }
    void SetLinkedParameters(std::map<int32_t, LinkedMacro> xLinked) { m_xLinkedParameters = std::move(xLinked); }
    bool GetAddNewParameterOption() const { return m_bAddNewParameterOption; }
    void SetAddNewParameterOption(bool bAllow) { m_bAddNewParameterOption = bAllow; }

    // ---- Hooks ---------------------------------------------------------------------------------
    // The project-specific part of a process state captured from the model, and of the plug-in
    // settings; none.
    virtual std::unique_ptr<google::protobuf::Any> GetProjectSpecificState(const CHalvornModel* pModel) { return nullptr; }
    virtual std::unique_ptr<google::protobuf::Any> GetProjectSpecificSettings(const CHalvornModel* pModel)
    {
        return nullptr;
    }
    // Whether a change of the parameter smaller than 1e-4 is dropped (a restore skipped). The
    // engine's current value of the parameter comes along, so the project can decide by it.
    virtual bool SkipParameterRestore(int32_t iIndex, float fEngineValue) const { return false; }
    // The ids of the macros that changed (merged before and after), ascending.
    virtual void MacrosChanged(const std::vector<int32_t>& vMacroIds) {}
    // Applying the project-specific part of a process state or of the plug-in settings.
    virtual void ApplyProjectSpecificState(CHalvornModel* pModel, const google::protobuf::Any& xState) {}
    virtual void ApplyProjectSpecificSettings(CHalvornModel* pModel, const google::protobuf::Any& xSettings) {}
    // Comparing two process states: not handled, so the payloads are compared generically.
    virtual StateComparison CompareProjectSpecificState(const Halvorn::ProcessState& xA, const Halvorn::ProcessState& xB,
                                                        const CHalvornModel* pModel)
    {
        return {};
    }
    // Second step of a handled comparison: true when equal.
    virtual bool EqualProjectSpecificState(const Halvorn::ProcessState& xA, const Halvorn::ProcessState& xB,
                                           int64_t iToken)
    {
        return false;
    }
    // The last step of applying a process state.
    virtual void AfterProcessStateApplied(CHalvornModel* pModel, const Halvorn::ProcessState& xState) {}
    // Subscribes the command filter on the hub (an earlier subscription is detached), links the
    // hub into HubMux under its serial, and answers true; false for no hub.
    virtual bool Link(CHalvornModelHubBase* pHub);
    // Removes the hub from HubMux and detaches the filter's subscription; answers the handle's
    // state afterwards (0).
    virtual int32_t Unlink();
    // A host or automation change of a parameter reached the engine. May run on the host's audio
    // thread: an override takes no lock and allocates nothing.
    virtual void ParameterChanged(CHalvornModel* pModel, int32_t iIndex, float fValue) {}
    // Before the surface client sends display data that reached the hub.
    virtual void PrepareDisplayData(CHalvornModel* pModel, google::protobuf::Message* pDisplayData) {}
    // The model's project query, with the caller's four values.
    virtual int32_t HandleProjectRequest(CHalvornModel* pModel, int64_t iA, int64_t iB, int64_t iC, int64_t iD)
    {
        return 0;
    }
    // The last argument of the model's and the effect's sub-plug-in load paths.
    virtual int64_t GetSubPluginLoadArgument() const { return 0; }
    // The bracket around a project operation of the model or the effect: the answer of the first
    // goes to the caller, its token to the second.
    struct OperationResult {
        int64_t iValue = 0;
        int64_t iToken = 0;
    };
    virtual OperationResult BeginProjectOperation(CHalvornModel* pModel, int64_t iA, int64_t iB, int64_t iC, int64_t iD)
    {
        return {};
    }
    virtual void EndProjectOperation(CHalvornModel* pModel, int64_t iToken) {}
    // A sub-plug-in was loaded into a slot of the model.
    virtual void SubPluginLoaded(CHalvornModel* pModel, int32_t iSlot, int64_t iExtra) {}
    // The sample rate of the model changed; answers the rate to use.
    virtual double AdjustSampleRateValue(CHalvornModel* pModel, double dRate) { return dRate; }
    // The product's collection: the mode value the model starts with (asked there only with the
    // multi-module engine), and the collection a legacy record captured from the model carries.
    virtual int32_t GetProjectSetupValue(CHalvornModel* pModel) { return 0; }
    // A request to change the model's mode, with the caller's four values; false refuses it.
    virtual bool HandleModelRequest(CHalvornModel* pModel, int64_t iA, int64_t iB, int64_t iC, int64_t iD)
    {
        return false;
    }
    // The model-with-engine setup has finished (not in a hosted instance of format code 5).
    virtual void ModelSetUp(CHalvornModel* pModel) {}
    // The project's text for the model's module-text query (a, b); empty lets the engine answer.
    virtual std::string GetProjectString(int32_t iA, int32_t iB) const { return std::string(); }
    // Whether the parameter may be offered to the host as automatable.
    virtual bool IsParameterAllowed(int32_t iIndex) const { return true; }
    // A module request of the model; false refuses it.
    virtual bool HandleModuleRequest(CHalvornModel* pModel) { return false; }
    // A display curve was calculated: the curve's arguments as the caller gave them, and the
    // engine's two further values of the curve's slot (its makeup gain, and 1 when its curve is
    // estimated, else 0).
    struct DisplayCurve {
        float* pfCurve = nullptr;
        const float* pfFrequencies = nullptr;
        int iCount = 0;
        int iCurveIndex = 0;
        int iExtra = 0;
        bool* pbLater = nullptr;
    };
    virtual void DisplayCurveCalculated(CHalvornModel* pModel, const DisplayCurve& xCurve, float fValueA,
                                        int32_t iValueB)
    {
    }

private:
    const int32_t m_iFunctionId = -1;
    int32_t m_iLinkedHubId = -1;
    std::unique_ptr<HubSubscription> m_pSubscription;
    std::map<int32_t, std::string> m_xAvailableParameterNames;
    std::map<int32_t, LinkedMacro> m_xLinkedParameters;
    bool m_bAddNewParameterOption = true;
};

// ---- Versions ----------------------------------------------------------------------------------

namespace Halvorn {

// The framework version this build carries.
constexpr const char* kBuildVersionText = "2.6.10";

// major * 1000 + minor * 100 + patch of a "major.minor.patch" text; 0 when it does not read.
int32_t PackVersionText(const std::string& sText);
// The packed number of the build version text (2610).
int32_t GetVersionNumber();
// VersionNumberToString (HalvornVersionText.h): the text of a packed number.

// A component's minimum version, as the product's requirement lookup fills it.
using VersionRequirement = Product::ComponentVersionRecord;
// Answers whether a requirement applies to the component key, filling the record: the product's
// CheckOtherComponentVersion hook (CheckHostTooOld asks it) and its CheckOwnVersionAgainst hook
// (CheckThisVersionTooOld asks it). These products have none: both answer false for every key.
bool LookUpVersionRequirement(const std::string& sKey, VersionRequirement* pRequirement);
bool LookUpOwnVersionRequirement(const std::string& sKey, VersionRequirement* pRequirement);
// Replaces the lookup the two checks ask (null restores the two above); for tests.
using VersionRequirementLookup = bool (*)(const std::string& sKey, VersionRequirement* pRequirement);
void SetVersionRequirementLookup(VersionRequirementLookup pfnLookup);

// Whether a hosted component of sVersion is older than this product requires; the message for
// its alert goes to *psMessage (when given) on a mismatch.
bool CheckHostTooOld(const std::string& sKey, const std::string& sVersion, VersionRequirement* pRequirement,
                     std::string* psMessage);
// After a sub-plug-in load: when the hosted component sKey of sVersion is older than this product
// requires, an alert titled with its name and " update needed" carries the check's message.
void WarnWhenHostedComponentTooOld(const std::string& sKey, const std::string& sVersion);
// Whether this product (of sVersion) is older than the component requires; likewise.
bool CheckThisVersionTooOld(const std::string& sKey, const std::string& sVersion, VersionRequirement* pRequirement,
                            std::string* psMessage);

}  // namespace Halvorn
