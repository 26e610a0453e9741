// The process-wide registry of the hubs of all plug-in instances, keyed by hub serial and
// guarded by one mutex. Each hub is linked once, when its instance's Project registers it; the
// link is a producer that the hub owns, and the hub's destruction drops it, which removes the
// registry entry. Broadcast posts a copy of one envelope on every linked hub.
// Lock order: the registry mutex before a hub's consumer mutex (broadcast) or producer mutex
// (link). A hub tells its link of the detach after it has let go of its producer mutex, so
// unlinking takes the registry mutex alone. A filter reached from a broadcast runs under the
// registry mutex and must not broadcast, link or destroy a hub itself.
#pragma once

#include <cstdint>
#include <memory>

#include "CHalvornModelHub.h"

namespace Halvorn {
namespace Interface {
namespace Hub {
class Message;
}  // namespace Hub
}  // namespace Interface
}  // namespace Halvorn

class HubMux {
public:
    // The producer that links one hub into the registry; owned by that hub.
    class HubLink : public CHalvornModelHubBase::Producer {
    public:
        explicit HubLink(int32_t iHubId) : m_iHubId(iHubId) {}
        ~HubLink() override { m_pHandle.reset(); }  // detaches, unless the hub already did

        bool OnAttach(CHalvornModelHubBase* pHub, CHalvornModelHubBase::Producer* pProducer) override { return true; }
        void OnDetach() override { HubMux::Unlink(m_iHubId); }

        int32_t GetHubId() const { return m_iHubId; }

    private:
        friend class HubMux;
        std::unique_ptr<HubSubscription> m_pHandle;
        int32_t m_iHubId;
    };

    virtual ~HubMux() = default;

    // Links the hub under its serial. An id already registered keeps its earlier entry (the
    // new link still belongs to the hub).
    static void Link(CHalvornModelHubBase* pHub);
    // Removes the entry with that id, if any.
    static void Unlink(int32_t iHubId);
    // Posts a copy of the envelope on every linked hub, in ascending id order, with immediate
    // delivery: at once on a hub's owner thread, else through its queue.
    static void Broadcast(const Halvorn::Interface::Hub::Message& xMessage);
    // Whether a hub with this id is linked.
    static bool IsLinked(int32_t iHubId);
};
