// The MIDI controller map shared between the audio thread, which learns controllers, and other
// threads, which read the bindings meanwhile.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "AllocationCounter.h"
#include "CHalvornMidiControllerMap.h"

namespace {

// The audio thread's learn; it allocates and frees nothing.
bool Learn(CHalvornSharedMidiControllerMap& shared, int controller, int index)
{
    namespace allocations = halvorn::test::allocations;
    allocations::ArmThisThreadOnly();
    bool published = false;
    {
        CHalvornSharedMidiControllerMap::AudioScope scope(shared);
        published = scope.Edit([&](CHalvornMidiControllerMap& map) {
            map.AssignRange(controller, index, false, 0.0f, 1.0f);
            return true;
        });
    }
    allocations::Disarm();
    EXPECT_EQ(allocations::Count(), 0);
    EXPECT_EQ(allocations::Frees(), 0);
    return published;
}

int ControllerOf(const CHalvornSharedMidiControllerMap& shared, int index)
{
    return shared.Read([index](const CHalvornMidiControllerMap& map) { return map.Record(index)->controller; });
}

}  // namespace

TEST(SharedMidiControllerMapThreads, LearningGoesOnAfterAReadOnAnotherThreadHasEnded)
{
    // A host saving its chunk reads the map while the audio thread learns. Once that read has
    // ended, later learns publish without the main thread having touched the map.
    CHalvornSharedMidiControllerMap shared;
    shared.Edit([](CHalvornMidiControllerMap& map) { map.Resize(4); });

    std::atomic<bool> reading {false};
    std::atomic<bool> letGo {false};
    int seen = -2;
    std::thread reader([&] {
        seen = shared.Read([&](const CHalvornMidiControllerMap& map) {
            reading.store(true);
            while (!letGo.load())
                std::this_thread::yield();
            return map.Record(0)->controller;  // the version found when the read began
        });
    });
    while (!reading.load())
        std::this_thread::yield();

    EXPECT_TRUE(Learn(shared, 32, 0));
    letGo.store(true);
    reader.join();
    EXPECT_EQ(seen, -1);
    EXPECT_EQ(ControllerOf(shared, 0), 32);

    EXPECT_TRUE(Learn(shared, 33, 0));
    EXPECT_EQ(ControllerOf(shared, 0), 33);
    EXPECT_TRUE(Learn(shared, 34, 0));
    EXPECT_EQ(ControllerOf(shared, 0), 34);
}

namespace {

// A read on a thread of its own that holds the version it found until told to let go.
class HeldRead
{
public:
    explicit HeldRead(const CHalvornSharedMidiControllerMap& shared)
        : m_xThread([this, &shared] {
              m_iSeen = shared.Read([this](const CHalvornMidiControllerMap& map) {
                  m_bReading.store(true);
                  while (!m_bLetGo.load())
                      std::this_thread::yield();
                  return map.Record(0)->controller;
              });
          })
    {
        while (!m_bReading.load())
            std::this_thread::yield();
    }
    ~HeldRead() { LetGo(); }
    // The controller record 0 named in the version the read held.
    int LetGo()
    {
        m_bLetGo.store(true);
        if (m_xThread.joinable())
            m_xThread.join();
        return m_iSeen;
    }

private:
    std::atomic<bool> m_bReading {false};
    std::atomic<bool> m_bLetGo {false};
    int m_iSeen = -2;
    std::thread m_xThread;
};

}  // namespace

TEST(SharedMidiControllerMapThreads, ReadsThatOverlapOneAnotherHoldUpNoLearn)
{
    // Two threads read by turns, each starting before the other lets go, so some thread always
    // reads. A version the audio thread replaced is free again once the reads that found it have
    // ended, whoever reads newer versions meanwhile.
    CHalvornSharedMidiControllerMap shared;
    shared.Edit([](CHalvornMidiControllerMap& map) { map.Resize(4); });

    auto first = std::make_unique<HeldRead>(shared);
    EXPECT_TRUE(Learn(shared, 32, 0));
    auto second = std::make_unique<HeldRead>(shared);
    EXPECT_EQ(first->LetGo(), -1);
    EXPECT_TRUE(Learn(shared, 33, 0));
    first = std::make_unique<HeldRead>(shared);
    EXPECT_EQ(second->LetGo(), 32);
    EXPECT_TRUE(Learn(shared, 34, 0));
    EXPECT_EQ(first->LetGo(), 33);
    EXPECT_EQ(ControllerOf(shared, 0), 34);
}

