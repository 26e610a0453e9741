#include "Project.h"

#include <atomic>
#include <cstdio>

#include "CHalvornModel.h"
#include "Halvorn.Command.Plugin.AvailableSubpluginsRequest.pb.h"
#include "Halvorn.Command.Plugin.CopiedSnapshot.pb.h"
#include "Halvorn.Command.Plugin.DecodeQRBFile.pb.h"
#include "Halvorn.Command.Plugin.DefaultProgram.pb.h"
#include "Halvorn.Command.Plugin.LoadSubplugin.pb.h"
#include "Halvorn.Command.Plugin.LoadedSubpluginRequest.pb.h"
#include "Halvorn.Command.Plugin.PrintParam.pb.h"
#include "Halvorn.Command.Plugin.Probe.pb.h"
#include "Halvorn.Command.Plugin.SetPatchNodes.pb.h"
#include "Halvorn.Command.Plugin.SetProcessState.pb.h"
#include "Halvorn.Command.Plugin.SubPluginLoadedPreset.pb.h"
#include "Halvorn.Command.Plugin.UpdatedSubPlugin.pb.h"
#include "Halvorn.Command.Plugin.UpdatedSubPluginBypass.pb.h"
#include "Halvorn.Command.Plugin.pb.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "HalvornStateCapture.h"
#include "HubCommandHandlers.h"
#include "HubMux.h"

namespace {

namespace Plugin = Halvorn::Command::Plugin;

constexpr int32_t kSubPluginFormatCode = 5;

// A fresh command of the payload's type; a payload that does not parse leaves what the parser
// left, which the handlers take as they find it.
template <class TCommand>
TCommand Unpacked(const google::protobuf::Any& xPayload) {
    TCommand xCommand;
    xPayload.UnpackTo(&xCommand);
    return xCommand;
}

}  // namespace

std::unique_ptr<Project> Project::Create() { return std::make_unique<Project>(); }

Project::Project() = default;

// The maps go first, then the subscription handle, which detaches the filter if the model has
// not done so.
Project::~Project() = default;

bool Project::Link(CHalvornModelHubBase* pHub) {
    if (pHub == nullptr)
        return false;
    m_pSubscription = pHub->Subscribe(&Project::FilterHubMessage);  // the earlier handle detaches
    HubMux::Link(pHub);
    return true;
}

int32_t Project::Unlink() {
    return m_pSubscription ? m_pSubscription->Detach() : 0;
}

bool Project::FilterHubMessage(HubMessage* pMessage, CHalvornModel* pModel) {
    const auto* pEnvelope = dynamic_cast<const Halvorn::Interface::Hub::Message*>(GetOwnedMessage(pMessage));
    if (pEnvelope == nullptr || pModel == nullptr)
        return false;
    const google::protobuf::Any& xPayload = pEnvelope->payload();
    // Only the low 32 bits of the function id travel back.
    const int32_t iFunctionId = static_cast<int32_t>(static_cast<uint32_t>(pEnvelope->function_id()));

    if (xPayload.Is<Plugin::HubNotify>()) {
        HandleHubNotifyCommand(pEnvelope->sub_plugin_index(), pModel);
        return true;
    }
    if (xPayload.Is<Plugin::DefaultProgram>()) {
        HandleDefaultProgramCommand(Unpacked<Plugin::DefaultProgram>(xPayload), pModel);
        return true;
    }
    if (xPayload.Is<Plugin::LoadSubplugin>()) {
        HandleLoadSubpluginCommand(Unpacked<Plugin::LoadSubplugin>(xPayload), iFunctionId, pModel);
        return true;
    }
    if (xPayload.Is<Plugin::LoadedSubpluginRequest>()) {
        HandleLoadedSubpluginRequest(Unpacked<Plugin::LoadedSubpluginRequest>(xPayload), iFunctionId, pModel);
        return true;
    }
    if (xPayload.Is<Plugin::AvailableSubpluginsRequest>()) {
        HandleAvailableSubpluginsRequest(Unpacked<Plugin::AvailableSubpluginsRequest>(xPayload), iFunctionId, pModel);
        return true;
    }
    if (xPayload.Is<Plugin::DecodeQRBFile>()) {
        HandleDecodeQRBFileCommand(Unpacked<Plugin::DecodeQRBFile>(xPayload), pModel);
        return true;
    }
    if (xPayload.Is<Plugin::PresetOp>()) {
        HandlePresetOpCommand(Unpacked<Plugin::PresetOp>(xPayload), pModel);
        return true;
    }
    if (xPayload.Is<Plugin::SetProcessState>()) {
        HandleSetProcessStateCommand(Unpacked<Plugin::SetProcessState>(xPayload), pModel);
        return true;
    }
    if (xPayload.Is<Plugin::PrintParam>()) {
        HandlePrintParamCommand(pModel);
        return false;  // the other subscribers see it too
    }
    if (xPayload.Is<Plugin::SetProbe>()) {
        const Plugin::SetProbe xCommand = Unpacked<Plugin::SetProbe>(xPayload);
        HandleSetProbeCommand(xCommand.index(), xCommand.setting(), pModel);  // the default setting when absent
        return true;
    }
    if (xPayload.Is<Plugin::GetProbeData>())
        return true;
    if (xPayload.Is<Plugin::DestroyProbe>()) {
        HandleDestroyProbeCommand(Unpacked<Plugin::DestroyProbe>(xPayload).index(), pModel);
        return true;
    }
    if (xPayload.Is<Plugin::CopiedSnapshot>()) {
        HandleCopiedSnapshotCommand(pModel);
        return true;
    }
    if (xPayload.Is<Plugin::SetPatchNodes>()) {
        HandleSetPatchNodesCommand(Unpacked<Plugin::SetPatchNodes>(xPayload), pModel);
        return true;
    }
    if (xPayload.Is<Plugin::SubPluginLoadedPreset>()) {
        // A hosted plug-in loaded a preset. No sub-plug-in runs inside these products, so the
        // model has nothing to record; the notice is consumed.
        return true;
    }
    return false;
}

