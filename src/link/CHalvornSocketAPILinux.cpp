/*
 * Carries out the socket operations with Linux system calls and turns return values and errno into
 * HalvornSocket result codes. Both create methods build their address through MakeLoopbackAddress,
 * which refuses anything outside loopback. Sockets are made non-blocking, so callers wait with
 * WaitSockets or SelectSockets, which leave their findings in m_iStatus for GetStatus, and then
 * connect, accept, send or receive. The state shared between instances is the list of local
 * interface addresses, guarded by a mutex, against which ReceiveFromLocal checks senders.
 */
#include "CHalvornSocketAPILinux.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <poll.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "HalvornSocketTypes.h"

using namespace HalvornSocket;

namespace {

bool IsLoopback(const sockaddr_storage& xAddress) {
    if (xAddress.ss_family == AF_INET) {
        const auto& x4 = reinterpret_cast<const sockaddr_in&>(xAddress);
        // Converted to host order so that the first octet is the top byte: 0x7F000001 shifted
        // right by 24 gives 127, and the whole 127 block counts as loopback.
        return (ntohl(x4.sin_addr.s_addr) >> 24) == 127;
    }
    if (xAddress.ss_family == AF_INET6) {
        const auto& x6 = reinterpret_cast<const sockaddr_in6&>(xAddress);
        if (IN6_IS_ADDR_LOOPBACK(&x6.sin6_addr))
            return true;
        // An IPv4-mapped address holds its four IPv4 octets in bytes 12 to 15, so byte 12 is the
        // first octet.
        return IN6_IS_ADDR_V4MAPPED(&x6.sin6_addr) && x6.sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

bool SetNonBlocking(int iDescriptor) {
    const int iFlags = fcntl(iDescriptor, F_GETFL, 0);
    if (iFlags < 0)
        return false;
    // The other flags are kept, and the second call is skipped when the descriptor is already
    // non-blocking.
    return (iFlags & O_NONBLOCK) != 0 || fcntl(iDescriptor, F_SETFL, iFlags | O_NONBLOCK) == 0;
}

// The status a poll result gives, in the order error, hang-up, invalid, then for a writable
// socket its pending error. Any other event (a socket that is merely readable) sets no status:
// -1, the socket keeps the one it has.
int StatusOfEvents(short iEvents, int iDescriptor) {
    if ((iEvents & POLLERR) != 0)
        return kStatusError;
    if ((iEvents & POLLHUP) != 0)
        return kStatusHangUp;
    if ((iEvents & POLLNVAL) != 0)
        return kStatusInvalid;
    if ((iEvents & POLLOUT) != 0) {
        int iError = 0;
        socklen_t iLength = sizeof(iError);
        // SO_ERROR hands over the pending error and clears it, so it can be read only once; the
        // result has to be turned into a status here.
        if (getsockopt(iDescriptor, SOL_SOCKET, SO_ERROR, &iError, &iLength) != 0)
            return kStatusErrorUnread;
        return iError != 0 ? kStatusPendingError : kStatusReady;
    }
    return -1;
}

// Numeric text of the sender's address in its IPv6 form ("::ffff:a.b.c.d" for IPv4 senders).
bool FormatSender(const sockaddr_storage& xSender, std::string* pText) {
    char szText[INET6_ADDRSTRLEN] = {};
    if (xSender.ss_family == AF_INET6) {
        const auto& x6 = reinterpret_cast<const sockaddr_in6&>(xSender);
        if (inet_ntop(AF_INET6, &x6.sin6_addr, szText, sizeof(szText)) == nullptr)
            return false;
        *pText = szText;
        return true;
    }
    // IPv4 addresses get the mapped prefix so that the same host compares equal as text whether it
    // was seen through an IPv4 or an IPv6 socket.
    if (xSender.ss_family == AF_INET) {
        const auto& x4 = reinterpret_cast<const sockaddr_in&>(xSender);
        if (inet_ntop(AF_INET, &x4.sin_addr, szText, sizeof(szText)) == nullptr)
            return false;
        *pText = std::string("::ffff:") + szText;
        return true;
    }
    return false;
}

// The process's local interface addresses as text, most recent sender first.
std::mutex g_mtxLocalAddresses;
// Read and changed only with g_mtxLocalAddresses held; the order affects search speed, not the
// result.
std::vector<std::string> g_vLocalAddresses;
bool g_bLocalAddressesBuilt = false;

// The caller holds g_mtxLocalAddresses. Entries are appended without a check for duplicates.
void BuildLocalAddresses() {
    ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0)
        return;
    for (ifaddrs* p = pList; p != nullptr; p = p->ifa_next) {
        // getifaddrs lists interfaces that have no address with a null pointer.
        if (p->ifa_addr == nullptr)
            continue;
        // Copied by the size of the family's own structure, since the source may be smaller than
        // sockaddr_storage.
        sockaddr_storage xAddress{};
        if (p->ifa_addr->sa_family == AF_INET)
            memcpy(&xAddress, p->ifa_addr, sizeof(sockaddr_in));
        else if (p->ifa_addr->sa_family == AF_INET6)
            memcpy(&xAddress, p->ifa_addr, sizeof(sockaddr_in6));
        else
            continue;
        std::string sText;
        if (FormatSender(xAddress, &sText))
            g_vLocalAddresses.push_back(sText);
    }
    freeifaddrs(pList);
}

}  // namespace

// Returns the port, or -1 for text that is not a plain decimal number in range. The limit of five
// characters keeps the value at 99999 or less, so it cannot overflow; "65536" passes the digit
// loop and fails the range check, while "00080" gives 80. Client sockets pass a minimum of 1,
// server sockets 0.
int CHalvornSocketAPILinux::ParsePort(const std::string& sPort, int iMinimum) {
    if (sPort.empty() || sPort.size() > 5)
        return -1;
    int iPort = 0;
    for (char c : sPort) {
        if (c < '0' || c > '9')
            return -1;
        iPort = iPort * 10 + (c - '0');
    }
    return iPort >= iMinimum && iPort <= 65535 ? iPort : -1;
}

// No name lookup takes place: the host is empty, "localhost" in any letter case, or numeric text
// of the requested family. The outputs may be partly filled when the result is false, so use them
// only after true.
bool CHalvornSocketAPILinux::MakeLoopbackAddress(const std::string& sHost, int iPort, int iFamily,
                                                 sockaddr_storage* pAddress, socklen_t* pLength) {
    *pAddress = sockaddr_storage{};
    const bool bLocalName = sHost.empty() || strcasecmp(sHost.c_str(), "localhost") == 0;
    if (iFamily == AF_INET) {
        auto* p4 = reinterpret_cast<sockaddr_in*>(pAddress);
        p4->sin_family = AF_INET;
        p4->sin_port = htons(static_cast<uint16_t>(iPort));
        if (bLocalName)
            p4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        else if (inet_pton(AF_INET, sHost.c_str(), &p4->sin_addr) != 1)
            return false;
        *pLength = sizeof(sockaddr_in);
    } else if (iFamily == AF_INET6) {
        auto* p6 = reinterpret_cast<sockaddr_in6*>(pAddress);
        p6->sin6_family = AF_INET6;
        p6->sin6_port = htons(static_cast<uint16_t>(iPort));
        if (bLocalName)
            p6->sin6_addr = in6addr_loopback;
        else if (inet_pton(AF_INET6, sHost.c_str(), &p6->sin6_addr) != 1)
            return false;
        *pLength = sizeof(sockaddr_in6);
    } else {
        return false;
    }
    // Numeric text can name any host, so the finished address is tested as well.
    return IsLoopback(*pAddress);
}

// Only prepares the socket; the address is stored in it for a later Connect. Returns null for a
// bad port, a host outside loopback or a failed socket call. The caller owns the result.
CHalvornSocket* CHalvornSocketAPILinux::CreateClientSocket(const std::string& sPort, const std::string& sHost) {
    const int iPort = ParsePort(sPort, 1);
    sockaddr_storage xAddress;
    socklen_t iLength = 0;
    if (iPort < 0 || !MakeLoopbackAddress(sHost, iPort, AF_INET, &xAddress, &iLength))
        return nullptr;
    const int iType = m_iMode == kModeUDP ? SOCK_DGRAM : SOCK_STREAM;
    // Setting both flags in the creating call leaves no moment in which another thread's fork and
    // exec could inherit the descriptor.
    const int iDescriptor = ::socket(AF_INET, iType | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (iDescriptor < 0)
        return nullptr;
    auto* pSocket = new CHalvornSocket(iDescriptor);
    pSocket->m_xAddress = xAddress;
    pSocket->m_iAddressLength = iLength;
    return pSocket;
}

int CHalvornSocketAPILinux::Connect(CHalvornSocket* pSocket) {
    // A zero address length marks sockets that did not come from CreateClientSocket, such as
    // listeners, accepted sockets and wrappers.
    if (pSocket == nullptr || pSocket->m_iDescriptor < 0 || pSocket->m_iAddressLength == 0)
        return kConnectFailed;
    int iResult;
    do {
        iResult = ::connect(pSocket->m_iDescriptor, reinterpret_cast<const sockaddr*>(&pSocket->m_xAddress),
                            pSocket->m_iAddressLength);
    } while (iResult != 0 && errno == EINTR);
    if (iResult == 0)
        return kConnectDone;
    // In progress is the usual answer for a non-blocking TCP connect. The outcome shows in the
    // status after a wait for writing: kStatusReady when connected, an error status otherwise.
    return errno == EINPROGRESS ? kConnectInProgress : kConnectFailed;
}

// TCP listens on an IPv4 loopback address taken from sHost; UDP ignores sHost and binds the IPv6
// loopback address. Port 0 lets the system pick a free port, which GetLocalPort then reports.
CHalvornSocket* CHalvornSocketAPILinux::CreateServerSocket(const std::string& sPort, const std::string& sHost) {
    const int iPort = ParsePort(sPort, 0);
    const int iFamily = m_iMode == kModeUDP ? AF_INET6 : AF_INET;
    sockaddr_storage xAddress;
    socklen_t iLength = 0;
    if (iPort < 0 || !MakeLoopbackAddress(m_iMode == kModeUDP ? std::string() : sHost, iPort, iFamily, &xAddress,
                                          &iLength))
        return nullptr;
    const int iType = m_iMode == kModeUDP ? SOCK_DGRAM : SOCK_STREAM;
    const int iDescriptor = ::socket(iFamily, iType | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (iDescriptor < 0)
        return nullptr;
    // SO_REUSEADDR has to be set before bind to have an effect. No CHalvornSocket owns the
    // descriptor until the last line, so the failure paths up to there close it themselves.
    const int iOn = 1;
    if (setsockopt(iDescriptor, SOL_SOCKET, SO_REUSEADDR, &iOn, sizeof(iOn)) != 0 ||
        ::bind(iDescriptor, reinterpret_cast<const sockaddr*>(&xAddress), iLength) != 0) {
        ::close(iDescriptor);
        return nullptr;
    }
    if (m_iMode == kModeUDP) {
        const int iSize = 4194304;
        // The result is not checked because the size is a request: the kernel may grant less, and
        // the socket still works with a smaller buffer.
        setsockopt(iDescriptor, SOL_SOCKET, SO_RCVBUF, &iSize, sizeof(iSize));
    } else if (::listen(iDescriptor, 128) != 0) {
        ::close(iDescriptor);
        return nullptr;
    }
    return new CHalvornSocket(iDescriptor);
}

// Returns 0 for failure as well as for a socket that has no port yet.
int CHalvornSocketAPILinux::GetLocalPort(CHalvornSocket* pSocket) {
    if (pSocket == nullptr || pSocket->m_iDescriptor < 0)
        return 0;
    sockaddr_storage xAddress{};
    socklen_t iLength = sizeof(xAddress);
    if (getsockname(pSocket->m_iDescriptor, reinterpret_cast<sockaddr*>(&xAddress), &iLength) != 0)
        return 0;
    if (xAddress.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(xAddress).sin_port);
    if (xAddress.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(xAddress).sin6_port);
    return 0;
}

// Only sockets with a reported event get a new status; after a timeout or failure all keep their
// old one. Clear or compare m_iStatus with that in mind, because kWaitEvents does not say which
// sockets were ready.
int CHalvornSocketAPILinux::WaitSockets(const std::vector<CHalvornSocket*>& vSockets, int iDirection, int iTimeoutMs) {
    std::vector<pollfd> vPoll;
    vPoll.reserve(vSockets.size());
    const short iWanted = iDirection == kDirectionWrite ? POLLOUT : POLLIN;
    // A null socket still takes a slot, with descriptor -1 that poll skips, so index i means the
    // same socket in both vectors.
    for (CHalvornSocket* pSocket : vSockets)
        vPoll.push_back(pollfd{pSocket != nullptr ? pSocket->m_iDescriptor : -1, iWanted, 0});
    // A negative timeout would make poll wait without limit, so it becomes an immediate check.
    const int iReady = ::poll(vPoll.data(), vPoll.size(), iTimeoutMs < 0 ? 0 : iTimeoutMs);
    // An interrupted wait counts as a timeout, so a signal is not taken for a broken socket.
    if (iReady < 0)
        return errno == EINTR ? kWaitTimedOut : kWaitFailed;
    if (iReady == 0)
        return kWaitTimedOut;
    for (size_t i = 0; i < vSockets.size(); ++i) {
        if (vSockets[i] == nullptr)
            continue;
        const int iStatus = StatusOfEvents(vPoll[i].revents, vPoll[i].fd);
        if (iStatus >= 0)
            vSockets[i]->m_iStatus = iStatus;
    }
    return kWaitEvents;
}

int CHalvornSocketAPILinux::SelectSockets(const std::vector<CHalvornSocket*>& vRead,
                                          const std::vector<CHalvornSocket*>& vWrite,
                                          const std::vector<CHalvornSocket*>& vException, int iSeconds,
                                          int iMilliseconds) {
    // One poll entry per socket of each set. Unlike select, poll has no limit on descriptor
    // numbers, so a process with thousands of open files is served like any other.
    struct Entry {
        CHalvornSocket* pSocket;
        int iSet;  // 0 read, 1 write, 2 exception
    };
    std::vector<pollfd> vPoll;
    std::vector<Entry> vEntries;
    const std::vector<CHalvornSocket*>* apSets[3] = {&vRead, &vWrite, &vException};
    const short aiWanted[3] = {POLLIN, POLLOUT, POLLPRI};
    for (int iSet = 0; iSet < 3; ++iSet) {
        for (CHalvornSocket* pSocket : *apSets[iSet]) {
            // Null sockets are left out of both vectors together, so vPoll and vEntries stay
            // parallel, which the status loop relies on.
            if (pSocket == nullptr)
                continue;
            vPoll.push_back(pollfd{pSocket->m_iDescriptor, aiWanted[iSet], 0});
            vEntries.push_back(Entry{pSocket, iSet});
        }
    }
    const int64_t iMicroseconds = static_cast<int64_t>(iMilliseconds) * 1000;
    int64_t iTimeoutMs = static_cast<int64_t>(iSeconds < 0 ? 0 : iSeconds) * 1000;
    // The millisecond part counts only from 1 to 1000: 2 seconds and 500 milliseconds wait 2500,
    // while 0 or a negative value adds nothing.
    if (iMicroseconds > 0 && iMicroseconds <= 1000000)
        iTimeoutMs += iMilliseconds;
    // The sum is kept in 64 bits and capped because poll takes an int: 3000000 seconds would be
    // 3000000000 milliseconds and is cut to 2147483647.
    iTimeoutMs = std::min<int64_t>(iTimeoutMs, 0x7fffffff);
    const int iReady = ::poll(vPoll.data(), vPoll.size(), static_cast<int>(iTimeoutMs));
    if (iReady < 0)
        return errno == EINTR ? kWaitTimedOut : kWaitFailed;
    if (iReady == 0)
        return kWaitTimedOut;
    // Unlike WaitSockets, this writes a status for every listed socket, kStatusNone for those
    // without an event. Entries run in the order read, write, exception, so a socket listed in
    // several sets ends with the status from the last.
    for (size_t i = 0; i < vEntries.size(); ++i) {
        const short iEvents = vPoll[i].revents;
        CHalvornSocket* pSocket = vEntries[i].pSocket;
        if (vEntries[i].iSet == 2) {
            pSocket->m_iStatus = (iEvents & (POLLPRI | POLLERR | POLLNVAL)) != 0 ? kStatusError : kStatusNone;
        } else if ((iEvents & POLLNVAL) != 0) {
            pSocket->m_iStatus = kStatusInvalid;
        } else {
            // As with select, an end of stream or an error counts as readable (and writable): the
            // following receive or send reports what happened.
            const short iReadyMask = static_cast<short>(aiWanted[vEntries[i].iSet] | POLLHUP | POLLERR);
            pSocket->m_iStatus = (iEvents & iReadyMask) != 0 ? kStatusReady : kStatusNone;
        }
    }
    return kWaitEvents;
}

int CHalvornSocketAPILinux::Accept(CHalvornSocket* pListener, CHalvornSocket** ppAccepted) {
    // Cleared before the checks, so the caller finds null after every result but kAcceptDone.
    if (ppAccepted != nullptr)
        *ppAccepted = nullptr;
    if (pListener == nullptr || pListener->m_iDescriptor < 0 || ppAccepted == nullptr)
        return kAcceptFailed;
    sockaddr_storage xPeer{};
    socklen_t iLength = sizeof(xPeer);
    // The accepted socket stays non-blocking like every other descriptor of this layer: nothing
    // here may block, and Receive switches to non-blocking anyway.
    const int iDescriptor = ::accept4(pListener->m_iDescriptor, reinterpret_cast<sockaddr*>(&xPeer), &iLength,
                                      SOCK_NONBLOCK | SOCK_CLOEXEC);
    // An empty queue is a normal answer on a non-blocking listener and is kept apart from real
    // failures.
    if (iDescriptor < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? kAcceptNonePending : kAcceptFailed;
    *ppAccepted = new CHalvornSocket(iDescriptor);
    // The caller now owns the accepted socket.
    return kAcceptDone;
}

// kSendDone means that at least one byte went out, not that all did: with 8192 offered and 3000
// taken, the result is kSendDone and *pSent is 3000. The caller has to offer the rest again, as
// CHalvornNetworkConnection::Flush does.
int CHalvornSocketAPILinux::Send(CHalvornSocket* pSocket, const void* pData, int iLength, int* pSent) {
    if (pSent != nullptr)
        *pSent = 0;
    if (pSocket == nullptr || pSocket->m_iDescriptor < 0 || pData == nullptr || iLength < 0)
        return kSendFailed;
    if (iLength == 0)
        return kSendNothing;
    // MSG_NOSIGNAL: a peer that has gone gives EPIPE here instead of a SIGPIPE to the host.
    const ssize_t iSent = ::send(pSocket->m_iDescriptor, pData, static_cast<size_t>(iLength), MSG_NOSIGNAL);
    if (pSent != nullptr)
        *pSent = iSent > 0 ? static_cast<int>(iSent) : 0;
    if (iSent > 0)
        return kSendDone;
    if (iSent == 0)
        return kSendNothing;
    // An interrupted send has taken no bytes, so it is reported like a full socket buffer and the
    // same data can be offered again.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? kSendWouldBlock : kSendFailed;
}

int CHalvornSocketAPILinux::Receive(CHalvornSocket* pSocket, void* pBuffer, int iSize, int* pReceived) {
    if (pReceived != nullptr)
        *pReceived = 0;
    if (pSocket == nullptr || pSocket->m_iDescriptor < 0 || pBuffer == nullptr || iSize <= 0)
        return kReceiveFailed;
    SetNonBlocking(pSocket->m_iDescriptor);
    const ssize_t iCount = ::recv(pSocket->m_iDescriptor, pBuffer, static_cast<size_t>(iSize), MSG_DONTWAIT);
    if (iCount > 0) {
        if (pReceived != nullptr)
            *pReceived = static_cast<int>(iCount);
        return kReceiveDone;
    }
    // On a stream, 0 means the peer has finished sending. Sizes of 0 or less were refused above,
    // so an empty request cannot be mistaken for it.
    if (iCount == 0)
        return kReceivePeerClosed;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return kReceiveWouldBlock;
    return errno == ETIMEDOUT ? kReceiveTimedOut : kReceiveFailed;
}

// Receives one datagram and accepts it only if the sender's address is one of this machine's
// interface addresses. The check comes after the read, so pBuffer may already hold bytes of a
// discarded datagram: go by the result and *pReceived, not by the buffer.
int CHalvornSocketAPILinux::ReceiveFromLocal(CHalvornSocket* pSocket, void* pBuffer, int iSize, int* pReceived) {
    if (pReceived != nullptr)
        *pReceived = 0;
    if (pSocket == nullptr || pSocket->m_iDescriptor < 0 || pBuffer == nullptr || iSize <= 0)
        return kReceiveFailed;
    sockaddr_storage xSender{};
    socklen_t iLength = sizeof(xSender);
    const ssize_t iCount = ::recvfrom(pSocket->m_iDescriptor, pBuffer, static_cast<size_t>(iSize), MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&xSender), &iLength);
    if (iCount < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return kReceiveWouldBlock;
        return errno == ETIMEDOUT ? kReceiveTimedOut : kReceiveFailed;
    }
    if (pReceived != nullptr)
        *pReceived = static_cast<int>(iCount);
    std::string sSender;
    if (!FormatSender(xSender, &sSender))
        return kReceiveFailed;
    // Held to the end of the method, because the search, the first fill and the swap all use the
    // shared list.
    std::lock_guard<std::mutex> xLock(g_mtxLocalAddresses);
    if (!g_bLocalAddressesBuilt) {
        BuildLocalAddresses();
        g_bLocalAddressesBuilt = true;
    }
    auto it = std::find(g_vLocalAddresses.begin(), g_vLocalAddresses.end(), sSender);
    // The result is the same as for an empty queue, but the count differs: -1 means a datagram was
    // thrown away and more may be waiting, 0 that nothing was there.
    if (it == g_vLocalAddresses.end()) {
        // Not from this machine: the datagram is discarded.
        if (pReceived != nullptr)
            *pReceived = -1;
        return kReceiveWouldBlock;
    }
    // Moves the match to the front, so a run of datagrams from one sender is found at the first
    // comparison.
    std::iter_swap(it, g_vLocalAddresses.begin());
    return iCount == 0 ? kReceivePeerClosed : kReceiveDone;
}

bool CHalvornSocketAPILinux::CloseSocket(CHalvornSocket* pSocket) {
    if (pSocket == nullptr)
        return true;
    if (pSocket->m_iDescriptor == -1)
        return true;
    const bool bClosed = ::close(pSocket->m_iDescriptor) == 0;
    // Cleared even when close fails, since Linux frees the number anyway and may hand it to
    // another file; closing it again could hit that file. It also makes a second CloseSocket, and
    // the destructor, do nothing.
    pSocket->m_iDescriptor = -1;
    return bClosed;
}

int CHalvornSocketAPILinux::GetStatus(CHalvornSocket* pSocket) {
    return pSocket != nullptr ? pSocket->m_iStatus : kStatusNone;
}

void CHalvornSocketAPILinux::DeleteSocket(CHalvornSocket* pSocket) { delete pSocket; }

// Copies the descriptor number without duplicating it. The wrapper has its own m_iStatus, so
// waiting on it leaves the original's status alone, and it has no address, so Connect refuses it.
// Once the original is closed, the wrapper's number is stale.
CHalvornSocket* CHalvornSocketAPILinux::WrapSocket(CHalvornSocket* pSocket) {
    if (pSocket == nullptr)
        return nullptr;
    return new CHalvornSocket(pSocket->m_iDescriptor);
}

void CHalvornSocketAPILinux::ReleaseWrapper(CHalvornSocket* pWrapper) {
    if (pWrapper == nullptr)
        return;
    // Has to come before the delete, whose destructor would otherwise close the descriptor under
    // the original socket.
    pWrapper->m_iDescriptor = -1;
    delete pWrapper;
}
