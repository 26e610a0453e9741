// The reader of the older binary chunk layout, which hosts still hold in projects saved before
// the host chunk: little-endian int32 and float32 words, newline-ended text lines and counted
// runs, then optional sections that each begin with a marker word (0x80000002 .. 0x8000000B).
// Nothing writes this layout any more; the effect falls back to it when LoadHostChunk does not
// recognise the host's bytes.
//
// Every read is checked against the bytes that remain: a chunk that ends inside a field that
// must be there, or whose counts or sizes claim more than the data holds or more than a sane
// limit, fails the parse, and nothing is allocated for what the data cannot hold.
//
// ApplyToModel, which turns the parsed record into the model's state, lives with the model in
// the plug-in core (HalvornLegacyImport.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CHalvornModelWithEngine;

namespace Halvorn {

// A bounded read position over a byte run. Every read either takes its whole width or fails
// and leaves the position where it was.
class LegacyByteCursor
{
public:
    LegacyByteCursor(const uint8_t* data, size_t size) : m_pData(data), m_uSize(size) {}

    size_t Remaining() const { return m_uSize - m_uPosition; }
    bool AtEnd() const { return m_uPosition >= m_uSize; }
    size_t Position() const { return m_uPosition; }

    bool ReadInt32(int32_t& value);
    bool ReadFloat(float& value);
    // The bytes up to the next newline, which is consumed and not kept; a line that ends with
    // the data is taken whole. Fails only when no byte remains.
    bool ReadLine(std::string& line);
    bool ReadBytes(size_t count, std::string& bytes);
    bool Skip(size_t count);
    // Steps back over the last count bytes read (a marker word put back for the next section).
    void StepBack(size_t count) { m_uPosition = count > m_uPosition ? 0 : m_uPosition - count; }

private:
    const uint8_t* m_pData;
    size_t m_uSize;
    size_t m_uPosition = 0;
};

// What the reader needs to know of the instance it reads for.
struct LegacyChunkFormat {
    bool hasExtendedFeatures = false;
    int32_t stateCount = 1;
};

// The record an older chunk parses into. Defaults are those of a chunk that stores nothing
// beyond its required head.
struct LegacyChunkRecord {
    int32_t iLeadingValue = 0;
    std::vector<float> vfValues;
    int32_t iProgramCount = -1;
    int32_t iValuesPerProgram = -1;
    bool bBypass = false;
    std::string vStoredState;
    std::string strCurrentPresetUuid;
    int32_t iWindowSizeX = 0;
    int32_t iWindowSizeY = 0;
    int32_t iStateCount = 0;
    int32_t iActiveState = 0;
    std::map<int32_t, std::string> mStateBlobs;
    bool bShowSouthPanel = false;
    bool bShowWestPanel = false;
    bool bShowEastPanel = false;
    std::vector<float> vfExtendedFeatureValues;
    std::map<std::string, int32_t> mMeterLayout;
    std::vector<std::string> vstrImpulseResponseNames;
    // One sample list per impulse-response group; a group whose stored size is 0 or less is empty.
    std::vector<std::vector<float>> vvfImpulseResponses;
    // Each group's sample count as stored, 0 or less included.
    std::vector<int32_t> viImpulseResponseSizes;
    int32_t iDefaultProgramNumber = -1;
    int32_t iSection10Value = -1;
    std::map<int32_t, bool> mParameterFlags;
};

class CHalvornLegacyChunkReader
{
public:
    // The section markers, in the order the sections are expected.
    static constexpr uint32_t kPlaceholderMarker = 0x80000001u;
    static constexpr uint32_t kStatesMarker = 0x80000002u;
    static constexpr uint32_t kExtendedFeaturesMarker = 0x80000003u;
    static constexpr uint32_t kImpulseResponsesMarker = 0x80000006u;
    static constexpr uint32_t kDefaultProgramMarker = 0x80000007u;
    static constexpr uint32_t kLastMarker = 0x8000000Bu;
    // Limits beyond which a chunk is taken as damaged rather than allocated for.
    static constexpr int32_t kMaxStates = 256;
    static constexpr int32_t kMaxImpulseResponseGroups = 64;

    CHalvornLegacyChunkReader(std::string productName, std::string versionText);

    // True when the bytes are an older chunk of this product that the layout accepts. A reader
    // parses once; on false the record must not be applied.
    bool Parse(const void* data, int32_t byteCount, const LegacyChunkFormat& format);

    // Applies a successfully parsed record to the model: values of the whole bank
    // (applyToPrograms) or of the current program only, through parameter row target (0 or 1).
    void ApplyToModel(CHalvornModelWithEngine& model, bool applyToPrograms, int32_t target) const;

    const LegacyChunkRecord& Record() const { return m_xRecord; }
    const std::string& ProductName() const { return m_strProductName; }
    const std::string& VersionText() const { return m_strVersionText; }

private:
    bool ParseHead(LegacyByteCursor& in);
    bool ParseSections(LegacyByteCursor& in, const LegacyChunkFormat& format);
    bool ParseSectionBody(uint32_t marker, LegacyByteCursor& in, const LegacyChunkFormat& format);

    std::string m_strProductName;
    std::string m_strVersionText;
    LegacyChunkRecord m_xRecord;
    bool m_bParsed = false;
};

} // namespace Halvorn