void Project::SendSubPluginUpdate(CHalvornModel* pModel, int32_t iMode) const {
    if (pModel == nullptr || pModel->GetFormatSettings().iFormatCode != kSubPluginFormatCode)
        return;
    Halvorn::Interface::Hub::Message xEnvelope;
    if (iMode == 1) {
        Plugin::UpdatedSubPluginBypass xUpdate;
        xUpdate.set_bypass(pModel->GetBypass());
        xEnvelope.mutable_payload()->PackFrom(xUpdate);
    } else if (iMode == 0) {
        xEnvelope.mutable_payload()->PackFrom(Plugin::UpdatedSubPlugin());
    } else {
        return;
    }
    xEnvelope.set_function_id(m_iFunctionId);
    pModel->SendToHost(xEnvelope);
}

void Project::SendSubPluginLoadedPreset(CHalvornModel* pModel) {
    if (pModel == nullptr)
        return;
    Halvorn::Interface::Hub::Message xEnvelope;
    xEnvelope.mutable_payload()->PackFrom(Plugin::SubPluginLoadedPreset());
    pModel->SendToHost(xEnvelope);
}

// ---- Versions ----------------------------------------------------------------------------------

namespace Halvorn {

int32_t PackVersionText(const std::string& sText) {
    int iMajor = 0;
    int iMinor = 0;
    int iPatch = 0;
    if (std::sscanf(sText.c_str(), "%d.%d.%d", &iMajor, &iMinor, &iPatch) != 3)
        return 0;
    // Parts far outside any real version would overflow the packing; such a text reads as none.
    constexpr int kLimit = 1000000;
    if (iMajor < -kLimit || iMajor > kLimit || iMinor < -kLimit || iMinor > kLimit || iPatch < -kLimit ||
        iPatch > kLimit)
        return 0;
    return iMajor * 1000 + iMinor * 100 + iPatch;
}

int32_t GetVersionNumber() { return PackVersionText(kBuildVersionText); }

std::string VersionNumberToString(int32_t iNumber) {
    const int32_t iFirst = iNumber / 1000;
    const int32_t iRest = iNumber >= 1000 ? iNumber % 1000 : iNumber;
    const int32_t iSecond = iRest / 100;
    const int32_t iThird = iRest < 100 ? iRest : iRest % 100;
    return std::to_string(iFirst) + "." + std::to_string(iSecond) + "." + std::to_string(iThird);
}

bool LookUpVersionRequirement(const std::string& sKey, VersionRequirement* pRequirement) {
    // No component sets a minimum version for these products.
    return false;
}

namespace {

std::atomic<VersionRequirementLookup> g_pfnRequirementLookup{nullptr};

// Whether sVersion is below the minimum the lookup gives for sKey; pRequirement is filled.
bool BelowRequirement(const std::string& sKey, const std::string& sVersion, VersionRequirement* pRequirement) {
    VersionRequirement xLocal;
    VersionRequirement* pRecord = pRequirement != nullptr ? pRequirement : &xLocal;
    const VersionRequirementLookup pfnLookup = g_pfnRequirementLookup.load();
    if (!(pfnLookup != nullptr ? pfnLookup : &LookUpVersionRequirement)(sKey, pRecord))
        return false;
    return PackVersionText(sVersion) < PackVersionText(pRecord->sMinimumVersion);
}

}  // namespace

void SetVersionRequirementLookup(VersionRequirementLookup pfnLookup) { g_pfnRequirementLookup.store(pfnLookup); }

bool CheckHostTooOld(const std::string& sKey, const std::string& sVersion, VersionRequirement* pRequirement,
                     std::string* psMessage) {
    VersionRequirement xLocal;
    VersionRequirement* pRecord = pRequirement != nullptr ? pRequirement : &xLocal;
    if (!BelowRequirement(sKey, sVersion, pRecord))
        return false;
    if (psMessage != nullptr)
        *psMessage = "This version of " + pRecord->sDisplayName + " will not work correctly in " +
                     ThisPluginMetadata().name + ". Please make sure to update to the latest version.";
    return true;
}

bool CheckThisVersionTooOld(const std::string& sKey, const std::string& sVersion, VersionRequirement* pRequirement,
                            std::string* psMessage) {
    VersionRequirement xLocal;
    VersionRequirement* pRecord = pRequirement != nullptr ? pRequirement : &xLocal;
    if (!BelowRequirement(sKey, sVersion, pRecord))
        return false;
    if (psMessage != nullptr)
        *psMessage = ThisPluginMetadata().name + " will not work correctly in this version of " +
                     pRecord->sDisplayName + ". Please make sure to update to the latest version.";
    return true;
}

}  // namespace Halvorn
