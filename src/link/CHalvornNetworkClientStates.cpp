/*
 * Decides what an event means at each stage of the link, and makes the connection. HandleEvent
 * returns an id; the client then performs the change and runs the new state's OnEnter. The usual
 * path leads from Disconnected to Connect, where timer events drive StartAttempt and later Attach,
 * and on to Ready, which sends, flushes and processes data until the link ends and the client
 * falls back to Disconnected. The states reach the live connection through the client; Connect
 * alone owns something, the socket of an attempt under way, until Attach passes it on.
 */
#include "CHalvornNetworkClientStates.h"

#include "CHalvornNetworkClient.h"
#include "CHalvornSocketAPI.h"
#include "HalvornSocketTypes.h"
#include "runtime/CHalvornMainThread.h"

using namespace HalvornNetworkState;

// ---- Disconnected ---------------------------------------------------------------------------

int CHalvornNetworkClientStateDisconnected::HandleEvent(CHalvornControllerEvent* pEvent) {
    switch (pEvent->GetType()) {
        case HalvornNetworkEvent::kStart:
            return !m_pClient->IsAvailable() || m_pClient->TooManyClients() ? kError : kConnect;
        case HalvornNetworkEvent::kTimerFired:
            return kConnect;
        // A stop or a send changes nothing here, so the sender is told that its bytes were
        // dropped.
        default:
            return m_iId;
    }
}

// Also entered after a stopped attempt, when there is no connection and DropConnection returns at
// once.
void CHalvornNetworkClientStateDisconnected::OnEnter() { m_pClient->DropConnection(); }

// ---- Connect --------------------------------------------------------------------------------

CHalvornNetworkClientStateConnect::~CHalvornNetworkClientStateConnect() { DropPendingSocket(); }

// The time of the last step is kept, so a link that breaks at once is not retried in a tight loop.
// Example: with the last step at 5000 ms and re-entry at 5300, the next step is due at 6000.
void CHalvornNetworkClientStateConnect::OnEnter() { m_iPhase = kPhaseStart; }

void CHalvornNetworkClientStateConnect::DropPendingSocket() {
    if (m_pPendingSocket == nullptr)
        return;
    CHalvornSocketAPI xAPI(m_pClient->GetSocketMode());
    if (xAPI.Get() != nullptr)
        xAPI->DeleteSocket(m_pPendingSocket);
    else
        delete m_pPendingSocket;
    // Clearing the pointer makes repeated calls harmless: the client's destructor calls this, and
    // then this state's own destructor does so again.
    m_pPendingSocket = nullptr;
}

int CHalvornNetworkClientStateConnect::HandleEvent(CHalvornControllerEvent* pEvent) {
    switch (pEvent->GetType()) {
        case HalvornNetworkEvent::kStop:
            DropPendingSocket();
            return kDisconnected;
        case HalvornNetworkEvent::kTimerFired:
            return AttemptStep();
        default:
            return m_iId;
    }
}

// Records the outcome in m_iPhase and leaves the state alone, so even a connect that succeeds at
// once is attached only by the next step.
void CHalvornNetworkClientStateConnect::StartAttempt() {
    DropPendingSocket();
    CHalvornSocketAPI xAPI(m_pClient->GetSocketMode());
    CHalvornSocket* pSocket =
        xAPI.Get() != nullptr ? xAPI->CreateClientSocket(m_pClient->GetPort(), m_pClient->GetHost()) : nullptr;
    if (pSocket == nullptr) {
        m_iPhase = kPhaseFailed;
        return;
    }
    // A non-null socket can only have come from xAPI, so the interface needs no second test.
    switch (xAPI->Connect(pSocket)) {
        case HalvornSocket::kConnectDone:
            m_iPhase = kPhaseConnected;
            break;
        case HalvornSocket::kConnectInProgress:
            m_iPhase = kPhaseConnecting;
            break;
        default:
            m_iPhase = kPhaseFailed;
            break;
    }
    // Kept after a refused connect too; the next StartAttempt, or a stop, deletes it.
    m_pPendingSocket = pSocket;
}

// The interval spaces all steps, not just new connects. Example: a connect begun at 5000 ms is not
// looked at on a timer event at 5400, but is at 6000. If it has timed out by then, the next
// connect begins at 7000.
int CHalvornNetworkClientStateConnect::AttemptStep() {
    const int64_t iNow = Halvorn::OS::CHalvornMainThread::Get().NowMilliseconds();
    // Without m_bAttempted, a clock still below 1000 ms would hold back the very first step.
    if (m_bAttempted && iNow < m_iLastAttemptMs + m_iIntervalMs)
        return m_iId;
    m_bAttempted = true;
    m_iLastAttemptMs = iNow;

    switch (m_iPhase) {
        case kPhaseStart:
        case kPhaseFailed:
            // A failed attempt (no socket, or a connect refused at once) is retried one interval
            // later, like one that timed out.
            StartAttempt();
            return m_iId;
        case kPhaseConnected:
            return Attach();
        case kPhaseConnecting: {
            if (m_pPendingSocket == nullptr) {
                m_iPhase = kPhaseStart;
                return m_iId;
            }
            CHalvornSocketAPI xAPI(m_pClient->GetSocketMode());
            // A timeout of 0 makes this a poll, so the main thread is not held up. A socket
            // becomes writable when its connect ends, whether it succeeded or failed, hence the
            // status query that follows.
            const int iWait = xAPI->WaitSockets({m_pPendingSocket}, HalvornSocket::kDirectionWrite, 0);
            if (iWait == HalvornSocket::kWaitEvents) {
                const int iStatus = xAPI->GetStatus(m_pPendingSocket);
                if (iStatus == HalvornSocket::kStatusReady)
                    return Attach();
                // With no status yet the phase stays, and the same socket is polled again at the
                // next step. Any other status restarts; the old socket stays pending until
                // StartAttempt drops it.
                if (iStatus != HalvornSocket::kStatusNone)
                    m_iPhase = kPhaseStart;
                return m_iId;
            }
            // Timed out or the wait failed: this attempt is given up and the next one starts
            // when it is due.
            DropPendingSocket();
            m_iPhase = kPhaseStart;
            return m_iId;
        }
        default:
            m_iPhase = kPhaseStart;
            return m_iId;
    }
}

