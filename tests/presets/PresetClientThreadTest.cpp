// The preset database's clients across threads: a manager that unregisters on another thread
// while the database is telling its clients is never called once its unregistration returned.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "PresetTestSupport.h"

using namespace presettest;

namespace {

class WatchedClient : public Halvorn::CHalvornPresetDatabaseClient {
public:
    void StartReadyJob() override
    {
        if (gone.load())
            calledAfterUnregister.store(true);
        if (onCall)
            onCall();
    }
    std::atomic<bool> gone {false};
    std::atomic<bool> calledAfterUnregister {false};
    std::function<void()> onCall;
};

// A database with two registered clients.
class PresetDatabaseClients : public ::testing::Test {
protected:
    void SetUp() override
    {
        database.RegisterClient(&first);
        database.RegisterClient(&second);
    }

    TempFolders temp;
    Halvorn::CHalvornPresetDatabase database {temp.folders};
    WatchedClient first, second;
};

}  // namespace

TEST_F(PresetDatabaseClients, NoCallAfterUnregisterReturnsOnAnotherThread)
{
    database.NotifyClients();

    // While the first client is being told, the second unregisters on another thread. The first
    // call waits for that unregistration (a while at most: it may rightly be held back).
    std::atomic<bool> inCall {false};
    first.onCall = [&] {
        inCall.store(true);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (!second.gone.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    std::thread closing([&] {
        while (!inCall.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        database.UnregisterClient(&second);
        second.gone.store(true);
    });
    database.NotifyClients();
    closing.join();
    EXPECT_FALSE(second.calledAfterUnregister.load());

    // Unregistered: not told by later notices either.
    first.onCall = nullptr;
    database.NotifyClients();
    EXPECT_FALSE(second.calledAfterUnregister.load());
    database.UnregisterClient(&first);
}

TEST_F(PresetDatabaseClients, AClientMayUnregisterItselfOrAnotherFromItsCall)
{
    first.onCall = [&] {
        database.UnregisterClient(&first);
        database.UnregisterClient(&second);
        second.gone.store(true);
    };
    database.NotifyClients();
    EXPECT_FALSE(second.calledAfterUnregister.load());
}
