// The network client's state machine: every state against every event, then the paths that
// need a peer or a clock: connect attempts, refusal, the order of callbacks, dropped sends and
// the end of a client. Events are posted by the test; the main thread's clock is the test's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>

#include "CHalvornNetworkClient.h"
#include "LinkFixture.h"

using namespace HalvornNetworkState;
using LinkTest::LoopbackPeer;
using LinkTest::RecordingListener;

namespace {

// The event value indexes the table directly and without a range check, so the names must stay in
// the order of the event constants.
const char* EventName(int iEvent) {
    static const char* const apNames[] = {"Start", "Stop", "TimerFired", "SendData", "HandleConnections",
                                          "DataReceived"};
    return apNames[iEvent];
}

}  // namespace

class ClientStateMachine : public LinkFixture {
protected:
    // This only moves the clock. The tests post a timer event afterwards to make the client act on
    // the new time.
    void Advance(int iMs) { Main().SetManualTime(Main().NowMilliseconds() + iMs); }

    // Start, Stop and SendData go through the client's own calls, the other events are posted as
    // objects. Those are handed over with PostEvent and not deleted here.
    void Post(CHalvornNetworkClient* pClient, RecordingListener& xListener, int iEvent) {
        switch (iEvent) {
            case HalvornNetworkEvent::kStart:
                pClient->Start(&xListener);
                break;
            case HalvornNetworkEvent::kStop:
                pClient->Stop();
                break;
            case HalvornNetworkEvent::kTimerFired:
                pClient->PostEvent(new CHalvornNetworkEventTimerFired);
                break;
            case HalvornNetworkEvent::kSendData:
                // The result is ignored because the caller compares only states; what SendData
                // returns is covered by DroppedSendsAreReportedAndCounted.
                pClient->SendData(xListener.pLive, "x", 1);
                break;
            case HalvornNetworkEvent::kHandleConnections:
                pClient->PostEvent(new CHalvornNetworkEventHandleConnections);
                break;
            default:
                pClient->PostEvent(new CHalvornNetworkEventDataReceived);
                break;
        }
    }

