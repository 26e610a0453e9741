// The two lock-free rings: the index arithmetic of the single-producer ring, the 1024-slot
// many-producer queue, and stress runs of both across threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/CHalvornLockFreeRing.h"
#include "runtime/CHalvornRingBufferIndex.h"

namespace {
// A request on a ring can touch its end and its beginning, so the answer is two runs, each a start
// and a length; an unused run is 0, 0.
struct Regions {
    int32_t s1, n1, s2, n2;
    bool operator==(const Regions& o) const { return s1 == o.s1 && n1 == o.n1 && s2 == o.s2 && n2 == o.n2; }
};
// Lets a failed EXPECT_EQ print the four numbers of both sides.
std::ostream& operator<<(std::ostream& os, const Regions& r) {
    return os << "{" << r.s1 << "," << r.n1 << "," << r.s2 << "," << r.n2 << "}";
}
// Only asks where data may go; the index moves when AdvanceWriteIndex is called, so repeated calls
// give the same answer.
Regions WriteRegions(const CHalvornRingBufferIndex& x, int32_t n) {
    Regions r{};
    x.GetWriteRegions(n, &r.s1, &r.n1, &r.s2, &r.n2);
    return r;
}
Regions ReadRegions(const CHalvornRingBufferIndex& x, int32_t n) {
    Regions r{};
    x.GetReadRegions(n, &r.s1, &r.n1, &r.s2, &r.n2);
    return r;
}
}  // namespace

TEST(RingBufferIndex, RegionsTable) {
    struct Case {
        // iCount is the requested amount, and the same value is tried for writing and for reading.
        int32_t iRead, iWrite, iCount;
        // Requests are cut to what is available. With read 10, write 98 and count 50, 11 slots are
        // free: 2 at 98 and 99, then 9 from 0. The read side has 88 elements and grants all 50
        // from slot 10.
        Regions xWrite, xRead;
        // Used is write minus read, plus 100 when negative: 3 - 98 + 100 = 5. Free is 99 minus
        // used, here 94, because one slot stays empty to tell a full ring from an empty one.
        int32_t iUsed, iFree;
    };
    // Capacity 100 throughout.
    const Case aCases[] = {
        {0, 0, 10, {0, 10, 0, 0}, {0, 0, 0, 0}, 0, 99},
        {0, 0, 200, {0, 99, 0, 0}, {0, 0, 0, 0}, 0, 99},
        {10, 98, 5, {98, 2, 0, 3}, {10, 5, 0, 0}, 88, 11},
        {10, 98, 50, {98, 2, 0, 9}, {10, 50, 0, 0}, 88, 11},
        {98, 3, 5, {3, 5, 0, 0}, {98, 2, 0, 3}, 5, 94},
        {98, 3, 100, {3, 94, 0, 0}, {98, 2, 0, 3}, 5, 94},
        {50, 49, 1, {0, 0, 0, 0}, {50, 1, 0, 0}, 99, 0},  // full
        {0, 99, 1, {0, 0, 0, 0}, {0, 1, 0, 0}, 99, 0},    // full without wrap
        {30, 30, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 99},
        {30, 30, -4, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 99},
    };
    for (const Case& c : aCases) {
        CHalvornRingBufferIndex x(100);
        // Setting both indices directly reaches each state without replaying the writes and reads
        // that would lead to it.
        x.m_iReadIndex = c.iRead;
        x.m_iWriteIndex = c.iWrite;
        // All rows fail at the same source lines, so the trace names the row.
        SCOPED_TRACE(testing::Message() << "read " << c.iRead << " write " << c.iWrite << " count " << c.iCount);
        EXPECT_EQ(WriteRegions(x, c.iCount), c.xWrite);
        EXPECT_EQ(ReadRegions(x, c.iCount), c.xRead);
        EXPECT_EQ(x.GetReadAvailable(), c.iUsed);
        EXPECT_EQ(x.GetWriteAvailable(), c.iFree);
    }
}

TEST(RingBufferIndex, AdvancingWrapsAndIgnoresEmptyCounts) {
    CHalvornRingBufferIndex x(100);
    x.m_iReadIndex = 10;
    x.m_iWriteIndex = 98;
    // 98 + 5 = 103, which wraps to 3.
    x.AdvanceWriteIndex(5);
    EXPECT_EQ(x.m_iWriteIndex.load(), 3);
    x.AdvanceWriteIndex(0);
    // A negative count must not move the index backwards, which would take back elements already
    // published.
    x.AdvanceWriteIndex(-3);
    EXPECT_EQ(x.m_iWriteIndex.load(), 3);
    x.AdvanceReadIndex(0);
    EXPECT_EQ(x.m_iReadIndex.load(), 10);
    // 10 + 90 lands exactly on the capacity, which must become 0, since 100 is not a valid slot.
    x.AdvanceReadIndex(90);
    EXPECT_EQ(x.m_iReadIndex.load(), 0);
    // Three elements are still stored here, at slots 0 to 2; Reset drops them but keeps the
    // capacity.
    x.Reset();
    EXPECT_EQ(x.GetReadAvailable(), 0);
    EXPECT_EQ(x.GetCapacity(), 100);
}

