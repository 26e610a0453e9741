/*
 * Grows, copies and indexes flat tables of plain integer elements kept in malloc storage. The
 * buffer layer keeps its own element count beside the arrays and picks the 32-bit or 64-bit array
 * by its width flag, which appending resets to narrow. A failed allocation reaches callers as
 * std::bad_alloc.
 */
#include "CHalvornAmpBuffer.h"

#include <cstring>
#include <new>

template <typename T>
bool CHalvornArray<T>::Append(const T* pValues, int n)
{
    if (!pValues || n <= 0)
        return true;
    const size_t uNew = static_cast<size_t>(m_iCount) + static_cast<size_t>(n);
    T* pNew = static_cast<T*>(std::realloc(m_pData, uNew * sizeof(T)));
    // A failed realloc leaves the old block valid, so members change only after success and the
    // array stays usable.
    if (!pNew)
        return false;
    std::memcpy(pNew + m_iCount, pValues, static_cast<size_t>(n) * sizeof(T));
    m_pData = pNew;
    m_iCount = static_cast<int32_t>(uNew);
    return true;
}

template <typename T>
void CHalvornArray<T>::Assign(const CHalvornArray& x)
{
    // The old contents go first and the count is set last, so a failed allocation leaves an empty
    // array.
    Clear();
    if (x.m_iCount > 0 && x.m_pData)
    {
        m_pData = static_cast<T*>(std::malloc(static_cast<size_t>(x.m_iCount) * sizeof(T)));
        if (!m_pData)
            throw std::bad_alloc();
        std::memcpy(m_pData, x.m_pData, static_cast<size_t>(x.m_iCount) * sizeof(T));
        m_iCount = x.m_iCount;
    }
}

// The template bodies live here, so other files can link only these two element types.
template class CHalvornArray<int32_t>;
template class CHalvornArray<int64_t>;

void CHalvornAmpBuffer::Append(const void* pValues, int iCount, bool bFlagA, bool bFlagB)
{
    m_iWide = 0;
    if (!pValues || iCount <= 0)
        return;
    const int32_t* p = static_cast<const int32_t*>(pValues);
    if (!m_xNarrow.Append(p, iCount))
        throw std::bad_alloc();
    m_iCount += iCount;
    // bFlagA stores the values twice: three values add 6 to m_iCount and 3 to m_iCountA.
    if (bFlagA)
    {
        m_iCountA += iCount;
        if (!m_xNarrow.Append(p, iCount))
            throw std::bad_alloc();
        m_iCount += iCount;
    }
    if (bFlagB)
        m_iCountB += iCount;
}

void* CHalvornAmpBuffer::GetPointer(int iIndex)
{
    if (m_iCount == 0 || iIndex < 0 || iIndex >= m_iCount)
        return nullptr;
    if (m_iWide > 0)
        return m_xWide.m_pData ? m_xWide.m_pData + iIndex : nullptr;
    return m_xNarrow.m_pData ? m_xNarrow.m_pData + iIndex : nullptr;
}

void CHalvornAmpBuffer::SetInt(int iIndex, int iValue)
{
    void* p = GetPointer(iIndex);
    if (!p)
        return;
    if (m_iWide > 0)
        *static_cast<int64_t*>(p) = iValue;
    else
        *static_cast<int32_t*>(p) = iValue;
}

void CHalvornAmpBuffer::CopyContentsFrom(const CHalvornAmpBuffer& x)
{
    if (m_xNarrow.m_pData && x.m_xNarrow.m_pData)
    {
        // The smaller count bounds the copy, so neither array is overrun when sizes differ.
        const int n = m_xNarrow.m_iCount < x.m_xNarrow.m_iCount ? m_xNarrow.m_iCount : x.m_xNarrow.m_iCount;
        std::memcpy(m_xNarrow.m_pData, x.m_xNarrow.m_pData, static_cast<size_t>(n) * sizeof(int32_t));
    }
    if (m_xWide.m_pData && x.m_xWide.m_pData)
    {
        const int n = m_xWide.m_iCount < x.m_xWide.m_iCount ? m_xWide.m_iCount : x.m_xWide.m_iCount;
        std::memcpy(m_xWide.m_pData, x.m_xWide.m_pData, static_cast<size_t>(n) * sizeof(int64_t));
    }
}
