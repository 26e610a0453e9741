// The multi-module engine's pending reports: parameter changes that hosted plug-ins report (from
// any thread) while the modules' bindings are being rewritten, kept in order until whoever ends
// the rewrite, or the reporter itself, hands them on.
//
// A report goes into the lock-free queue first and is counted in after; the count tells a later
// reporter that earlier reports wait (so it queues behind them rather than overtaking them). One
// thread at a time hands the reports on. A thread that finds another at it leaves its report to
// that one, which looks again once it has let the role go. Whoever hands on stops at a report
// whose reporter is still writing it (its slot claimed but not yet full): that reporter publishes
// it, counts it in and hands on what stands from there, so no thread ever waits for another.
#pragma once

#include <atomic>
#include <cstdint>

#include "HalvornChangeQueue.h"

class CHalvornPendingReports
{
public:
    static constexpr size_t kSlots = 2048;

    struct Report
    {
        int32_t iIndex = 0;
        float fValue = 0.0f;
        int32_t iSlot = -1;   // 0 or more: a report of that mux slot, resolved when handed on
    };

    // Any thread: puts the report in the queue, then counts it in. False when the queue is full:
    // the report is dropped.
    bool Queue(const Report& xReport);
    // The next report in the queue; false when there is none ready.
    bool Take(Report& rxReport);
    // Whether reports are counted in that have not been taken yet.
    bool AnyWaiting() const { return m_iCount.load(std::memory_order_seq_cst) > 0; }
    void ClearPayloads() { m_xQueue.ClearPayloads(); }

    // Hands the queued reports on while fnMayGo() allows: fnHandOnNext() runs only on the thread
    // that holds the role, takes one report (with Take) and hands it on; it answers false when it
    // took none (nothing ready, or the reports must stay queued now).
    template <typename MayGo, typename HandOnNext>
    void Drain(MayGo&& fnMayGo, HandOnNext&& fnHandOnNext)
    {
        // Looks again after letting the role go, as a reporter that queued meanwhile found it
        // taken and left its report to this thread. Only a report in the queue counts: one whose
        // reporter is still writing it is handed on by that reporter.
        while (fnMayGo() && IsReportReady())
        {
            if (m_uDraining.exchange(1, std::memory_order_seq_cst) != 0)
                return;
            while (fnHandOnNext())
            {
            }
            m_uDraining.store(0, std::memory_order_seq_cst);
        }
    }

    // For tests: a reporter half way through queuing. ClaimUnpublished claims the next write
    // position and leaves it empty (false when the queue is full); PublishClaimed fills it and
    // counts it in, as Queue would have.
    using Claim = HalvornChangeQueue<Report, kSlots>::Claim;
    bool ClaimUnpublished(Claim& rxClaim) { return m_xQueue.ClaimWrite(rxClaim); }
    void PublishClaimed(const Claim& xClaim, const Report& xReport);
    // For tests: a report in the queue whose reporter has not counted it in yet.
    bool PushUncounted(const Report& xReport) { return m_xQueue.Push(xReport); }
    void CountIn() { m_iCount.fetch_add(1, std::memory_order_seq_cst); }

private:
    // A report is counted in and the next one is in the queue. The count is read first: once it
    // shows a report, the queue shows it too (it was put there before it was counted).
    bool IsReportReady() const { return AnyWaiting() && m_xQueue.IsNextFull(); }

    HalvornChangeQueue<Report, kSlots> m_xQueue;
    // Reports counted in and not yet taken. A report is counted in after it is in the queue, so
    // the count may dip below zero for a moment when a report is taken before it is counted.
    std::atomic<int32_t> m_iCount{0};
    // Whether a thread is handing the reports on: one at a time, so they arrive in order.
    std::atomic<uint8_t> m_uDraining{0};
};
