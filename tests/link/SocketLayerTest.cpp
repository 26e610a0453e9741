// The Linux socket provider against small peers on 127.0.0.1.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>

#include "CHalvornSocketAPI.h"
#include "CHalvornSocketAPILinux.h"
#include "HalvornSocketTypes.h"
#include "LinkTestSupport.h"

using namespace HalvornSocket;
using LinkTest::LoopbackPeer;

namespace {

// Connects a client socket to the peer and waits (bounded) until the connect has completed.
CHalvornSocket* ConnectedSocket(CHalvornSocketAPI& xAPI, LoopbackPeer& xPeer) {
    // Creation fails before any network traffic, so a null pointer goes straight back; each test
    // that calls this helper follows it with ASSERT_NE on the result.
    CHalvornSocket* pSocket = xAPI->CreateClientSocket(std::to_string(xPeer.Port()), "localhost");
    if (pSocket == nullptr)
        return nullptr;
    const int iConnect = xAPI->Connect(pSocket);
    // A non-blocking connect may finish at once or stay in progress, even on loopback, so both
    // results pass. A failed connect makes a socket writable too, which is why the wait for
    // writability is followed by GetStatus: the status tells a completed connect from a failed
    // one.
    EXPECT_TRUE(iConnect == kConnectDone || iConnect == kConnectInProgress);
    EXPECT_EQ(xAPI->WaitSockets({pSocket}, kDirectionWrite, 3000), kWaitEvents);
    EXPECT_EQ(xAPI->GetStatus(pSocket), kStatusReady);
    // The peer can accept last because the kernel completes the handshake for a listening socket
    // by itself; the client is ready before Accept runs.
    EXPECT_TRUE(xPeer.Accept());
    return pSocket;
}

}  // namespace

// Get() is how a caller learns that a mode has no provider. An object built with 1 or -1 can still
// be made and destroyed, but it yields null, so operator-> is for the two known modes.
TEST(SocketLayer, OnlyTheTwoModesHaveAProvider) {
    EXPECT_NE(CHalvornSocketAPI(kModeTCP).Get(), nullptr);
    EXPECT_NE(CHalvornSocketAPI(kModeUDP).Get(), nullptr);
    EXPECT_EQ(CHalvornSocketAPI(1).Get(), nullptr);
    EXPECT_EQ(CHalvornSocketAPI(-1).Get(), nullptr);
}

// Each row gives the port text, the host and whether a socket must result. Ports have to be plain
// digits in 1..65535: "3500 " fails for its trailing space and "65536" is one past the 16-bit
// limit. Hosts have to be localhost in any letter case or an address in 127.x.x.x; the IPv6 text
// "::1" is refused as well.
TEST(SocketLayer, ClientSocketsAreForLoopbackOnlyAndValidPorts) {
    CHalvornSocketAPI xAPI(kModeTCP);
    struct Case {
        const char* pPort;
        const char* pHost;
        bool bCreated;
    };
    const Case aCases[] = {
        {"3500", "localhost", true},   {"3500", "LOCALHOST", true},   {"3500", "127.0.0.1", true},
        {"3500", "127.8.9.10", true},  {"3500", "10.0.0.1", false},   {"3500", "8.8.8.8", false},
        {"3500", "example.com", false}, {"3500", "::1", false},       {"0", "localhost", false},
        {"65536", "localhost", false}, {"-1", "localhost", false},    {"35a0", "localhost", false},
        {"", "localhost", false},      {"65535", "localhost", true},  {"1", "localhost", true},
        {"3500 ", "localhost", false}, {"123456", "localhost", false},
    };
    for (const Case& xCase : aCases) {
        CHalvornSocket* pSocket = xAPI->CreateClientSocket(xCase.pPort, xCase.pHost);
        EXPECT_EQ(pSocket != nullptr, xCase.bCreated) << xCase.pPort << " " << xCase.pHost;
        // The flags are read back from the kernel, so the checks hold for the descriptor itself
        // and not for what the provider believes. Non-blocking is a file status flag (F_GETFL) and
        // close-on-exec a descriptor flag (F_GETFD), hence the two different calls.
        if (pSocket != nullptr) {
            EXPECT_EQ(pSocket->m_iStatus, kStatusNone);
            EXPECT_NE(fcntl(pSocket->m_iDescriptor, F_GETFL) & O_NONBLOCK, 0) << "non-blocking";
            EXPECT_NE(fcntl(pSocket->m_iDescriptor, F_GETFD) & FD_CLOEXEC, 0) << "close-on-exec";
            int iType = 0;
            socklen_t iLength = sizeof(iType);
            getsockopt(pSocket->m_iDescriptor, SOL_SOCKET, SO_TYPE, &iType, &iLength);
            EXPECT_EQ(iType, SOCK_STREAM);
        }
        // Runs for the refused rows too, where pSocket is null, so the loop relies on DeleteSocket
        // accepting a null pointer.
        xAPI->DeleteSocket(pSocket);
    }
}

