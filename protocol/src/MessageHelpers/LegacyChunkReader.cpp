/*
 * Reads the older binary chunk layout into a record. Parse wraps the bytes in a cursor, and
 * ParseHead and then ParseSections move that one cursor forward, so each field has to be consumed
 * in stored order even when its value is not wanted. Cursor reads check the remaining bytes and
 * return false when there are too few, which ends the parse. Counts taken from the data go through
 * CountFits before they drive a loop or an allocation.
 */
#include "LegacyChunkReader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Halvorn {

namespace {

// A count or size read from the data, checked against what the remaining bytes can hold when
// each element takes at least elementSize bytes. 0 or less reads nothing.
bool CountFits(int32_t count, size_t elementSize, const LegacyByteCursor& in)
{
    // Dividing the remaining bytes avoids the overflow a multiplication could have: with 10 bytes
    // left and 4 per element, a count of 2 fits and 3 does not. The count is known to be positive
    // when it is cast.
    return count <= 0 || static_cast<size_t>(count) <= in.Remaining() / elementSize;
}

bool ReadFloats(LegacyByteCursor& in, int32_t count, std::vector<float>& out)
{
    if (!CountFits(count, 4, in))
        return false;
    for (int32_t i = 0; i < count; ++i) {
        float v = 0.0f;
        if (!in.ReadFloat(v))
            return false;
        out.push_back(v);
    }
    return true;
}

} // namespace

bool LegacyByteCursor::ReadInt32(int32_t& value)
{
    if (Remaining() < 4)
        return false;
    const uint8_t* p = m_pData + m_uPosition;
    // Assembled byte by byte as little-endian, so the result does not depend on the host's byte
    // order: 01 00 00 80 gives 0x80000001. The copy below keeps the bit pattern, sign bit
    // included.
    const uint32_t u = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    std::memcpy(&value, &u, 4);
    m_uPosition += 4;
    return true;
}

bool LegacyByteCursor::ReadFloat(float& value)
{
    int32_t bits = 0;
    if (!ReadInt32(bits))
        return false;
    // The word is the float's bit pattern, so it is copied and not converted as a number.
    std::memcpy(&value, &bits, 4);
    return true;
}

bool LegacyByteCursor::ReadLine(std::string& line)
{
    if (AtEnd())
        return false;
    const uint8_t* start = m_pData + m_uPosition;
    // The newline is consumed but not returned, and a last line may lack one: "ab\ncd" gives "ab",
    // then "cd", and then the cursor is at the end.
    const void* newline = std::memchr(start, '\n', Remaining());
    const size_t length = newline ? static_cast<size_t>(static_cast<const uint8_t*>(newline) - start) : Remaining();
    line.assign(reinterpret_cast<const char*>(start), length);
    m_uPosition += newline ? length + 1 : length;
    return true;
}

bool LegacyByteCursor::ReadBytes(size_t count, std::string& bytes)
{
    if (Remaining() < count)
        return false;
    bytes.assign(reinterpret_cast<const char*>(m_pData + m_uPosition), count);
    m_uPosition += count;
    return true;
}

bool LegacyByteCursor::Skip(size_t count)
{
    if (Remaining() < count)
        return false;
    m_uPosition += count;
    return true;
}

CHalvornLegacyChunkReader::CHalvornLegacyChunkReader(std::string productName, std::string versionText)
    : m_strProductName(std::move(productName)), m_strVersionText(std::move(versionText))
{
}

bool CHalvornLegacyChunkReader::Parse(const void* data, int32_t byteCount, const LegacyChunkFormat& format)
{
    // Reset first, so a reader used twice keeps nothing from the earlier chunk, even when the new
    // data is refused at once.
    m_xRecord = LegacyChunkRecord();
    m_bParsed = false;
    if (!data || byteCount <= 0)
        return false;
    LegacyByteCursor in(static_cast<const uint8_t*>(data), static_cast<size_t>(byteCount));
    LegacyChunkRecord keptOnFailure;
    // The sections start where the head stopped, so the order of the two calls matters; the second
    // does not run if the first fails.
    if (!ParseHead(in) || !ParseSections(in, format)) {
        // Only the leading value stays: the record of a refused chunk is never applied.
        keptOnFailure.iLeadingValue = m_xRecord.iLeadingValue;
        m_xRecord = std::move(keptOnFailure);
        return false;
    }
    m_bParsed = true;
    return true;
}

