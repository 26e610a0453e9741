// The byte rings of a connection and the connection's sending loop.
#include <gtest/gtest.h>

#include <deque>
#include <numeric>

#include "CHalvornByteRing.h"
#include "CHalvornNetworkConnection.h"
#include "HalvornSocketTypes.h"

namespace {

// Byte i is iFirst + i cut to eight bits, so Counting(16, 200) runs from 200 to 215 and longer
// blocks start over at 0 after 255. Neighbouring bytes always differ, which makes a lost or
// repeated byte visible in a comparison.
std::vector<uint8_t> Counting(int iCount, int iFirst = 0) {
    std::vector<uint8_t> v(static_cast<size_t>(iCount));
    for (int i = 0; i < iCount; ++i)
        v[static_cast<size_t>(i)] = static_cast<uint8_t>(iFirst + i);
    return v;
}

// A connection whose sends answer from a script: (result, bytes taken) per call.
class ScriptedConnection final : public CHalvornNetworkConnection {
public:
    ScriptedConnection() : CHalvornNetworkConnection(nullptr, nullptr, 0) {}
    void CloseSocket() override {}
    bool MarkConnected() override {
        m_bConnected = true;
        return true;
    }
    void MarkDisconnected() override { m_bConnected = false; }
    // Each call uses up one script step, and once the script is empty every call takes all it is
    // offered. A kSendDone step takes the smaller of its own number and iLength; with any other
    // result nothing is taken, whatever the step's second number says.
    int SendRaw(const void* pData, int iLength, int* pSent) override {
        ++iCalls;
        // The step is copied, so it stays valid after the pop below.
        auto xStep = dqScript.empty() ? std::make_pair(HalvornSocket::kSendDone, iLength) : dqScript.front();
        if (!dqScript.empty())
            dqScript.pop_front();
        *pSent = xStep.first == HalvornSocket::kSendDone ? std::min(xStep.second, iLength) : 0;
        // Only the bytes reported as taken reach sWire, so it holds the stream exactly as a peer
        // would see it.
        sWire.append(static_cast<const char*>(pData), static_cast<size_t>(*pSent));
        return xStep.first;
    }
    std::deque<std::pair<int, int>> dqScript;
    std::string sWire;
    int iCalls = 0;
};

}  // namespace

TEST(ByteRing, HoldsOneByteLessThanItsCapacityAndRefusesWholeBlocks) {
    CHalvornByteRing xRing(120000, 120000);
    EXPECT_FALSE(xRing.Write(Counting(120000).data(), 120000));
    EXPECT_EQ(xRing.GetReadAvailable(), 0) << "refused whole: nothing written";
    EXPECT_TRUE(xRing.Write(Counting(119999).data(), 119999));
    EXPECT_FALSE(xRing.Write(Counting(1).data(), 1));
    // A length of zero would need no room even in this full ring, so the refusal is for the length
    // itself.
    EXPECT_FALSE(xRing.Write(Counting(1).data(), 0));
    EXPECT_FALSE(xRing.Write(nullptr, 4));
}

TEST(ByteRing, WrappedBlockReadsBackInOrderAndPeekLeavesIt) {
    CHalvornByteRing xRing(16, 16);
    ASSERT_TRUE(xRing.Write(Counting(10).data(), 10));
    // The ring is empty again but both positions now stand at 10, which makes the next block wrap.
    ASSERT_EQ(xRing.Discard(10), 10);
    const auto vBlock = Counting(12, 100);  // 6 bytes to the end, 6 from the start
    ASSERT_TRUE(xRing.Write(vBlock.data(), 12));
    std::vector<uint8_t> vPeek(12), vRead(12);
    EXPECT_TRUE(xRing.Read(vPeek.data(), 12, false));
    EXPECT_EQ(vPeek, vBlock);
    EXPECT_EQ(xRing.GetReadAvailable(), 12);
    EXPECT_FALSE(xRing.Read(vRead.data(), 13, true)) << "more than held: nothing copied";
    EXPECT_EQ(xRing.GetReadAvailable(), 12);
    // Unlike Read, which is all or nothing, ReadUpTo hands over what there is: 12 of the 100 bytes
    // asked for, just the size of vRead.
    EXPECT_EQ(xRing.ReadUpTo(vRead.data(), 100, true), 12);
    EXPECT_EQ(vRead, vBlock);
    EXPECT_EQ(xRing.GetReadAvailable(), 0);
}

