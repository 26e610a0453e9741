// A network endpoint and the TCP (or UDP) client that each plug-in instance uses to talk to the
// control surface's display program on this machine. The client is an event-driven state machine
// (CHalvornNetworkClientStates.h): it never waits on a socket. Its owner posts Start, Stop and
// SendData; the network thread's TimerFired, HandleConnections and DataReceived reach it on the
// main thread. Every event is handled at once on the caller's thread, under the network registry
// lock, so the network thread never sees a connection being attached or dropped. Clients are
// created and destroyed through CreateNetworkClient and DestroyNetworkClient
// (HalvornNetworkRegistry.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "CHalvornNetworkCallbackContext.h"
#include "CHalvornNetworkClientStates.h"
#include "CHalvornNetworkConnection.h"
#include "CHalvornNetworkEvents.h"

class CHalvornNetwork {
public:
    CHalvornNetwork(const std::string& sHost, int iSocketMode);
    virtual ~CHalvornNetwork() = default;
    CHalvornNetwork(const CHalvornNetwork&) = delete;
    CHalvornNetwork& operator=(const CHalvornNetwork&) = delete;

    // Remembers the listener (not owned) and posts Start.
    virtual void Start(CHalvornNetworkCallbackContext* pListener);
    virtual void Stop();
    virtual void NotifyReady() {}
    virtual void SetPort(int iPort);
    virtual std::string GetPort() const { return m_sPort; }
    // Posts SendData. True when the bytes were queued whole; false when they were dropped (not
    // ready, not this client's live connection, empty, or no room in the send buffer), in which
    // case the sender may send them again later.
    virtual bool SendData(CHalvornNetworkConnection* pConnection, const void* pData, int iLength);
    // Hands the event to the current state and moves to the state it names. Takes ownership;
    // a null event is ignored.
    virtual void PostEvent(CHalvornControllerEvent* pEvent);
    virtual const char* GetStateName(int iId) const = 0;
    virtual void ChangeState(int iId) = 0;
    virtual int GetClientCount() const { return 1; }
    virtual bool TooManyClients() const { return false; }
    virtual bool IsAvailable() const { return true; }
    virtual bool SetConnection(CHalvornNetworkConnection* pConnection) { return false; }
    virtual void FlushSend() {}
    virtual void OnTimer();
    virtual int SendNow(CHalvornNetworkConnection* pConnection, const void* pData, int iLength) { return 0; }
    virtual void Close() {}
    // The live connection, or null (read by the network thread under the registry lock).
    virtual CHalvornNetworkConnection* GetConnection() const { return nullptr; }

    int GetStateId() const;
    CHalvornNetworkCallbackContext* GetListener() const { return m_pListener; }
    const std::string& GetHost() const { return m_sHost; }
    int GetSocketMode() const { return m_iSocketMode; }
    bool IsEnabled() const { return m_bEnabled.load(); }

protected:
    // Handles one event with the current state. A state change made by a callback while the
    // event was handled (a nested post) wins over the outer state's answer.
    void Dispatch(CHalvornControllerEvent& xEvent);

    std::atomic<CHalvornNetworkState*> m_pCurrentState{nullptr};
    CHalvornNetworkCallbackContext* m_pListener = nullptr;
    std::string m_sPort;
    std::string m_sHost;
    int m_iSocketMode;
    std::atomic<bool> m_bEnabled{true};
};

class CHalvornNetworkClient final : public CHalvornNetwork {
public:
    static constexpr int kMaximumClients = 1024;

    // The port must be 1 to 65535 (CreateNetworkClient refuses any other).
    CHalvornNetworkClient(int iPort, const std::string& sHost, int iSocketMode);
    ~CHalvornNetworkClient() override;

    void Start(CHalvornNetworkCallbackContext* pListener) override;
    void NotifyReady() override;
    bool SendData(CHalvornNetworkConnection* pConnection, const void* pData, int iLength) override;
    const char* GetStateName(int iId) const override;
    void ChangeState(int iId) override;
    int GetClientCount() const override;
    bool TooManyClients() const override;
    bool SetConnection(CHalvornNetworkConnection* pConnection) override;
    void FlushSend() override;
    int SendNow(CHalvornNetworkConnection* pConnection, const void* pData, int iLength) override;
    void Close() override;
    CHalvornNetworkConnection* GetConnection() const override { return m_pConnection; }

    // Sends whose bytes were dropped (see SendData).
    int64_t GetDroppedSendCount() const { return m_iDroppedSends.load(); }
    const CHalvornNetworkClientStateConnect& GetConnectState() const { return m_xConnect; }

private:
    friend class CHalvornNetworkClientStateDisconnected;
    friend class CHalvornNetworkClientStateConnect;
    friend class CHalvornNetworkClientStateReady;
    friend class CHalvornNetworkClientStateError;

    // Drops the live connection: OnDisconnected, ReleaseProtocol, then deletion (which closes
    // its socket).
    void DropConnection();
    // Lets the protocol take every whole message from the receive buffer.
    void ProcessReceivedData();

    CHalvornNetworkConnection* m_pConnection = nullptr;  // owned
    CHalvornNetworkClientStateDisconnected m_xDisconnected{this};
    CHalvornNetworkClientStateConnect m_xConnect{this};
    CHalvornNetworkClientStateReady m_xReady{this};
    CHalvornNetworkClientStateError m_xError{this};
    std::atomic<int64_t> m_iDroppedSends{0};
};
