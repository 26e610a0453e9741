#include "Project.h"

#include <atomic>

#include "CHalvornModel.h"
#include "CHalvornParameterPrinter.h"
#include "HalvornProduct.h"
#include "Halvorn.Command.Plugin.PrintParam.pb.h"
#include "Halvorn.Command.Plugin.SubPluginLoadedPreset.pb.h"
#include "Halvorn.Command.Plugin.UpdatedSubPlugin.pb.h"
#include "Halvorn.Command.Plugin.UpdatedSubPluginBypass.pb.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "HubMux.h"

namespace {

namespace Plugin = Halvorn::Command::Plugin;

}  // namespace

// A program built without product constants (the framework's own tests of the model) gets the
// neutral project: the reference stays weak so such a program still links.
extern const HalvornProductInfo& GetHalvornProduct() __attribute__((weak));

std::unique_ptr<Project> Project::Create() {
    if (&GetHalvornProduct == nullptr)
        return std::make_unique<Project>();
    if (const auto pfnMake = GetHalvornProduct().makeProject)
        if (std::unique_ptr<Project> pProject = pfnMake())
            return pProject;
    return std::make_unique<Project>();
}

Project::Project() = default;

// The maps go first, then the subscription handle, which detaches the filter if the model has
// not done so.
Project::~Project() = default;

bool Project::Link(CHalvornModelHubBase* pHub) {
    if (pHub == nullptr)
        return false;
    m_pSubscription = pHub->Subscribe(&Project::FilterHubMessage);  // the earlier handle detaches
    HubMux::Link(pHub);
    m_iLinkedHubId = pHub->GetHubSerial();
    return true;
}

int32_t Project::Unlink() {
    // The model is being taken down: from here on no broadcast reaches its hub (the registry
    // entry goes under the registry mutex, which a broadcast holds while it posts). The hub's own
    // link still goes with the hub.
    if (m_iLinkedHubId >= 0)
        HubMux::Unlink(m_iLinkedHubId);
    m_iLinkedHubId = -1;
    return m_pSubscription ? m_pSubscription->Detach() : 0;
}

namespace {

std::atomic<Project::CommandDispatcher> g_pfnCommandDispatcher{nullptr};

}  // namespace

void Project::SetCommandDispatcher(CommandDispatcher pfnDispatcher) { g_pfnCommandDispatcher.store(pfnDispatcher); }

bool Project::FilterHubMessage(HubMessage* pMessage, CHalvornModel* pModel) {
    if (const CommandDispatcher pfnDispatcher = g_pfnCommandDispatcher.load())
        return pfnDispatcher(pMessage, pModel);
    // Without the plug-in core's handlers only the parameter dump is served.
    const auto* pEnvelope = dynamic_cast<const Halvorn::Interface::Hub::Message*>(GetOwnedMessage(pMessage));
    if (pEnvelope == nullptr || pModel == nullptr)
        return false;
    if (pEnvelope->payload().Is<Plugin::PrintParam>()) {
        if (CHalvornParameterPrinter* pPrinter = pModel->GetParameterPrinter())
            pPrinter->PrintParameters();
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

