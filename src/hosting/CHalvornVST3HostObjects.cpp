/*
 * Implements the reference-counted containers and text conversions that pass data between the host
 * and hosted effects. Attribute strings arrive as UTF-16, are kept as UTF-8 and are converted back
 * on reading, so both converters lie on the path of each stored text. A message carries its
 * identifier and one attribute list that it creates and deletes itself. Parameter changes work on
 * queues allocated beforehand: SetCapacity must run before addParameterData can hand out a queue,
 * and a counter separates used queues from spare ones. The memory stream keeps one position that
 * read, write and seek share.
 */
#include "CHalvornVST3HostObjects.h"

#include <algorithm>
#include <cstring>

#include "HalvornUtf8.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace Halvorn::Hosting {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

}  // namespace

// Combines a surrogate pair into one code point before encoding it: D83D DE00 gives 0x10000 +
// (0x3D << 10) + 0x200 = 0x1F600. A null pointer gives an empty string.
std::string Utf16ToUtf8(const char16_t* pText, size_t uLimit)
{
    std::string sOut;
    if (!pText)
        return sOut;
    for (size_t i = 0; i < uLimit && pText[i] != 0; ++i) {
        const uint32_t u = pText[i];
        if (u >= 0xD800 && u < 0xDC00) {
            // A high surrogate in the last place the limit allows sees 0 here and so counts as
            // unpaired; the unit beyond the limit is not read. When the next unit is no low
            // surrogate, i stays on the current one, so the next unit is still decoded by itself.
            const uint32_t uLow = i + 1 < uLimit ? pText[i + 1] : 0;
            if (uLow >= 0xDC00 && uLow < 0xE000) {
                HalvornAppendUtf8(sOut, 0x10000 + ((u - 0xD800) << 10) + (uLow - 0xDC00));
                ++i;
            } else {
                HalvornAppendUtf8(sOut, kReplacement);
            }
        } else if (u >= 0xDC00 && u < 0xE000) {
            HalvornAppendUtf8(sOut, kReplacement);
        } else {
            HalvornAppendUtf8(sOut, u);
        }
    }
    return sOut;
}

// Works on the string's full size, so embedded zero bytes are converted rather than ending the
// text. A malformed sequence uses up just its first byte and decoding resumes at the next one: C0
// 80 yields two U+FFFD.
std::u16string Utf8ToUtf16(const std::string& sText)
{
    std::u16string sOut;
    const auto* p = reinterpret_cast<const unsigned char*>(sText.data());
    const size_t n = sText.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        uint32_t uCode = kReplacement;
        size_t uLength = 1;
        size_t uFollow = 0;
        // The smallest code point that needs this sequence length. A lower result means an
        // overlong form, such as C0 80 for 0, and is rejected below.
        uint32_t uMinimum = 0;
        if (c < 0x80) {
            uCode = c;
        } else if ((c & 0xE0) == 0xC0) {
            uFollow = 1, uCode = c & 0x1F, uMinimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            uFollow = 2, uCode = c & 0x0F, uMinimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            uFollow = 3, uCode = c & 0x07, uMinimum = 0x10000;
        }
        if (uFollow > 0) {
            // The last continuation byte must lie inside the text. For E2 82 at the very end, 0 +
            // 2 < 2 is false, so the loop never reads past the data.
            bool bValid = i + uFollow < n;
            for (size_t k = 1; bValid && k <= uFollow; ++k) {
                if ((p[i + k] & 0xC0) != 0x80)
                    bValid = false;
                else
                    uCode = (uCode << 6) | (p[i + k] & 0x3F);
            }
            // Surrogate code points and values above 0x10FFFF are refused too, so the output holds
            // surrogates only as proper pairs.
            if (bValid && uCode >= uMinimum && uCode <= 0x10FFFF && !(uCode >= 0xD800 && uCode < 0xE000)) {
                uLength = uFollow + 1;
            } else {
                uCode = kReplacement;
            }
        } else if (c >= 0x80) {
            uCode = kReplacement;
        }
        i += uLength;
        // Splits the 20 bits left after the subtraction: 0x1F600 becomes 0xF600, whose upper ten
        // bits 0x3D give D83D and lower ten bits 0x200 give DE00.
        if (uCode >= 0x10000) {
            uCode -= 0x10000;
            sOut.push_back(static_cast<char16_t>(0xD800 + (uCode >> 10)));
            sOut.push_back(static_cast<char16_t>(0xDC00 + (uCode & 0x3FF)));
        } else {
            sOut.push_back(static_cast<char16_t>(uCode));
        }
    }
    return sOut;
}

}  // namespace Halvorn::Hosting

