// Fuzz target: arbitrary requests to an instance of the test product through the VST 2 entry and
// effVendorSpecific, as a host or tool makes them. The input picks the request code, the value,
// the float, and the bytes of the record the pointer argument points at: command messages and
// state-comparison bytes, display-curve, spectrum, string-list and impulse-response records with
// arbitrary counts and contents, texts for the parameter-text requests, event lists and tables for
// the pointer hand-overs. The records' pointers point into memory of this target, sized as the
// record claims wherever the channel must trust the host (the arrays behind a count it accepts);
// everything else may be anything. Nothing may crash, hang or grow, and a block processed after
// each request must still give finite output.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AmpCodeContext.h"
#include "FuzzProductInstance.h"
#include "PluginEntry.h"
#include "VstHost.h"
#include "platform/HalvornDesktop.h"
#include "runtime/CHalvornMainThread.h"

namespace {

using Halvorn::OS::CHalvornMainThread;

// Reads the input front to back; past its end every read gives zeros.
class Reader
{
public:
    Reader(const uint8_t* data, size_t size) : m_pData(data), m_uSize(size) {}
    template <class T>
    T Take()
    {
        T value {};
        const size_t n = std::min(sizeof(T), m_uSize - m_uAt);
        if (n > 0)
            std::memcpy(&value, m_pData + m_uAt, n);
        m_uAt += n;
        return value;
    }
    std::string Rest() const
    {
        return m_uAt < m_uSize ? std::string(reinterpret_cast<const char*>(m_pData + m_uAt), m_uSize - m_uAt)
                               : std::string();
    }

private:
    const uint8_t* m_pData;
    size_t m_uSize;
    size_t m_uAt = 0;
};

constexpr int32_t kCodes[] = {7,     27,    -5999, -5998, -5997, -5995, -5994, -5993, -5992, -5991, -5990,
                              -5989, -5988, -5987, -5986, -5985, -5984, -5983, -5982, -5981, -5979, -5978,
                              -5977, -5976, -5975, -5974, -5973, -5972, -5971, -5970, -5963, -5961, -5960,
                              -5959, -5958, -5957, 0,     1};

// The largest array a record may claim and still get memory behind it; larger claims must be
// refused by the channel, so they get a token array.
constexpr int32_t kMaxBacked = 1 << 16;

size_t Backing(int32_t count, size_t perItem)
{
    return count > 0 && count <= kMaxBacked ? static_cast<size_t>(count) * perItem : perItem;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static halvorn::test::FuzzProductInstance instance(64);
    vsthost::HostInstance& host = *instance.host;
    CHalvornMainThread::Get().AdvanceAndPump(1000);
    host.ClearCalls();
    (void)Halvorn::Platform::TakeRecordedAlerts();

    Reader in(data, size);
    const uint8_t pick = in.Take<uint8_t>();
    const uint8_t flags = in.Take<uint8_t>();
    const int32_t index = kCodes[pick % (sizeof(kCodes) / sizeof(kCodes[0]))];
    const intptr_t value = in.Take<int64_t>();
    const float opt = in.Take<float>();
    if (flags & 1) {
        char text[] = "hasHalvornExtensions";
        host.Dispatch(vst2::effCanDo, 0, 0, text);
    }
    if (flags & 2) {
        char text[] = "hasCockosExtensions";
        host.Dispatch(vst2::effCanDo, 0, 0, text);
    }

    // Memory the records point into; it outlives the request and the block after it.
    std::vector<char> bytes;
    std::vector<float> floatsA, floatsB, floatsC;
    std::vector<std::string> texts;
    std::vector<const char*> textPointers;
    std::vector<int32_t> ints;
    std::vector<float*> channels;
    struct Events {
        vst2::VstEvents list;
        vst2::VstEvent* more[8];
    } events {};
    std::vector<vst2::VstMidiEvent> midi;
    std::vector<uint8_t> table;
    char record[64] = {};
    void* pointer = record;
    intptr_t requestValue = value;
    bool withdraw = false;

    switch (index) {
    case 7:
    case 27:
    case -5982: {
        // A zero-terminated text in a buffer of the host's 256 bytes.
        bytes.assign(256, 0);
        const std::string rest = in.Rest();
        std::memcpy(bytes.data(), rest.data(), std::min<size_t>(rest.size(), 255));
        pointer = bytes.data();
        break;
    }
    case -5978:
    case -5959: {
        const std::string rest = in.Rest();
        bytes.assign(rest.begin(), rest.end());
        pointer = bytes.empty() ? nullptr : bytes.data();
        requestValue = static_cast<intptr_t>(bytes.size()) - static_cast<intptr_t>(flags >> 7);
        break;
    }
    case -5981: {
        bytes.assign(128, '#');
        requestValue = static_cast<intptr_t>(static_cast<uint8_t>(value)) % 129 - 1;
        pointer = bytes.data();
        break;
    }
    case -5997: {
        const int32_t count = in.Take<int32_t>();
        const int32_t curveIndex = in.Take<int8_t>();
        floatsA.resize(Backing(count, 1));
        floatsB.resize(Backing(count, 1));
        for (float& f : floatsA)
            f = in.Take<float>();
        floatsC.resize(16);
        for (float& f : floatsC)
            f = in.Take<float>();
        const float* frequencies = (flags & 4) ? nullptr : floatsA.data();
        float* curve = (flags & 8) ? nullptr : floatsB.data();
        const float* knobs = (flags & 16) ? floatsC.data() : nullptr;
        std::memcpy(record, &frequencies, 8);
        std::memcpy(record + 8, &curve, 8);
        std::memcpy(record + 16, &count, 4);
        std::memcpy(record + 20, &curveIndex, 4);
        std::memcpy(record + 24, &knobs, 8);
        break;
    }
    case -5994: {
        int32_t settings[9];  // the host's 36-byte record
        for (int32_t& v : settings)
            v = in.Take<int32_t>();
        ints.assign(settings, settings + 9);
        floatsA.resize(Backing(settings[0], 2));
        float* destination = (flags & 4) ? nullptr : floatsA.data();
        const void* settingsPointer = (flags & 8) ? nullptr : ints.data();
        std::memcpy(record + 8, &destination, 8);
        std::memcpy(record + 32, &settingsPointer, 8);
        break;
    }
    case -5977: {
        const int32_t count = in.Take<int8_t>();
        for (int32_t i = 0; i < std::max(count, 0); ++i) {
            ints.push_back(in.Take<uint8_t>());
            floatsA.resize(floatsA.size() + 256);
        }
        for (int32_t i = 0; i < std::max(count, 0); ++i)
            channels.push_back(floatsA.data() + 256 * i);
        float** channelPointer = (flags & 4) ? nullptr : channels.data();
        const int32_t* lengths = (flags & 8) ? nullptr : ints.data();
        std::memcpy(record, &channelPointer, 8);
        std::memcpy(record + 8, &lengths, 8);
        std::memcpy(record + 16, &count, 4);
        break;
    }
    case -5976: {
        const int32_t count = in.Take<int32_t>();
        const std::string rest = in.Rest();
        size_t at = 0;
        while (at <= rest.size() && texts.size() < 64) {
            const size_t end = std::min(rest.find('\0', at), rest.size());
            texts.push_back(rest.substr(at, end - at));
            at = end + 1;
        }
        for (const std::string& t : texts)
            textPointers.push_back(t.c_str());
        // The texts behind the count the record claims: as many as it claims, up to a bound.
        while (count > 0 && count <= kMaxBacked && static_cast<int32_t>(textPointers.size()) < count)
            textPointers.push_back((flags & 4) ? nullptr : "");
        const char* const* list = (flags & 8) ? nullptr : textPointers.data();
        std::memcpy(record, &list, 8);
        std::memcpy(record + 16, &count, 4);
        break;
    }
    case -5993: {
        const int n = in.Take<uint8_t>() % 9;
        midi.resize(static_cast<size_t>(n));
        events.list.numEvents = n;
        for (int i = 0; i < n; ++i) {
            midi[size_t(i)].type = (in.Take<uint8_t>() & 1) ? vst2::kVstMidiType : 6;
            midi[size_t(i)].byteSize = sizeof(vst2::VstMidiEvent);
            for (int b = 0; b < 3; ++b)
                midi[size_t(i)].midiData[b] = in.Take<char>();
            // The list's entries run on past the two the record declares.
            vst2::VstEvent** slots = events.list.events;
            slots[i] = reinterpret_cast<vst2::VstEvent*>(&midi[size_t(i)]);
        }
        requestValue = value & 3;
        pointer = (flags & 4) ? nullptr : &events.list;
        withdraw = true;
        break;
    }
    case -5992:
    case -5991:
    case -5990: {
        // Room for the larger of the two records: the sync record (260 bytes), a table (100).
        table.assign(sizeof(HalvornHostSync), 0);
        for (uint8_t& b : table)
            b = in.Take<uint8_t>();
        pointer = (flags & 4) ? nullptr : table.data();
        withdraw = true;
        break;
    }
    default:
        pointer = (flags & 4) ? nullptr : record;
        break;
    }

    host.Dispatch(vst2::effVendorSpecific, index, requestValue, pointer, opt);

    std::vector<float> left(64, 0.25f), right(64, -0.25f);
    float* io[2] = {left.data(), right.data()};
    host.Process(io, io, 64);
    for (int c = 0; c < 2; ++c)
        for (float v : (c == 0 ? left : right))
            if (!std::isfinite(v))
                std::abort();
    if (withdraw)
        host.Dispatch(vst2::effVendorSpecific, index, 0, nullptr, 0.0f);
    return 0;
}
