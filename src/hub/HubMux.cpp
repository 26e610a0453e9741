/*
 * Keeps a map from hub serial to a non-owning link pointer, with one mutex held through every
 * access. Linking hands the link to its hub and records it; detaching erases the entry. A
 * broadcast walks the map and posts to each hub its link still reports.
 */
#include "HubMux.h"

#include <map>
#include <mutex>

#include "Halvorn.Interface.Hub.pb.h"

namespace {

// Built on first call, so it is ready even during static initialisation.
std::mutex& RegistryMutex() {
    static std::mutex s_mtxRegistry;
    return s_mtxRegistry;
}

std::map<int32_t, HubMux::HubLink*>& Registry() {
    static std::map<int32_t, HubMux::HubLink*> s_xRegistry;
    return s_xRegistry;
}

}  // namespace

void HubMux::Link(CHalvornModelHubBase* pHub) {
    if (pHub == nullptr)
        return;
    const int32_t iHubId = pHub->GetHubSerial();
    std::lock_guard<std::mutex> xLock(RegistryMutex());
    auto pLink = std::make_unique<HubLink>(iHubId);
    // Taken before the move below, which leaves pLink empty.
    HubLink* pRawLink = pLink.get();
    pRawLink->m_pHandle = pHub->AddProducer(std::move(pLink));
    Registry().emplace(iHubId, pRawLink);
}

void HubMux::Unlink(int32_t iHubId) {
    std::lock_guard<std::mutex> xLock(RegistryMutex());
    Registry().erase(iHubId);
}

void HubMux::Broadcast(const Halvorn::Interface::Hub::Message& xMessage) {
    std::lock_guard<std::mutex> xLock(RegistryMutex());
    for (auto& xEntry : Registry()) {
        CHalvornModelHubBase* pHub = xEntry.second->GetHub();
        if (pHub == nullptr)
            continue;
        // Posting can move the message out, so each hub gets its own copy; xCopy deletes one left
        // behind.
        HubMessage xCopy{std::unique_ptr<google::protobuf::Message>(new Halvorn::Interface::Hub::Message(xMessage))};
        pHub->PostMessage(&xCopy, true);  // a copy that finds the queue full is counted and dropped by that hub
    }
}

bool HubMux::IsLinked(int32_t iHubId) {
    std::lock_guard<std::mutex> xLock(RegistryMutex());
    return Registry().count(iHubId) != 0;
}
