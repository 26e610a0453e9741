/*
 * Turns Start, Stop and SendData into events that the current state object answers with the id of
 * the next state, all on the calling thread under the registry lock. The base class holds the
 * listener, the address and the dispatch; the client adds the four states and owns the one live
 * connection. Bytes go out through SendData, the Ready state and SendNow, with FlushSend for
 * leftovers, and come in through ProcessReceivedData. Listener callbacks run in the middle of
 * these calls and may post events themselves, so the order in which members are cleared and read
 * again matters.
 */
#include "CHalvornNetworkClient.h"

#include "HalvornNetworkRegistry.h"
#include "HalvornSocketTypes.h"

// ---- CHalvornNetwork ------------------------------------------------------------------------

CHalvornNetwork::CHalvornNetwork(const std::string& sHost, int iSocketMode)
    : m_sHost(sHost), m_iSocketMode(iSocketMode) {}

// Only the Disconnected state acts on a start event; in the other states this call just replaces
// the listener.
void CHalvornNetwork::Start(CHalvornNetworkCallbackContext* pListener) {
    m_pListener = pListener;
    PostEvent(new CHalvornNetworkEventStart);
}

void CHalvornNetwork::Stop() { PostEvent(new CHalvornNetworkEventStop); }

// Kept as text because the socket layer takes the port that way. StartAttempt reads it for each
// attempt, so a change does not touch a connection already made. The range is not checked here.
void CHalvornNetwork::SetPort(int iPort) { m_sPort = std::to_string(iPort); }

bool CHalvornNetwork::SendData(CHalvornNetworkConnection* pConnection, const void* pData, int iLength) {
    // The event lives on the stack and goes straight to Dispatch, because PostEvent would delete
    // it before m_bQueued could be read.
    CHalvornNetworkEventSendData xEvent(pConnection, pData, iLength);
    Dispatch(xEvent);
    return xEvent.m_bQueued;
}

void CHalvornNetwork::PostEvent(CHalvornControllerEvent* pEvent) {
    if (pEvent == nullptr)
        return;
    std::unique_ptr<CHalvornControllerEvent> pOwned(pEvent);
    Dispatch(*pOwned);
}

void CHalvornNetwork::Dispatch(CHalvornControllerEvent& xEvent) {
    // A callback that posts an event comes back here on the same thread, so the lock must allow
    // re-entry.
    CHalvornNetworkRegistryLock xLock;
    CHalvornNetworkState* pState = m_pCurrentState.load();
    if (pState == nullptr)
        return;
    const int iNext = pState->HandleEvent(&xEvent);
    // A callback may have changed the state during HandleEvent; iNext is then out of date and is
    // discarded. Example: OnTimer stops a Ready client, which moves it to Disconnected, and
    // Ready's answer of 2 must not bring it back.
    if (m_pCurrentState.load() == pState)
        ChangeState(iNext);
}

void CHalvornNetwork::OnTimer() {
    if (m_pListener != nullptr)
        m_pListener->OnTimer();
}

int CHalvornNetwork::GetStateId() const {
    CHalvornNetworkState* pState = m_pCurrentState.load();
    // -1 means that no state is set, as before the derived constructor has run; GetStateName has
    // no name for it.
    return pState != nullptr ? pState->GetId() : -1;
}

// ---- CHalvornNetworkClient ------------------------------------------------------------------

CHalvornNetworkClient::CHalvornNetworkClient(int iPort, const std::string& sHost, int iSocketMode)
    : CHalvornNetwork(sHost, iSocketMode) {
    SetPort(iPort);
    // Set directly, not through ChangeState: there is no connection yet for Disconnected's entry
    // action to drop.
    m_pCurrentState.exchange(&m_xDisconnected);
}

// Deletes without telling the listener; the closing callbacks belong to Close and DropConnection.
CHalvornNetworkClient::~CHalvornNetworkClient() {
    m_xConnect.DropPendingSocket();
    delete m_pConnection;
    m_pConnection = nullptr;
}

void CHalvornNetworkClient::Start(CHalvornNetworkCallbackContext* pListener) {
    // A closed client stays closed, also when its listener asks to start again from a callback
    // of the close itself.
    if (!IsEnabled())
        return;
    CHalvornNetwork::Start(pListener);
}

void CHalvornNetworkClient::NotifyReady() {
    if (m_pListener != nullptr && m_pConnection != nullptr)
        m_pListener->OnReady(m_pConnection);
}

bool CHalvornNetworkClient::SendData(CHalvornNetworkConnection* pConnection, const void* pData, int iLength) {
    const bool bQueued = CHalvornNetwork::SendData(pConnection, pData, iLength);
    if (!bQueued)
        m_iDroppedSends.fetch_add(1);
    return bQueued;
}

const char* CHalvornNetworkClient::GetStateName(int iId) const {
    switch (iId) {
        case HalvornNetworkState::kDisconnected:
            return "eNetworkClientStateDisconnected";
        case HalvornNetworkState::kConnect:
            return "eNetworkClientStateConnect";
        case HalvornNetworkState::kReady:
            return "eNetworkClientStateReady";
        case HalvornNetworkState::kError:
            return "eNetworkClientStateError";
        default:
            return "Unknown state";
    }
}

