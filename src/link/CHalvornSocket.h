// One socket of the network layer: a descriptor, the status of the last wait and, for a client
// socket, the loopback address that Connect uses. Deleting a socket closes its descriptor unless
// it is already closed (-1); a wrapper shares another socket's descriptor and is released with
// CHalvornSocketAPI::ReleaseWrapper, which never closes it.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class CHalvornSocket {
public:
    explicit CHalvornSocket(int iDescriptor) : m_iDescriptor(iDescriptor) {}
    virtual ~CHalvornSocket() {
        if (m_iDescriptor != -1)
            ::close(m_iDescriptor);
    }
    CHalvornSocket(const CHalvornSocket&) = delete;
    CHalvornSocket& operator=(const CHalvornSocket&) = delete;

    int m_iDescriptor = -1;
    int m_iStatus = 0;  // HalvornSocket::kStatus...
    // The address Connect uses (client sockets only; length 0 otherwise).
    sockaddr_storage m_xAddress{};
    socklen_t m_iAddressLength = 0;
};
