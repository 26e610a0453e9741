// The events a network client handles. Its owner posts Start, Stop and SendData; the network
// thread has TimerFired, HandleConnections and DataReceived posted to every open client on the
// main thread. Each event is handled at once by the client's current state.
#pragma once

class CHalvornNetworkConnection;

class CHalvornControllerEvent {
public:
    virtual int GetType() const = 0;
    virtual ~CHalvornControllerEvent() = default;
};

namespace HalvornNetworkEvent {
constexpr int kStart = 0;
constexpr int kStop = 1;
constexpr int kTimerFired = 2;
constexpr int kSendData = 3;
constexpr int kHandleConnections = 4;
constexpr int kDataReceived = 5;
}  // namespace HalvornNetworkEvent

template <int iType>
class CHalvornNetworkEventOf : public CHalvornControllerEvent {
public:
    int GetType() const override { return iType; }
};

using CHalvornNetworkEventStart = CHalvornNetworkEventOf<HalvornNetworkEvent::kStart>;
using CHalvornNetworkEventStop = CHalvornNetworkEventOf<HalvornNetworkEvent::kStop>;
using CHalvornNetworkEventTimerFired = CHalvornNetworkEventOf<HalvornNetworkEvent::kTimerFired>;
using CHalvornNetworkEventHandleConnections = CHalvornNetworkEventOf<HalvornNetworkEvent::kHandleConnections>;
using CHalvornNetworkEventDataReceived = CHalvornNetworkEventOf<HalvornNetworkEvent::kDataReceived>;

// Bytes to send on a connection. The bytes are not owned: they are used before the post returns.
// The handling state records whether they were queued.
class CHalvornNetworkEventSendData final : public CHalvornControllerEvent {
public:
    CHalvornNetworkEventSendData(CHalvornNetworkConnection* pConnection, const void* pData, int iLength)
        : m_pConnection(pConnection), m_pData(pData), m_iLength(iLength) {}
    int GetType() const override { return HalvornNetworkEvent::kSendData; }

    CHalvornNetworkConnection* m_pConnection;
    const void* m_pData;
    int m_iLength;
    bool m_bQueued = false;
};