TEST(ByteRing, GrowthKeepsWrappedContentsAndStopsAtTheMaximum) {
    CHalvornByteRing xRing(16, 32);
    ASSERT_TRUE(xRing.Write(Counting(12).data(), 12));
    // Two bytes of the first block stay behind at positions 10 and 11, in front of everything
    // written later.
    ASSERT_EQ(xRing.Discard(10), 10);
    const auto vBlock = Counting(13, 50);  // read index 10, contents wrap past the end
    // Four bytes go to positions 12 to 15 and nine to 0 to 8. With the two left over the ring
    // holds 15, the most a capacity of 16 allows.
    ASSERT_TRUE(xRing.Write(vBlock.data(), 13));
    EXPECT_FALSE(xRing.HonourGrowthRequest()) << "nothing requested";
    xRing.RequestGrowth();
    std::vector<uint8_t> v(15);
    ASSERT_TRUE(xRing.Read(v.data(), 15, false));  // the read honours the request first
    EXPECT_EQ(xRing.GetCapacity(), 32);
    // The first two bytes are the rest of the earlier block, so the comparison starts after them.
    EXPECT_EQ(std::vector<uint8_t>(v.begin() + 2, v.end()), vBlock);
    // A capacity of 32 holds 31 bytes and 15 are in use, which leaves room for exactly the 16
    // written next.
    EXPECT_EQ(xRing.GetWriteAvailable(), 31 - 15);
    // Writing after the growth continues the same stream.
    ASSERT_TRUE(xRing.Write(Counting(16, 200).data(), 16));
    std::vector<uint8_t> vAll(31);
    ASSERT_EQ(xRing.ReadUpTo(vAll.data(), 31, true), 31);
    EXPECT_EQ(std::vector<uint8_t>(vAll.begin() + 2, vAll.begin() + 15), vBlock);
    EXPECT_EQ(std::vector<uint8_t>(vAll.begin() + 15, vAll.end()), Counting(16, 200));

    xRing.RequestGrowth();
    EXPECT_FALSE(xRing.IsGrowthRequested()) << "at its maximum the ring no longer grows";
    EXPECT_EQ(xRing.GetCapacity(), 32);
}

TEST(ConnectionFlush, SendsInPiecesAndKeepsTheUnsentTailInOrder) {
    ScriptedConnection xConnection;
    EXPECT_EQ(xConnection.Flush(), HalvornSocket::kSendDone);
    EXPECT_EQ(xConnection.iCalls, 0) << "an empty buffer never touches the socket";

    const auto vBytes = Counting(20000);
    ASSERT_TRUE(xConnection.QueueSend(vBytes.data(), 20000));
    // Flush goes on after a short send and stops at the step that would block: 8192 + 100 = 8292
    // bytes are out and 11708 stay queued.
    xConnection.dqScript = {{HalvornSocket::kSendDone, 8192}, {HalvornSocket::kSendDone, 100},
                            {HalvornSocket::kSendWouldBlock, 0}};
    EXPECT_EQ(xConnection.Flush(), HalvornSocket::kSendWouldBlock);
    EXPECT_EQ(xConnection.sWire.size(), 8292u);
    EXPECT_TRUE(xConnection.HasSendData());
    // The script is used up, so this call takes the whole rest, which must begin at byte 8292
    // without a gap or a repeat.
    EXPECT_EQ(xConnection.Flush(), HalvornSocket::kSendDone);
    EXPECT_EQ(std::vector<uint8_t>(xConnection.sWire.begin(), xConnection.sWire.end()), vBytes);
}

TEST(ConnectionFlush, OnlyAFailureOtherThanWouldBlockReleasesHoldTwo) {
    struct Case {
        int iResult;
        bool bReleased;
    };
    for (const Case& xCase : {Case{HalvornSocket::kSendWouldBlock, false}, Case{HalvornSocket::kSendFailed, true},
                              Case{HalvornSocket::kSendNothing, true}}) {
        ScriptedConnection xConnection;
        // Only this hold is taken on the fresh connection, so AnyHeld below tells whether Flush
        // released it.
        xConnection.AcquireHold2();
        ASSERT_TRUE(xConnection.QueueSend("abc", 3));
        xConnection.dqScript = {{xCase.iResult, 0}};
        EXPECT_EQ(xConnection.Flush(), xCase.iResult);
        EXPECT_EQ(xConnection.AnyHeld(), !xCase.bReleased) << xCase.iResult;
        EXPECT_TRUE(xConnection.HasSendData()) << "the bytes stay queued";
    }
}