bool CHalvornLegacyChunkReader::ParseHead(LegacyByteCursor& in)
{
    LegacyChunkRecord& r = m_xRecord;
    std::string line;
    int32_t count = 0;
    // Steps 1 to 5 are always there: leading word, product line, a second line, the values.
    if (!in.ReadInt32(r.iLeadingValue) || !in.ReadLine(line) || line != m_strProductName || !in.ReadLine(line) ||
        !in.ReadInt32(count) || !ReadFloats(in, count, r.vfValues))
        return false;
    // From here on the chunk may end between steps, and what is absent keeps its default. Ending
    // inside a step is a failure: a program count without the values per program is refused.
    if (!in.AtEnd()) {
        if (!in.ReadInt32(r.iProgramCount) || !in.ReadInt32(r.iValuesPerProgram))
            return false;
        if (!in.AtEnd()) {
            int32_t bypass = 0;
            if (!in.ReadInt32(bypass))
                return false;
            r.bBypass = bypass != 0;
        }
    }
    // The circuit model's stored state: a run longer than the data is a damaged chunk.
    int32_t stored = 0;
    // At the end of the data the length stays 0, and the stored state is left empty.
    if (!in.AtEnd() && !in.ReadInt32(stored))
        return false;
    if (!CountFits(stored, 1, in))
        return false;
    if (stored > 0 && !in.ReadBytes(static_cast<size_t>(stored), r.vStoredState))
        return false;
    if (!in.AtEnd() && !in.ReadLine(r.strCurrentPresetUuid))
        return false;
    if (!in.AtEnd() && !in.Skip(4))
        return false;
    if (!in.AtEnd() && (!in.ReadInt32(r.iWindowSizeX) || !in.ReadInt32(r.iWindowSizeY)))
        return false;
    return true;
}

bool CHalvornLegacyChunkReader::ParseSections(LegacyByteCursor& in, const LegacyChunkFormat& format)
{
    // Sections come in ascending marker order and each may be absent. If 0x80000005 turns up while
    // 0x80000004 is expected, it is put back and matched on the next pass. The placeholder marker
    // is consumed and stands for one absent section. A word that matches nothing is put back on
    // each pass and ends up among the ignored bytes.
    for (uint32_t expected = kStatesMarker; expected <= kLastMarker; ++expected) {
        bool present = false;
        if (!in.AtEnd()) {
            int32_t word = 0;
            if (!in.ReadInt32(word))
                return false;
            const uint32_t marker = static_cast<uint32_t>(word);
            if (marker == expected)
                present = true;
            else if (marker != kPlaceholderMarker)
                in.StepBack(4);  // another section's marker: the next section reads it again
        }
        if (present && !ParseSectionBody(expected, in, format))
            return false;
    }
    // Bytes after the last section are ignored.
    return true;
}

