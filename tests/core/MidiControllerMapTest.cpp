// The MIDI controller map: assignment records and controller lists.
#include <gtest/gtest.h>

#include "CHalvornMidiControllerMap.h"

namespace {

std::vector<int> ListOf(const CHalvornMidiControllerMap& map, int controller, int count)
{
    std::vector<int> out;
    for (int i = 0; i < count; ++i)
        out.push_back(map.ListEntry(controller, i));
    return out;
}

}  // namespace

TEST(MidiControllerMap, PlainAssignmentListsAParameterAgain)
{
    CHalvornMidiControllerMap map;
    map.Resize(10);
    map.Assign(7, 3);
    map.Assign(7, 3);
    EXPECT_EQ(ListOf(map, 7, 3), (std::vector<int> {3, 3, -1}));
    EXPECT_EQ(map.Record(3)->controller, 7);
}

TEST(MidiControllerMap, RangeAssignmentListsOnceAndKeepsTheLatestRange)
{
    CHalvornMidiControllerMap map;
    map.Resize(10);
    map.AssignRange(7, 3, false, 0.0f, 1.0f);
    map.AssignRange(7, 3, true, 0.25f, 0.75f);
    EXPECT_EQ(ListOf(map, 7, 2), (std::vector<int> {3, -1}));
    const auto* record = map.Record(3);
    EXPECT_TRUE(record->invert);
    EXPECT_FLOAT_EQ(record->low, 0.25f);
    EXPECT_FLOAT_EQ(record->high, 0.75f);
}

TEST(MidiControllerMap, FullListKeepsItsEntriesButTheRecordChanges)
{
    CHalvornMidiControllerMap map;
    map.Resize(200);
    for (int p = 0; p < 100; ++p)
        map.Assign(1, p);
    map.Assign(1, 150);
    EXPECT_EQ(map.Record(150)->controller, 1);
    EXPECT_EQ(map.ListEntry(1, 99), 99);
}

TEST(MidiControllerMap, RemovalClosesTheGapWithinTheConsideredEntries)
{
    CHalvornMidiControllerMap map;
    map.Resize(10);
    map.AssignRange(7, 2, false, 0, 1);
    map.AssignRange(7, 3, false, 0, 1);
    map.AssignRange(7, 4, false, 0, 1);
    map.Remove(7, 3);
    EXPECT_EQ(ListOf(map, 7, 4), (std::vector<int> {2, 4, -1, -1}));
    EXPECT_EQ(map.Record(3)->controller, -1);
}

TEST(MidiControllerMap, RemovalLooksOnlyAtTheFirstParameterCountEntries)
{
    CHalvornMidiControllerMap map;
    map.Resize(5);
    for (int i = 0; i < 6; ++i)
        map.Assign(9, 0);  // duplicates fill entries 0..5
    map.Assign(9, 4);      // entry 6
    map.Remove(9, 4);
    EXPECT_EQ(map.ListEntry(9, 6), 4);
}

TEST(MidiControllerMap, OutOfRangeArgumentsChangeNothing)
{
    CHalvornMidiControllerMap map;
    map.Resize(4);
    for (auto [controller, index] : {std::pair {-1, 0}, {131, 0}, {0, -1}, {0, 4}}) {
        map.Assign(controller, index);
        map.AssignRange(controller, index, true, 0, 1);
        map.Remove(controller, index);
    }
    EXPECT_EQ(map.Record(4), nullptr);
    EXPECT_EQ(map.ListEntry(0, 0), -1);
    EXPECT_FALSE(map.RemoveParameter(2));
}

TEST(MidiControllerMap, ResizeUnassignsEveryRecordButKeepsTheLists)
{
    CHalvornMidiControllerMap map;
    map.Resize(4);
    map.AssignRange(5, 1, true, 0.1f, 0.9f);
    map.Resize(6);
    EXPECT_EQ(map.Record(1)->controller, -1);
    EXPECT_FALSE(map.Record(1)->invert);
    EXPECT_EQ(map.ListEntry(5, 0), 1);
    map.Clear();
    EXPECT_EQ(map.ListEntry(5, 0), -1);
}

