#include "CHalvornHeldChanges.h"

void CHalvornHeldChanges::Hold(const Change& xChange)
{
    if (m_xQueue.Push(xChange))
        m_iCount.fetch_add(1, std::memory_order_seq_cst);
    else
        MarkOverflow(false);
}

void CHalvornHeldChanges::PushCounted(const Change& xChange)
{
    if (!m_xQueue.Push(xChange))
        MarkOverflow(true);
}

void CHalvornHeldChanges::MarkOverflow(bool bCounted)
{
    // One mark stands for every change the queue could not keep; each mark is counted in once,
    // after it is set.
    const bool bMarked = m_bOverflow.exchange(true, std::memory_order_seq_cst);
    if (!bMarked && !bCounted)
        m_iCount.fetch_add(1, std::memory_order_seq_cst);
    else if (bMarked && bCounted)
        m_iCount.fetch_sub(1, std::memory_order_seq_cst);
}

bool CHalvornHeldChanges::TakeOverflow()
{
    return m_bOverflow.exchange(false, std::memory_order_seq_cst);
}
