// The whole link against small peers on 127.0.0.1: the network thread reads, the main thread
// (this test, pumping) handles the events. Connect, exchange, reconnect, refusal, slow and
// broken peers, descriptor numbers above 1024, the thread's life and its idling.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>

#include <atomic>

#include "CHalvornNetworkClient.h"
#include "LinkFixture.h"

using namespace HalvornNetworkState;
using LinkTest::LoopbackPeer;
using LinkTest::RecordingListener;
using LinkTest::ServerFrame;
using Codec = CHalvornMXProtoBufProtocolClient;

class NetworkLink : public LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        UseFastClock();
    }
    // A started client, connected to the peer, whose connection the peer has accepted.
    CHalvornNetworkClient* Connected(LoopbackPeer& xPeer, RecordingListener& xListener) {
        CHalvornNetworkClient* pClient = Create(xPeer.Port());
        if (pClient == nullptr)
            return nullptr;
        pClient->Start(&xListener);
        EXPECT_TRUE(PumpUntil([&] { return pClient->GetStateId() == kReady; }));
        EXPECT_TRUE(xPeer.Accept());
        return pClient;
    }
    static std::string Frame(int (*fnBuild)(uint8_t*, int, int32_t), int32_t iValue) {
        uint8_t aBuffer[64];
        const int n = fnBuild(aBuffer, sizeof(aBuffer), iValue);
        return std::string(reinterpret_cast<char*>(aBuffer), static_cast<size_t>(n));
    }
};

TEST_F(NetworkLink, ConnectExchangeAndTeardownWhileConnected) {
    LoopbackPeer xPeer;
    RecordingListener& xListener = NewListener();
    const uint64_t uStarts = GetNetworkThreadStartCount();
    CHalvornNetworkClient* pClient = Connected(xPeer, xListener);
    ASSERT_NE(pClient, nullptr);
    EXPECT_TRUE(IsNetworkThreadRunning());

    // Plug-in to display program.
    const std::string sFrame = Frame(&Codec::BuildMultiStateFrame, 3);
    EXPECT_TRUE(pClient->SendData(xListener.pLive, sFrame.data(), static_cast<int>(sFrame.size())));
    EXPECT_EQ(xPeer.Receive(sFrame.size()), sFrame);

    // Display program to plug-in, several frames in one write.
    ASSERT_TRUE(xPeer.Send(ServerFrame(LinkTest::MultiStateMessage(1)) + ServerFrame(LinkTest::MultiStateMessage(2)) +
                           ServerFrame(LinkTest::MultiStateMessage(3))));
    ASSERT_TRUE(PumpUntil([&] { return xListener.vMessages.size() == 3; }));
    EXPECT_EQ(xListener.vMessages[2].multi_state().state(), 3);
    EXPECT_TRUE(PumpUntil([&] { return xListener.iTimers > 3; })) << "timer events while ready";

    // A second client does not start another thread.
    CHalvornNetworkClient* pSecond = Create(xPeer.Port());
    ASSERT_NE(pSecond, nullptr);
    EXPECT_EQ(GetNetworkThreadStartCount(), uStarts + 1);
    Destroy(pSecond);

    // Teardown while connected: the listener hears the end before the call returns, the peer
    // sees the close, and the last client's destruction ends the thread.
    Destroy(pClient);
    EXPECT_EQ(xListener.vEvents, (std::vector<std::string>{"connected", "ready", "disconnected", "release"}));
    EXPECT_EQ(xListener.iProtocolsAlive, 0);
    EXPECT_FALSE(IsNetworkThreadRunning());
    EXPECT_TRUE(xPeer.WaitForClose());
    const int iTimers = xListener.iTimers;
    Main().Pump();  // jobs still queued when the thread ended are dropped
    EXPECT_EQ(xListener.iTimers, iTimers);
}