TEST(SocketLayer, ConnectToAPeerThenExchangeAndSeeItClose) {
    LoopbackPeer xPeer;
    CHalvornSocketAPI xAPI(kModeTCP);
    CHalvornSocket* pSocket = ConnectedSocket(xAPI, xPeer);
    ASSERT_NE(pSocket, nullptr);

    int iSent = 0;
    EXPECT_EQ(xAPI->Send(pSocket, "hello", 5, &iSent), kSendDone);
    EXPECT_EQ(iSent, 5);
    EXPECT_EQ(xPeer.Receive(5), "hello");
    // A length of 0 has its own result, so a caller can tell "nothing asked for" from data that
    // went out.
    EXPECT_EQ(xAPI->Send(pSocket, "x", 0, &iSent), kSendNothing);

    char aBuffer[16];
    int iReceived = -1;
    // The peer has sent nothing yet, so this must come before xPeer.Send: an open but empty
    // connection reports would-block, which a caller must not mistake for the closed peer checked
    // further down.
    EXPECT_EQ(xAPI->Receive(pSocket, aBuffer, sizeof(aBuffer), &iReceived), kReceiveWouldBlock);
    ASSERT_TRUE(xPeer.Send("abc"));
    EXPECT_EQ(xAPI->SelectSockets({pSocket}, {}, {}, 3, 0), kWaitEvents);
    EXPECT_EQ(pSocket->m_iStatus, kStatusReady);
    EXPECT_EQ(xAPI->Receive(pSocket, aBuffer, sizeof(aBuffer), &iReceived), kReceiveDone);
    EXPECT_EQ(std::string(aBuffer, static_cast<size_t>(iReceived)), "abc");

    xPeer.CloseConnection();
    EXPECT_EQ(xAPI->SelectSockets({pSocket}, {}, {}, 3, 0), kWaitEvents);
    EXPECT_EQ(pSocket->m_iStatus, kStatusReady) << "an end of stream reads as readable";
    EXPECT_EQ(xAPI->Receive(pSocket, aBuffer, sizeof(aBuffer), &iReceived), kReceivePeerClosed);
    EXPECT_EQ(iReceived, 0);

    // Sending into a closed connection fails without a SIGPIPE (which would end this process).
    struct sigaction xOld {};
    // A null new action makes sigaction a pure query. If SIGPIPE were ignored or handled in this
    // process, the sends below would survive even without any protection in the provider, and the
    // check would prove nothing.
    sigaction(SIGPIPE, nullptr, &xOld);
    ASSERT_EQ(xOld.sa_handler, SIG_DFL) << "SIGPIPE must be at its default (fatal) action for this check";
    int iResult = kSendDone;
    // The first send after the peer has closed can still succeed, because the kernel takes the
    // bytes and learns of the closed end from the peer's reply. The loop therefore repeats until a
    // send fails, with 100 tries as its limit.
    for (int i = 0; i < 100 && iResult == kSendDone; ++i)
        iResult = xAPI->Send(pSocket, "more", 4, &iSent);
    EXPECT_EQ(iResult, kSendFailed);
    xAPI->DeleteSocket(pSocket);
}

