#include "CHalvornByteRing.h"

#include <algorithm>
#include <cstring>

CHalvornByteRing::CHalvornByteRing(int32_t iCapacity, int32_t iMaximumCapacity)
    : m_xIndex(iCapacity), m_vStorage(static_cast<size_t>(iCapacity), 0),
      m_iMaximumCapacity(std::max(iCapacity, iMaximumCapacity)) {}

bool CHalvornByteRing::Write(const void* pData, int32_t iLength) {
    if (iLength <= 0 || pData == nullptr)
        return false;
    int32_t iStart1, iSize1, iStart2, iSize2;
    m_xIndex.GetWriteRegions(iLength, &iStart1, &iSize1, &iStart2, &iSize2);
    if (iSize1 + iSize2 < iLength)
        return false;
    const auto* pBytes = static_cast<const uint8_t*>(pData);
    std::memcpy(m_vStorage.data() + iStart1, pBytes, static_cast<size_t>(iSize1));
    if (iSize2 > 0)
        std::memcpy(m_vStorage.data() + iStart2, pBytes + iSize1, static_cast<size_t>(iSize2));
    m_xIndex.AdvanceWriteIndex(iLength);
    return true;
}

bool CHalvornByteRing::Read(void* pDestination, int32_t iCount, bool bConsume) {
    HonourGrowthRequest();
    if (iCount <= 0)
        return iCount == 0;
    int32_t iStart1, iSize1, iStart2, iSize2;
    m_xIndex.GetReadRegions(iCount, &iStart1, &iSize1, &iStart2, &iSize2);
    if (iSize1 + iSize2 < iCount)
        return false;
    if (pDestination != nullptr) {
        auto* pBytes = static_cast<uint8_t*>(pDestination);
        std::memcpy(pBytes, m_vStorage.data() + iStart1, static_cast<size_t>(iSize1));
        if (iSize2 > 0)
            std::memcpy(pBytes + iSize1, m_vStorage.data() + iStart2, static_cast<size_t>(iSize2));
    }
    if (bConsume)
        m_xIndex.AdvanceReadIndex(iCount);
    return true;
}

int32_t CHalvornByteRing::Discard(int32_t iCount) {
    const int32_t n = std::min(std::max(iCount, 0), GetReadAvailable());
    m_xIndex.AdvanceReadIndex(n);
    return n;
}

int32_t CHalvornByteRing::ReadUpTo(void* pDestination, int32_t iMaximum, bool bConsume) {
    HonourGrowthRequest();
    const int32_t n = std::min(std::max(iMaximum, 0), GetReadAvailable());
    return Read(pDestination, n, bConsume) ? n : 0;
}

void CHalvornByteRing::RequestGrowth() {
    if (m_xIndex.GetCapacity() < m_iMaximumCapacity)
        m_bGrowRequested.store(true);
}

bool CHalvornByteRing::HonourGrowthRequest() {
    if (!m_bGrowRequested.exchange(false))
        return false;
    const int32_t iOld = m_xIndex.GetCapacity();
    if (iOld <= 0 || iOld > m_iMaximumCapacity / 2)
        return false;
    // The bytes of the first half are copied into the second half. When the contents wrap past
    // the old end, the part from the read index to the old end now also lies at the end of the
    // doubled storage, and the read index moves up by the old capacity; the part at the start
    // follows it as before.
    m_vStorage.resize(static_cast<size_t>(iOld) * 2, 0);
    std::memcpy(m_vStorage.data() + iOld, m_vStorage.data(), static_cast<size_t>(iOld));
    const int32_t iRead = m_xIndex.m_iReadIndex.load();
    const int32_t iWrite = m_xIndex.m_iWriteIndex.load();
    m_xIndex.m_iCapacity = iOld * 2;
    if (iRead > iWrite)
        m_xIndex.m_iReadIndex.exchange(iRead + iOld);
    return true;
}