void CHalvornNetworkClient::ChangeState(int iId) {
    CHalvornNetworkState* pNext = nullptr;
    switch (iId) {
        case HalvornNetworkState::kDisconnected:
            pNext = &m_xDisconnected;
            break;
        case HalvornNetworkState::kConnect:
            pNext = &m_xConnect;
            break;
        case HalvornNetworkState::kReady:
            pNext = &m_xReady;
            break;
        case HalvornNetworkState::kError:
            pNext = &m_xError;
            break;
        default:
            return;
    }
    // Staying in a state must not run its entry action again, or each timer event in Ready would
    // call OnReady.
    if (m_pCurrentState.load() == pNext)
        return;
    CHalvornNetworkRegistryLock xLock;
    // The new state is in place before its entry action runs, so an event posted from a callback
    // there is handled by the new state. Start from inside OnDisconnected depends on this:
    // Disconnected answers it with Connect.
    m_pCurrentState.exchange(pNext);
    pNext->OnEnter();
}

int CHalvornNetworkClient::GetClientCount() const { return GetOpenNetworkClientCount(); }

// A count of 1024 is still accepted; 1025 is too many.
bool CHalvornNetworkClient::TooManyClients() const { return GetClientCount() > kMaximumClients; }

// On false the caller still owns the connection and must delete it. On true this client has taken
// it, but OnConnected may already have stopped the client and so deleted it: do not use the
// pointer after that callback. The state is still Connect during OnConnected, so a send made there
// is dropped.
bool CHalvornNetworkClient::SetConnection(CHalvornNetworkConnection* pConnection) {
    if (pConnection == nullptr || !pConnection->MarkConnected())
        return false;
    m_pConnection = pConnection;
    WakeNetworkThread();  // so the thread waits on the new socket from now on
    if (m_pListener != nullptr)
        m_pListener->OnConnected(pConnection);
    return true;
}

void CHalvornNetworkClient::FlushSend() {
    if (m_pConnection != nullptr && m_pConnection->HasSendData() && m_pConnection->IsConnected())
        m_pConnection->Flush();
}

// Queues the bytes behind older ones, then empties the buffer piece by piece until the socket
// takes no more. The result is the count of the last piece tried, not a total: pieces of 100 and
// 40 bytes give 40.
int CHalvornNetworkClient::SendNow(CHalvornNetworkConnection* pConnection, const void* pData, int iLength) {
    // Only this client's live connection: a pointer the listener kept from an earlier
    // connection is never followed.
    if (pConnection == nullptr || pConnection != m_pConnection || !pConnection->IsConnected())
        return 0;
    if (iLength <= 0 || !pConnection->QueueSend(pData, iLength))
        return 0;
    int iLastSent = 0;
    uint8_t aPiece[CHalvornNetworkConnection::kSendPiece];
    while (pConnection->HasSendData()) {
        const int iCount = pConnection->PeekSend(aPiece, sizeof(aPiece));
        int iSent = 0;
        const int iResult = pConnection->SendRaw(aPiece, iCount, &iSent);
        iLastSent = iSent;
        if (iResult == HalvornSocket::kSendDone) {
            // Only what the socket took leaves the buffer. If it took 60 bytes of 100, the next
            // peek starts with the 61st.
            pConnection->ReadSend(nullptr, iSent);
            continue;
        }
        // A full socket just ends the loop; the rest stays queued for FlushSend on a later timer
        // event.
        if (iResult != HalvornSocket::kSendWouldBlock)
            pConnection->ReleaseHold2();
        break;
    }
    return iLastSent;
}

void CHalvornNetworkClient::Close() {
    CHalvornNetworkRegistryLock xLock;
    // Cleared before Stop, because Stop can reach OnDisconnected, where the listener may call
    // Start.
    m_bEnabled.store(false);
    Stop();
    // From Ready, Stop has already gone through DropConnection and left m_pConnection null, so the
    // listener is not told twice. A connection still held here is left to the destructor.
    if (m_pConnection != nullptr) {
        m_pConnection->MarkDisconnected();
        if (m_pListener != nullptr) {
            m_pListener->OnDisconnected(m_pConnection);
            m_pListener->ReleaseProtocol(m_pConnection->GetProtocol());
        }
    }
    // Nothing calls the listener after this: its owner may be gone as soon as Close returns.
    m_pListener = nullptr;
    WakeNetworkThread();  // the thread deletes closed clients in its next round
}

void CHalvornNetworkClient::DropConnection() {
    CHalvornNetworkConnection* pConnection = m_pConnection;
    if (pConnection == nullptr)
        return;
    // Forgotten first, so a callback that starts the client again sees no connection.
    m_pConnection = nullptr;
    pConnection->MarkDisconnected();
    if (m_pListener != nullptr) {
        m_pListener->OnDisconnected(pConnection);
        // Tested again because OnDisconnected may have called Close, which clears the listener.
        if (m_pListener != nullptr)
            m_pListener->ReleaseProtocol(pConnection->GetProtocol());
    }
    // Deleted last: the listener receives the pointer in OnDisconnected, and the protocol is read
    // from it afterwards.
    delete pConnection;
}

void CHalvornNetworkClient::ProcessReceivedData() {
    // This copy serves as a mark: once a handler has dropped the connection, m_pConnection no
    // longer matches it and the loop ends before calling into the deleted object.
    CHalvornNetworkConnection* pConnection = m_pConnection;
    if (pConnection == nullptr || !pConnection->HasReceivedData())
        return;
    // A message handler may stop the client and so drop the connection: check before each call.
    while (m_pConnection == pConnection && pConnection->ProcessReceived()) {
    }
}