    // Timer events one attempt interval apart until the client is ready (bounded).
    bool ConnectReady(CHalvornNetworkClient* pClient) {
        // The event comes before the clock step because the first attempt is due at once. The step
        // then makes the next check due, and the short real sleep gives the loopback handshake
        // time to finish. Fifty rounds are 50 seconds on the test's clock but only about a tenth
        // of a second of sleeping.
        for (int i = 0; i < 50 && pClient->GetStateId() != kReady; ++i) {
            pClient->PostEvent(new CHalvornNetworkEventTimerFired);
            Advance(1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return pClient->GetStateId() == kReady;
    }

    // A new client brought into the state, listening peer and listener given.
    CHalvornNetworkClient* ClientIn(int iState, LoopbackPeer& xPeer, RecordingListener& xListener) {
        CHalvornNetworkClient* pClient = Create(xPeer.Port());
        if (pClient == nullptr)
            return nullptr;
        switch (iState) {
            // Start alone is enough for this state; no socket is opened until a timer event
            // arrives.
            case kConnect:
                pClient->Start(&xListener);
                break;
            case kReady:
                pClient->Start(&xListener);
                // The client can be ready before the peer accepts, since the system completes the
                // handshake for a listening socket by itself. Accept then picks up that waiting
                // connection.
                EXPECT_TRUE(ConnectReady(pClient));
                EXPECT_TRUE(xPeer.Accept());
                break;
            case kError:
                // A client goes to the error state when it is started while more than
                // kMaximumClients are open. The client under test already counts, so the loop adds
                // others until the count is one above the maximum.
                while (GetOpenNetworkClientCount() <= CHalvornNetworkClient::kMaximumClients)
                    Create(xPeer.Port());
                pClient->Start(&xListener);
                break;
            // A client that has not been started is already disconnected, so kDisconnected needs
            // no step.
            default:
                break;
        }
        // ASSERT macros need a function returning void, so a wrong state is only recorded here and
        // the client is returned all the same. Callers check for null themselves.
        EXPECT_EQ(pClient->GetStateId(), iState);
        return pClient;
    }

    void DestroyAll() {
        for (CHalvornNetworkClient* pClient : m_vClients)
            DestroyNetworkClient(pClient);
        // The pointers are dead after the loop, so none may stay in the list.
        m_vClients.clear();
    }
};

TEST_F(ClientStateMachine, EveryStateAgainstEveryEvent) {
    struct Row {
        int iFrom;
        int iEvent;
        int iTo;
    };
    using namespace HalvornNetworkEvent;
    // Four states times six events give 24 rows; a new state or event needs its rows added by
    // hand. Two rules stand out: a timer event takes a disconnected client to connect even without
    // a Start, and only Stop leads out of the error state.
    const Row aRows[] = {
        {kDisconnected, kStart, kConnect},   {kDisconnected, kStop, kDisconnected},
        {kDisconnected, kTimerFired, kConnect}, {kDisconnected, kSendData, kDisconnected},
        {kDisconnected, kHandleConnections, kDisconnected}, {kDisconnected, kDataReceived, kDisconnected},
        {kConnect, kStart, kConnect},        {kConnect, kStop, kDisconnected},
        {kConnect, kTimerFired, kConnect},   {kConnect, kSendData, kConnect},
        {kConnect, kHandleConnections, kConnect}, {kConnect, kDataReceived, kConnect},
        {kReady, kStart, kReady},            {kReady, kStop, kDisconnected},
        {kReady, kTimerFired, kReady},       {kReady, kSendData, kReady},
        {kReady, kHandleConnections, kReady}, {kReady, kDataReceived, kReady},
        {kError, kStart, kError},            {kError, kStop, kDisconnected},
        {kError, kTimerFired, kError},       {kError, kSendData, kError},
        {kError, kHandleConnections, kError}, {kError, kDataReceived, kError},
    };
    for (const Row& xRow : aRows) {
        SCOPED_TRACE(std::string(EventName(xRow.iEvent)) + " in state " + std::to_string(xRow.iFrom));
        LoopbackPeer xPeer;
        RecordingListener& xListener = NewListener();
        CHalvornNetworkClient* pClient = ClientIn(xRow.iFrom, xPeer, xListener);
        ASSERT_NE(pClient, nullptr);
        Post(pClient, xListener, xRow.iEvent);
        // The state is read without any wait, so the event must have been handled by the time the
        // posting call returns.
        EXPECT_EQ(pClient->GetStateId(), xRow.iTo);
        static const char* const apStateNames[] = {"eNetworkClientStateDisconnected", "eNetworkClientStateConnect",
                                                   "eNetworkClientStateReady", "eNetworkClientStateError"};
        // The names are indexed by state value, so their order must follow the state constants.
        EXPECT_STREQ(pClient->GetStateName(pClient->GetStateId()), apStateNames[xRow.iTo]);
        if (xRow.iFrom == kReady && xRow.iTo == kDisconnected) {
            // Dropped before the event returned: both callbacks, protocol released, no connection.
            EXPECT_EQ(xListener.vEvents, (std::vector<std::string>{"connected", "ready", "disconnected", "release"}));
            EXPECT_EQ(xListener.iProtocolsAlive, 0);
            EXPECT_EQ(pClient->GetConnection(), nullptr);
        }
        // The surplus clients of an error row must be gone before the next row, or its Start would
        // run into the maximum as well.
        DestroyAll();
        // This also covers the rows that end in ready, where destroying the client has to release
        // the protocol.
        EXPECT_EQ(xListener.iProtocolsAlive, 0);
    }
    // The table above uses the values 0 to 3, so 7 stands for a state that does not exist and must
    // give the fallback text.
    EXPECT_STREQ(CHalvornNetworkClient(1, "localhost", 0).GetStateName(7), "Unknown state");
}

TEST_F(ClientStateMachine, ReadyLeavesWhenThePeerHasGoneOrTheStreamIsBroken) {
    struct Case {
        const char* pName;
        std::function<void(LoopbackPeer&)> fnPeer;
        int iEvent;
    };
    // In the first case the connection itself goes down and the check of connections finds it so.
    // In the second it is still up when the data event reads a length of -5, and the client has to
    // drop it.
    const Case aCases[] = {
        {"peer closed, connections checked", [](LoopbackPeer& xPeer) { xPeer.CloseConnection(); },
         HalvornNetworkEvent::kHandleConnections},
        {"length field out of range, data processed",
         [](LoopbackPeer& xPeer) { xPeer.Send(LinkTest::LengthField(-5)); }, HalvornNetworkEvent::kDataReceived},
    };
    for (const Case& xCase : aCases) {
        SCOPED_TRACE(xCase.pName);
        LoopbackPeer xPeer;
        RecordingListener& xListener = NewListener();
        CHalvornNetworkClient* pClient = ClientIn(kReady, xPeer, xListener);
        ASSERT_NE(pClient, nullptr);
        // Fetched before the peer acts, so that the loop below can watch this connection.
        CHalvornNetworkConnection* pConnection = pClient->GetConnection();
        xCase.fnPeer(xPeer);
        // The network thread notices (it marks the connection or queues the bytes).
        const int64_t iDeadline = LinkTest::NowMs() + 3000;
        // Posting too early would let the event find nothing wrong. Either sign of the network
        // thread ends the wait, and the limit of three seconds uses LinkTest::NowMs because
        // nothing moves the test's clock in this loop.
        while (pConnection->IsConnected() && !pConnection->HasReceivedData() && LinkTest::NowMs() < iDeadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The two event classes differ, so one branch is cast to the common base to give the
        // conditional expression a single type.
        pClient->PostEvent(xCase.iEvent == HalvornNetworkEvent::kDataReceived
                               ? static_cast<CHalvornControllerEvent*>(new CHalvornNetworkEventDataReceived)
                               : new CHalvornNetworkEventHandleConnections);
        EXPECT_EQ(pClient->GetStateId(), kDisconnected);
        EXPECT_EQ(xListener.Count("disconnected"), 1);
        EXPECT_EQ(xListener.iProtocolsAlive, 0);
        // The next timer event starts connecting again.
        pClient->PostEvent(new CHalvornNetworkEventTimerFired);
        EXPECT_EQ(pClient->GetStateId(), kConnect);
        DestroyAll();
    }
}

TEST_F(ClientStateMachine, AttemptsAreOneIntervalApartAndCallbacksComeInOrder) {
    LoopbackPeer xPeer;
    RecordingListener& xListener = NewListener();
    CHalvornNetworkClient* pClient = Create(xPeer.Port());
    ASSERT_NE(pClient, nullptr);
    EXPECT_EQ(pClient->GetPort(), std::to_string(xPeer.Port()));
    pClient->Start(&xListener);
    ASSERT_EQ(pClient->GetStateId(), kConnect);
    // Start changes the state but opens no socket; that is left to the first timer event.
    EXPECT_FALSE(pClient->GetConnectState().HasPendingSocket());

    // The first attempt is due at once.
    pClient->PostEvent(new CHalvornNetworkEventTimerFired);
    EXPECT_TRUE(pClient->GetConnectState().HasPendingSocket());
    const int iPhase = pClient->GetConnectState().GetPhase();
    // A loopback connect may finish within the call or still be under way, so both phases are
    // correct here.
    EXPECT_TRUE(iPhase == CHalvornNetworkClientStateConnect::kPhaseConnecting ||
                iPhase == CHalvornNetworkClientStateConnect::kPhaseConnected);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the handshake completes
    // Timer events within the interval do nothing.
    Advance(999);
    // The handshake is most likely complete by now, but at 999 of 1000 milliseconds the client
    // must not look at it yet.
    pClient->PostEvent(new CHalvornNetworkEventTimerFired);
    EXPECT_EQ(pClient->GetStateId(), kConnect);
    EXPECT_TRUE(xListener.vEvents.empty());
    // One interval after the attempt the connection is attached.
    Advance(1);
    // 999 + 1 makes the full interval since the attempt, so this event finds the connection and
    // attaches it.
    pClient->PostEvent(new CHalvornNetworkEventTimerFired);
    EXPECT_EQ(pClient->GetStateId(), kReady);
    EXPECT_EQ(xListener.vEvents, (std::vector<std::string>{"connected", "ready"}));
    EXPECT_EQ(xListener.pLive, pClient->GetConnection());
    EXPECT_EQ(xListener.iProtocolsAlive, 1);

    pClient->PostEvent(new CHalvornNetworkEventTimerFired);
    pClient->PostEvent(new CHalvornNetworkEventTimerFired);
    // Exactly two also shows that the event which made the client ready did not itself reach
    // OnTimer.
    EXPECT_EQ(xListener.iTimers, 2) << "OnTimer once per timer event while ready";
}

TEST_F(ClientStateMachine, RefusedConnectsAreRetriedEveryIntervalAndNeverParkTheClient) {
    int iPort;
    {
        // The peer is created only to obtain a port number. It is destroyed at the closing brace,
        // which leaves a port where nobody listens.
        LoopbackPeer xGone;
        iPort = xGone.Port();
    }
    RecordingListener& xListener = NewListener();
    CHalvornNetworkClient* pClient = Create(iPort);
    ASSERT_NE(pClient, nullptr);
    pClient->Start(&xListener);
    for (int i = 0; i < 6; ++i) {
        pClient->PostEvent(new CHalvornNetworkEventTimerFired);
        // The real sleep lets the refusal arrive, and the clock step below makes the next event
        // due for a new attempt.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Advance(1000);
        EXPECT_EQ(pClient->GetStateId(), kConnect);
    }
    EXPECT_TRUE(xListener.vEvents.empty()) << "the listener hears nothing of refusals";

    // Once something listens on the port, the client gets there on its own.
    LoopbackPeer xPeer(iPort);
    // The port was given up earlier and could have been taken meanwhile, so the test stops here if
    // the peer cannot listen on it.
    ASSERT_TRUE(xPeer.IsListening());
    EXPECT_TRUE(ConnectReady(pClient));
    EXPECT_TRUE(xPeer.Accept());
}

TEST_F(ClientStateMachine, StopWhileConnectingClosesThePendingSocket) {
    LoopbackPeer xPeer;
    RecordingListener& xListener = NewListener();
    CHalvornNetworkClient* pClient = Create(xPeer.Port());
    pClient->Start(&xListener);
    pClient->PostEvent(new CHalvornNetworkEventTimerFired);
    ASSERT_TRUE(pClient->GetConnectState().HasPendingSocket());
    // The peer takes the connection while the client is still in connect, so that it has an end on
    // which to see the close.
    ASSERT_TRUE(xPeer.Accept());
    pClient->Stop();
    EXPECT_EQ(pClient->GetStateId(), kDisconnected);
    EXPECT_FALSE(pClient->GetConnectState().HasPendingSocket());
    // Seen from the peer, the socket was really closed and not just forgotten by the client.
    EXPECT_TRUE(xPeer.WaitForClose());
    // The listener was never told of a connection, so it must not hear of a disconnect either.
    EXPECT_TRUE(xListener.vEvents.empty());
}

TEST_F(ClientStateMachine, StartFromInsideOnDisconnectedGoesStraightToConnect) {
    LoopbackPeer xPeer;
    RecordingListener& xListener = NewListener();
    CHalvornNetworkClient* pClient = ClientIn(kReady, xPeer, xListener);
    ASSERT_NE(pClient, nullptr);
    // With this set the listener starts the client again from within its disconnect callback,
    // while Stop is still running.
    xListener.pRestartClient = pClient;
    pClient->Stop();
    // The nested Start has the last word: the rest of Stop must not put the client back to
    // disconnected.
    EXPECT_EQ(pClient->GetStateId(), kConnect);
    // The old protocol is still released after the callback, and no second "connected" appears
    // because no timer event has followed.
    EXPECT_EQ(xListener.vEvents, (std::vector<std::string>{"connected", "ready", "disconnected", "release"}));
    // Cleared so that the client's end does not trigger another start.
    xListener.pRestartClient = nullptr;
}

TEST_F(ClientStateMachine, DroppedSendsAreReportedAndCounted) {
    LoopbackPeer xPeer;
    RecordingListener& xListener = NewListener();
    CHalvornNetworkClient* pClient = Create(xPeer.Port());
    uint8_t aFrame[16] = {};
    EXPECT_FALSE(pClient->SendData(nullptr, aFrame, sizeof(aFrame))) << "not ready";
    pClient->Start(&xListener);
    ASSERT_TRUE(ConnectReady(pClient));
    ASSERT_TRUE(xPeer.Accept());
    CHalvornNetworkConnection* pLive = xListener.pLive;

    std::vector<uint8_t> vHuge(120000);
    struct Case {
        const char* pName;
        CHalvornNetworkConnection* pConnection;
        const void* pData;
        int iLength;
        bool bQueued;
    };
    // Only the address is used, as a pointer that differs from the live connection. There is no
    // connection object behind it, so the client must refuse it by comparing pointers, without
    // reading through it.
    int iStale = 0;
    const Case aCases[] = {
        {"frame that fits", pLive, aFrame, 16, true},
        {"no connection given", nullptr, aFrame, 16, false},
        {"a connection that is not the client's", reinterpret_cast<CHalvornNetworkConnection*>(&iStale), aFrame, 16,
         false},
        {"empty", pLive, aFrame, 0, false},
        {"negative length", pLive, aFrame, -1, false},
        {"never fits the send buffer", pLive, vHuge.data(), 120000, false},
    };
    // The refused send before Start may already be counted, so the cases are measured from the
    // present value.
    int64_t iDropped = pClient->GetDroppedSendCount();
    for (const Case& xCase : aCases) {
        EXPECT_EQ(pClient->SendData(xCase.pConnection, xCase.pData, xCase.iLength), xCase.bQueued) << xCase.pName;
        // One is added per refused case, so the count stays level after the first case and ends
        // five higher after the sixth.
        iDropped += xCase.bQueued ? 0 : 1;
        EXPECT_EQ(pClient->GetDroppedSendCount(), iDropped) << xCase.pName;
    }
    // The one accepted frame must really arrive, which shows that a true result means more than a
    // queued block.
    EXPECT_EQ(xPeer.Receive(16).size(), 16u);
}

TEST_F(ClientStateMachine, ClosedClientHearsNothingMore) {
    LoopbackPeer xPeer;
    RecordingListener& xListener = NewListener();
    CHalvornNetworkClient* pClient = ClientIn(kReady, xPeer, xListener);
    ASSERT_NE(pClient, nullptr);
    // This client is never started and has no listener, so whatever xListener records later could
    // only come from the closed one.
    CHalvornNetworkClient* pOther = Create(xPeer.Port());
    xListener.pRestartClient = pClient;  // a listener that would start again: refused after Close
    Destroy(pClient);
    EXPECT_EQ(xListener.vEvents, (std::vector<std::string>{"connected", "ready", "disconnected", "release"}));
    EXPECT_EQ(xListener.iProtocolsAlive, 0);
    EXPECT_TRUE(xPeer.WaitForClose());
    // Jobs of the network thread reach only the other client from now on.
    const int iTimers = xListener.iTimers;
    DispatchNetworkEvent(2, nullptr);
    DispatchNetworkEvent(0, nullptr);
    DispatchNetworkEvent(1, nullptr);
    DispatchNetworkEvent(9, nullptr);
    EXPECT_EQ(xListener.iTimers, iTimers);
    EXPECT_EQ(xListener.vEvents.size(), 4u);
    // Without this check the test would also pass if the dispatch calls reached nobody: the move
    // from disconnected to connect proves that the events were delivered.
    EXPECT_EQ(pOther->GetStateId(), kConnect) << "the other client got the timer event";
}

TEST_F(ClientStateMachine, ConnectsAgainAfterTheSystemRefusedASocketOrAWait) {
    // A socket that cannot be created (no descriptor left) and a wait that fails (more
    // descriptors asked for than allowed) are tried again one interval later; neither parks the
    // client for good.
    LoopbackPeer xPeer;
    RecordingListener& xListener = NewListener();
    {
        // One whole cycle first, so nothing that runs while descriptors are refused is done for
        // the first time in this process (the sanitizers' runtimes open files on first use).
        CHalvornNetworkClient* pWarm = ClientIn(kReady, xPeer, NewListener());
        // The client leaves ready, goes to connect through the timer event and is stopped again,
        // so these paths have run once before descriptors become scarce.
        pWarm->Stop();
        pWarm->PostEvent(new CHalvornNetworkEventTimerFired);
        pWarm->Stop();
        xPeer.CloseConnection();
    }
    CHalvornNetworkClient* pClient = Create(xPeer.Port());
    ASSERT_NE(pClient, nullptr);
    pClient->Start(&xListener);
    struct rlimit xSaved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &xSaved), 0);
    // Only the soft limit changes. The hard limit keeps its saved value, because a process without
    // privileges could not raise the soft limit again above a lowered hard one.
    auto Limit = [&](rlim_t iSoft) {
        struct rlimit xLimit = xSaved;
        xLimit.rlim_cur = iSoft;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &xLimit), 0);
    };

    // No descriptor left: the attempt fails at once, twice.
    const int iNext = fcntl(0, F_DUPFD_CLOEXEC, 0);
    ASSERT_GE(iNext, 0);
    close(iNext);
    // A limit of n permits the numbers 0 to n - 1. If 12 is the lowest free number, all below it
    // are in use and a limit of 12 leaves none for a new socket.
    Limit(static_cast<rlim_t>(iNext));
    for (int i = 0; i < 2; ++i) {
        pClient->PostEvent(new CHalvornNetworkEventTimerFired);
        EXPECT_EQ(pClient->GetConnectState().GetPhase(), CHalvornNetworkClientStateConnect::kPhaseFailed);
        // A full interval passes after each failure, so the second round makes a new attempt and
        // so does the first event after the limit is restored.
        Advance(1000);
    }
    Limit(xSaved.rlim_cur);
    pClient->PostEvent(new CHalvornNetworkEventTimerFired);
    EXPECT_TRUE(pClient->GetConnectState().HasPendingSocket()) << "a new attempt once the system allows it";
    EXPECT_NE(pClient->GetConnectState().GetPhase(), CHalvornNetworkClientStateConnect::kPhaseFailed);

    // The check of that attempt cannot wait (poll refuses more descriptors than the limit).
    Advance(1000);
    // Descriptors that are already open stay usable under a lower limit, so the pending socket
    // survives and only the wait on it fails.
    Limit(0);
    pClient->PostEvent(new CHalvornNetworkEventTimerFired);
    // Restored before any check, so that nothing but the one event runs without descriptors.
    Limit(xSaved.rlim_cur);
    if (pClient->GetStateId() != kReady) {  // a connect that completed at once needs no wait
        EXPECT_EQ(pClient->GetStateId(), kConnect) << "a failed wait gives up the attempt, not the client";
        EXPECT_FALSE(pClient->GetConnectState().HasPendingSocket());
    }
    // The handshake can complete although the client gave the attempt up, so a connection may be
    // waiting at the peer. It is taken and closed before the client tries again.
    ASSERT_TRUE(xPeer.Accept());
    xPeer.CloseConnection();
    Advance(1000);
    EXPECT_TRUE(ConnectReady(pClient));
    // One report in the whole run: the failed attempts and the abandoned one never reached the
    // listener.
    EXPECT_EQ(xListener.Count("connected"), 1);
}
