// The patch graph handed to the audio thread: depth-ordered PatchNode records built from the
// control side's patch command, and the 32-slot lock-free queue that carries them. Producers on
// any control thread claim a write position with compare-and-swap; the audio thread is the single
// consumer. The consumer never allocates or frees: it swaps vectors with the slots, so node
// storage is released on the control side when a slot is reused.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

constexpr int kPatchNodeMaxInputs = 10;

struct PatchNode
{
    int32_t aiInputs[kPatchNodeMaxInputs] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t iInputCount = 0;
    int32_t iId = 0;
    int32_t iReservedA = -1;
    int32_t iReservedB = -1;
    int32_t iReservedC = 0;
    int32_t iDepth = 0;
    bool bReserved = false;
    bool bOutput = false;
};

// One node of the patch command (the content of a patch-forward-node message).
struct PatchForwardNodeRecord
{
    int32_t iModuleId = 0;
    std::vector<int32_t> viInputs;   // ids of the modules whose output this node uses
    bool bOutput = false;
};

// Builds the node records of a patch command in depth order. False (and no nodes) when the graph
// has a cycle: a node that uses its own output, directly or through others, has no depth.
bool BuildPatchNodes(const std::vector<PatchForwardNodeRecord>& vxMessage, std::vector<PatchNode>& vxNodes);

class CHalvornPatchQueue
{
public:
    static constexpr int kSlots = 32;
    static constexpr int kLapShift = 5;

    CHalvornPatchQueue();

    // Control side: queues a copy; false when the queue is full.
    bool Push(const std::vector<PatchNode>& vxNodes);
    // Audio thread: takes every vector waiting, keeping only the newest in vxOut (swapped, no
    // allocation). Returns -1 when nothing was waiting, else the number of successful pops; with
    // 0 (a producer had claimed a position but not filled it yet) vxOut is cleared.
    int PopAll(std::vector<PatchNode>& vxOut);
    bool IsEmpty() const { return m_uWrite.load() == m_uRead.load(); }

private:
    struct Slot
    {
        std::vector<PatchNode> vxNodes;
        std::atomic<uint64_t> uSequence{0};
    };

    std::atomic<uint64_t> m_uRead{0};
    std::atomic<uint64_t> m_uWrite{0};
    std::array<Slot, kSlots> m_axSlots;
};
