// Hub commands that the model posts on its own hub.
#pragma once

class CHalvornModel;

// Posts a Halvorn.Command.Plugin.PresetChanged {changed}, packed into the payload of a
// Halvorn.Interface.Hub.Message, as an owned message on the model's hub with immediate delivery.
void SendPresetChanged(CHalvornModel* pModel, bool bChanged);
