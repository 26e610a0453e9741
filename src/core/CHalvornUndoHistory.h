// The undo histories of one instance: per multistate a list of captured snapshot messages, oldest
// first, and the position of the current one. The model captures into it after a burst of
// changes and moves through it on Undo and Redo; this class keeps the lists, their limits and
// the clamping, and knows nothing of the model.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Halvorn.Data.Snapshot.pb.h"

class CHalvornUndoHistory
{
public:
    static constexpr size_t kMaxSnapshots = 100;
    static constexpr size_t kDroppedWhenFull = 10;

    // Appends snapshot as the newest step of multistate (dropping a redo tail first) unless it
    // equals the current step. When the list grows past kMaxSnapshots its kDroppedWhenFull oldest
    // steps go. multistateCount seeds the positions of all multistates at the first capture.
    // Answers whether the history changed.
    bool Capture(int32_t multistate, int32_t multistateCount, std::unique_ptr<Halvorn::Data::Snapshot::Snapshot> snapshot);

    // Moves the position of multistate by delta steps (negative: back), clamped to the list,
    // and answers the step now current, or null when the position did not change.
    const Halvorn::Data::Snapshot::Snapshot* Move(int32_t multistate, int64_t delta);

    // Position (-1: nothing captured) and size for multistate; 0 and 0 without an entry.
    int32_t GetIndex(int32_t multistate) const;
    int32_t GetSize(int32_t multistate) const;
    bool CanUndo(int32_t multistate) const;
    bool CanRedo(int32_t multistate) const;

    // Empties every list of multistates 0 .. count - 1 and sets their positions to -1.
    void Reset(int32_t count);

private:
    std::map<int32_t, std::vector<std::unique_ptr<Halvorn::Data::Snapshot::Snapshot>>> m_xUndoRedoSnapshots;
    std::map<int32_t, int32_t> m_iUndoRedoCurrentIndex;
};
