/*
 * Checks that locks taken under one name exclude each other across threads, while locks under
 * different names can be held side by side.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "HalvornNamedMutex.h"

using namespace std::chrono_literals;
using Halvorn::Hosting::LockNamedMutex;

TEST(NamedMutex, ANewNameIsCreatedLockedAndSerialisesItsHolders)
{
    auto lock = LockNamedMutex("/plugins/first.so");
    EXPECT_TRUE(lock.owns_lock());

    std::atomic<bool> secondHolds{false};
    std::thread second([&] {
        auto other = LockNamedMutex("/plugins/first.so");
        secondHolds = true;
    });
    // The pause gives the second thread time to reach its lock call; without exclusion secondHolds
    // would be true by the check below.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(secondHolds.load()) << "a second load of the same path waits for the first";
    lock.unlock();
    second.join();
    EXPECT_TRUE(secondHolds.load());
}

TEST(NamedMutex, DifferentNamesDoNotWaitForEachOther)
{
    auto lock = LockNamedMutex("/plugins/a.so");
    std::atomic<bool> done{false};
    std::thread other([&] {
        Halvorn::Hosting::EnsureNamedMutex("/plugins/b.so");
        auto lockB = LockNamedMutex("/plugins/b.so");
        done = lockB.owns_lock();
    });
    // This join happens while "/plugins/a.so" is still locked, so a mutex shared between the two
    // names would hang the test here.
    other.join();
    EXPECT_TRUE(done.load());
}
