// A non-blocking listening TCP socket on 127.0.0.1, for the loopback peers of the link tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace LinkTest {

// Listens on iPort (0: any free port); returns the socket, or -1 when it cannot listen.
// *piBoundPort receives the port it got.
inline int ListenOnLoopback(int iPort, int* piBoundPort) {
    const int iListener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (iListener < 0)
        return -1;
    const int iOn = 1;
    setsockopt(iListener, SOL_SOCKET, SO_REUSEADDR, &iOn, sizeof(iOn));
    sockaddr_in xAddress{};
    xAddress.sin_family = AF_INET;
    xAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    xAddress.sin_port = htons(static_cast<uint16_t>(iPort));
    if (::bind(iListener, reinterpret_cast<sockaddr*>(&xAddress), sizeof(xAddress)) != 0 ||
        ::listen(iListener, 4) != 0) {
        ::close(iListener);
        return -1;
    }
    socklen_t iLength = sizeof(xAddress);
    getsockname(iListener, reinterpret_cast<sockaddr*>(&xAddress), &iLength);
    *piBoundPort = ntohs(xAddress.sin_port);
    return iListener;
}

}  // namespace LinkTest
