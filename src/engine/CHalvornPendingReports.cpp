/*
 * Moves reports through a lock-free queue and keeps their count in step, changing the count only
 * after the queue has accepted or yielded a report.
 */
#include "CHalvornPendingReports.h"

bool CHalvornPendingReports::Queue(const Report& xReport)
{
    if (!m_xQueue.Push(xReport))
        return false;
    CountIn();
    return true;
}

bool CHalvornPendingReports::Take(Report& rxReport)
{
    if (!m_xQueue.Take(rxReport))
        return false;
    m_iCount.fetch_sub(1, std::memory_order_seq_cst);
    return true;
}

void CHalvornPendingReports::PublishClaimed(const Claim& xClaim, const Report& xReport)
{
    m_xQueue.Publish(xClaim, xReport);
    CountIn();
}