// Reads the body that follows a marker already consumed by ParseSections. It must leave the cursor
// exactly behind the body, or the next marker would be read from the wrong place; that is why
// sections the format does not use are still read in full.
bool CHalvornLegacyChunkReader::ParseSectionBody(uint32_t marker, LegacyByteCursor& in,
                                                 const LegacyChunkFormat& format)
{
    LegacyChunkRecord& r = m_xRecord;
    std::string line;
    int32_t count = 0;
    switch (marker) {
    case kStatesMarker: {
        int32_t states = 0;
        if (!in.ReadInt32(states) || !in.ReadInt32(r.iActiveState))
            return false;
        if (states > kMaxStates || !CountFits(states, 4, in))
            return false;
        r.iStateCount = states;
        for (int32_t index = 0; index < states; ++index) {
            int32_t length = 0;
            if (!in.ReadInt32(length) || !CountFits(length, 4, in))
                return false;
            std::string blob;
            // A negative length would turn into a huge size in the cast, so it is raised to 0; the
            // upper end is bounded by the check above.
            blob.reserve(static_cast<size_t>(std::max(length, 0)));
            for (int32_t i = 0; i < length; ++i) {
                int32_t word = 0;
                if (!in.ReadInt32(word))
                    return false;
                // Each blob byte is stored in a word of its own and only the low 8 bits count: a
                // blob of 3 bytes takes 12 bytes of data, and the word 0x141 gives 0x41.
                blob.push_back(static_cast<char>(word & 0xFF));
            }
            r.mStateBlobs[index] = std::move(blob);
        }
        // The states were read only to move the cursor on; a format without states gets none of
        // them.
        if (format.stateCount <= 0) {
            r.iStateCount = 0;
            r.iActiveState = 0;
            r.mStateBlobs.clear();
        }
        return true;
    }
    case kExtendedFeaturesMarker: {
        int32_t south = 0, west = 0, east = 0;
        if (!in.Skip(4) || !in.ReadInt32(south) || !in.ReadInt32(west) || !in.ReadInt32(east) || !in.ReadInt32(count))
            return false;
        // Values and layout are gathered in locals first, and reach the record only if the format
        // has the extended features.
        std::vector<float> values;
        if (!ReadFloats(in, count, values))
            return false;
        int32_t entries = 0;
        // Each entry takes at least a newline and a word.
        if (!in.ReadInt32(entries) || !CountFits(entries, 5, in))
            return false;
        std::map<std::string, int32_t> layout;
        for (int32_t i = 0; i < entries; ++i) {
            int32_t value = 0;
            if (!in.ReadLine(line) || !in.ReadInt32(value))
                return false;
            // A name that occurs twice keeps its last value.
            layout[line] = value;
        }
        if (format.hasExtendedFeatures) {
            r.bShowSouthPanel = south != 0;
            r.bShowWestPanel = west != 0;
            r.bShowEastPanel = east != 0;
            r.vfExtendedFeatureValues.insert(r.vfExtendedFeatureValues.end(), values.begin(), values.end());
            for (auto& entry : layout)
                r.mMeterLayout[entry.first] = entry.second;
        }
        return true;
    }
    case 0x80000004u:
    case 0x80000008u:
        return in.Skip(4);
    case 0x80000005u:
        if (!in.ReadInt32(count) || !CountFits(count, 1, in))
            return false;
        // The lines are read only to get past them.
        for (int32_t i = 0; i < count; ++i)
            if (!in.ReadLine(line))
                return false;
        return true;
    case kImpulseResponsesMarker: {
        if (!in.ReadInt32(count) || !CountFits(count, 1, in))
            return false;
        for (int32_t i = 0; i < count; ++i) {
            if (!in.ReadLine(line))
                return false;
            r.vstrImpulseResponseNames.push_back(line);
        }
        int32_t groups = 0;
        if (!in.ReadInt32(groups) || groups > kMaxImpulseResponseGroups || !CountFits(groups, 4, in))
            return false;
        // The sizes of all the groups come before the first sample, so they are collected first.
        // Sizes 3 and 0 take 8 bytes, followed by 12 bytes of samples; the empty group still adds
        // an empty vector, which keeps sizes and responses at the same index.
        std::vector<int32_t> sizes;
        for (int32_t g = 0; g < groups; ++g) {
            int32_t size = 0;
            if (!in.ReadInt32(size))
                return false;
            sizes.push_back(size);
        }
        for (int32_t size : sizes) {
            std::vector<float> samples;
            if (!ReadFloats(in, size, samples))
                return false;
            r.vvfImpulseResponses.push_back(std::move(samples));
        }
        r.viImpulseResponseSizes = std::move(sizes);
        return true;
    }
    case kDefaultProgramMarker:
        return in.ReadInt32(r.iDefaultProgramNumber);
    case 0x80000009u:
        return in.ReadLine(line);
    case 0x8000000Au:
        return in.ReadInt32(r.iSection10Value);
    case kLastMarker: {
        // Each entry is two words.
        if (!in.ReadInt32(count) || !CountFits(count, 8, in))
            return false;
        for (int32_t i = 0; i < count; ++i) {
            int32_t key = 0, value = 0;
            if (!in.ReadInt32(key) || !in.ReadInt32(value))
                return false;
            // Any nonzero word counts as set, and a repeated key keeps its last flag.
            r.mParameterFlags[key] = value != 0;
        }
        return true;
    }
    default:
        // A marker without a case of its own has nothing read after it.
        return true;
    }
}

} // namespace Halvorn
