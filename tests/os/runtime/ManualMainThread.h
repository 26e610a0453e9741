// Test fixture: the process's main-thread executor in manual mode, with its clock at 0. Jobs
// and timers run only when the test pumps; the test counts as the main thread while it holds a
// CHalvornMainLock.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "runtime/CHalvornMainThread.h"

class ManualMainThread : public ::testing::Test {
protected:
    void SetUp() override {
        auto& xMain = Halvorn::OS::CHalvornMainThread::Get();
        ASSERT_TRUE(xMain.SetManualMode(true));
        xMain.SetClock({});
        xMain.SetManualTime(0);
        xMain.AddUser();
        ASSERT_FALSE(xMain.IsThreadRunning());
    }
    void TearDown() override {
        auto& xMain = Halvorn::OS::CHalvornMainThread::Get();
        xMain.Pump();
        xMain.RemoveUser();
        xMain.SetClock({});
        xMain.SetManualMode(false);  // back to the threaded executor for the next test
    }
    Halvorn::OS::CHalvornMainThread& Main() { return Halvorn::OS::CHalvornMainThread::Get(); }

    // Runs main-thread work until the condition holds or iTimeoutMs of real time have passed (the
    // executor's own clock is whatever the test set); answers whether the condition held.
    template <class TCondition>
    bool PumpUntil(TCondition condition, int iTimeoutMs = 5000) {
        const auto xEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMs);
        while (std::chrono::steady_clock::now() < xEnd) {
            Main().Pump();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Main().Pump();
        return condition();
    }
};
