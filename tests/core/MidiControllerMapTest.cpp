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