TEST(SocketLayer, RefusedConnectReportsAnErrorStatus) {
    LoopbackPeer xPeer;
    // The port is read while the listener is open; closing it afterwards leaves a port number on
    // which a connect is refused.
    const int iPort = xPeer.Port();
    xPeer.CloseListener();  // nothing listens there now
    CHalvornSocketAPI xAPI(kModeTCP);
    CHalvornSocket* pSocket = xAPI->CreateClientSocket(std::to_string(iPort), "localhost");
    ASSERT_NE(pSocket, nullptr);
    const int iConnect = xAPI->Connect(pSocket);
    // A refusal may come back from Connect itself or show up after the wait. In the second case it
    // can appear as an error event, a hang-up or a pending socket error, so any of the three
    // statuses passes.
    if (iConnect == kConnectInProgress) {
        ASSERT_EQ(xAPI->WaitSockets({pSocket}, kDirectionWrite, 3000), kWaitEvents);
        const int iStatus = xAPI->GetStatus(pSocket);
        EXPECT_TRUE(iStatus == kStatusError || iStatus == kStatusHangUp || iStatus == kStatusPendingError)
            << iStatus;
    } else {
        EXPECT_EQ(iConnect, kConnectFailed);
    }
    xAPI->DeleteSocket(pSocket);
}

TEST(SocketLayer, WaitSetsAStatusOnlyForErrorsHangUpsAndWritableSockets) {
    LoopbackPeer xPeer;
    CHalvornSocketAPI xAPI(kModeTCP);
    CHalvornSocket* pSocket = ConnectedSocket(xAPI, xPeer);
    ASSERT_NE(pSocket, nullptr);
    // A socket that is only readable keeps the status it has.
    ASSERT_TRUE(xPeer.Send("abc"));
    // The three bytes are not read in between, so the socket stays readable in both passes. The
    // status set beforehand is a marker: finding it unchanged shows that the wait did not write
    // one.
    for (int iStatus : {kStatusNone, kStatusPendingError}) {
        pSocket->m_iStatus = iStatus;
        EXPECT_EQ(xAPI->WaitSockets({pSocket}, kDirectionRead, 3000), kWaitEvents);
        EXPECT_EQ(pSocket->m_iStatus, iStatus);
    }
    // A writable one is told from its pending error.
    pSocket->m_iStatus = kStatusNone;
    EXPECT_EQ(xAPI->WaitSockets({pSocket}, kDirectionWrite, 3000), kWaitEvents);
    EXPECT_EQ(pSocket->m_iStatus, kStatusReady);
    // The peer's end of stream is a hang-up or stays a readable socket; never "ready" for reading.
    xPeer.CloseConnection();
    pSocket->m_iStatus = kStatusNone;
    EXPECT_EQ(xAPI->WaitSockets({pSocket}, kDirectionRead, 3000), kWaitEvents);
    EXPECT_NE(pSocket->m_iStatus, kStatusReady);
    // An invalid descriptor.
    CHalvornSocket xClosed(-1);
    // 1 << 20 is 1048576, a number this process has no open descriptor for. Such a descriptor
    // counts as an event, so the wait returns kWaitEvents even with a limit of 0.
    xClosed.m_iDescriptor = 1 << 20;
    EXPECT_EQ(xAPI->WaitSockets({&xClosed}, kDirectionRead, 0), kWaitEvents);
    EXPECT_EQ(xClosed.m_iStatus, kStatusInvalid);
    // Back to -1, the value that stands for a closed socket, before the object goes out of scope
    // with a made-up number.
    xClosed.m_iDescriptor = -1;
    xAPI->DeleteSocket(pSocket);
}

