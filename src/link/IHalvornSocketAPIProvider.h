// The socket operations of the network layer. The layer never calls the operating system's socket
// functions itself: it goes through a provider, reached through the small holder
// CHalvornSocketAPI. Results are the small codes of HalvornSocketTypes.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CHalvornSocket.h"

class IHalvornSocketAPIProvider {
public:
    virtual ~IHalvornSocketAPIProvider() = default;

    // A new non-blocking client socket for a loopback host and a decimal port, or null.
    virtual CHalvornSocket* CreateClientSocket(const std::string& sPort, const std::string& sHost) = 0;
    virtual int Connect(CHalvornSocket* pSocket) = 0;
    // A new non-blocking listening (stream) or bound (datagram) socket on a loopback host, or null.
    virtual CHalvornSocket* CreateServerSocket(const std::string& sPort, const std::string& sHost) = 0;
    virtual int GetLocalPort(CHalvornSocket* pSocket) = 0;
    // Waits for one event kind (direction read or write) on every socket, at most iTimeoutMs.
    virtual int WaitSockets(const std::vector<CHalvornSocket*>& vSockets, int iDirection, int iTimeoutMs) = 0;
    // Waits for readability, writability and exceptional conditions; sets every socket's status.
    virtual int SelectSockets(const std::vector<CHalvornSocket*>& vRead, const std::vector<CHalvornSocket*>& vWrite,
                              const std::vector<CHalvornSocket*>& vException, int iSeconds, int iMilliseconds) = 0;
    virtual int Accept(CHalvornSocket* pListener, CHalvornSocket** ppAccepted) = 0;
    virtual int Send(CHalvornSocket* pSocket, const void* pData, int iLength, int* pSent) = 0;
    virtual int Receive(CHalvornSocket* pSocket, void* pBuffer, int iSize, int* pReceived) = 0;
    virtual int ReceiveFromLocal(CHalvornSocket* pSocket, void* pBuffer, int iSize, int* pReceived) = 0;
    virtual bool CloseSocket(CHalvornSocket* pSocket) = 0;
    virtual int GetStatus(CHalvornSocket* pSocket) = 0;
    virtual void DeleteSocket(CHalvornSocket* pSocket) = 0;
    virtual CHalvornSocket* WrapSocket(CHalvornSocket* pSocket) = 0;
    virtual void ReleaseWrapper(CHalvornSocket* pWrapper) = 0;
};