TEST_F(NetworkLink, ReconnectsAfterThePeerRestarts) {
    RecordingListener& xListener = NewListener();
    int iPort;
    CHalvornNetworkClient* pClient;
    {
        LoopbackPeer xPeer;
        iPort = xPeer.Port();
        pClient = Connected(xPeer, xListener);
        ASSERT_NE(pClient, nullptr);
    }  // the peer program ends: connection and listener close
    ASSERT_TRUE(PumpUntil([&] { return xListener.Count("disconnected") == 1; }));
    EXPECT_EQ(xListener.iProtocolsAlive, 0);
    PumpFor(100);  // refused attempts meanwhile
    EXPECT_NE(pClient->GetStateId(), kError);

    LoopbackPeer xRestarted(iPort);
    ASSERT_TRUE(xRestarted.IsListening());
    ASSERT_TRUE(PumpUntil([&] { return pClient->GetStateId() == kReady; }));
    ASSERT_TRUE(xRestarted.Accept());
    EXPECT_EQ(xListener.Count("connected"), 2);
    ASSERT_TRUE(xRestarted.Send(ServerFrame(LinkTest::MultiStateMessage(9))));
    ASSERT_TRUE(PumpUntil([&] { return !xListener.vMessages.empty(); }));
    EXPECT_EQ(xListener.vMessages.back().multi_state().state(), 9);
}

TEST_F(NetworkLink, SlowAndPartialFramesArriveWhole) {
    LoopbackPeer xPeer;
    RecordingListener& xListener = NewListener();
    CHalvornNetworkClient* pClient = Connected(xPeer, xListener);
    ASSERT_NE(pClient, nullptr);
    Halvorn::Interface::OSD::ServerMsg xName;
    xName.mutable_track_name()->set_track_name(std::string(30000, 'n'));
    const std::string sBytes = ServerFrame(LinkTest::MultiStateMessage(4)) + ServerFrame(xName) +
                               ServerFrame(LinkTest::MultiStateMessage(5));
    // First frame a byte at a time, with the main thread running between the bytes.
    size_t uAt = 0;
    for (; uAt < 9; ++uAt) {
        ASSERT_TRUE(xPeer.Send(sBytes.substr(uAt, 1)));
        PumpFor(3);
    }
    ASSERT_TRUE(PumpUntil([&] { return xListener.vMessages.size() == 1; }));
    // The rest in uneven pieces.
    for (size_t uPiece : {1u, 3u, 5000u, 7u, 20000u}) {
        ASSERT_TRUE(xPeer.Send(sBytes.substr(uAt, uPiece)));
        uAt += uPiece;
        PumpFor(3);
    }
    EXPECT_EQ(xListener.vMessages.size(), 1u) << "the long frame is not complete yet";
    ASSERT_TRUE(xPeer.Send(sBytes.substr(uAt)));
    ASSERT_TRUE(PumpUntil([&] { return xListener.vMessages.size() == 3; }));
    EXPECT_EQ(xListener.vMessages[1].track_name().track_name().size(), 30000u);
    EXPECT_EQ(xListener.vMessages[2].multi_state().state(), 5);
    EXPECT_EQ(pClient->GetStateId(), kReady);
}