TEST(RingBufferIndex, HoldsCapacityMinusOneAndSizesLater) {
    CHalvornRingBufferIndex x(100);
    for (int i = 0; i < 99; ++i) {
        // The free slot may be reported in either run, so only the sum of the lengths counts.
        ASSERT_EQ(WriteRegions(x, 1).n1 + WriteRegions(x, 1).n2, 1) << i;
        x.AdvanceWriteIndex(1);
    }
    EXPECT_EQ(WriteRegions(x, 1), (Regions{0, 0, 0, 0}));
    // With capacity 0 the usual "one less" must not give -1: nothing is free until SetCapacity,
    // and then 8 slots hold 7 elements.
    CHalvornRingBufferIndex xLater(0);
    EXPECT_EQ(xLater.GetWriteAvailable(), 0);
    EXPECT_EQ(WriteRegions(xLater, 4), (Regions{0, 0, 0, 0}));
    xLater.SetCapacity(8);
    EXPECT_EQ(xLater.GetWriteAvailable(), 7);
}

TEST(RingBufferIndex, SingleProducerSingleConsumerStress) {
    constexpr int32_t kCapacity = 257;
    constexpr uint32_t kTotal = 400000;
    // The slots are plain integers with no lock, so the order in which the two indices are
    // published is all that keeps the threads off each other's slots.
    std::vector<uint32_t> vStorage(kCapacity);
    CHalvornRingBufferIndex xIndex(kCapacity);
    std::atomic<bool> bBad{false};
    std::thread xProducer([&] {
        uint32_t uNext = 0;
        while (uNext < kTotal) {
            int32_t s1, n1, s2, n2;
            // Batch sizes run from 1 to 37, and from 1 to 29 on the reading side, so the wrap
            // falls at changing places. The second limit stops at the total: at 399990 the batch
            // would be 21, but only 10 are left.
            xIndex.GetWriteRegions(static_cast<int32_t>(std::min<uint32_t>(1 + uNext % 37, kTotal - uNext)), &s1, &n1, &s2, &n2);
            for (int32_t i = 0; i < n1; ++i)
                vStorage[s1 + i] = uNext++;
            for (int32_t i = 0; i < n2; ++i)
                vStorage[s2 + i] = uNext++;
            // Must follow the writes: advancing makes the slots readable, and the consumer would
            // otherwise see old values.
            xIndex.AdvanceWriteIndex(n1 + n2);
            if (n1 + n2 == 0)
                std::this_thread::yield();
        }
    });
    uint32_t uExpected = 0;
    while (uExpected < kTotal) {
        int32_t s1, n1, s2, n2;
        xIndex.GetReadRegions(static_cast<int32_t>(std::min<uint32_t>(1 + uExpected % 29, kTotal - uExpected)), &s1, &n1, &s2, &n2);
        for (int32_t i = 0; i < n1; ++i)
            if (vStorage[s1 + i] != uExpected++)
                bBad = true;
        for (int32_t i = 0; i < n2; ++i)
            if (vStorage[s2 + i] != uExpected++)
                bBad = true;
        // Must follow the comparisons, because advancing hands the slots back to the producer,
        // which may overwrite them at once.
        xIndex.AdvanceReadIndex(n1 + n2);
        if (n1 + n2 == 0)
            std::this_thread::yield();
    }
    xProducer.join();
    EXPECT_FALSE(bBad.load());
    EXPECT_EQ(xIndex.GetReadAvailable(), 0);
}

TEST(LockFreeRing, HoldsExactly1024AndReusesTheSlotOfThePoppedElement) {
    auto pRing = std::make_unique<CHalvornLockFreeRing<std::string>>();
    for (int i = 0; i < 1024; ++i)
        ASSERT_TRUE(pRing->TryPush(std::to_string(i))) << i;
    std::string sRejected = "rejected";
    // Unlike the index class above, this ring fills every slot and refuses only the 1025th
    // element.
    EXPECT_FALSE(pRing->TryPush(sRejected));
    EXPECT_EQ(sRejected, "rejected");  // a failed push leaves the message with the caller
    std::string sOut;
    ASSERT_TRUE(pRing->TryPop(sOut));
    EXPECT_EQ(sOut, "0");
    // One pop frees exactly one place, and the new element goes behind the 1023 still waiting, so
    // the loop below reads 1 to 1024 in order.
    EXPECT_TRUE(pRing->TryPush(std::string("1024")));
    for (int i = 1; i <= 1024; ++i) {
        ASSERT_TRUE(pRing->TryPop(sOut));
        EXPECT_EQ(sOut, std::to_string(i));
    }
    sOut = "untouched";
    EXPECT_FALSE(pRing->TryPop(sOut));
    EXPECT_EQ(sOut, "untouched");
}

