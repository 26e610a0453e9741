// Test fixture: the process's main-thread executor in manual mode, with its clock at 0. Jobs
// and timers run only when the test pumps; the test counts as the main thread while it holds a
// CHalvornMainLock.
#pragma once

#include <gtest/gtest.h>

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
};
