// The MIDI controller map shared between the audio thread, which learns controllers, and other
// threads, which read the bindings meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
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

namespace {

using Step = CHalvornSharedMidiControllerMap::Step;

// A signal one thread waits for until another gives it.
class Gate
{
public:
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_xMutex);
        m_bOpen = true;
        m_xOpened.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_xMutex);
        m_xOpened.wait(lock, [this] { return m_bOpen; });
    }

private:
    std::mutex m_xMutex;
    std::condition_variable m_xOpened;
    bool m_bOpen = false;
};

// Runs an action on the first thread that reaches a step of the map's hand-over once the test
// has armed it, and only then; other arrivals go straight on.
class AtStep
{
public:
    AtStep(CHalvornSharedMidiControllerMap& shared, Step step) : m_eStep(step)
    {
        shared.SetStepHookForTests(&AtStep::Reach, this);
    }
    void Arm(std::function<void()> action)
    {
        m_fnAction = std::move(action);
        m_bArmed.store(true);
    }

private:
    static void Reach(void* context, Step step)
    {
        AtStep* self = static_cast<AtStep*>(context);
        if (step == self->m_eStep && self->m_bArmed.exchange(false))
            self->m_fnAction();
    }

    const Step m_eStep;
    std::atomic<bool> m_bArmed {false};
    std::function<void()> m_fnAction;
};

}  // namespace

TEST(SharedMidiControllerMapThreads, AVersionAReaderFoundStaysWhileTheMapGrowsUnderLearns)
{
    // A reader finds a version live and is stopped before it pins it. The audio thread replaces
    // that version, which becomes its spare; the map then grows, so the spare is too small to be
    // kept: it must outlive the reader, which then finds the grown map.
    for (const int grown : {2, 200}) {
        SCOPED_TRACE(grown);
        CHalvornSharedMidiControllerMap shared;
        AtStep found(shared, Step::ReaderFoundLive);
        shared.Edit([](CHalvornMidiControllerMap& map) { map.Resize(1); });
        Gate stopped, letGo;
        found.Arm([&] {
            stopped.Open();
            letGo.Wait();
        });
        int seen = -1;
        std::thread reader(
            [&] { seen = shared.Read([](const CHalvornMidiControllerMap& map) { return map.ParameterCount(); }); });
        stopped.Wait();
        EXPECT_TRUE(Learn(shared, 1, 0));
        shared.Edit([grown](CHalvornMidiControllerMap& map) { map.Resize(grown); });
        letGo.Open();
        reader.join();
        EXPECT_EQ(seen, grown);
        EXPECT_EQ(ControllerOf(shared, grown - 1), -1);
        EXPECT_TRUE(Learn(shared, 2, grown - 1));
        EXPECT_EQ(ControllerOf(shared, grown - 1), 2);
    }
}

TEST(SharedMidiControllerMapThreads, ASpareTheAudioThreadHandsBackWhileTheMapGrowsLeavesOneThatFits)
{
    // The audio thread takes the spare for a learn it then declines, and hands it back just as the
    // main thread, which has grown the map, is about to leave the spare it made for the grown map
    // in place. The smaller one must not be left as the only spare: the next learn, with nothing
    // else touching the map, publishes.
    CHalvornSharedMidiControllerMap shared;
    AtStep leaving(shared, Step::SpareAboutToBeSet);
    for (int round = 1; round <= 4; ++round) {
        Gate holding, decline, declined;
        std::thread audio([&] {
            {
                CHalvornSharedMidiControllerMap::AudioScope scope(shared);
                scope.Edit([&](CHalvornMidiControllerMap&) {
                    holding.Open();
                    decline.Wait();
                    return false;
                });
            }
            declined.Open();
        });
        holding.Wait();
        leaving.Arm([&] {
            decline.Open();
            declined.Wait();
        });
        shared.Edit([round](CHalvornMidiControllerMap& map) { map.Resize(round); });
        audio.join();
        if (!Learn(shared, 5, round - 1)) {
            ADD_FAILURE() << "a learn after growing the map to " << round << " records was refused";
            break;
        }
    }
}
