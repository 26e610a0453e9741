// The MIDI controller map shared between the audio thread, which learns controllers, and other
// threads, which read the bindings meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CHalvornMidiControllerMap.h"

namespace {

bool Learn(CHalvornSharedMidiControllerMap& shared, int controller, int index)
{
    CHalvornSharedMidiControllerMap::AudioScope scope(shared);
    return scope.Edit([&](CHalvornMidiControllerMap& map) {
        map.AssignRange(controller, index, false, 0.0f, 1.0f);
        return true;
    });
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
