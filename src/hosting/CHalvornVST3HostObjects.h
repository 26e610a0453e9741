// The objects a VST 3 host hands to the effects it hosts: attribute lists and messages (created on
// request through the host application, for the effect's component and controller to talk
// through their connection points), the parameter-change lists and single-point queues of every
// process call, and the memory stream through which states travel.
//
// Attribute lists, messages and streams are counted: they start with one reference, which belongs
// to their creator, and the last release deletes them. Queues and parameter-change lists belong to
// the hosted plug-in object; their reference operations count nothing. A parameter-change list is
// sized when its plug-in loads and never grows afterwards, so a process call allocates nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "vst3/Vst3Interfaces.h"

namespace Halvorn::Hosting {

// UTF-16 (up to the first 0 or the limit) to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const char16_t* pText, size_t uLimit = SIZE_MAX);
// UTF-8 to UTF-16; malformed sequences become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& sText);

}  // namespace Halvorn::Hosting

class CHalvornVST3HostAttributeList : public Steinberg::Vst::IAttributeList
{
public:
    CHalvornVST3HostAttributeList() = default;

    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override;
    Steinberg::uint32 release() override;
    Steinberg::tresult setInt(Steinberg::Vst::AttrID id, Steinberg::int64 value) override;
    Steinberg::tresult getInt(Steinberg::Vst::AttrID id, Steinberg::int64& value) override;
    Steinberg::tresult setFloat(Steinberg::Vst::AttrID id, double value) override;
    Steinberg::tresult getFloat(Steinberg::Vst::AttrID id, double& value) override;
    Steinberg::tresult setString(Steinberg::Vst::AttrID id, const Steinberg::Vst::TChar* string) override;
    Steinberg::tresult getString(Steinberg::Vst::AttrID id, Steinberg::Vst::TChar* string,
                                 Steinberg::uint32 sizeInBytes) override;
    Steinberg::tresult setBinary(Steinberg::Vst::AttrID id, const void* data, Steinberg::uint32 sizeInBytes) override;
    Steinberg::tresult getBinary(Steinberg::Vst::AttrID id, const void*& data, Steinberg::uint32& sizeInBytes) override;
    virtual ~CHalvornVST3HostAttributeList() = default;

private:
    using Value = std::variant<int64_t, double, std::string, std::vector<uint8_t>>;
    std::atomic<int32_t> m_iReferences{1};
    std::map<std::string, Value> m_mapAttributes;
};

class CHalvornVST3HostMessage : public Steinberg::Vst::IMessage
{
public:
    CHalvornVST3HostMessage();

    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override;
    Steinberg::uint32 release() override;
    Steinberg::FIDString getMessageID() override;
    void setMessageID(Steinberg::FIDString id) override;
    Steinberg::Vst::IAttributeList* getAttributes() override;
    virtual ~CHalvornVST3HostMessage();

private:
    std::atomic<int32_t> m_iReferences{1};
    std::string m_sMessageId;
    CHalvornVST3HostAttributeList* m_pxAttributes;
};

// One parameter's changes in one block: a single point, at sample offset 0.
class CHalvornVST3HostParamValueQueue : public Steinberg::Vst::IParamValueQueue
{
public:
    CHalvornVST3HostParamValueQueue() = default;
    CHalvornVST3HostParamValueQueue(const CHalvornVST3HostParamValueQueue& other)
        : m_uParameterId(other.m_uParameterId), m_dValue(other.m_dValue) {}
    CHalvornVST3HostParamValueQueue& operator=(const CHalvornVST3HostParamValueQueue& other)
    {
        m_uParameterId = other.m_uParameterId;
        m_dValue = other.m_dValue;
        return *this;
    }

    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override { return 1; }
    Steinberg::uint32 release() override { return 1; }
    Steinberg::Vst::ParamID getParameterId() override { return m_uParameterId; }
    Steinberg::int32 getPointCount() override { return 1; }
    Steinberg::tresult getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                Steinberg::Vst::ParamValue& value) override;
    Steinberg::tresult addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                Steinberg::int32& index) override;
    virtual ~CHalvornVST3HostParamValueQueue() = default;

    // Takes the queue into use for a parameter, with no point yet (value -1).
    void Reset(Steinberg::Vst::ParamID uId)
    {
        m_uParameterId = uId;
        m_dValue = -1.0;
    }

private:
    Steinberg::Vst::ParamID m_uParameterId = 0xFFFFFFFFu;
    Steinberg::Vst::ParamValue m_dValue = -1.0;
};

class CHalvornVST3HostParameterChanges : public Steinberg::Vst::IParameterChanges
{
public:
    CHalvornVST3HostParameterChanges() = default;

    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override { return 1; }
    Steinberg::uint32 release() override { return 1; }
    Steinberg::int32 getParameterCount() override { return static_cast<Steinberg::int32>(m_uCount); }
    Steinberg::Vst::IParamValueQueue* getParameterData(Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* addParameterData(const Steinberg::Vst::ParamID& id,
                                                       Steinberg::int32& index) override;
    virtual ~CHalvornVST3HostParameterChanges() = default;

    // Main thread, while loading: the capacity, one queue per parameter (all unused).
    void SetCapacity(size_t uQueues);
    size_t GetCapacity() const { return m_vxQueues.size(); }
    // Audio thread: empties the list (the queues keep their storage).
    void Clear() { m_uCount = 0; }

private:
    uint64_t m_uCount = 0;
    std::vector<CHalvornVST3HostParamValueQueue> m_vxQueues;
};

// A growable stream in memory, as the host gives it to an effect's getState and setState.
class CHalvornVST3MemoryStream : public Steinberg::IBStream
{
public:
    CHalvornVST3MemoryStream() = default;
    // A stream that starts with a copy of the bytes, positioned at 0.
    CHalvornVST3MemoryStream(const void* pData, size_t uSize);

    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override;
    Steinberg::uint32 release() override;
    Steinberg::tresult read(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
    Steinberg::tresult write(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult seek(Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult tell(Steinberg::int64* pos) override;
    virtual ~CHalvornVST3MemoryStream() = default;

    const std::vector<uint8_t>& GetData() const { return m_vuData; }

    // The largest stream an effect may write; a write beyond it fails.
    static constexpr size_t kMaxSize = size_t(1) << 28;

private:
    std::atomic<int32_t> m_iReferences{1};
    std::vector<uint8_t> m_vuData;
    size_t m_uPosition = 0;
};