TEST(SocketLayer, WaitWithoutEventsTimesOutAndLeavesTheStatus) {
    LoopbackPeer xPeer;
    CHalvornSocketAPI xAPI(kModeTCP);
    CHalvornSocket* pSocket = ConnectedSocket(xAPI, xPeer);
    ASSERT_NE(pSocket, nullptr);
    // A hang-up does not describe this healthy connection, so it serves as a marker that a
    // timed-out wait must leave in place.
    pSocket->m_iStatus = kStatusHangUp;
    EXPECT_EQ(xAPI->WaitSockets({pSocket}, kDirectionRead, 0), kWaitTimedOut);
    EXPECT_EQ(pSocket->m_iStatus, kStatusHangUp);
    const int64_t iStart = LinkTest::NowMs();
    // The bound of 1000 ms lies between an immediate return and a real wait of two seconds, so the
    // elapsed time tells the two apart.
    EXPECT_EQ(xAPI->SelectSockets({pSocket}, {}, {}, 0, 2000), kWaitTimedOut) << "2000 ms count as no wait";
    EXPECT_LT(LinkTest::NowMs() - iStart, 1000);
    xAPI->DeleteSocket(pSocket);
}

TEST(SocketLayer, WrappersShareTheDescriptorAndClosingIsIdempotent) {
    LoopbackPeer xPeer;
    CHalvornSocketAPI xAPI(kModeTCP);
    CHalvornSocket* pSocket = ConnectedSocket(xAPI, xPeer);
    ASSERT_NE(pSocket, nullptr);
    // The wrapper is a second object with a status of its own over the same descriptor number.
    // Releasing it must not close that descriptor, which the send through the first object proves.
    CHalvornSocket* pWrapper = xAPI->WrapSocket(pSocket);
    EXPECT_EQ(pWrapper->m_iDescriptor, pSocket->m_iDescriptor);
    EXPECT_EQ(pWrapper->m_iStatus, kStatusNone);
    xAPI->ReleaseWrapper(pWrapper);
    int iSent = 0;
    EXPECT_EQ(xAPI->Send(pSocket, "ok", 2, &iSent), kSendDone) << "the wrapped socket stays usable";
    EXPECT_EQ(xPeer.Receive(2), "ok");

    EXPECT_TRUE(xAPI->CloseSocket(pSocket));
    EXPECT_EQ(pSocket->m_iDescriptor, -1);
    // The second close finds the descriptor at -1 and still reports success. That the first one
    // really ended the connection is seen from the peer's side on the next line.
    EXPECT_TRUE(xAPI->CloseSocket(pSocket));
    EXPECT_TRUE(xPeer.WaitForClose());
    xAPI->DeleteSocket(pSocket);  // deleting after closing is harmless
    xAPI->DeleteSocket(nullptr);
}

TEST(SocketLayer, DescriptorsAbove1024AreWaitedOnLikeAnyOther) {
    // select() cannot take descriptors at or above 1024; the provider must serve them.
    struct rlimit xLimit {};
    getrlimit(RLIMIT_NOFILE, &xLimit);
    if (xLimit.rlim_cur < 1200) {
        // An ordinary process may raise its soft limit as far as the hard limit, so the request is
        // capped there; when even that is below 1200, the test is skipped.
        xLimit.rlim_cur = std::min<rlim_t>(xLimit.rlim_max, 4096);
        setrlimit(RLIMIT_NOFILE, &xLimit);
    }
    if (xLimit.rlim_cur < 1200)
        GTEST_SKIP() << "the process may not open 1200 descriptors here";
    std::vector<int> vFillers;
    const int iNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Duplicating takes the lowest free number each time, so 1100 duplicates use up the numbers
    // below 1024 and the sockets made afterwards land above them. If the loop stops early, the
    // EXPECT_GE on the descriptor shows it.
    while (vFillers.size() < 1100) {
        const int iDescriptor = fcntl(iNull, F_DUPFD_CLOEXEC, 0);
        if (iDescriptor < 0)
            break;
        vFillers.push_back(iDescriptor);
    }
    LoopbackPeer xPeer;
    CHalvornSocketAPI xAPI(kModeTCP);
    CHalvornSocket* pSocket = ConnectedSocket(xAPI, xPeer);
    ASSERT_NE(pSocket, nullptr);
    EXPECT_GE(pSocket->m_iDescriptor, 1024);
    ASSERT_TRUE(xPeer.Send("z"));
    EXPECT_EQ(xAPI->SelectSockets({pSocket}, {}, {}, 3, 0), kWaitEvents);
    EXPECT_EQ(pSocket->m_iStatus, kStatusReady);
    xAPI->DeleteSocket(pSocket);
    for (int iDescriptor : vFillers)
        close(iDescriptor);
    close(iNull);
}

