// The four states of a network client. Each handles an event by naming the state to go to next;
// entering a state runs its entry action. Ids: 0 Disconnected, 1 Connect, 2 Ready, 3 Error.
#pragma once

#include <cstdint>

#include "CHalvornNetworkEvents.h"

class CHalvornNetworkClient;
class CHalvornSocket;

namespace HalvornNetworkState {
constexpr int kDisconnected = 0;
constexpr int kConnect = 1;
constexpr int kReady = 2;
constexpr int kError = 3;
}  // namespace HalvornNetworkState

class CHalvornNetworkState {
public:
    virtual ~CHalvornNetworkState() = default;
    // The id of the state to go to next (the own id to stay).
    virtual int HandleEvent(CHalvornControllerEvent* pEvent) = 0;
    virtual void OnEnter() {}
    virtual int GetId() const = 0;
};

class CHalvornNetworkClientState : public CHalvornNetworkState {
public:
    CHalvornNetworkClientState(CHalvornNetworkClient* pClient, int iId) : m_pClient(pClient), m_iId(iId) {}
    int GetId() const override { return m_iId; }

protected:
    CHalvornNetworkClient* m_pClient;
    int m_iId;
};

// Not linked. Start goes to Connect (or Error when the client may not connect); a timer event
// also goes to Connect, so a client that lost its link or was merely stopped reconnects on its
// own. Entering drops the connection, if there is one.
class CHalvornNetworkClientStateDisconnected final : public CHalvornNetworkClientState {
public:
    explicit CHalvornNetworkClientStateDisconnected(CHalvornNetworkClient* pClient)
        : CHalvornNetworkClientState(pClient, HalvornNetworkState::kDisconnected) {}
    int HandleEvent(CHalvornControllerEvent* pEvent) override;
    void OnEnter() override;
};

// Connecting: on timer events, at most one attempt step per attempt interval.
class CHalvornNetworkClientStateConnect final : public CHalvornNetworkClientState {
public:
    // Phases of an attempt.
    static constexpr int kPhaseStart = 0;
    static constexpr int kPhaseFailed = 1;
    static constexpr int kPhaseConnected = 2;
    static constexpr int kPhaseConnecting = 3;
    static constexpr int64_t kAttemptIntervalMs = 1000;

    explicit CHalvornNetworkClientStateConnect(CHalvornNetworkClient* pClient)
        : CHalvornNetworkClientState(pClient, HalvornNetworkState::kConnect) {}
    ~CHalvornNetworkClientStateConnect() override;
    int HandleEvent(CHalvornControllerEvent* pEvent) override;
    void OnEnter() override;

    int GetPhase() const { return m_iPhase; }
    bool HasPendingSocket() const { return m_pPendingSocket != nullptr; }
    // Closes and forgets the socket being connected.
    void DropPendingSocket();

private:
    int AttemptStep();
    void StartAttempt();
    int Attach();

    int m_iPhase = kPhaseStart;
    bool m_bAttempted = false;       // no attempt yet: the first one is due at once
    int64_t m_iLastAttemptMs = 0;    // main-thread clock, milliseconds
    int64_t m_iIntervalMs = kAttemptIntervalMs;
    CHalvornSocket* m_pPendingSocket = nullptr;  // owned until a connection takes it
};

// Linked: sends, processes received data, and goes to Disconnected when the link is gone.
class CHalvornNetworkClientStateReady final : public CHalvornNetworkClientState {
public:
    explicit CHalvornNetworkClientStateReady(CHalvornNetworkClient* pClient)
        : CHalvornNetworkClientState(pClient, HalvornNetworkState::kReady) {}
    int HandleEvent(CHalvornControllerEvent* pEvent) override;
    void OnEnter() override;
};

// The client may not connect (too many clients); left only by Stop.
class CHalvornNetworkClientStateError final : public CHalvornNetworkClientState {
public:
    explicit CHalvornNetworkClientStateError(CHalvornNetworkClient* pClient)
        : CHalvornNetworkClientState(pClient, HalvornNetworkState::kError) {}
    int HandleEvent(CHalvornControllerEvent* pEvent) override;
};