// ---- The map shared between the main thread and the audio thread ---------------------------------

namespace {

int ControllerOf(const CHalvornSharedMidiControllerMap& shared, int index)
{
    return shared.Read([index](const CHalvornMidiControllerMap& map) { return map.Record(index)->controller; });
}

bool Bind(CHalvornSharedMidiControllerMap::AudioScope& scope, int controller, int index)
{
    return scope.Edit([&](CHalvornMidiControllerMap& map) {
        map.AssignRange(controller, index, false, 0.0f, 1.0f);
        return true;
    });
}

}  // namespace

TEST(SharedMidiControllerMap, AVersionTheAudioThreadHoldsOutlivesLaterEdits)
{
    // The audio thread keeps reading the version it found while the main thread replaces it;
    // the replaced versions are freed only after the audio thread's read has ended.
    CHalvornSharedMidiControllerMap shared;
    shared.Edit([](CHalvornMidiControllerMap& map) { map.Resize(8); });
    shared.Edit([](CHalvornMidiControllerMap& map) { map.Assign(3, 2); });
    {
        CHalvornSharedMidiControllerMap::AudioScope scope(shared);
        const CHalvornMidiControllerMap& held = scope.Live();
        for (int i = 0; i < 4; ++i)
            shared.Edit([i](CHalvornMidiControllerMap& map) { map.Assign(10 + i, 2); });
        EXPECT_EQ(held.Record(2)->controller, 3);  // still the old version, still valid
        EXPECT_EQ(held.ListEntry(3, 0), 2);
        EXPECT_EQ(scope.Live().Record(2)->controller, 13);
    }
    shared.Edit([](CHalvornMidiControllerMap& map) { map.Clear(); });  // frees what was kept
    EXPECT_EQ(ControllerOf(shared, 2), -1);
}

TEST(SharedMidiControllerMap, TheAudioThreadPublishesIntoTheSpareVersion)
{
    CHalvornSharedMidiControllerMap shared;
    shared.Edit([](CHalvornMidiControllerMap& map) { map.Resize(8); });
    {
        // Without other readers the replaced version becomes the next spare: edits keep going.
        CHalvornSharedMidiControllerMap::AudioScope scope(shared);
        for (int controller = 0; controller < 5; ++controller) {
            ASSERT_TRUE(Bind(scope, controller, 1));
            EXPECT_EQ(scope.Live().Record(1)->controller, controller);
        }
        EXPECT_FALSE(scope.Edit([](CHalvornMidiControllerMap&) { return false; }));  // declined
        EXPECT_TRUE(Bind(scope, 7, 1));  // the declined edit gave the spare back
    }
    EXPECT_EQ(ControllerOf(shared, 1), 7);

    // A reader on another thread may hold the replaced version: it cannot be the next spare
    // while that read lasts, so the audio thread's next edit meanwhile is refused.
    shared.Read([&](const CHalvornMidiControllerMap& held) {
        CHalvornSharedMidiControllerMap::AudioScope scope(shared);
        EXPECT_TRUE(Bind(scope, 8, 1));
        EXPECT_FALSE(Bind(scope, 9, 1));
        EXPECT_EQ(held.Record(1)->controller, 7);
        return 0;
    });
    EXPECT_EQ(ControllerOf(shared, 1), 8);
    shared.Edit([](CHalvornMidiControllerMap& map) { map.Assign(20, 0); });
    {
        CHalvornSharedMidiControllerMap::AudioScope scope(shared);
        EXPECT_TRUE(Bind(scope, 9, 1));
        EXPECT_EQ(scope.Live().Record(0)->controller, 20);  // built on the main thread's edit
    }

    // A spare made for fewer records than the map has now is never filled.
    shared.Edit([](CHalvornMidiControllerMap& map) { map.Resize(64); });
    {
        CHalvornSharedMidiControllerMap::AudioScope scope(shared);
        EXPECT_TRUE(Bind(scope, 4, 63));
    }
    EXPECT_EQ(ControllerOf(shared, 63), 4);
}