TEST(SharedMidiControllerMapThreads, AVersionAReaderFoundStaysWhileTheMapGrowsUnderLearns)
{
    // A reader may find a version live just before the audio thread replaces it; the replaced
    // version becomes the audio thread's spare while that reader is still about to pin it. The
    // map then grows, so the spare is too small to be kept: it must outlive that reader.
    // Six threads on two processors: a reader is often paused between finding a version and
    // pinning it, which is where the others replace, recycle and drop it.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof(two), &two), 0);
    for (int round = 0; round < 25; ++round) {
        CHalvornSharedMidiControllerMap shared;
        std::atomic<bool> stop {false};
        std::atomic<int> learns {0};
        const auto Reader = [&] {
            while (!stop.load(std::memory_order_relaxed))
                shared.Read([](const CHalvornMidiControllerMap& map) { return map.ParameterCount(); });
        };
        std::thread readers[] = {std::thread(Reader), std::thread(Reader), std::thread(Reader), std::thread(Reader)};
        std::thread audio([&] {
            for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                CHalvornSharedMidiControllerMap::AudioScope scope(shared);
                if (scope.Edit([i](CHalvornMidiControllerMap& map) {
                        map.AssignRange(1 + i % 2, 0, false, 0.0f, 1.0f);
                        return map.ParameterCount() > 0;
                    }))
                    learns.fetch_add(1, std::memory_order_relaxed);
            }
        });
        // The growth starts once the audio thread learns (a learn that met the first growth
        // may wait for the next edit's spare, so the wait is bounded).
        shared.Edit([](CHalvornMidiControllerMap& map) { map.Resize(1); });
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (learns.load() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        for (int count = 2; count <= 200; ++count) {
            shared.Edit([count](CHalvornMidiControllerMap& map) { map.Resize(count); });
            std::this_thread::yield();
        }
        stop.store(true);
        audio.join();
        for (std::thread& reader : readers)
            reader.join();
        EXPECT_EQ(ControllerOf(shared, 199), -1);
    }
    sched_setaffinity(0, sizeof(allowed), &allowed);
}

TEST(SharedMidiControllerMapThreads, ASpareTheAudioThreadHandsBackWhileTheMapGrowsLeavesOneThatFits)
{
    // The audio thread keeps taking the spare and handing it back unused (a learn it declines)
    // while the main thread grows the map. A spare made for the smaller map that comes back while
    // the main thread installs the new one must not be left as the only spare: the next learn,
    // with nothing else touching the map, publishes.
    CHalvornSharedMidiControllerMap shared;
    std::atomic<int> allowed {0};   // the audio thread declines learns while this is odd
    std::atomic<int> paused {0};
    std::thread audio([&] {
        for (;;) {
            const int now = allowed.load();
            if (now < 0)
                return;
            if (now % 2 == 0) {
                paused.store(now);
                std::this_thread::yield();
                continue;
            }
            CHalvornSharedMidiControllerMap::AudioScope scope(shared);
            scope.Edit([](CHalvornMidiControllerMap&) { return false; });
        }
    });
    for (int round = 1; round <= 3000; ++round) {
        allowed.store(2 * round - 1);
        shared.Edit([round](CHalvornMidiControllerMap& map) { map.Resize(round); });
        allowed.store(2 * round);
        while (paused.load() != 2 * round)
            std::this_thread::yield();
        if (!Learn(shared, 5, round - 1)) {
            ADD_FAILURE() << "a learn after growing the map to " << round << " records was refused";
            break;
        }
    }
    allowed.store(-1);
    audio.join();
}