namespace {

// Shared by the queryInterface methods here: each object answers to the single id of the interface
// it implements. A match adds a reference that the caller has to release; otherwise the output
// pointer is cleared, so no stale pointer is left behind.
template <class Interface>
tresult AnswerOwnInterface(Interface* pxSelf, const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    if (IidEqual(iid, Interface::iid)) {
        pxSelf->addRef();
        *obj = pxSelf;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

}  // namespace

// ---- Attribute list -----------------------------------------------------------------------------

tresult CHalvornVST3HostAttributeList::queryInterface(const TUID iid, void** obj)
{
    return AnswerOwnInterface<IAttributeList>(this, iid, obj);
}

uint32 CHalvornVST3HostAttributeList::addRef()
{
    return static_cast<uint32>(m_iReferences.fetch_add(1) + 1);
}

uint32 CHalvornVST3HostAttributeList::release()
{
    // The decision rests on the value this atomic subtraction returned, so when two threads
    // release together only one of them sees 0. After the delete only the local iLeft may be used,
    // since the members are gone.
    const int32_t iLeft = m_iReferences.fetch_sub(1) - 1;
    if (iLeft == 0)
        delete this;
    return static_cast<uint32>(std::max(iLeft, 0));
}

tresult CHalvornVST3HostAttributeList::setInt(AttrID id, int64 value)
{
    if (!id)
        return kInvalidArgument;
    // Replaces whatever the id held before, even a value of another type. The index names the
    // variant alternative outright, and the matching getter tests for the same index: 0 integer, 1
    // float, 2 string, 3 binary.
    m_mapAttributes[id] = Value(std::in_place_index<0>, value);
    return kResultOk;
}

tresult CHalvornVST3HostAttributeList::getInt(AttrID id, int64& value)
{
    if (!id)
        return kInvalidArgument;
    auto it = m_mapAttributes.find(id);
    // Nothing is converted between types: an id last set as a float is reported as kResultFalse
    // here, and the caller's value stays untouched.
    if (it == m_mapAttributes.end() || it->second.index() != 0)
        return kResultFalse;
    value = std::get<0>(it->second);
    return kResultOk;
}

tresult CHalvornVST3HostAttributeList::setFloat(AttrID id, double value)
{
    if (!id)
        return kInvalidArgument;
    m_mapAttributes[id] = Value(std::in_place_index<1>, value);
    return kResultOk;
}

tresult CHalvornVST3HostAttributeList::getFloat(AttrID id, double& value)
{
    if (!id)
        return kInvalidArgument;
    auto it = m_mapAttributes.find(id);
    if (it == m_mapAttributes.end() || it->second.index() != 1)
        return kResultFalse;
    value = std::get<1>(it->second);
    return kResultOk;
}

tresult CHalvornVST3HostAttributeList::setString(AttrID id, const TChar* string)
{
    if (!id || !string)
        return kInvalidArgument;
    // The text is read up to its terminating zero and copied, so the caller's buffer may go
    // afterwards. Unpaired surrogates are stored as U+FFFD and do not come back in their original
    // form.
    m_mapAttributes[id] = Value(std::in_place_index<2>, Halvorn::Hosting::Utf16ToUtf8(string));
    return kResultOk;
}

tresult CHalvornVST3HostAttributeList::getString(AttrID id, TChar* string, uint32 sizeInBytes)
{
    if (!id || !string)
        return kInvalidArgument;
    auto it = m_mapAttributes.find(id);
    if (it == m_mapAttributes.end() || it->second.index() != 2)
        return kResultFalse;
    // The size is given in bytes, not characters. A text of 4 units needs 10 bytes with its
    // terminator; with 8 bytes the test below sees 4 >= 4 and refuses.
    const std::u16string sText = Halvorn::Hosting::Utf8ToUtf16(std::get<2>(it->second));
    // A text that does not fit with its terminator is not cut: the buffer stays as it was and the
    // caller is told that no value came back.
    if (sText.size() >= sizeInBytes / 2)
        return kResultFalse;
    std::memcpy(string, sText.data(), sText.size() * sizeof(char16_t));
    string[sText.size()] = 0;
    return kResultOk;
}

tresult CHalvornVST3HostAttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes)
{
    if (!id || (!data && sizeInBytes > 0))
        return kInvalidArgument;
    const auto* pu = static_cast<const uint8_t*>(data);
    // Null data with size 0 is accepted and stores an empty block, which getBinary later reports
    // as found with size 0.
    m_mapAttributes[id] = Value(std::in_place_index<3>, std::vector<uint8_t>(pu, pu + sizeInBytes));
    return kResultOk;
}

tresult CHalvornVST3HostAttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes)
{
    if (!id)
        return kInvalidArgument;
    auto it = m_mapAttributes.find(id);
    if (it == m_mapAttributes.end() || it->second.index() != 3)
        return kResultFalse;
    const std::vector<uint8_t>& vuBytes = std::get<3>(it->second);
    // The caller gets a pointer into the list's own storage, not a copy. It holds until this id is
    // set again or the list is deleted; setting other ids does not move it, because map nodes stay
    // in place.
    data = vuBytes.data();
    sizeInBytes = static_cast<uint32>(vuBytes.size());
    return kResultOk;
}