TEST_F(NetworkLink, MalformedStreamsFromThePeer) {
    struct Case {
        const char* pName;
        std::string sBytes;
        bool bCloseAfter;
        bool bDropped;    // the client drops the connection
        size_t uMessages;  // messages delivered before that
    };
    const Case aCases[] = {
        {"length beyond the largest frame", LinkTest::LengthField(119997) + std::string(64, 'x'), false, true, 0},
        {"length near 2^31 (4 + n overflows 32 bits)", LinkTest::LengthField(0x7ffffffe), false, true, 0},
        {"negative length", ServerFrame(LinkTest::MultiStateMessage(1)) + LinkTest::LengthField(-1), false, true, 1},
        {"garbage message between valid frames",
         ServerFrame(LinkTest::MultiStateMessage(1)) + ServerFrame(std::string("\xff\xff\xff\xff", 4)) +
             ServerFrame(LinkTest::MultiStateMessage(2)),
         false, false, 2},
        {"peer closes in the middle of a frame", ServerFrame(LinkTest::MultiStateMessage(1)) + LinkTest::LengthField(50) + "abc",
         true, true, 1},
    };
    for (const Case& xCase : aCases) {
        SCOPED_TRACE(xCase.pName);
        LoopbackPeer xPeer;
        RecordingListener& xListener = NewListener();
        CHalvornNetworkClient* pClient = Connected(xPeer, xListener);
        ASSERT_NE(pClient, nullptr);
        ASSERT_TRUE(xPeer.Send(xCase.sBytes));
        if (xCase.bCloseAfter)
            xPeer.CloseConnection();
        if (xCase.bDropped) {
            ASSERT_TRUE(PumpUntil([&] { return xListener.Count("disconnected") == 1; }));
            EXPECT_EQ(xListener.iProtocolsAlive, 0);
            if (!xCase.bCloseAfter) {
                EXPECT_TRUE(xPeer.WaitForClose()) << "the client closed the broken link";
                // ... and connects again, to a peer that now behaves.
                xPeer.CloseConnection();
                ASSERT_TRUE(PumpUntil([&] { return pClient->GetStateId() == kReady; }));
                ASSERT_TRUE(xPeer.Accept());
                ASSERT_TRUE(xPeer.Send(ServerFrame(LinkTest::MultiStateMessage(8))));
                ASSERT_TRUE(PumpUntil([&] { return xListener.vMessages.size() == xCase.uMessages + 1; }));
            }
        } else {
            ASSERT_TRUE(PumpUntil([&] { return xListener.vMessages.size() == xCase.uMessages; }));
            PumpFor(20);
            EXPECT_EQ(pClient->GetStateId(), kReady);
            EXPECT_EQ(xListener.Count("disconnected"), 0);
        }
        EXPECT_GE(xListener.vMessages.size(), xCase.uMessages);
        Destroy(pClient);
    }
}

