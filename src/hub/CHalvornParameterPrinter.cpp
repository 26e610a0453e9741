#include "CHalvornParameterPrinter.h"

#include "CHalvornModel.h"
#include "Halvorn.Command.Plugin.PrintParam.pb.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "HalvornLegacyIdentities.h"

void CHalvornParameterPrinter::PrintParameters() {
    // The dump itself is the hosted plug-ins' business: each loaded one is asked for it, in slot
    // order. Without sub-modules there is nothing to ask.
    if (m_pModel == nullptr || !Halvorn::LegacySubModulesEnabled())
        return;
    Halvorn::Interface::Hub::Message xEnvelope;
    xEnvelope.mutable_payload()->PackFrom(Halvorn::Command::Plugin::PrintParam());
    for (int32_t iSlot = 0; iSlot < m_pModel->GetSubPluginSlotCount(); ++iSlot)
        if (m_pModel->GetSubPluginFlag(iSlot))
            m_pModel->SendMessageToSubPlugin(iSlot, xEnvelope);
}
