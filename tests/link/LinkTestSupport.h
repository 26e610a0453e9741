// Test helpers of the network layer: a small TCP peer on 127.0.0.1 driven from the test thread
// (every wait bounded), a listener that records the client's callbacks and the decoded
// messages, and frame helpers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CHalvornMXProtoBufProtocolClient.h"
#include "CHalvornNetworkCallbackContext.h"
#include "CHalvornNetworkClient.h"
#include "Halvorn.Interface.OSD.pb.h"
#include "LoopbackListener.h"

namespace LinkTest {

// Reads the steady clock, so wall-clock changes can't stretch or cut a deadline. The value is only
// useful as a difference between two calls.
inline int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A listening socket on 127.0.0.1 and at most one accepted connection.
class LoopbackPeer {
public:
    // iPort 0 picks a free port.
    explicit LoopbackPeer(int iPort = 0) { Listen(iPort); }
    ~LoopbackPeer() {
        CloseConnection();
        CloseListener();
    }
    // A copy would hold the same descriptors, and both destructors would close them.
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    // Stores the port only on success, since ListenOnLoopback writes it last. The constructor
    // drops this result, so tests that need to know ask IsListening.
    bool Listen(int iPort) {
        m_iListener = LinkTest::ListenOnLoopback(iPort, &m_iPort);
        return m_iListener >= 0;
    }
    int Port() const { return m_iPort; }
    bool IsListening() const { return m_iListener >= 0; }

    // The client can already be connected before this runs, because the kernel completes the
    // handshake from the listen backlog. Call CloseConnection before accepting again: the old
    // descriptor is overwritten, not closed.
    bool Accept(int iTimeoutMs = 3000) {
        pollfd xPoll{m_iListener, POLLIN, 0};
        if (m_iListener < 0 || ::poll(&xPoll, 1, iTimeoutMs) <= 0)
            return false;
        // The accepted socket does not inherit the listener's non-blocking mode on Linux, so a
        // large send waits in the kernel while the client is not reading.
        m_iConnection = ::accept4(m_iListener, nullptr, nullptr, SOCK_CLOEXEC);
        return m_iConnection >= 0;
    }
    bool HasConnection() const { return m_iConnection >= 0; }

    bool Send(const std::string& sBytes) {
        size_t uDone = 0;
        const int64_t iDeadline = NowMs() + 3000;
        while (uDone < sBytes.size() && NowMs() < iDeadline) {
            // MSG_NOSIGNAL makes a write to a closed connection fail with an error instead of
            // ending the test process with SIGPIPE. A send may take only part of the bytes, hence
            // the loop.
            const ssize_t n = ::send(m_iConnection, sBytes.data() + uDone, sBytes.size() - uDone, MSG_NOSIGNAL);
            if (n > 0)
                uDone += static_cast<size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
        }
        return uDone == sBytes.size();
    }

    // Reads until iCount bytes have come or the time is up.
    std::string Receive(size_t iCount, int iTimeoutMs = 3000) {
        std::string sBytes;
        const int64_t iDeadline = NowMs() + iTimeoutMs;
        while (sBytes.size() < iCount && NowMs() < iDeadline) {
            pollfd xPoll{m_iConnection, POLLIN, 0};
            // Short polls let the loop recheck its deadline every 10 ms or so. With no connection,
            // poll ignores the -1 and the loop runs to its timeout.
            if (::poll(&xPoll, 1, 10) <= 0)
                continue;
            char aBuffer[8192];
            // Asking for no more than is missing leaves later bytes in the socket for the next
            // call. On close, error or timeout the result is shorter than iCount, so callers
            // compare it.
            const ssize_t n = ::recv(m_iConnection, aBuffer, std::min(sizeof(aBuffer), iCount - sBytes.size()), 0);
            if (n <= 0)
                break;
            sBytes.append(aBuffer, static_cast<size_t>(n));
        }
        return sBytes;
    }