// ---- Message ------------------------------------------------------------------------------------

CHalvornVST3HostMessage::CHalvornVST3HostMessage() : m_pxAttributes(new CHalvornVST3HostAttributeList) {}

CHalvornVST3HostMessage::~CHalvornVST3HostMessage()
{
    delete m_pxAttributes;
}

tresult CHalvornVST3HostMessage::queryInterface(const TUID iid, void** obj)
{
    return AnswerOwnInterface<IMessage>(this, iid, obj);
}

uint32 CHalvornVST3HostMessage::addRef()
{
    return static_cast<uint32>(m_iReferences.fetch_add(1) + 1);
}

uint32 CHalvornVST3HostMessage::release()
{
    const int32_t iLeft = m_iReferences.fetch_sub(1) - 1;
    if (iLeft == 0)
        delete this;
    return static_cast<uint32>(std::max(iLeft, 0));
}

FIDString CHalvornVST3HostMessage::getMessageID()
{
    return m_sMessageId.c_str();
}

void CHalvornVST3HostMessage::setMessageID(FIDString id)
{
    m_sMessageId = id ? id : "";
}

// Lends the list without adding a reference. The message's destructor deletes it, so the pointer
// must not be used after the message has gone.
IAttributeList* CHalvornVST3HostMessage::getAttributes()
{
    return m_pxAttributes;
}

// ---- Parameter changes --------------------------------------------------------------------------

tresult CHalvornVST3HostParamValueQueue::queryInterface(const TUID iid, void** obj)
{
    return AnswerOwnInterface<IParamValueQueue>(this, iid, obj);
}

tresult CHalvornVST3HostParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value)
{
    if (index != 0)
        return kNotImplemented;
    sampleOffset = 0;
    value = m_dValue;
    return kResultOk;
}

// The sample offset is ignored and a later point overwrites an earlier one, so the last value
// added in a block is the one getPoint returns.
tresult CHalvornVST3HostParamValueQueue::addPoint(int32 /*sampleOffset*/, ParamValue value, int32& index)
{
    m_dValue = value;
    index = 0;
    return kResultOk;
}

tresult CHalvornVST3HostParameterChanges::queryInterface(const TUID iid, void** obj)
{
    return AnswerOwnInterface<IParameterChanges>(this, iid, obj);
}

IParamValueQueue* CHalvornVST3HostParameterChanges::getParameterData(int32 index)
{
    // Queues from m_uCount upwards may still hold ids and values of an earlier block, so the limit
    // is the used count and not the vector's size.
    if (index < 0 || static_cast<uint64_t>(index) >= m_uCount)
        return nullptr;
    return &m_vxQueues[static_cast<size_t>(index)];
}

// Keeps one queue per parameter: an id already in the list gets its queue back, reset to -1, under
// its old index. A new id takes the next spare queue. With capacity 2 and two ids in use, a third
// id gets null and index is left unchanged.
IParamValueQueue* CHalvornVST3HostParameterChanges::addParameterData(const ParamID& id, int32& index)
{
    for (uint64_t i = 0; i < m_uCount; ++i) {
        CHalvornVST3HostParamValueQueue& xQueue = m_vxQueues[static_cast<size_t>(i)];
        if (xQueue.getParameterId() == id) {
            xQueue.Reset(id);
            index = static_cast<int32>(i);
            return &xQueue;
        }
    }
    if (m_uCount >= m_vxQueues.size())
        return nullptr;
    CHalvornVST3HostParamValueQueue& xQueue = m_vxQueues[static_cast<size_t>(m_uCount)];
    xQueue.Reset(id);
    index = static_cast<int32>(m_uCount);
    ++m_uCount;
    return &xQueue;
}