TEST(LockFreeRing, DestroysElementsLeftInside) {
    auto pShared = std::make_shared<int>(1);
    {
        CHalvornLockFreeRing<std::shared_ptr<int>, 5> xRing;  // 32 slots
        // Eight of the 40 pushes fail and their temporary pointers are released, leaving 32 copies
        // in the ring plus pShared itself: 33.
        for (int i = 0; i < 40; ++i)
            xRing.TryPush(std::shared_ptr<int>(pShared));
        EXPECT_EQ(pShared.use_count(), 33);
    }
    EXPECT_EQ(pShared.use_count(), 1);
}

TEST(LockFreeRing, ManyProducersOneConsumerStressThroughAFullRing) {
    // Producers push faster than the consumer takes, so the 1024 limit is hit over and over; a
    // producer whose push fails keeps its message and tries again. Every message arrives once,
    // and each producer's messages arrive in its order.
    struct Message {
        uint32_t uProducer = 0;
        uint32_t uSequence = 0;
        std::unique_ptr<uint64_t> pPayload;  // moved, never copied
    };
    constexpr uint32_t kProducers = 4;
    constexpr uint32_t kPerProducer = 50000;
    auto pRing = std::make_unique<CHalvornLockFreeRing<Message>>();
    std::atomic<uint64_t> uFullHits{0};
    std::vector<std::thread> vProducers;
    for (uint32_t p = 0; p < kProducers; ++p)
        vProducers.emplace_back([&, p] {
            for (uint32_t i = 0; i < kPerProducer; ++i) {
                // The payload repeats producer and sequence in one number, so a message paired
                // with another's payload is noticed: producer 2, sequence 5 gives 0x200000005.
                Message x{p, i, std::make_unique<uint64_t>(uint64_t(p) << 32 | i)};
                // Retrying with the same x works only because a failed push does not move the
                // payload out.
                while (!pRing->TryPush(x)) {
                    ++uFullHits;
                    std::this_thread::yield();
                }
            }
        });
    std::vector<uint32_t> vNext(kProducers, 0);
    uint32_t uBad = 0;
    Message xOut;
    // Counts messages received, not attempts, so the loop ends after 200000 successful pops.
    for (uint32_t uReceived = 0; uReceived < kProducers * kPerProducer;) {
        if (!pRing->TryPop(xOut)) {
            std::this_thread::yield();
            continue;
        }
        ++uReceived;
        // The expected number advances on every message, matching or not. The null test stands
        // before the dereference.
        if (xOut.uSequence != vNext[xOut.uProducer]++ || !xOut.pPayload ||
            *xOut.pPayload != (uint64_t(xOut.uProducer) << 32 | xOut.uSequence))
            ++uBad;
    }
    for (std::thread& x : vProducers)
        x.join();
    EXPECT_EQ(uBad, 0u);
    EXPECT_FALSE(pRing->TryPop(xOut));
    // Recorded but not checked, since how often the ring is full depends on thread scheduling.
    RecordProperty("full_hits", static_cast<int>(uFullHits.load()));
}

TEST(LockFreeRing, ManyProducersManyConsumersDeliverEachMessageOnce) {
    constexpr uint32_t kThreads = 3;
    constexpr uint32_t kPerProducer = 30000;
    auto pRing = std::make_unique<CHalvornLockFreeRing<uint32_t>>();
    std::vector<std::atomic<uint8_t>> vSeen(kThreads * kPerProducer);
    std::atomic<uint32_t> uReceived{0};
    std::vector<std::thread> vThreads;
    for (uint32_t p = 0; p < kThreads; ++p)
        vThreads.emplace_back([&, p] {
            // Each producer owns a range of its own, so every value is unique and can index vSeen:
            // producer 2 with i = 5 pushes 60005.
            for (uint32_t i = 0; i < kPerProducer; ++i)
                while (!pRing->TryPush(p * kPerProducer + i))
                    std::this_thread::yield();
        });
    for (uint32_t c = 0; c < kThreads; ++c)
        vThreads.emplace_back([&] {
            uint32_t u;
            // The consumers share one count, so each of them stops once all 90000 messages are
            // taken, whoever took them.
            while (uReceived.load() < kThreads * kPerProducer) {
                if (pRing->TryPop(u)) {
                    vSeen[u].fetch_add(1);
                    ++uReceived;
                } else {
                    std::this_thread::yield();
                }
            }
        });
    for (std::thread& x : vThreads)
        x.join();
    uint32_t uWrong = 0;
    // A lost message leaves 0 and a duplicate leaves 2 or more; both count as wrong. Order is not
    // checked here.
    for (auto& x : vSeen)
        if (x.load() != 1)
            ++uWrong;
    EXPECT_EQ(uWrong, 0u);
}
