// The objects the VST 3 host hands to hosted effects: attribute lists, messages, the single-point
// parameter queues and their fixed-capacity lists, and the memory stream of states.
#include <gtest/gtest.h>

#include <cstring>

#include "CHalvornVST3HostObjects.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using Halvorn::Hosting::Utf16ToUtf8;
using Halvorn::Hosting::Utf8ToUtf16;

// A name holds one value of one kind. A getter for a missing name or for another kind returns
// kResultFalse and leaves its output argument alone, which is why both variables start at 7 and
// are checked again after the refusals.
TEST(Vst3AttributeList, ValuesKeepTheirKindAndAWrongKindIsRefused)
{
    auto* pxList = new CHalvornVST3HostAttributeList();
    int64 iValue = 7;
    double dValue = 7.0;
    EXPECT_EQ(pxList->getInt("missing", iValue), kResultFalse);
    EXPECT_EQ(iValue, 7);
    EXPECT_EQ(pxList->setInt("x", 42), kResultOk);
    EXPECT_EQ(pxList->getFloat("x", dValue), kResultFalse);
    EXPECT_EQ(dValue, 7.0);
    EXPECT_EQ(pxList->getInt("x", iValue), kResultOk);
    EXPECT_EQ(iValue, 42);
    EXPECT_EQ(pxList->setFloat("x", 2.5), kResultOk);  // replaces the integer
    EXPECT_EQ(pxList->getInt("x", iValue), kResultFalse);
    EXPECT_EQ(pxList->getFloat("x", dValue), kResultOk);
    EXPECT_EQ(dValue, 2.5);

    // The size starts at 99 so that the 0 read back proves getBinary wrote it. A null pointer with
    // size 0 is accepted as an empty value, not taken as an error.
    const void* pData = reinterpret_cast<const void*>(1);
    uint32 uSize = 99;
    EXPECT_EQ(pxList->setBinary("b", nullptr, 0), kResultOk);
    EXPECT_EQ(pxList->getBinary("b", pData, uSize), kResultOk);
    EXPECT_EQ(uSize, 0u);
    const uint8_t auBytes[] = {1, 2, 0x80, 0xFF};
    EXPECT_EQ(pxList->setBinary("b", auBytes, sizeof auBytes), kResultOk);
    EXPECT_EQ(pxList->getBinary("b", pData, uSize), kResultOk);
    // getBinary gives a pointer and a size instead of filling a buffer, so a wrong size must end
    // the test here, before memcmp reads four bytes through the pointer.
    ASSERT_EQ(uSize, 4u);
    EXPECT_EQ(std::memcmp(pData, auBytes, 4), 0);
    EXPECT_EQ(pxList->getBinary("x", pData, uSize), kResultFalse);

    // Reference counting: one reference from creation, the last release deletes (ASan checks).
    EXPECT_EQ(pxList->addRef(), 2u);
    EXPECT_EQ(pxList->release(), 1u);
    EXPECT_EQ(pxList->release(), 0u);
}

