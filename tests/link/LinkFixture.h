// Fixture of the tests that run network clients: the main-thread executor in manual mode (the
// test thread pumps the network thread's jobs), bounded waits, and a check that every client
// is gone and the network thread has ended when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "HalvornNetworkRegistry.h"
#include "LinkTestSupport.h"
#include "ManualMainThread.h"

class LinkFixture : public ManualMainThread {
protected:
    void SetUp() override {
        ManualMainThread::SetUp();
        Main().SetManualTime(100000);
        SetNetworkThreadTiming(HalvornNetworkThreadTiming{});
    }
    void TearDown() override {
        for (CHalvornNetworkClient* pClient : m_vClients)
            DestroyNetworkClient(pClient);
        m_vClients.clear();
        EXPECT_EQ(GetOpenNetworkClientCount(), 0);
        EXPECT_FALSE(IsNetworkThreadRunning());
        EXPECT_EQ(GetListedNetworkClientCount(), 0);
        SetNetworkThreadTiming(HalvornNetworkThreadTiming{});
        ManualMainThread::TearDown();
    }

    CHalvornNetworkClient* Create(int iPort, int iKind = HalvornNetworkKind::kTCP) {
        CHalvornNetworkClient* pClient = CreateNetworkClient(iPort, "localhost", iKind);
        if (pClient != nullptr)
            m_vClients.push_back(pClient);
        return pClient;
    }
    void Destroy(CHalvornNetworkClient* pClient) {
        m_vClients.erase(std::remove(m_vClients.begin(), m_vClients.end(), pClient), m_vClients.end());
        DestroyNetworkClient(pClient);
    }

    // The client's clock runs fifty times faster than real time, so the 1000 ms between connect
    // attempts pass in 20 ms; the thread's idle wait is shortened to match.
    void UseFastClock() {
        const int64_t iStart = LinkTest::NowMs();
        Main().SetClock([iStart] { return 100000 + (LinkTest::NowMs() - iStart) * 50; });
        SetNetworkThreadTiming(HalvornNetworkThreadTiming{5, 5});
    }

    void PumpFor(int iMs) {
        PumpUntil([] { return false; }, iMs);
    }

    // A listener that outlives every client of the test (clients left open are destroyed in
    // TearDown, before the fixture's members).
    LinkTest::RecordingListener& NewListener() { return m_dqListeners.emplace_back(); }

    std::vector<CHalvornNetworkClient*> m_vClients;
    std::deque<LinkTest::RecordingListener> m_dqListeners;
};
