/*
 * Records snapshots per multistate and steps through them for undo and redo. Two maps under the
 * same key work together: one holds the owned snapshots, the other the position of the current
 * one. Capture appends after the current position and cuts off what could have been redone, Move
 * shifts the position only, and CanUndo and CanRedo compare it with the ends of the list.
 */
#include "CHalvornUndoHistory.h"

#include <google/protobuf/util/message_differencer.h>

bool CHalvornUndoHistory::Capture(int32_t multistate, int32_t multistateCount,
                                  std::unique_ptr<Halvorn::Data::Snapshot::Snapshot> snapshot)
{
    // Seeding happens only while the position map is wholly empty; the emplace below covers a
    // multistate outside that count.
    if (m_iUndoRedoCurrentIndex.empty())
        for (int32_t k = 0; k < multistateCount; ++k)
            m_iUndoRedoCurrentIndex[k] = -1;
    auto& list = m_xUndoRedoSnapshots[multistate];
    auto position = m_iUndoRedoCurrentIndex.emplace(multistate, -1).first;
    int32_t& i = position->second;
    // A position outside the list (never made by this class) counts as none.
    if (i < -1 || i >= static_cast<int32_t>(list.size()))
        i = list.empty() ? -1 : static_cast<int32_t>(list.size()) - 1;

    bool changed = false;
    if (!(i != -1 && !list.empty() &&
          google::protobuf::util::MessageDifferencer::Equals(*snapshot, *list[size_t(i)]))) {
        // With five steps and position 2, steps 3 and 4 go and the new one becomes step 3. An
        // equal snapshot does not get here, so it leaves the redo steps in place.
        if (i != -1 && i + 1 < static_cast<int32_t>(list.size()))
            list.erase(list.begin() + i + 1, list.end());
        list.push_back(std::move(snapshot));
        i = static_cast<int32_t>(list.size()) - 1;
        changed = true;
    }
    // The 101st step triggers this: ten are dropped, 91 remain and the position becomes 90, still
    // the newest step.
    if (list.size() > kMaxSnapshots) {
        list.erase(list.begin(), list.begin() + kDroppedWhenFull);
        i = static_cast<int32_t>(list.size()) - 1;
        changed = true;
    }
    return changed;
}

// The history keeps ownership of the answered step; the pointer ends when Capture drops that step
// or Reset clears the list.
const Halvorn::Data::Snapshot::Snapshot* CHalvornUndoHistory::Move(int32_t multistate, int64_t delta)
{
    auto list = m_xUndoRedoSnapshots.find(multistate);
    auto position = m_iUndoRedoCurrentIndex.find(multistate);
    if (list == m_xUndoRedoSnapshots.end() || position == m_iUndoRedoCurrentIndex.end() || list->second.empty() ||
        position->second == -1)
        return nullptr;
    // Any step count, negative or huge, lands inside the list.
    const int64_t last = static_cast<int64_t>(list->second.size()) - 1;
    int64_t target = static_cast<int64_t>(position->second) + delta;
    if (target < 0)
        target = 0;
    if (target > last)
        target = last;
    // At either end of the list a further step changes nothing, and null tells the caller there is
    // nothing to apply.
    if (target == position->second)
        return nullptr;
    position->second = static_cast<int32_t>(target);
    return list->second[size_t(target)].get();
}

int32_t CHalvornUndoHistory::GetIndex(int32_t multistate) const
{
    auto position = m_iUndoRedoCurrentIndex.find(multistate);
    return position == m_iUndoRedoCurrentIndex.end() ? 0 : position->second;
}

int32_t CHalvornUndoHistory::GetSize(int32_t multistate) const
{
    auto list = m_xUndoRedoSnapshots.find(multistate);
    return list == m_xUndoRedoSnapshots.end() ? 0 : static_cast<int32_t>(list->second.size());
}

bool CHalvornUndoHistory::CanUndo(int32_t multistate) const
{
    auto position = m_iUndoRedoCurrentIndex.find(multistate);
    // Position 0 is the oldest step, with nothing before it to go back to.
    return position != m_iUndoRedoCurrentIndex.end() && position->second != -1 && position->second > 0;
}

bool CHalvornUndoHistory::CanRedo(int32_t multistate) const
{
    auto position = m_iUndoRedoCurrentIndex.find(multistate);
    // With three steps, position 1 can redo (1 < 2) and position 2 cannot.
    return position != m_iUndoRedoCurrentIndex.end() && position->second != -1 &&
           position->second < GetSize(multistate) - 1;
}

void CHalvornUndoHistory::Reset(int32_t count)
{
    // Indexing creates missing entries, so GetIndex answers -1 for these multistates afterwards.
    // Multistates at or above count keep their history.
    for (int32_t k = 0; k < count; ++k) {
        m_xUndoRedoSnapshots[k].clear();
        m_iUndoRedoCurrentIndex[k] = -1;
    }
}
