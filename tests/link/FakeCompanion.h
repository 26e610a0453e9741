// A stand-in for the surface's display program: listens on 127.0.0.1, accepts one instance at a
// time, reads the instance's ClientMsg frames without blocking and sends ServerMsg frames.
// Every wait is bounded by the caller's pumping loop; nothing here blocks for long.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "Halvorn.Interface.OSD.pb.h"
#include "LoopbackListener.h"

// Exchanges framed messages with an instance over a loopback socket, without a thread of its own:
// bytes come in only when Poll runs, which drains the socket into m_sPending and lets Parse cut
// whole frames into vMessages. Send goes the other way through Frame and SendBytes, and needs a
// connection that an earlier Poll accepted. The directions are framed differently: Frame writes
// the plain message length, while Parse expects one that also counts a closing zero byte.
// vMessages and the counters outlive a connection, so they can be read after Stop or across a
// reconnect.
class FakeCompanion {
public:
    // iPort 0 picks a free port.
    explicit FakeCompanion(int iPort = 0) { Listen(iPort); }
    ~FakeCompanion() {
        CloseConnection();
        CloseListener();
    }
    // A copy would close the same descriptors a second time.
    FakeCompanion(const FakeCompanion&) = delete;
    FakeCompanion& operator=(const FakeCompanion&) = delete;

    // Can be called again after Stop; the old listener must be closed first, because the
    // assignment replaces its descriptor.
    bool Listen(int iPort) {
        m_iListener = LinkTest::ListenOnLoopback(iPort, &m_iPort);
        return m_iListener >= 0;
    }
    int Port() const { return m_iPort; }
    bool Connected() const { return m_iConnection >= 0; }

    // Accepts a waiting instance, if any; then reads what has arrived. Call it from the pump loop.
    void Poll() {
        if (m_iConnection < 0 && m_iListener >= 0) {
            pollfd xPoll{m_iListener, POLLIN, 0};
            if (::poll(&xPoll, 1, 0) > 0) {
                // SOCK_NONBLOCK is what ends the recv loop below: with nothing left to read, recv
                // returns -1 instead of waiting.
                m_iConnection = ::accept4(m_iListener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (m_iConnection >= 0)
                    ++iAccepted;
            }
        }
        if (m_iConnection < 0)
            return;
        char aBuffer[65536];
        for (;;) {
            const ssize_t n = ::recv(m_iConnection, aBuffer, sizeof(aBuffer), 0);
            if (n > 0) {
                m_sPending.append(aBuffer, static_cast<size_t>(n));
                continue;
            }
            if (n == 0) {
                bPeerClosed = true;
                CloseConnection();
            }
            break;
        }
        Parse();
    }

    bool Send(const Halvorn::Interface::OSD::ServerMsg& xMessage) { return SendBytes(Frame(xMessage.SerializeAsString())); }
    bool SendBytes(const std::string& sBytes) {
        if (m_iConnection < 0)
            return false;
        size_t uDone = 0;
        // A full socket buffer gives EAGAIN, which costs one try and a 1 ms sleep, so a peer that
        // stops reading holds the test for about a second before the result is false.
        for (int iTries = 0; uDone < sBytes.size() && iTries < 1000; ++iTries) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
            // would end the test process.
            const ssize_t n = ::send(m_iConnection, sBytes.data() + uDone, sBytes.size() - uDone, MSG_NOSIGNAL);
            if (n > 0)
                uDone += static_cast<size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            else
                ::usleep(1000);
        }
        return uDone == sBytes.size();
    }
    static std::string Frame(const std::string& sMessage) {
        std::string sFrame(4, '\0');
        const uint32_t u = static_cast<uint32_t>(sMessage.size());
        // Least significant byte first: a 300-byte message gets 2c 01 00 00.
        for (int i = 0; i < 4; ++i)
            sFrame[static_cast<size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xff);
        return sFrame + sMessage;
    }

    // The program goes away (its connection and its listening socket).
    void Stop() {
        CloseConnection();
        CloseListener();
    }
    void CloseConnection() {
        if (m_iConnection >= 0)
            ::close(m_iConnection);
        m_iConnection = -1;
        // Half a frame from this connection must not be joined to the first bytes of the next one.
        m_sPending.clear();
    }
    void CloseListener() {
        if (m_iListener >= 0)
            ::close(m_iListener);
        m_iListener = -1;
    }

    // Messages received so far and helpers over them.
    std::vector<Halvorn::Interface::OSD::ClientMsg> vMessages;
    int iAccepted = 0;
    int iBadFrames = 0;
    bool bPeerClosed = false;

    int Count(Halvorn::Interface::OSD::ClientMsg::MsgCase eCase) const {
        int n = 0;
        for (const auto& x : vMessages)
            n += x.msg_case() == eCase ? 1 : 0;
        return n;
    }
    std::vector<Halvorn::Interface::OSD::ClientMsg> Of(Halvorn::Interface::OSD::ClientMsg::MsgCase eCase) const {
        std::vector<Halvorn::Interface::OSD::ClientMsg> v;
        for (const auto& x : vMessages)
            if (x.msg_case() == eCase)
                v.push_back(x);
        return v;
    }
    std::vector<int> Cases() const {
        std::vector<int> v;
        for (const auto& x : vMessages)
            v.push_back(static_cast<int>(x.msg_case()));
        return v;
    }

private:
    // Frames to the program: length L = n + 1, n bytes of ClientMsg, one 0 byte.
    void Parse() {
        while (m_sPending.size() >= 4) {
            uint32_t u = 0;
            for (int i = 0; i < 4; ++i)
                u |= static_cast<uint32_t>(static_cast<uint8_t>(m_sPending[static_cast<size_t>(i)])) << (8 * i);
            // A valid length is at least 1, for the closing zero byte. After a bad one the start
            // of the next frame is unknown, so all pending bytes go.
            if (u == 0 || u > 200000) {
                ++iBadFrames;
                m_sPending.clear();
                return;
            }
            if (m_sPending.size() < 4 + static_cast<size_t>(u))
                return;
            Halvorn::Interface::OSD::ClientMsg xMessage;
            // With u = 5 the message is the 4 bytes at offset 4 and the closing zero is at offset
            // 8. A frame that fails here is counted and skipped, and the loop goes on behind it.
            if (!xMessage.ParseFromArray(m_sPending.data() + 4, static_cast<int>(u) - 1) || m_sPending[3 + u] != '\0')
                ++iBadFrames;
            else
                vMessages.push_back(xMessage);
            m_sPending.erase(0, 4 + static_cast<size_t>(u));
        }
    }

    int m_iListener = -1;
    int m_iConnection = -1;
    int m_iPort = 0;
    std::string m_sPending;
};
