// A small writer of the older binary chunk layout, for fixtures only: the product never writes
// it. Fields are appended in layout order; the tests choose which optional parts to write.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace legacytest {

class ChunkWriter
{
public:
    ChunkWriter& Int(int32_t v)
    {
        uint32_t u = 0;
        std::memcpy(&u, &v, 4);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
        return *this;
    }
    ChunkWriter& Marker(uint32_t m) { return Int(static_cast<int32_t>(m)); }
    ChunkWriter& Float(float f)
    {
        int32_t v = 0;
        std::memcpy(&v, &f, 4);
        return Int(v);
    }
    ChunkWriter& Line(const std::string& text)
    {
        bytes += text;
        bytes += '\n';
        return *this;
    }
    ChunkWriter& Raw(const std::string& raw)
    {
        bytes += raw;
        return *this;
    }
    // Steps 1 to 5: leading word, product line, second line, the values.
    ChunkWriter& Head(const std::string& product, const std::vector<float>& values, int32_t leading = 7)
    {
        Int(leading).Line(product).Line("2.6.10").Int(static_cast<int32_t>(values.size()));
        for (float v : values)
            Float(v);
        return *this;
    }
    // Steps 6 to 12.
    ChunkWriter& Tail(int32_t programs, int32_t perProgram, bool bypass, const std::string& stored,
                      const std::string& uuid, int32_t width = 640, int32_t height = 480)
    {
        Int(programs).Int(perProgram).Int(bypass ? 1 : 0).Int(static_cast<int32_t>(stored.size())).Raw(stored);
        return Line(uuid).Int(0).Int(width).Int(height);
    }
    // Section 0x80000002: blobs in order, each byte as one word.
    ChunkWriter& States(int32_t active, const std::vector<std::string>& blobs)
    {
        Marker(0x80000002u).Int(static_cast<int32_t>(blobs.size())).Int(active);
        for (const std::string& blob : blobs) {
            Int(static_cast<int32_t>(blob.size()));
            for (char c : blob)
                Int(static_cast<uint8_t>(c));
        }
        return *this;
    }
    ChunkWriter& ExtendedFeatures(bool south, bool west, bool east, const std::vector<float>& values,
                                  const std::vector<std::pair<std::string, int32_t>>& layout)
    {
        Marker(0x80000003u).Int(0).Int(south).Int(west).Int(east).Int(static_cast<int32_t>(values.size()));
        for (float v : values)
            Float(v);
        Int(static_cast<int32_t>(layout.size()));
        for (const auto& entry : layout)
            Line(entry.first).Int(entry.second);
        return *this;
    }
    ChunkWriter& ImpulseResponses(const std::vector<std::string>& names, const std::vector<std::vector<float>>& groups)
    {
        Marker(0x80000006u).Int(static_cast<int32_t>(names.size()));
        for (const std::string& name : names)
            Line(name);
        Int(static_cast<int32_t>(groups.size()));
        for (const auto& group : groups)
            Int(static_cast<int32_t>(group.size()));
        for (const auto& group : groups)
            for (float v : group)
                Float(v);
        return *this;
    }
    // Sections 0x80000004 and 0x80000005, whose contents are dropped.
    ChunkWriter& Dropped()
    {
        Marker(0x80000004u).Int(1);
        return Marker(0x80000005u).Int(2).Line("first").Line("second");
    }
    // Sections 0x80000007 to 0x8000000B.
    ChunkWriter& Rest(int32_t defaultProgram, const std::map<int32_t, int32_t>& flags)
    {
        Marker(0x80000007u).Int(defaultProgram);
        Marker(0x80000008u).Int(3);
        Marker(0x80000009u).Line("dropped");
        Marker(0x8000000Au).Int(10);
        Marker(0x8000000Bu).Int(static_cast<int32_t>(flags.size()));
        for (const auto& f : flags)
            Int(f.first).Int(f.second);
        return *this;
    }

    std::string bytes;
};

// A "zlib"-tagged blob around text.
std::string TaggedBlob(const std::string& text, int32_t declared);
std::string TaggedBlob(const std::string& text);

// The JSON of a multistate holding one preset of plugin with the given values.
std::string MultistateJson(const std::string& pluginCode, const std::vector<float>& values, const std::string& uuid,
                           bool isDefault);

}  // namespace legacytest
