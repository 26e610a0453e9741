/*
 * Wraps the flag in a command, packs that into an envelope and posts it on the model's own hub; a
 * null model posts nothing.
 */
#include "HubCommands.h"

#include <memory>

#include "CHalvornModel.h"
#include "Halvorn.Command.Plugin.PresetChanged.pb.h"
#include "Halvorn.Interface.Hub.pb.h"

void SendPresetChanged(CHalvornModel* pModel, bool bChanged) {
    if (pModel == nullptr)
        return;
    Halvorn::Command::Plugin::PresetChanged xCommand;
    xCommand.set_changed(bChanged);
    auto pEnvelope = std::make_unique<Halvorn::Interface::Hub::Message>();
    pEnvelope->mutable_payload()->PackFrom(xCommand);
    // The variant holds the base-class pointer, so ownership is converted before the envelope goes
    // in.
    HubMessage xMessage{std::unique_ptr<google::protobuf::Message>(std::move(pEnvelope))};
    pModel->GetHub().PostMessage(&xMessage, true);  // a queued message has moved out of xMessage
}