int CHalvornNetworkClientStateConnect::Attach() {
    CHalvornSocket* pSocket = m_pPendingSocket;
    if (pSocket == nullptr) {
        m_iPhase = kPhaseStart;
        return m_iId;
    }
    // Cleared before SetConnection, because OnConnected may stop the client, and the stop would
    // otherwise delete a socket that the connection owns.
    m_pPendingSocket = nullptr;  // the connection owns it from now on
    CHalvornNetworkCallbackContext* pListener = m_pClient->GetListener();
    IHalvornNetworkProtocol* pProtocol = pListener != nullptr ? pListener->CreateProtocol() : nullptr;
    auto* pConnection = new CHalvornNetworkClientConnection(pSocket, pProtocol, m_pClient->GetSocketMode());
    // On refusal the client has not taken the connection, so both objects made here are undone:
    // the listener gets its protocol back, then the connection is deleted.
    if (!m_pClient->SetConnection(pConnection)) {
        if (pListener != nullptr)
            pListener->ReleaseProtocol(pProtocol);
        delete pConnection;
        m_iPhase = kPhaseStart;
        return m_iId;
    }
    // OnConnected has already run inside SetConnection; OnReady follows when the client enters
    // Ready. If OnConnected stopped the client, Dispatch discards this answer.
    return kReady;
}

// ---- Ready ----------------------------------------------------------------------------------

void CHalvornNetworkClientStateReady::OnEnter() { m_pClient->NotifyReady(); }

int CHalvornNetworkClientStateReady::HandleEvent(CHalvornControllerEvent* pEvent) {
    switch (pEvent->GetType()) {
        case HalvornNetworkEvent::kStop:
            return kDisconnected;
        case HalvornNetworkEvent::kTimerFired:
            // Flushing first sends bytes left from earlier and makes room in the send buffer
            // before the listener queues more in OnTimer.
            m_pClient->FlushSend();
            m_pClient->OnTimer();
            return m_iId;
        case HalvornNetworkEvent::kSendData: {
            auto* pSend = static_cast<CHalvornNetworkEventSendData*>(pEvent);
            CHalvornNetworkConnection* pConnection = m_pClient->GetConnection();
            // Worked out before SendNow, which changes the free space and whose result does not
            // tell whether the bytes were queued. A length equal to the free space still fits:
            // with 100 bytes free, 100 pass and 101 do not. The pointer comparison comes before
            // IsConnected so that a null or outdated connection is never followed.
            const bool bCanQueue = pSend->m_pConnection != nullptr && pSend->m_pConnection == pConnection &&
                                   pConnection->IsConnected() && pSend->m_iLength > 0 &&
                                   pSend->m_iLength <= pConnection->GetSendFree();
            m_pClient->SendNow(pSend->m_pConnection, pSend->m_pData, pSend->m_iLength);
            pSend->m_bQueued = bCanQueue;
            return m_iId;
        }
        case HalvornNetworkEvent::kHandleConnections: {
            CHalvornNetworkConnection* pConnection = m_pClient->GetConnection();
            // A lost link is only noticed here; entering Disconnected then tells the listener and
            // deletes the connection.
            return pConnection == nullptr || !pConnection->IsConnected() ? kDisconnected : m_iId;
        }
        case HalvornNetworkEvent::kDataReceived: {
            m_pClient->ProcessReceivedData();
            // A stream the protocol found broken is dropped now; the client connects again.
            CHalvornNetworkConnection* pConnection = m_pClient->GetConnection();
            // The connection is fetched after processing because a message handler may have
            // dropped it. It is then null, and the answer to stay has no effect, since the state
            // has already changed.
            return pConnection != nullptr && pConnection->HasProtocolError() ? kDisconnected : m_iId;
        }
        default:
            return m_iId;
    }
}

// ---- Error ----------------------------------------------------------------------------------

int CHalvornNetworkClientStateError::HandleEvent(CHalvornControllerEvent* pEvent) {
    // Start and timer events are ignored, so a refused client does not retry by itself. A stop
    // takes it to Disconnected, where a new start tests the client count again.
    return pEvent->GetType() == HalvornNetworkEvent::kStop ? kDisconnected : m_iId;
}
