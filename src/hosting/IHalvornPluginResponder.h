// What receives the reports of hosted plug-ins and of the engine that hosts them: the model. A
// hosted plug-in keeps one as its owner listener (CHalvornPlugin) and hands it the values it
// changes, the hub messages it sends and the changes of its latency; the multi-module engine
// reports the module values it binds through it. The engine knows it as CHalvornEngine::
// IPluginResponder.
#pragma once

#include <google/protobuf/message.h>

#include <memory>

class IHalvornPluginResponder
{
public:
    virtual ~IHalvornPluginResponder() = default;
    virtual void ParameterChanged(int iIndex, float fValue) = 0;
    virtual void StoreParameterDefaultValue(int iIndex, float fValue) = 0;
    virtual void ParameterMidiAssignmentRemoved(int iIndex) = 0;
    // Serialised hub message of a hosted module; 0 when posted, -1 otherwise.
    virtual int ModuleHubMessage(int iMuxSlotId, const void* pData, int iLength) = 0;
    // A message for the owner's own hub, handed over whole (a measured display curve comes so, as
    // a SendDisplayData of its own); a nonzero flag asks for delivery at once where the hub's
    // thread allows it. False when nothing was posted.
    virtual bool PostHubMessage(std::unique_ptr<google::protobuf::Message> pxMessage, int iFlag) { return false; }
    virtual int GetModuleIndex(int iMuxSlotId) = 0;
    virtual void ModuleParameterChanged(int iMuxSlotId, int iParameterIndex, float fValue) = 0;
    // The engine's latency changed because a hosted module's did (main thread); the owner tells
    // its own host.
    virtual void ModuleLatencyChanged() {}
};