void CHalvornVST3HostParameterChanges::SetCapacity(size_t uQueues)
{
    m_uCount = 0;
    // Replaces the queues, so pointers handed out earlier by getParameterData or addParameterData
    // are no longer valid.
    m_vxQueues.assign(uQueues, CHalvornVST3HostParamValueQueue());
}

// ---- Memory stream ------------------------------------------------------------------------------

CHalvornVST3MemoryStream::CHalvornVST3MemoryStream(const void* pData, size_t uSize)
{
    if (pData && uSize > 0) {
        const auto* pu = static_cast<const uint8_t*>(pData);
        m_vuData.assign(pu, pu + uSize);
    }
}

tresult CHalvornVST3MemoryStream::queryInterface(const TUID iid, void** obj)
{
    return AnswerOwnInterface<IBStream>(this, iid, obj);
}

uint32 CHalvornVST3MemoryStream::addRef()
{
    return static_cast<uint32>(m_iReferences.fetch_add(1) + 1);
}

uint32 CHalvornVST3MemoryStream::release()
{
    const int32_t iLeft = m_iReferences.fetch_sub(1) - 1;
    if (iLeft == 0)
        delete this;
    return static_cast<uint32>(std::max(iLeft, 0));
}

tresult CHalvornVST3MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytesRead)
        *numBytesRead = 0;
    if (numBytes < 0 || (!buffer && numBytes > 0))
        return kInvalidArgument;
    // The position may lie beyond the end after a seek; then nothing is available. Reaching the
    // end is no error: with 10 bytes and position 8, a read of 4 returns kResultOk and reports 2.
    const size_t uAvailable = m_uPosition < m_vuData.size() ? m_vuData.size() - m_uPosition : 0;
    const size_t uCount = std::min(uAvailable, static_cast<size_t>(numBytes));
    if (uCount > 0)
        std::memcpy(buffer, m_vuData.data() + m_uPosition, uCount);
    m_uPosition += uCount;
    if (numBytesRead)
        *numBytesRead = static_cast<int32>(uCount);
    return kResultOk;
}

tresult CHalvornVST3MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytesWritten)
        *numBytesWritten = 0;
    if (numBytes < 0 || (!buffer && numBytes > 0))
        return kInvalidArgument;
    const size_t uCount = static_cast<size_t>(numBytes);
    // The position is tested first so that the subtraction cannot wrap: the constructor sets no
    // limit, and reading a larger stream can carry the position past kMaxSize.
    if (m_uPosition > kMaxSize || uCount > kMaxSize - m_uPosition)
        return kOutOfMemory;
    // Grows the data only when the write passes its end, and fills a gap left by a seek with
    // zeros: size 4, position 6 and 2 bytes give size 8 with bytes 4 and 5 zero. A write inside
    // the data keeps the bytes after it.
    if (m_uPosition + uCount > m_vuData.size())
        m_vuData.resize(m_uPosition + uCount);
    if (uCount > 0)
        std::memcpy(m_vuData.data() + m_uPosition, buffer, uCount);
    m_uPosition += uCount;
    if (numBytesWritten)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult CHalvornVST3MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    int64 iBase = 0;
    switch (mode) {
    case kIBSeekSet:
        break;
    case kIBSeekCur:
        iBase = static_cast<int64>(m_uPosition);
        break;
    case kIBSeekEnd:
        iBase = static_cast<int64>(m_vuData.size());
        break;
    default:
        return kInvalidArgument;
    }
    // Allows targets from 0 to kMaxSize, including ones beyond the current data. The upper limit
    // is compared by subtraction, so a huge pos cannot overflow the sum. A refused seek leaves the
    // position alone; with 10 bytes, -4 from the end gives 6.
    if ((pos < 0 && iBase + pos < 0) || (pos > 0 && pos > static_cast<int64>(kMaxSize) - iBase))
        return kInvalidArgument;
    m_uPosition = static_cast<size_t>(iBase + pos);
    if (result)
        *result = static_cast<int64>(m_uPosition);
    return kResultOk;
}

tresult CHalvornVST3MemoryStream::tell(int64* pos)
{
    if (!pos)
        return kInvalidArgument;
    *pos = static_cast<int64>(m_uPosition);
    return kResultOk;
}
