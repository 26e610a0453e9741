/*
 * Moves bytes between a socket and a network client through two rings. Outgoing bytes wait in the
 * send ring until Flush offers them to SendRaw piece by piece; incoming bytes wait in the receive
 * ring until ProcessReceived lets the protocol consume them. The client form creates a short-lived
 * CHalvornSocketAPI for each socket operation, so the mode fixed at construction selects the
 * provider every time.
 */
#include "CHalvornNetworkConnection.h"

#include "CHalvornSocketAPI.h"
#include "HalvornSocketTypes.h"

// The ring sizes come from the parameter because m_iSocketMode is declared after the rings and is
// not set yet when they are built. The receive ring gets 120000 and 240000 for TCP, 600000 and
// 1200000 for UDP.
CHalvornNetworkConnection::CHalvornNetworkConnection(CHalvornSocket* pSocket, IHalvornNetworkProtocol* pProtocol,
                                                     int iSocketMode)
    : m_pSocket(pSocket),
      m_xSend(kSendCapacity, kSendCapacity),
      m_xReceive(iSocketMode == HalvornSocket::kModeUDP ? kReceiveCapacityUDP : kReceiveCapacityTCP,
                 (iSocketMode == HalvornSocket::kModeUDP ? kReceiveCapacityUDP : kReceiveCapacityTCP) *
                     kReceiveGrowthFactor),
      m_pProtocol(pProtocol),
      m_iSocketMode(iSocketMode) {
    // The derived part does not exist yet here, so a virtual call made from SetConnection would
    // not reach the client overrides.
    if (m_pProtocol != nullptr)
        m_pProtocol->SetConnection(this);
}

int CHalvornNetworkConnection::PeekSend(void* pBuffer, int iMaximum) { return m_xSend.ReadUpTo(pBuffer, iMaximum, false); }
int CHalvornNetworkConnection::ReadSend(void* pBuffer, int iMaximum) { return m_xSend.ReadUpTo(pBuffer, iMaximum, true); }
bool CHalvornNetworkConnection::QueueSend(const void* pData, int iLength) { return m_xSend.Write(pData, iLength); }

int CHalvornNetworkConnection::PeekReceived(void* pBuffer, int iMaximum) {
    return m_xReceive.ReadUpTo(pBuffer, iMaximum, false);
}
int CHalvornNetworkConnection::ReadReceived(void* pBuffer, int iMaximum) {
    return m_xReceive.ReadUpTo(pBuffer, iMaximum, true);
}
bool CHalvornNetworkConnection::QueueReceived(const void* pData, int iLength) {
    return m_xReceive.Write(pData, iLength);
}

bool CHalvornNetworkConnection::ProcessReceived() {
    m_xReceive.HonourGrowthRequest();
    if (m_pProtocol == nullptr)
        return false;
    // Nothing of this object is touched after Process: a message handler may drop the connection.
    return m_pProtocol->Process(m_xReceive);
}

void CHalvornNetworkConnection::ReportProtocolError() {
    // Stored before the disconnect, so a thread that sees the connected mark drop because of it
    // can already read the reason.
    m_bProtocolError.store(true);
    MarkDisconnected();
}

int CHalvornNetworkConnection::Flush() {
    if (!HasSendData())
        return HalvornSocket::kSendDone;
    uint8_t aPiece[kSendPiece];
    for (;;) {
        // Peeking keeps the bytes queued until the socket has taken them. With 10000 queued, 8192
        // are offered; if 5000 are taken, 5000 are discarded and the next round offers the other
        // 5000.
        const int iCount = PeekSend(aPiece, kSendPiece);
        int iSent = 0;
        const int iResult = SendRaw(aPiece, iCount, &iSent);
        if (iResult != HalvornSocket::kSendDone) {
            if (iResult != HalvornSocket::kSendWouldBlock)
                ReleaseHold2();
            return iResult;
        }
        m_xSend.Discard(iSent);
        if (!HasSendData())
            return HalvornSocket::kSendDone;
    }
}

// Does not count callers: a second acquire also returns 1, and a single release clears the hold.
int CHalvornNetworkConnection::AcquireHold1() {
    if (m_iHold1 <= 0)
        ++m_iHold1;
    return m_iHold1;
}
void CHalvornNetworkConnection::ReleaseHold1() {
    if (m_iHold1 == 1)
        m_iHold1 = 0;
}
int CHalvornNetworkConnection::AcquireHold2() {
    if (m_iHold2 <= 0)
        ++m_iHold2;
    return m_iHold2;
}
void CHalvornNetworkConnection::ReleaseHold2() {
    if (m_iHold2 == 1)
        m_iHold2 = 0;
}

CHalvornNetworkClientConnection::~CHalvornNetworkClientConnection() {
    CHalvornSocketAPI xAPI(m_iSocketMode);
    if (xAPI.Get() != nullptr)
        xAPI->DeleteSocket(m_pSocket);
    else
        delete m_pSocket;
    m_pSocket = nullptr;
}

void CHalvornNetworkClientConnection::CloseSocket() {
    CHalvornSocketAPI xAPI(m_iSocketMode);
    if (xAPI.Get() != nullptr)
        xAPI->CloseSocket(m_pSocket);
    // Set whatever the close returned, and also when the mode has no provider.
    m_bClosed.store(true);
}

bool CHalvornNetworkClientConnection::MarkConnected() {
    m_bConnected.store(true);
    return true;
}

void CHalvornNetworkClientConnection::MarkDisconnected() { m_bConnected.store(false); }

int CHalvornNetworkClientConnection::SendRaw(const void* pData, int iLength, int* pSent) {
    CHalvornSocketAPI xAPI(m_iSocketMode);
    if (xAPI.Get() == nullptr) {
        if (pSent != nullptr)
            *pSent = 0;
        return HalvornSocket::kSendFailed;
    }
    return xAPI->Send(m_pSocket, pData, iLength, pSent);
}
