// One live link of a network client: the socket, a send buffer (main thread only), a receive
// buffer (filled by the network thread, emptied by the main thread through the protocol), the
// protocol object, and the connected and closed marks. CHalvornNetworkClientConnection is the
// form that clients create when a connect attempt succeeds; it owns its socket.
#pragma once

#include <atomic>
#include <cstdint>

#include "CHalvornByteRing.h"
#include "CHalvornSocket.h"
#include "IHalvornNetworkProtocol.h"

class CHalvornNetworkConnection {
public:
    static constexpr int32_t kSendCapacity = 120000;
    static constexpr int32_t kReceiveCapacityTCP = 120000;
    static constexpr int32_t kReceiveCapacityUDP = 600000;
    // The receive buffer doubles at most once: room for the largest frame a peer may send, and
    // no more however far the consumer falls behind.
    static constexpr int32_t kReceiveGrowthFactor = 2;
    // Sends go out in pieces of at most this many bytes.
    static constexpr int32_t kSendPiece = 8192;

    CHalvornNetworkConnection(CHalvornSocket* pSocket, IHalvornNetworkProtocol* pProtocol, int iSocketMode);
    virtual ~CHalvornNetworkConnection() = default;
    CHalvornNetworkConnection(const CHalvornNetworkConnection&) = delete;
    CHalvornNetworkConnection& operator=(const CHalvornNetworkConnection&) = delete;

    // Send buffer (main thread).
    int PeekSend(void* pBuffer, int iMaximum);
    int ReadSend(void* pBuffer, int iMaximum);
    bool QueueSend(const void* pData, int iLength);
    bool HasSendData() const { return m_xSend.GetReadAvailable() > 0; }
    int GetSendFree() const { return m_xSend.GetWriteAvailable(); }

    // Receive buffer (network thread writes, main thread reads).
    int PeekReceived(void* pBuffer, int iMaximum);
    int ReadReceived(void* pBuffer, int iMaximum);
    bool QueueReceived(const void* pData, int iLength);
    int GetReceiveFree() const { return m_xReceive.GetWriteAvailable(); }
    void RequestReceiveGrowth() { m_xReceive.RequestGrowth(); }
    bool HasReceivedData() const { return m_xReceive.GetReadAvailable() > 0; }
    CHalvornByteRing& GetReceiveBuffer() { return m_xReceive; }

    // Closes the socket's descriptor (the network thread does this for a closed client).
    virtual void CloseSocket() = 0;
    // Lets the protocol take one message from the receive buffer; false without a protocol. A
    // pending grow request of the receive buffer is honoured first.
    bool ProcessReceived();

    virtual bool MarkConnected() = 0;
    virtual void MarkDisconnected() = 0;
    bool IsConnected() const { return m_bConnected.load(); }
    bool IsDisconnected() const { return !m_bConnected.load(); }
    bool IsClosed() const { return m_bClosed.load(); }

    // The protocol found the stream broken (a frame that can never be valid): the connection is
    // marked not connected, so its client drops it and connects again.
    void ReportProtocolError();
    bool HasProtocolError() const { return m_bProtocolError.load(); }

    // Sends what is queued, in pieces, until it is all out (1) or a send does not succeed (that
    // send's result). Partial sends leave the unsent tail at the front, in order.
    int Flush();

    // Two hold counters (each 0 or 1). A failed send other than "would block" releases hold 2.
    int AcquireHold1();
    void ReleaseHold1();
    int AcquireHold2();
    void ReleaseHold2();
    bool BothHeld() const { return m_iHold1 == 1 && m_iHold2 == 1; }
    bool AnyHeld() const { return m_iHold1 + m_iHold2 > 0; }
    bool NoneHeld() const { return m_iHold1 + m_iHold2 == 0; }

    IHalvornNetworkProtocol* GetProtocol() const { return m_pProtocol; }
    CHalvornSocket* GetSocket() const { return m_pSocket; }
    int GetSocketMode() const { return m_iSocketMode; }

    // Sends raw bytes on the socket: a socket-layer send result, -1 when not supported.
    virtual int SendRaw(const void* pData, int iLength, int* pSent) { return -1; }

protected:
    CHalvornSocket* m_pSocket;
    int m_iHold1 = 0;
    int m_iHold2 = 0;
    CHalvornByteRing m_xSend;
    CHalvornByteRing m_xReceive;
    IHalvornNetworkProtocol* m_pProtocol;  // not owned
    std::atomic<bool> m_bClosed{false};
    std::atomic<bool> m_bConnected{false};
    std::atomic<bool> m_bProtocolError{false};
    int m_iSocketMode;
};

class CHalvornNetworkClientConnection final : public CHalvornNetworkConnection {
public:
    // Takes ownership of the socket.
    CHalvornNetworkClientConnection(CHalvornSocket* pSocket, IHalvornNetworkProtocol* pProtocol, int iSocketMode)
        : CHalvornNetworkConnection(pSocket, pProtocol, iSocketMode) {}
    ~CHalvornNetworkClientConnection() override;

    void CloseSocket() override;
    bool MarkConnected() override;
    void MarkDisconnected() override;
    int SendRaw(const void* pData, int iLength, int* pSent) override;
};
