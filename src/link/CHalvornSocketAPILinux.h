// The Linux socket provider. Every descriptor is non-blocking and close-on-exec; every send
// passes MSG_NOSIGNAL (a broken pipe must never raise SIGPIPE in the host); waits use poll, so
// descriptors at or above 1024 work like any other; only loopback addresses are ever used.
#pragma once

#include "IHalvornSocketAPIProvider.h"

class CHalvornSocketAPILinux final : public IHalvornSocketAPIProvider {
public:
    explicit CHalvornSocketAPILinux(int iMode) : m_iMode(iMode) {}

    CHalvornSocket* CreateClientSocket(const std::string& sPort, const std::string& sHost) override;
    int Connect(CHalvornSocket* pSocket) override;
    CHalvornSocket* CreateServerSocket(const std::string& sPort, const std::string& sHost) override;
    int GetLocalPort(CHalvornSocket* pSocket) override;
    int WaitSockets(const std::vector<CHalvornSocket*>& vSockets, int iDirection, int iTimeoutMs) override;
    int SelectSockets(const std::vector<CHalvornSocket*>& vRead, const std::vector<CHalvornSocket*>& vWrite,
                      const std::vector<CHalvornSocket*>& vException, int iSeconds, int iMilliseconds) override;
    int Accept(CHalvornSocket* pListener, CHalvornSocket** ppAccepted) override;
    int Send(CHalvornSocket* pSocket, const void* pData, int iLength, int* pSent) override;
    int Receive(CHalvornSocket* pSocket, void* pBuffer, int iSize, int* pReceived) override;
    int ReceiveFromLocal(CHalvornSocket* pSocket, void* pBuffer, int iSize, int* pReceived) override;
    bool CloseSocket(CHalvornSocket* pSocket) override;
    int GetStatus(CHalvornSocket* pSocket) override;
    void DeleteSocket(CHalvornSocket* pSocket) override;
    CHalvornSocket* WrapSocket(CHalvornSocket* pSocket) override;
    void ReleaseWrapper(CHalvornSocket* pWrapper) override;

    // Parses a decimal port text ("3500"): digits only, within iMinimum..65535; -1 otherwise.
    static int ParsePort(const std::string& sPort, int iMinimum);
    // Fills a loopback address of the family for a host text: "localhost" or an empty text give
    // the family's loopback address; a numeric address is taken only when it is a loopback one.
    // Nothing is resolved through name services, so this never waits.
    static bool MakeLoopbackAddress(const std::string& sHost, int iPort, int iFamily, sockaddr_storage* pAddress,
                                    socklen_t* pLength);

private:
    int m_iMode;
};