TEST(Vst3AttributeList, StringsFitWithTheirTerminatorOrAreNotGiven)
{
    struct Case {
        const char* text;
        uint32 bufferBytes;
        tresult expected;
        const char* readBack;  // what the buffer holds afterwards
    };
    // Sizes are in bytes, at two per UTF-16 code unit, terminator included: "abcd" takes (4 + 1) x
    // 2 = 10 and just fits, and the empty text still needs 2. The last text is five bytes of UTF-8
    // but three code units, so 8 bytes are enough.
    const Case kCases[] = {
        {"abcd", 10, kResultOk, "abcd"},
        // Five code units and a terminator need 12 bytes: nothing is written and no success is
        // reported for a value that did not come back.
        {"abcde", 10, kResultFalse, "zzzz"},
        {"", 2, kResultOk, ""},
        {"a", 0, kResultFalse, "zzzz"},
        {"\xC3\xA9t\xC3\xA9", 8, kResultOk, "\xC3\xA9t\xC3\xA9"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        auto* pxList = new CHalvornVST3HostAttributeList();
        const std::u16string sText = Utf8ToUtf16(c.text);
        ASSERT_EQ(pxList->setString("s", sText.c_str()), kResultOk);
        char16_t acBuffer[16];
        const std::u16string sFill = u"zzzz";
        // Ten bytes are the four letters and their terminator. The rest of the buffer is
        // uninitialised, so without the terminator a refused read could not be compared with
        // "zzzz".
        std::memcpy(acBuffer, sFill.c_str(), 10);
        EXPECT_EQ(pxList->getString("s", acBuffer, c.bufferBytes), c.expected);
        EXPECT_EQ(Utf16ToUtf8(acBuffer, 16), c.readBack);
        int64 iValue = 0;
        EXPECT_EQ(pxList->getInt("s", iValue), kResultFalse);
        pxList->release();
    }
}

TEST(Vst3Message, OwnsItsAttributesAndAnswersOnlyItsInterface)
{
    auto* pxMessage = new CHalvornVST3HostMessage();
    EXPECT_STREQ(pxMessage->getMessageID(), "");
    pxMessage->setMessageID("hello");
    EXPECT_STREQ(pxMessage->getMessageID(), "hello");
    pxMessage->setMessageID(nullptr);
    EXPECT_STREQ(pxMessage->getMessageID(), "");
    ASSERT_NE(pxMessage->getAttributes(), nullptr);
    EXPECT_EQ(pxMessage->getAttributes()->setInt("n", 1), kResultOk);

    // A non-null start value shows that a refused query clears the pointer.
    void* pObject = reinterpret_cast<void*>(1);
    EXPECT_EQ(pxMessage->queryInterface(IAttributeList::iid, &pObject), kNoInterface);
    EXPECT_EQ(pObject, nullptr);
    EXPECT_EQ(pxMessage->queryInterface(IMessage::iid, &pObject), kResultOk);
    EXPECT_EQ(pObject, static_cast<IMessage*>(pxMessage));
    // The successful query added a reference to the one from creation, so two releases are due;
    // the refused query added none.
    EXPECT_EQ(pxMessage->release(), 1u);
    EXPECT_EQ(pxMessage->release(), 0u);  // deletes the message and its list (ASan checks)
}

TEST(Vst3ParameterChanges, QueuesHoldOnePointAndTheListHasAFixedCapacity)
{
    CHalvornVST3HostParameterChanges xChanges;
    xChanges.SetCapacity(3);
    EXPECT_EQ(xChanges.getParameterCount(), 0);
    EXPECT_EQ(xChanges.getParameterData(0), nullptr);

    int32 iIndex = -5;
    IParamValueQueue* pxQueue = xChanges.addParameterData(10, iIndex);
    ASSERT_NE(pxQueue, nullptr);
    EXPECT_EQ(iIndex, 0);
    int32 iOffset = -1;
    ParamValue dValue = 0.0;
    // A queue without a point still answers index 0 with success. The value -1.0, outside the
    // normalised range 0 to 1, marks it as unset.
    EXPECT_EQ(pxQueue->getPoint(0, iOffset, dValue), kResultOk);
    EXPECT_EQ(dValue, -1.0);  // never given a point
    EXPECT_EQ(pxQueue->addPoint(17, 0.5, iIndex), kResultOk);
    EXPECT_EQ(iIndex, 0);
    EXPECT_EQ(pxQueue->getPoint(0, iOffset, dValue), kResultOk);
    // The offset 17 given to addPoint is not kept: the point reads back at offset 0 with its
    // value.
    EXPECT_EQ(iOffset, 0);
    EXPECT_EQ(dValue, 0.5);
    EXPECT_EQ(pxQueue->getPointCount(), 1);
    EXPECT_EQ(pxQueue->getPoint(1, iOffset, dValue), kNotImplemented);

    // The same identifier again: the same queue, its value reset.
    IParamValueQueue* pxAgain = xChanges.addParameterData(10, iIndex);
    EXPECT_EQ(pxAgain, pxQueue);
    EXPECT_EQ(iIndex, 0);
    pxAgain->getPoint(0, iOffset, dValue);
    EXPECT_EQ(dValue, -1.0);

    EXPECT_NE(xChanges.addParameterData(11, iIndex), nullptr);
    EXPECT_NE(xChanges.addParameterData(12, iIndex), nullptr);
    EXPECT_EQ(iIndex, 2);
    // Identifiers 10, 11 and 12 fill the capacity of 3. The marker 77 shows that a refused
    // addition leaves the index untouched.
    iIndex = 77;
    EXPECT_EQ(xChanges.addParameterData(13, iIndex), nullptr);  // full
    EXPECT_EQ(iIndex, 77);
    EXPECT_EQ(xChanges.getParameterCount(), 3);
    EXPECT_EQ(xChanges.getParameterData(2)->getParameterId(), 12u);
    EXPECT_EQ(xChanges.getParameterData(3), nullptr);
    EXPECT_EQ(xChanges.getParameterData(-1), nullptr);

    xChanges.Clear();
    EXPECT_EQ(xChanges.getParameterCount(), 0);
    // This object lives on the stack, so its count stays at 1 whatever is called; a release that
    // deleted it would free memory the heap does not own.
    EXPECT_EQ(xChanges.addRef(), 1u);
    EXPECT_EQ(xChanges.release(), 1u);
}

TEST(Vst3MemoryStream, ReadsWritesAndSeeksWithinBounds)
{
    auto* pxStream = new CHalvornVST3MemoryStream();
    char acText[] = "abcdef";
    int32 iCount = -1;
    EXPECT_EQ(pxStream->write(acText, 6, &iCount), kResultOk);
    EXPECT_EQ(iCount, 6);
    int64 iPosition = -1;
    EXPECT_EQ(pxStream->tell(&iPosition), kResultOk);
    EXPECT_EQ(iPosition, 6);

    struct SeekCase {
        int64 pos;
        int32 mode;
        tresult expected;
        int64 position;  // afterwards
    };
    // The seeks run in order on one stream of 6 bytes, each from where the last one ended. From 5,
    // moving by -6 would give -1, so it is refused and the position stays 5. Mode 7 does not
    // exist, and INT64_MAX from the end would overflow.
    const SeekCase kSeeks[] = {
        {0, IBStream::kIBSeekSet, kResultOk, 0},     {2, IBStream::kIBSeekCur, kResultOk, 2},
        {-1, IBStream::kIBSeekEnd, kResultOk, 5},    {-6, IBStream::kIBSeekCur, kInvalidArgument, 5},
        {-1, IBStream::kIBSeekSet, kInvalidArgument, 5}, {0, 7, kInvalidArgument, 5},
        {INT64_MAX, IBStream::kIBSeekEnd, kInvalidArgument, 5},
    };
    for (const SeekCase& c : kSeeks) {
        EXPECT_EQ(pxStream->seek(c.pos, c.mode, nullptr), c.expected);
        pxStream->tell(&iPosition);
        EXPECT_EQ(iPosition, c.position);
    }
    char acRead[8] = {};
    // At position 5 of 6 one byte is left: a short read succeeds and only the count tells. At the
    // end the count is 0, still with kResultOk.
    EXPECT_EQ(pxStream->read(acRead, 8, &iCount), kResultOk);
    EXPECT_EQ(iCount, 1);
    EXPECT_EQ(acRead[0], 'f');
    EXPECT_EQ(pxStream->read(acRead, 8, &iCount), kResultOk);
    EXPECT_EQ(iCount, 0);
    EXPECT_EQ(pxStream->read(acRead, -1, &iCount), kInvalidArgument);
    EXPECT_EQ(pxStream->write(nullptr, 3, &iCount), kInvalidArgument);
    pxStream->release();

    // A stream built from existing bytes starts at position 0, so it can be read without a seek.
    auto* pxCopy = new CHalvornVST3MemoryStream("xyz", 3);
    EXPECT_EQ(pxCopy->read(acRead, 2, &iCount), kResultOk);
    EXPECT_EQ(std::string(acRead, 2), "xy");
    pxCopy->release();
}

TEST(Vst3Texts, Utf16AndUtf8ConvertBothWays)
{
    // The last character lies beyond U+FFFF: a surrogate pair in UTF-16, four bytes in UTF-8.
    EXPECT_EQ(Utf16ToUtf8(u"Gain \u00e9\U0001F3B5"), "Gain \xC3\xA9\xF0\x9F\x8E\xB5");
    EXPECT_EQ(Utf8ToUtf16("Gain \xC3\xA9\xF0\x9F\x8E\xB5"), u"Gain \u00e9\U0001F3B5");
    const char16_t acLone[] = {u'a', 0xD800, u'b', 0};
    // An unpaired surrogate becomes U+FFFD and the "b" after it survives. The literal is split
    // because "b" is a hex digit and would otherwise extend the \xBD escape.
    EXPECT_EQ(Utf16ToUtf8(acLone), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(Utf8ToUtf16("a\xC3"), u"a\uFFFD");
    // After E0 a second byte of 80 is not valid, so each of the three bytes is replaced on its
    // own.
    EXPECT_EQ(Utf8ToUtf16("\xE0\x80\x80"), u"\uFFFD\uFFFD\uFFFD");  // overlong
    EXPECT_EQ(Utf16ToUtf8(u"abcdef", 3), "abc");
    EXPECT_EQ(Utf16ToUtf8(nullptr), "");
}
