#include "Project.h"

#include "CHalvornModel.h"
#include "CHalvornParameterPrinter.h"
#include "Halvorn.Command.Plugin.PrintParam.pb.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "HubMux.h"

std::unique_ptr<Project> Project::Create() { return std::make_unique<Project>(); }

Project::Project() = default;

// The maps go first, then the subscription handle, which detaches the filter if the model has
// not done so.
Project::~Project() = default;

bool Project::RegisterHub(CHalvornModelHubBase* pHub) {
    if (pHub == nullptr)
        return false;
    m_pSubscription = pHub->Subscribe(&Project::FilterHubMessage);  // the earlier handle detaches
    HubMux::Link(pHub);
    return true;
}

int32_t Project::UnregisterHub() {
    return m_pSubscription ? m_pSubscription->Detach() : 0;
}

bool Project::FilterHubMessage(HubMessage* pMessage, CHalvornModel* pModel) {
    const auto* pEnvelope = dynamic_cast<const Halvorn::Interface::Hub::Message*>(GetOwnedMessage(pMessage));
    if (pEnvelope == nullptr || pModel == nullptr)
        return false;
    if (pEnvelope->payload().Is<Halvorn::Command::Plugin::PrintParam>()) {
        if (CHalvornParameterPrinter* pPrinter = pModel->GetParameterPrinter())
            pPrinter->PrintParameters();
        return false;  // the other subscribers see it too
    }
    return false;
}
