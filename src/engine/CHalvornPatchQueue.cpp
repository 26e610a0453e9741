/*
 * Turns a patch command into nodes ordered by depth, and passes such node lists from producer
 * threads to one consumer through a ring of slots. BuildPatchNodes fills and sorts a list, Push
 * copies it into a slot and PopAll swaps it out. A slot's sequence number says whose turn it is:
 * in lap L it is 2L when free to write, 2L + 1 when filled, and 2L + 2, the next lap's free value,
 * once taken. Its release stores and acquire loads carry the node data between threads, so the
 * positions can advance with relaxed operations.
 */
#include "CHalvornPatchQueue.h"

#include <algorithm>

namespace
{
// Depth of node iNode over the first iCount nodes: 0 without inputs, else 1 + the largest depth of
// its inputs (an input id not among them counts as depth 0). Walks iteratively with an explicit
// stack; a node met again on the current path is a cycle. vState: 0 unvisited, 1 on path, 2 done.
bool ComputeDepth(std::vector<PatchNode>& vxNodes, size_t uCount, size_t uNode, std::vector<int>& viState,
                  std::vector<int>& viDepth)
{
    auto FindFirst = [&](int32_t iId) -> long {
        for (size_t i = 0; i < uCount; ++i)
            if (vxNodes[i].iId == iId)
                return static_cast<long>(i);
        return -1;
    };
    // States are reset for each walk; depths need no reset, being read only for nodes marked done
    // in this walk.
    std::fill(viState.begin(), viState.begin() + static_cast<long>(uCount), 0);
    struct Frame
    {
        size_t uNode;
        int iNextInput;
        int iDepth;
    };
    std::vector<Frame> vxStack;
    vxStack.push_back({uNode, 0, 0});
    viState[uNode] = 1;
    while (!vxStack.empty())
    {
        Frame& f = vxStack.back();
        const PatchNode& x = vxNodes[f.uNode];
        if (f.iNextInput < x.iInputCount)
        {
            // The input index moves on before any push, since push_back may reallocate the stack
            // and leave f dangling; the loop then fetches the top frame afresh.
            const long iInput = FindFirst(x.aiInputs[f.iNextInput++]);
            if (iInput < 0)
            {
                f.iDepth = std::max(f.iDepth, 1);
                continue;
            }
            const size_t u = static_cast<size_t>(iInput);
            if (viState[u] == 1)
                return false;   // cycle
            if (viState[u] == 2)
            {
                f.iDepth = std::max(f.iDepth, viDepth[u] + 1);
                continue;
            }
            viState[u] = 1;
            vxStack.push_back({u, 0, 0});
            continue;
        }
        // Copied out before pop_back destroys the frame f refers to. The parent, now on top, is
        // raised to at least one more than this depth: a chain A to B to C yields 0, 1 and 2.
        const int iDepth = f.iDepth;
        const size_t uDone = f.uNode;
        viState[uDone] = 2;
        viDepth[uDone] = iDepth;
        vxStack.pop_back();
        if (!vxStack.empty())
            vxStack.back().iDepth = std::max(vxStack.back().iDepth, iDepth + 1);
    }
    return true;
}
} // namespace

bool BuildPatchNodes(const std::vector<PatchForwardNodeRecord>& vxMessage, std::vector<PatchNode>& vxNodes)
{
    vxNodes.clear();
    vxNodes.reserve(vxMessage.size());
    std::vector<int> viState(vxMessage.size(), 0), viDepth(vxMessage.size(), 0);
    for (const PatchForwardNodeRecord& xRecord : vxMessage)
    {
        PatchNode x;
        x.iId = xRecord.iModuleId;
        x.bOutput = xRecord.bOutput;
        for (int32_t iInput : xRecord.viInputs)
        {
            // Negative ids are passed over, so the used inputs stay packed at the front; those
            // past the tenth are dropped.
            if (iInput < 0)
                continue;
            if (x.iInputCount >= kPatchNodeMaxInputs)
                break;
            x.aiInputs[x.iInputCount++] = iInput;
        }
        vxNodes.push_back(x);
        const size_t uIndex = vxNodes.size() - 1;
        // The walk covers the nodes added so far, so a cycle is found when its last node is added.
        if (!ComputeDepth(vxNodes, vxNodes.size(), uIndex, viState, viDepth))
        {
            vxNodes.clear();
            return false;
        }
        vxNodes[uIndex].iDepth = viDepth[uIndex];
    }
    // Stable, so nodes of equal depth keep their message order.
    std::stable_sort(vxNodes.begin(), vxNodes.end(),
                     [](const PatchNode& a, const PatchNode& b) { return a.iDepth < b.iDepth; });
    return true;
}

CHalvornPatchQueue::CHalvornPatchQueue() = default;

bool CHalvornPatchQueue::Push(const std::vector<PatchNode>& vxNodes)
{
    uint64_t p = m_uWrite.load(std::memory_order_relaxed);
    for (;;)
    {
        // Position 37 lands in slot 5 of lap 1, which must show 2 to be free and shows 3 once
        // filled.
        Slot& xSlot = m_axSlots[p & (kSlots - 1)];
        const uint64_t uLap = p >> kLapShift;
        const uint64_t uSequence = xSlot.uSequence.load(std::memory_order_acquire);
        if (uSequence == 2 * uLap)
        {
            if (m_uWrite.compare_exchange_weak(p, p + 1, std::memory_order_relaxed))
            {
                xSlot.vxNodes.assign(vxNodes.begin(), vxNodes.end());
                xSlot.uSequence.store(2 * uLap + 1, std::memory_order_release);
                return true;
            }
            continue;   // p holds the new position
        }
        // The slot is not free. If the write position has moved, p was out of date and is tried
        // again; if not, the slot's list from the previous lap has not been handed back yet.
        const uint64_t pNow = m_uWrite.load(std::memory_order_relaxed);
        if (pNow == p)
            return false;   // full
        p = pNow;
    }
}

int CHalvornPatchQueue::PopAll(std::vector<PatchNode>& vxOut)
{
    // Fixing the count up front bounds the loop, so producers that keep pushing cannot hold the
    // caller here.
    const uint64_t n = m_uWrite.load(std::memory_order_acquire) - m_uRead.load(std::memory_order_acquire);
    if (n == 0)
        return -1;
    int iTaken = 0;
    bool bEmpty = false;
    for (uint64_t k = 0; k < n && !bEmpty; ++k)
    {
        uint64_t p = m_uRead.load(std::memory_order_relaxed);
        for (;;)
        {
            Slot& xSlot = m_axSlots[p & (kSlots - 1)];
            const uint64_t uLap = p >> kLapShift;
            if (xSlot.uSequence.load(std::memory_order_acquire) == 2 * uLap + 1)
            {
                if (m_uRead.compare_exchange_weak(p, p + 1, std::memory_order_relaxed))
                {
                    // The previous vector taken by this call goes back into the slot; its storage
                    // is released by the producer that next fills the slot.
                    vxOut.swap(xSlot.vxNodes);
                    xSlot.uSequence.store(2 * uLap + 2, std::memory_order_release);
                    ++iTaken;
                    break;
                }
                continue;
            }
            const uint64_t pNow = m_uRead.load(std::memory_order_relaxed);
            if (pNow == p)
            {
                bEmpty = true;   // claimed by a producer but not filled yet
                break;
            }
            p = pNow;
        }
    }
    if (iTaken == 0)
        vxOut.clear();
    return iTaken;
}