TEST(SocketLayer, ServerSocketAcceptsOnLoopback) {
    CHalvornSocketAPI xAPI(kModeTCP);
    EXPECT_EQ(xAPI->CreateServerSocket("0", "10.1.2.3"), nullptr) << "never listens beyond this machine";
    CHalvornSocket* pListener = xAPI->CreateServerSocket("0", "localhost");
    ASSERT_NE(pListener, nullptr);
    // Port 0 lets the kernel choose a free port, so the test cannot collide with another program;
    // the chosen number has to be read back before a client can connect.
    const int iPort = xAPI->GetLocalPort(pListener);
    EXPECT_GT(iPort, 0);
    CHalvornSocket* pAccepted = nullptr;
    // Nobody has connected yet, so a non-blocking accept must say so at once instead of waiting or
    // failing.
    EXPECT_EQ(xAPI->Accept(pListener, &pAccepted), kAcceptNonePending);
    CHalvornSocket* pClient = xAPI->CreateClientSocket(std::to_string(iPort), "localhost");
    ASSERT_NE(pClient, nullptr);
    // The result is not looked at, since the connect may still be in progress; the listener
    // becoming readable is the proof that it arrived.
    xAPI->Connect(pClient);
    ASSERT_EQ(xAPI->WaitSockets({pListener}, kDirectionRead, 3000), kWaitEvents);
    ASSERT_EQ(xAPI->Accept(pListener, &pAccepted), kAcceptDone);
    // The accepted socket is non-blocking like every other descriptor here, and has no status yet.
    EXPECT_NE(fcntl(pAccepted->m_iDescriptor, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(pAccepted->m_iStatus, kStatusNone);
    int iSent = 0;
    ASSERT_EQ(xAPI->WaitSockets({pClient}, kDirectionWrite, 3000), kWaitEvents);
    EXPECT_EQ(xAPI->Send(pClient, "hi", 2, &iSent), kSendDone);
    char aBuffer[4];
    int iReceived = 0;
    ASSERT_EQ(xAPI->WaitSockets({pAccepted}, kDirectionRead, 3000), kWaitEvents);
    EXPECT_EQ(xAPI->Receive(pAccepted, aBuffer, sizeof(aBuffer), &iReceived), kReceiveDone);
    EXPECT_EQ(iReceived, 2);
    xAPI->DeleteSocket(pAccepted);
    xAPI->DeleteSocket(pClient);
    xAPI->DeleteSocket(pListener);
}

TEST(SocketLayer, DatagramsAreTakenOnlyFromThisMachine) {
    CHalvornSocketAPI xAPI(kModeUDP);
    CHalvornSocket* pServer = xAPI->CreateServerSocket("0", "");
    if (pServer == nullptr)
        GTEST_SKIP() << "no IPv6 loopback here";
    const int iPort = xAPI->GetLocalPort(pServer);
    // The sender is a plain system socket, so only the receiving side of the provider takes part.
    // The port goes into the address in network byte order, hence htons.
    const int iSender = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 xTo{};
    xTo.sin6_family = AF_INET6;
    xTo.sin6_addr = in6addr_loopback;
    xTo.sin6_port = htons(static_cast<uint16_t>(iPort));
    ASSERT_EQ(sendto(iSender, "ping", 4, 0, reinterpret_cast<sockaddr*>(&xTo), sizeof(xTo)), 4);
    ASSERT_EQ(xAPI->WaitSockets({pServer}, kDirectionRead, 3000), kWaitEvents);
    char aBuffer[16];
    int iReceived = 0;
    EXPECT_EQ(xAPI->ReceiveFromLocal(pServer, aBuffer, sizeof(aBuffer), &iReceived), kReceiveDone);
    EXPECT_EQ(iReceived, 4);
    close(iSender);
    xAPI->DeleteSocket(pServer);
}