    // True when the other side closed the connection within the time.
    bool WaitForClose(int iTimeoutMs = 3000) {
        // Data that arrives while waiting is read and thrown away, because the close shows up only
        // after it. A reset counts as a close too.
        const int64_t iDeadline = NowMs() + iTimeoutMs;
        while (NowMs() < iDeadline) {
            pollfd xPoll{m_iConnection, POLLIN, 0};
            if (::poll(&xPoll, 1, 10) <= 0)
                continue;
            char aBuffer[4096];
            const ssize_t n = ::recv(m_iConnection, aBuffer, sizeof(aBuffer), 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return true;
        }
        return false;
    }

    // Leaves the listener open, so a client can reconnect to the same peer. The reset to -1 makes
    // a repeated call harmless, as when the destructor follows.
    void CloseConnection() {
        if (m_iConnection >= 0)
            ::close(m_iConnection);
        m_iConnection = -1;
    }
    void CloseListener() {
        if (m_iListener >= 0)
            ::close(m_iListener);
        m_iListener = -1;
    }

private:
    int m_iListener = -1;
    int m_iConnection = -1;
    int m_iPort = 0;
};

// A frame from the display program: length n, then n bytes.
inline std::string ServerFrame(const std::string& sMessage) {
    std::string sFrame(4, '\0');
    const uint32_t u = static_cast<uint32_t>(sMessage.size());
    // Shifting writes the lowest byte first whatever the host's byte order: a 5-byte message gets
    // 05 00 00 00.
    for (int i = 0; i < 4; ++i)
        sFrame[static_cast<size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xff);
    return sFrame + sMessage;
}
inline std::string ServerFrame(const Halvorn::Interface::OSD::ServerMsg& xMessage) {
    return ServerFrame(xMessage.SerializeAsString());
}
// A bare length with no message behind it, for broken streams. 119997 (0x1D4BD) becomes bd d4 01
// 00, and -1 becomes ff ff ff ff.
inline std::string LengthField(int32_t iLength) {
    std::string s(4, '\0');
    uint32_t u;
    std::memcpy(&u, &iLength, 4);
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xff);
    return s;
}
inline Halvorn::Interface::OSD::ServerMsg MultiStateMessage(int32_t iState) {
    Halvorn::Interface::OSD::ServerMsg xMessage;
    xMessage.mutable_multi_state()->set_state(iState);
    return xMessage;
}

// Records the client's callbacks in order, creates a frame codec per connection and keeps the
// messages it decodes.
class RecordingListener : public CHalvornNetworkCallbackContext, public CHalvornMXProtoBufProtocolClientCallback {
public:
    void OnConnected(CHalvornNetworkConnection* pConnection) override {
        vEvents.push_back("connected");
        pLive = pConnection;
    }
    void OnReady(CHalvornNetworkConnection* pConnection) override { vEvents.push_back("ready"); }
    void OnDisconnected(CHalvornNetworkConnection* pConnection) override {
        vEvents.push_back("disconnected");
        // Cleared before the restart, so a connection reported from within Start would not be
        // overwritten.
        pLive = nullptr;
        if (pRestartClient != nullptr)
            pRestartClient->Start(this);
    }
    // Counted apart from vEvents, because a varying number of timer events would spoil exact
    // comparisons of the event order.
    void OnTimer() override { ++iTimers; }
    IHalvornNetworkProtocol* CreateProtocol() override {
        ++iProtocolsAlive;
        // The codec reports to this listener, which is how decoded messages reach OnMessage.
        // ReleaseProtocol deletes it.
        return bWithProtocol ? new CHalvornMXProtoBufProtocolClient(this, nullptr) : nullptr;
    }
    void ReleaseProtocol(IHalvornNetworkProtocol* pProtocol) override {
        vEvents.push_back("release");
        --iProtocolsAlive;
        delete pProtocol;
    }
    void OnMessage(HubMessage* pHolder, void* pContext) override {
        auto* pMessage = dynamic_cast<Halvorn::Interface::OSD::ServerMsg*>(GetOwnedMessage(pHolder));
        // Stores a copy, so tests can read it after the callback. Other message types fail the
        // cast and are not stored, but fnOnMessage still runs.
        if (pMessage != nullptr)
            vMessages.push_back(*pMessage);
        if (fnOnMessage)
            fnOnMessage();
    }
    int Count(const std::string& sEvent) const {
        int n = 0;
        for (const auto& s : vEvents)
            n += s == sEvent ? 1 : 0;
        return n;
    }

    std::vector<std::string> vEvents;
    std::vector<Halvorn::Interface::OSD::ServerMsg> vMessages;
    // Not owned; null outside the span from OnConnected to OnDisconnected. Tests pass it to
    // SendData.
    CHalvornNetworkConnection* pLive = nullptr;
    int iTimers = 0;
    // Creations minus releases; tests expect 0 once the connection is gone.
    int iProtocolsAlive = 0;
    bool bWithProtocol = true;
    CHalvornNetworkClient* pRestartClient = nullptr;  // Start again from OnDisconnected
    std::function<void()> fnOnMessage;
};

}  // namespace LinkTest