TEST_F(NetworkLink, LargestFramesArriveEvenWhenTheyOverfillTheBuffer) {
    // Frames of the largest size, sent in one burst while the main thread is busy: the thread
    // stops reading when the buffer is short of room (the peer's send waits in the kernel), asks
    // the buffer to grow and wakes the main thread, which makes room; nothing stalls and
    // nothing grows beyond twice the first size.
    LoopbackPeer xPeer;
    RecordingListener& xListener = NewListener();
    CHalvornNetworkClient* pClient = Connected(xPeer, xListener);
    ASSERT_NE(pClient, nullptr);
    Halvorn::Interface::OSD::ServerMsg xLargest;
    xLargest.mutable_track_name()->set_track_name(std::string(119988, 'L'));
    const std::string sFrame = ServerFrame(xLargest);
    ASSERT_EQ(sFrame.size(), 120000u);
    // One frame while the main thread keeps up: the buffer fills to within a read of its end,
    // and only a data event sent with the growth request lets the consumer make room.
    ASSERT_TRUE(xPeer.Send(sFrame));
    EXPECT_TRUE(PumpUntil([&] { return xListener.vMessages.size() == 1; })) << "stalled";

    // Then a burst while the main thread is busy.
    std::atomic<bool> bSent{false};
    std::thread xSender([&] {
        std::string sAll;
        for (int i = 0; i < 8; ++i)
            sAll += sFrame;
        bSent = xPeer.Send(sAll);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the main thread is busy
    const bool bAll = PumpUntil([&] { return xListener.vMessages.size() == 9; }, 8000);
    xSender.join();
    EXPECT_TRUE(bSent.load());
    EXPECT_TRUE(bAll) << xListener.vMessages.size();
    EXPECT_EQ(pClient->GetStateId(), kReady);
    ASSERT_NE(pClient->GetConnection(), nullptr);
    EXPECT_LE(pClient->GetConnection()->GetReceiveBuffer().GetCapacity(), 240000);
}

TEST_F(NetworkLink, FramesKeepTheirOrderAndDroppedOnesCanBeSentAgain) {
    LoopbackPeer xPeer;
    RecordingListener& xListener = NewListener();
    CHalvornNetworkClient* pClient = Connected(xPeer, xListener);
    ASSERT_NE(pClient, nullptr);
    // 400 frames of 20000 bytes: far more than the kernel and the send buffer hold while the
    // peer reads slowly, so some sends are refused; the sender sends those again.
    std::vector<float> vValues(4990);
    std::string sExpected;
    std::atomic<size_t> uReceived{0};
    std::string sWire;
    std::vector<std::string> vFrames;
    for (int i = 0; i < 400; ++i) {
        vValues[0] = static_cast<float>(i);
        std::vector<uint8_t> vFrame(30000);
        const int n = Codec::BuildMeterFrame(vFrame.data(), 30000, i, vValues);
        vFrames.emplace_back(reinterpret_cast<char*>(vFrame.data()), static_cast<size_t>(n));
        sExpected += vFrames.back();
    }
    std::thread xReader([&] { sWire = xPeer.Receive(sExpected.size(), 15000); });
    int iRefused = 0;
    for (const std::string& sFrame : vFrames) {
        const int64_t iDeadline = LinkTest::NowMs() + 10000;
        while (!pClient->SendData(xListener.pLive, sFrame.data(), static_cast<int>(sFrame.size())) &&
               LinkTest::NowMs() < iDeadline) {
            ++iRefused;
            PumpFor(1);  // timer events flush what is queued
        }
    }
    PumpUntil([&] { return !pClient->GetConnection()->HasSendData(); }, 10000);
    xReader.join();
    EXPECT_EQ(sWire.size(), sExpected.size());
    EXPECT_TRUE(sWire == sExpected) << "bytes on the wire in the order of the sends";
    EXPECT_EQ(pClient->GetDroppedSendCount(), iRefused);
}

TEST_F(NetworkLink, WorksWithMoreThan1024DescriptorsOpen) {
    struct rlimit xLimit {};
    getrlimit(RLIMIT_NOFILE, &xLimit);
    if (xLimit.rlim_cur < 1300) {
        xLimit.rlim_cur = std::min<rlim_t>(xLimit.rlim_max, 4096);
        setrlimit(RLIMIT_NOFILE, &xLimit);
    }
    if (xLimit.rlim_cur < 1300)
        GTEST_SKIP() << "the process may not open 1300 descriptors here";
    const int iNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::vector<int> vFillers;
    while (vFillers.size() < 1100) {
        const int iDescriptor = fcntl(iNull, F_DUPFD_CLOEXEC, 0);
        if (iDescriptor < 0)
            break;
        vFillers.push_back(iDescriptor);
    }
    {
        LoopbackPeer xPeer;
        RecordingListener& xListener = NewListener();
        CHalvornNetworkClient* pClient = Connected(xPeer, xListener);
        ASSERT_NE(pClient, nullptr);
        EXPECT_GE(pClient->GetConnection()->GetSocket()->m_iDescriptor, 1024);
        ASSERT_TRUE(xPeer.Send(ServerFrame(LinkTest::MultiStateMessage(6))));
        EXPECT_TRUE(PumpUntil([&] { return xListener.vMessages.size() == 1; }));
        xPeer.CloseConnection();
        EXPECT_TRUE(PumpUntil([&] { return xListener.Count("disconnected") == 1; }));
        Destroy(pClient);
    }
    for (int iDescriptor : vFillers)
        close(iDescriptor);
    close(iNull);
}

TEST_F(NetworkLink, CreationRefusesUnknownKindsAndPorts) {
    for (int iKind : {-1, 2, 5})
        EXPECT_EQ(Create(3500, iKind), nullptr) << iKind;
    for (int iPort : {0, -1, 65536, 1 << 30})
        EXPECT_EQ(Create(iPort), nullptr) << iPort;
    EXPECT_EQ(GetOpenNetworkClientCount(), 0);
    EXPECT_EQ(GetListedNetworkClientCount(), 0);
    EXPECT_FALSE(IsNetworkThreadRunning());
    CHalvornNetworkClient* pUDP = Create(3500, HalvornNetworkKind::kUDP);
    ASSERT_NE(pUDP, nullptr);
    EXPECT_EQ(pUDP->GetSocketMode(), 2);
}

TEST_F(NetworkLink, ClosedClientIsDeletedInTheNextRoundAndTheOthersStillServed) {
    LoopbackPeer xPeer;
    RecordingListener& xFirst = NewListener();
    RecordingListener& xSecond = NewListener();
    CHalvornNetworkClient* pFirst = Create(xPeer.Port());
    CHalvornNetworkClient* pSecond = Connected(xPeer, xSecond);
    ASSERT_NE(pSecond, nullptr);
    pFirst->Start(&xFirst);
    Destroy(pFirst);
    EXPECT_EQ(GetOpenNetworkClientCount(), 1);
    EXPECT_TRUE(PumpUntil([] { return GetListedNetworkClientCount() == 1; }));
    ASSERT_TRUE(xPeer.Send(ServerFrame(LinkTest::MultiStateMessage(2))));
    EXPECT_TRUE(PumpUntil([&] { return xSecond.vMessages.size() == 1; }));
    EXPECT_TRUE(IsNetworkThreadRunning());
}

TEST_F(NetworkLink, ThreadIdlesWithoutSpinning) {
    // Default timing: no connected socket means one round per second (the reconnect timer);
    // a connected socket means a round about every 10 ms for the clients' periodic work.
    SetNetworkThreadTiming(HalvornNetworkThreadTiming{});
    RecordingListener& xListener = NewListener();
    CHalvornNetworkClient* pClient = Create(9);  // never started, nothing to wait on
    ASSERT_NE(pClient, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const uint64_t uStart = GetNetworkThreadRoundCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_LE(GetNetworkThreadRoundCount() - uStart, 1u);
    Destroy(pClient);
    EXPECT_FALSE(IsNetworkThreadRunning()) << "the stop does not wait for the idle second to end";

    LoopbackPeer xPeer;
    SetNetworkThreadTiming(HalvornNetworkThreadTiming{5, 10});
    pClient = Connected(xPeer, xListener);
    ASSERT_NE(pClient, nullptr);
    const uint64_t uConnected = GetNetworkThreadRoundCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const uint64_t uRounds = GetNetworkThreadRoundCount() - uConnected;
    EXPECT_GE(uRounds, 5u);
    EXPECT_LE(uRounds, 30u);
}

TEST_F(NetworkLink, ManyStartsStopsAndTeardownsInARow) {
    LoopbackPeer xPeer;
    for (int i = 0; i < 5; ++i) {
        RecordingListener& xListener = NewListener();
        CHalvornNetworkClient* pClient = Connected(xPeer, xListener);
        ASSERT_NE(pClient, nullptr);
        pClient->Stop();
        EXPECT_EQ(xListener.Count("disconnected"), 1);
        EXPECT_TRUE(xPeer.WaitForClose());
        xPeer.CloseConnection();
        // A stopped client that stays open reconnects on its own.
        ASSERT_TRUE(PumpUntil([&] { return pClient->GetStateId() == kReady; }));
        ASSERT_TRUE(xPeer.Accept());
        Destroy(pClient);
        EXPECT_FALSE(IsNetworkThreadRunning());
        xPeer.CloseConnection();
    }
}

TEST(NetworkLinkWithMainThread, StartExchangeStopAndTeardownWithTheRealExecutor) {
    // The process's own main-thread executor runs the network thread's jobs on its thread; this
    // thread acts as the host, calling in only while it holds the main lock.
    using Halvorn::OS::CHalvornMainLock;
    Halvorn::OS::CHalvornMainThreadUser xUser;
    ASSERT_TRUE(Halvorn::OS::CHalvornMainThread::Get().IsThreadRunning());
    LoopbackPeer xPeer;
    RecordingListener xListener;
    CHalvornNetworkClient* pClient = nullptr;
    auto WaitFor = [&](const std::function<bool()>& fnDone) {
        const int64_t iDeadline = LinkTest::NowMs() + 5000;
        for (;;) {
            {
                CHalvornMainLock xLock;
                if (fnDone())
                    return true;
            }
            if (LinkTest::NowMs() > iDeadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    {
        CHalvornMainLock xLock;
        pClient = CreateNetworkClient(xPeer.Port(), "localhost", HalvornNetworkKind::kTCP);
        ASSERT_NE(pClient, nullptr);
        pClient->Start(&xListener);
    }
    // Real time: the first attempt comes with the first timer event, the check one second later.
    ASSERT_TRUE(WaitFor([&] { return pClient->GetStateId() == kReady; }));
    ASSERT_TRUE(xPeer.Accept());
    ASSERT_TRUE(xPeer.Send(ServerFrame(LinkTest::MultiStateMessage(1)) + ServerFrame(LinkTest::MultiStateMessage(2))));
    EXPECT_TRUE(WaitFor([&] { return xListener.vMessages.size() == 2; }));
    {
        CHalvornMainLock xLock;
        const std::string sFrame = "\x05\x00\x00\x00\x82\x02\x00\x00\x00";
        EXPECT_TRUE(pClient->SendData(xListener.pLive, sFrame.data(), static_cast<int>(sFrame.size())));
        pClient->Stop();
        EXPECT_EQ(xListener.Count("disconnected"), 1);
    }
    EXPECT_TRUE(xPeer.WaitForClose());
    xPeer.CloseConnection();
    // A stopped client reconnects on its own; tear it down while connected.
    EXPECT_TRUE(WaitFor([&] { return pClient->GetStateId() == kReady; }));
    EXPECT_TRUE(xPeer.Accept());
    {
        CHalvornMainLock xLock;
        DestroyNetworkClient(pClient);
        EXPECT_FALSE(IsNetworkThreadRunning());
        EXPECT_EQ(xListener.iProtocolsAlive, 0);
    }
    EXPECT_TRUE(xPeer.WaitForClose());
}

TEST_F(NetworkLink, DatagramClientExchangesWithALoopbackPeer) {
    const int iPeer = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(iPeer, 0);
    sockaddr_in xAddress{};
    xAddress.sin_family = AF_INET;
    xAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(iPeer, reinterpret_cast<sockaddr*>(&xAddress), sizeof(xAddress)), 0);
    socklen_t iLength = sizeof(xAddress);
    getsockname(iPeer, reinterpret_cast<sockaddr*>(&xAddress), &iLength);

    RecordingListener& xListener = NewListener();
    CHalvornNetworkClient* pClient = CreateNetworkClient(ntohs(xAddress.sin_port), "127.0.0.1", HalvornNetworkKind::kUDP);
    ASSERT_NE(pClient, nullptr);
    m_vClients.push_back(pClient);
    pClient->Start(&xListener);
    ASSERT_TRUE(PumpUntil([&] { return pClient->GetStateId() == kReady; }));
    EXPECT_EQ(pClient->GetConnection()->GetReceiveBuffer().GetCapacity(), 600000);

    const std::string sFrame = Frame(&Codec::BuildMultiStateFrame, 2);
    EXPECT_TRUE(pClient->SendData(xListener.pLive, sFrame.data(), static_cast<int>(sFrame.size())));
    pollfd xPoll{iPeer, POLLIN, 0};
    ASSERT_EQ(::poll(&xPoll, 1, 3000), 1);
    char aBuffer[256];
    sockaddr_in xFrom{};
    socklen_t iFrom = sizeof(xFrom);
    const ssize_t n = recvfrom(iPeer, aBuffer, sizeof(aBuffer), 0, reinterpret_cast<sockaddr*>(&xFrom), &iFrom);
    EXPECT_EQ(std::string(aBuffer, static_cast<size_t>(n > 0 ? n : 0)), sFrame);

    const std::string sReply = ServerFrame(LinkTest::MultiStateMessage(4));
    ASSERT_EQ(sendto(iPeer, sReply.data(), sReply.size(), 0, reinterpret_cast<sockaddr*>(&xFrom), iFrom),
              static_cast<ssize_t>(sReply.size()));
    ASSERT_TRUE(PumpUntil([&] { return xListener.vMessages.size() == 1; }));
    EXPECT_EQ(xListener.vMessages[0].multi_state().state(), 4);
    close(iPeer);
}
