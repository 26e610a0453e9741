// A circuit model's coefficient or state table: a flat array of 32-bit (or, unused by the
// products, 64-bit) elements. CHalvornArray is the C-allocated storage under it.
#pragma once

#include <cstdint>
#include <cstdlib>

template <typename T>
class CHalvornArray
{
public:
    CHalvornArray() = default;
    CHalvornArray(const CHalvornArray& x) { Assign(x); }
    CHalvornArray& operator=(const CHalvornArray& x)
    {
        if (this != &x)
            Assign(x);
        return *this;
    }
    virtual ~CHalvornArray() { std::free(m_pData); }

    // Appends n elements; false (and no change) when the storage cannot grow.
    bool Append(const T* pValues, int n);
    void Clear()
    {
        std::free(m_pData);
        m_pData = nullptr;
        m_iCount = 0;
    }

    T* m_pData = nullptr;
    int32_t m_iCount = 0;

private:
    void Assign(const CHalvornArray& x);
};

class CHalvornAmpBuffer
{
public:
    CHalvornAmpBuffer() : CHalvornAmpBuffer(0) {}
    explicit CHalvornAmpBuffer(int iKind) : m_iKind(iKind) {}
    CHalvornAmpBuffer(const CHalvornAmpBuffer&) = default;
    CHalvornAmpBuffer& operator=(const CHalvornAmpBuffer&) = default;
    ~CHalvornAmpBuffer() = default;

    // Appends count 32-bit values (both flags false in every product model).
    void Append(const void* pValues, int iCount, bool bFlagA = false, bool bFlagB = false);
    int GetCount() const { return m_iCount; }
    // Address of element index; none for an empty buffer or an index out of range.
    void* GetPointer(int iIndex);
    const void* GetPointer(int iIndex) const { return const_cast<CHalvornAmpBuffer*>(this)->GetPointer(iIndex); }
    float* GetFloats() { return static_cast<float*>(GetPointer(0)); }
    void SetInt(int iIndex, int iValue);
    int GetByteSize() const { return m_iCount * (m_iWide > 0 ? 8 : 4); }
    // Copies the element contents of another buffer of the same size (no allocation).
    void CopyContentsFrom(const CHalvornAmpBuffer& x);

    int32_t m_iCount = 0;
    int32_t m_iCountB = 0;
    int32_t m_iCountA = 0;
    int32_t m_iReserved = 0;
    int32_t m_iKind = 0;
    int32_t m_iWide = -1;
    CHalvornArray<int32_t> m_xNarrow;
    CHalvornArray<int64_t> m_xWide;
};
