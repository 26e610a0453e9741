/*
 * Turns display-table and value-name files into data that a hosted plug-in holds, and evaluates
 * the table. Each reader checks the name, loads the whole file under a size limit, parses the
 * bytes and hands the result to the plug-in. Table bytes first become words, and one checking pass
 * copies them into a new object, so evaluation relies on those checks for its indexes. A refused
 * table does not reach the plug-in, while value names reach it up to the first malformed list.
 * Reasons travel back through an optional error string.
 */
#include "HalvornDisplayData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "CHalvornPlugin.h"
#include "HalvornSharedGlobals.h"

namespace {

// Assembles the word byte by byte, so the result depends on neither the machine's byte order nor
// the alignment of pu. Bytes 01 02 00 00 give 1 + 2 * 256 = 513.
uint32_t ReadLE32(const uint8_t* pu)
{
    return static_cast<uint32_t>(pu[0]) | static_cast<uint32_t>(pu[1]) << 8 | static_cast<uint32_t>(pu[2]) << 16 |
           static_cast<uint32_t>(pu[3]) << 24;
}

// Copies the bits instead of converting the value: 0xFFFFFFFF becomes -1, which lets the range
// checks catch such counts as negative.
int32_t AsInt(uint32_t u)
{
    int32_t i;
    std::memcpy(&i, &u, sizeof i);
    return i;
}

// Also a copy of the bits, so 0x3F800000 gives 1.0, not the large number a cast would give.
float AsFloat(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// floor(x) limited to lo..hi; not-a-number gives lo.
int32_t FloorWithin(float x, int32_t lo, int32_t hi)
{
    // Written as a negated comparison because every comparison with not-a-number is false. The
    // limits must come before the cast, since converting a float outside the int32_t range is
    // undefined.
    if (!(x > static_cast<float>(lo)))
        return lo;
    if (!(x < static_cast<float>(hi)))
        return hi;
    return static_cast<int32_t>(std::floor(x));
}

// Returns false whatever happens, so callers can report and leave in one statement; those that
// return a pointer or lists put that value after a comma. A null psError drops the text.
bool Fail(std::string* psError, const std::string& sReason)
{
    if (psError)
        *psError = sReason;
    return false;
}

// The whole file, or false (missing, unreadable or larger than uLimit).
enum class ReadResult { kMissing, kRead, kFailed };
// Keeps an absent file (kMissing, no error text) apart from one that exists but cannot be used
// (kFailed, with a reason), because the callers report the two differently.
ReadResult ReadWholeFile(const std::string& sPath, size_t uLimit, std::vector<uint8_t>* pvuBytes, std::string* psError)
{
    struct stat xInfo {};
    if (::stat(sPath.c_str(), &xInfo) != 0)
        return ReadResult::kMissing;
    // Opening a directory gives no useful bytes, and opening a pipe could block, so both are
    // turned away before the open.
    if (!S_ISREG(xInfo.st_mode)) {
        Fail(psError, sPath + " is not a regular file");
        return ReadResult::kFailed;
    }
    if (static_cast<unsigned long long>(xInfo.st_size) > uLimit) {
        Fail(psError, sPath + " is too large");
        return ReadResult::kFailed;
    }
    std::ifstream xFile(sPath, std::ios::binary);
    if (!xFile) {
        Fail(psError, "cannot open " + sPath);
        return ReadResult::kFailed;
    }
    pvuBytes->assign(std::istreambuf_iterator<char>(xFile), std::istreambuf_iterator<char>());
    // The size is tested again because the file can grow between the stat call and the read.
    if (xFile.bad() || pvuBytes->size() > uLimit) {
        Fail(psError, "cannot read " + sPath);
        return ReadResult::kFailed;
    }
    return ReadResult::kRead;
}

// A parameter-values file is text for a few thousand parameters at most.
constexpr size_t kMaxParamValuesBytes = size_t(4) << 20;

}  // namespace

// ---- Display table ------------------------------------------------------------------------------

std::unique_ptr<CHalvornDisplayTable> CHalvornDisplayTable::FromWords(const uint32_t* puWords, size_t uCount,
                                                                      std::string* psError)
{
    auto Word = [&](size_t i) { return puWords[i]; };
    // Four counts and the gain make five words, the smallest table, which has no axes. The lambda
    // above reads nothing until it is called, so the null test still comes first.
    if (!puWords || uCount < 5)
        return Fail(psError, "the display table is shorter than its header"), nullptr;
    const int32_t iAxes = AsInt(Word(0));
    const int32_t iCurveValues = AsInt(Word(1));
    const int32_t iNodeWords = AsInt(Word(2));
    const int32_t iHalfWidth = AsInt(Word(3));
    // This limit also covers the fixed per-axis arrays in Evaluate and keeps the shift by iAxes
    // below within 64 bits.
    if (iAxes < 0 || iAxes > kMaxAxes)
        return Fail(psError, "the number of axes is outside 0.." + std::to_string(kMaxAxes)), nullptr;
    // A node curve is read at M + 1 + e and M + 2 + e with e from -M to M - 1: M >= 1 and C >= 2 M + 2.
    if (iHalfWidth < 1 || iCurveValues > kMaxCurveValues || iCurveValues < 2 * static_cast<int64_t>(iHalfWidth) + 2)
        return Fail(psError, "the curve length does not fit its half-width"), nullptr;
    // C is at least 4 by now, so this refuses a negative D too, and the casts of D to size_t below
    // keep its value.
    if (iNodeWords < iCurveValues)
        return Fail(psError, "the node data holds no whole curve"), nullptr;
    const size_t uNodeStart = 5 + static_cast<size_t>(iAxes);
    // The first test keeps the subtraction from wrapping. With A = 2, C = 6 and D = 24 the nodes
    // fill words 7 to 30, and the axis descriptors start at word 31.
    if (uCount < uNodeStart || uCount - uNodeStart < static_cast<size_t>(iNodeWords))
        return Fail(psError, "the node data runs past the end of the table"), nullptr;

    std::unique_ptr<CHalvornDisplayTable> pxTable(new CHalvornDisplayTable());
    pxTable->m_iCurveValues = iCurveValues;
    pxTable->m_iHalfWidth = iHalfWidth;
    pxTable->m_fInputGain = AsFloat(Word(4 + static_cast<size_t>(iAxes)));
    pxTable->m_vxAxes.resize(static_cast<size_t>(iAxes));

    // Rounds down, so a partial curve at the end is left out: D = 26 and C = 6 give 4 nodes. uPos
    // still skips all D words.
    const int64_t lNodes = iNodeWords / iCurveValues;
    size_t uPos = uNodeStart + static_cast<size_t>(iNodeWords);
    int64_t lLastNode = 0;
    for (int32_t j = 0; j < iAxes; ++j) {
        Axis& xAxis = pxTable->m_vxAxes[static_cast<size_t>(j)];
        xAxis.lStride = AsInt(Word(4 + static_cast<size_t>(j)));
        // uPos never passes uCount, because each advance is checked first; the unsigned difference
        // therefore cannot wrap.
        if (uCount - uPos < 3)
            return Fail(psError, "axis " + std::to_string(j) + " runs past the end of the table"), nullptr;
        xAxis.iParameter = AsInt(Word(uPos));
        const int32_t iWarpLength = AsInt(Word(uPos + 1));
        xAxis.iPoints = AsInt(Word(uPos + 2));
        uPos += 3;
        if (xAxis.iParameter < 0 || xAxis.iParameter >= kMaxParameters)
            return Fail(psError, "axis " + std::to_string(j) + " names no parameter below 3000"), nullptr;
        // A warp table may be longer than the 24 values kept. With L = 30 the last six are skipped
        // when uPos advances by L.
        if (iWarpLength < kWarpPoints || uCount - uPos < static_cast<size_t>(iWarpLength))
            return Fail(psError, "the warp table of axis " + std::to_string(j) + " is short"), nullptr;
        // Evaluate blends a grid point with its upper neighbour, so each axis needs two points. A
        // negative stride could lead to a node before the first.
        if (xAxis.iPoints < 2 || xAxis.lStride < 0)
            return Fail(psError, "axis " + std::to_string(j) + " has fewer than two points or a negative stride"),
                   nullptr;
        for (int32_t k = 0; k < kWarpPoints; ++k)
            xAxis.afWarp[static_cast<size_t>(k)] = AsFloat(Word(uPos + static_cast<size_t>(k)));
        uPos += static_cast<size_t>(iWarpLength);
        // The farthest node the grid reaches is the sum of (N - 1) strides; checked axis by axis,
        // so the sum stays far from overflow.
        lLastNode += static_cast<int64_t>(xAxis.iPoints - 1) * xAxis.lStride;
        // Strides 1 and 3 with 3 and 4 points reach node 2 * 1 + 3 * 3 = 11, so at least 12 nodes
        // are needed.
        if (lLastNode >= lNodes)
            return Fail(psError, "the grid reaches past the node data"), nullptr;
    }
    // Every evaluation visits 2^A corners; a grid of A axes has at least that many nodes.
    if ((int64_t(1) << iAxes) > lNodes)
        return Fail(psError, "the node data holds fewer nodes than the grid has corners"), nullptr;
    pxTable->m_vfNodes.resize(static_cast<size_t>(lNodes) * static_cast<size_t>(iCurveValues));
    for (size_t k = 0; k < pxTable->m_vfNodes.size(); ++k)
        pxTable->m_vfNodes[k] = AsFloat(Word(uNodeStart + k));
    return pxTable;
}

std::unique_ptr<CHalvornDisplayTable> CHalvornDisplayTable::FromFileBytes(const uint8_t* puBytes, size_t uSize,
                                                                          std::string* psError)
{
    // The table length lies in bytes 4 to 7; the first four bytes are not looked at.
    if (!puBytes || uSize < 8)
        return Fail(psError, "the file is shorter than its header"), nullptr;
    const int32_t iWords = AsInt(ReadLE32(puBytes + 4));
    if (iWords < 0)
        return Fail(psError, "the file gives a negative table length"), nullptr;
    // Dividing the bytes that remain avoids a multiplication that could overflow. W = 31 needs 8 +
    // 124 = 132 bytes, and bytes after the table are ignored.
    if ((uSize - 8) / 4 < static_cast<size_t>(iWords))
        return Fail(psError, "the file ends before the table it announces"), nullptr;
    std::vector<uint32_t> vuWords(static_cast<size_t>(iWords));
    for (size_t i = 0; i < vuWords.size(); ++i)
        vuWords[i] = ReadLE32(puBytes + 8 + 4 * i);
    return FromWords(vuWords.data(), vuWords.size(), psError);
}

// Blends one curve from the grid for the current parameters, then reads every input value from it.
// The blend costs 2^A times C steps per call, however many values there are. A table without axes
// has a single corner and uses node 0 unchanged.
void CHalvornDisplayTable::Evaluate(float* pfValues, int32_t iCount, const float* pfParameters) const
{
    const size_t uAxes = m_vxAxes.size();
    float afFraction[kMaxAxes];
    int64_t alOffset[kMaxAxes];
    for (size_t j = 0; j < uAxes; ++j) {
        const Axis& xAxis = m_vxAxes[j];
        const float v = pfParameters[xAxis.iParameter];
        const float u = 23.0f * v;
        // The 24 warp points span 0..1 in 23 segments. The limit of 22 keeps i + 1 in the table: v
        // = 0.5 gives u = 11.5, halfway between points 11 and 12, and v = 1 gives i = 22 with f =
        // 1, which is the last point.
        const int32_t i = FloorWithin(u, 0, kWarpPoints - 2);
        const float f = u - static_cast<float>(i);
        const float w = (1.0f - f) * xAxis.afWarp[static_cast<size_t>(i)] + f * xAxis.afWarp[static_cast<size_t>(i) + 1];
        const float c = static_cast<float>(xAxis.iPoints - 1) * w;
        // Stops one short of the last grid point so that the upper neighbour exists. With 5
        // points, w = 0.6 gives c = 2.4, so d = 2 and the fraction is 0.4; w = 1 gives d = 3 and
        // fraction 1.
        const int32_t d = FloorWithin(c, 0, xAxis.iPoints - 2);
        afFraction[j] = c - static_cast<float>(d);
        alOffset[j] = static_cast<int64_t>(d) * xAxis.lStride;
    }

    const size_t uValues = static_cast<size_t>(m_iCurveValues);
    float afBlend[kMaxCurveValues] = {};
    const uint64_t uCorners = uint64_t(1) << uAxes;
    // Each bit of m chooses the lower or upper neighbour on one axis.
    for (uint64_t m = 0; m < uCorners; ++m) {
        float fWeight = 1.0f;
        int64_t lNode = 0;
        for (size_t j = 0; j < uAxes; ++j) {
            // Splits the weight so far into an upper share h and the remainder, so the weights of
            // all corners add up to 1 apart from rounding. Fractions 0.25 and 0.5 give 0.375,
            // 0.125, 0.375 and 0.125 for m = 0 to 3.
            const float h = afFraction[j] * fWeight;
            lNode += alOffset[j];
            if (m & (uint64_t(1) << j)) {
                fWeight = h;
                lNode += m_vxAxes[j].lStride;
            } else {
                fWeight -= h;
            }
        }
        const float* pfNode = m_vfNodes.data() + static_cast<size_t>(lNode) * uValues;
        for (size_t k = 0; k < uValues; ++k)
            afBlend[k] += fWeight * pfNode[k];
    }

    const float fHalfWidth = static_cast<float>(m_iHalfWidth);
    for (int32_t i = 0; i < iCount; ++i) {
        // The gain comes before the limits. They keep x inside -1..1, because x = 1 would make e
        // equal to M and read entry 2 M + 2, which the smallest allowed curve does not have.
        float x = pfValues[i] * m_fInputGain;
        if (!(x > -0.9999999f))
            x = -0.9999999f;  // not-a-number reads the first segment
        else if (x > 0.9999999f)
            x = 0.9999999f;
        const float y = x * fHalfWidth;
        // Floor rather than truncation keeps r in 0..1 for negative inputs. With M = 4, x = -0.3
        // gives y = -1.2, e = -2 and r = 0.8, so entries 3 and 4 are mixed 0.2 to 0.8.
        const float e = std::floor(y);
        const float r = y - e;
        const size_t uAt = static_cast<size_t>(m_iHalfWidth + 1 + static_cast<int32_t>(e));
        pfValues[i] = (1.0f - r) * afBlend[uAt] + r * afBlend[uAt + 1];
    }
}

// ---- Parameter values ---------------------------------------------------------------------------

std::vector<std::vector<std::string>> ParseParamValues(const uint8_t* puBytes, size_t uSize, std::string* psError)
{
    std::vector<std::vector<std::string>> vvsLists;
    size_t uPos = 0;
    // Moves uPos only after a successful read, so uPos stays at or below uSize and the subtraction
    // cannot wrap.
    auto ReadCount = [&](int32_t* piValue) {
        if (uSize - uPos < 4)
            return false;
        *piValue = AsInt(ReadLE32(puBytes + uPos));
        uPos += 4;
        return true;
    };
    int32_t iLists = 0;
    if (!puBytes || !ReadCount(&iLists))
        return Fail(psError, "the file is shorter than its count"), vvsLists;
    if (iLists < 0)
        return Fail(psError, "the file gives a negative number of parameters"), vvsLists;
    // iLists is not used to reserve memory; a count larger than the data simply fails at the first
    // list that is not there.
    for (int32_t p = 0; p < iLists; ++p) {
        int32_t iNames = 0;
        if (!ReadCount(&iNames))
            return Fail(psError, "the file ends before the list of parameter " + std::to_string(p)), vvsLists;
        // Each name takes at least its line feed.
        if (iNames < 0 || static_cast<size_t>(iNames) > uSize - uPos)
            return Fail(psError, "parameter " + std::to_string(p) + " has an impossible number of names"), vvsLists;
        std::vector<std::string> vsNames;
        vsNames.reserve(static_cast<size_t>(iNames));
        for (int32_t k = 0; k < iNames; ++k) {
            // With nothing left, memchr searches zero bytes and gives null. An empty line is a
            // valid, empty name, and a carriage return before the line feed stays in the name.
            const void* pEnd = std::memchr(puBytes + uPos, '\n', uSize - uPos);
            if (!pEnd)
                return Fail(psError, "a name of parameter " + std::to_string(p) + " has no line end"), vvsLists;
            const size_t uLength = static_cast<size_t>(static_cast<const uint8_t*>(pEnd) - (puBytes + uPos));
            vsNames.emplace_back(reinterpret_cast<const char*>(puBytes + uPos), uLength);
            // Steps over the line feed as well: "On" has length 2 and moves uPos by 3.
            uPos += uLength + 1;
        }
        vvsLists.push_back(std::move(vsNames));
    }
    return vvsLists;
}

// ---- Files --------------------------------------------------------------------------------------

namespace Halvorn::Hosting {

std::string GetDisplayDataFolder()
{
    return g_xOS.GetPluginInstallFolder(HalvornPluginFormat::kQLX) + "/DisplayData";
}

bool IsUsableDisplayDataName(const std::string& sName)
{
    if (sName.empty() || sName.size() > 128)
        return false;
    // The bytes are taken as unsigned so that those from 0x80 up, as in UTF-8 text, do not look
    // negative and fail the control-character test. A name of only dots passes, since the callers
    // place it between a prefix and ".dat".
    for (unsigned char c : sName)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
            return false;
    return true;
}

DisplayFileResult ReadDisplayDataFile(CHalvornPlugin& xPlugin, const std::string& sFolder, const std::string& sName,
                                      int32_t iMapType, std::string* psError)
{
    // The map type is settled before the name is checked, so other types return kMissing without
    // an error text even for an unusable name.
    const char* pcKind = iMapType == 4 ? "Shape" : iMapType == 6 ? "Comp" : nullptr;
    if (!pcKind)
        return DisplayFileResult::kMissing;
    if (!IsUsableDisplayDataName(sName)) {
        Fail(psError, "the plug-in name is not usable in a file name");
        return DisplayFileResult::kRefused;
    }
    const std::string sPath = sFolder + "/Display" + pcKind + "_" + sName + ".dat";
    std::vector<uint8_t> vuBytes;
    const ReadResult eRead = ReadWholeFile(sPath, CHalvornDisplayTable::kMaxFileBytes, &vuBytes, psError);
    if (eRead == ReadResult::kMissing)
        return DisplayFileResult::kMissing;
    if (eRead == ReadResult::kFailed)
        return DisplayFileResult::kRefused;
    // A local string collects the reason so the path can be put in front of it.
    std::string sReason;
    std::unique_ptr<CHalvornDisplayTable> pxTable = CHalvornDisplayTable::FromFileBytes(vuBytes.data(), vuBytes.size(), &sReason);
    if (!pxTable) {
        Fail(psError, sPath + ": " + sReason);
        return DisplayFileResult::kRefused;
    }
    // Reached only with a fully checked table, so every earlier return leaves the plug-in's
    // current one in place.
    xPlugin.SetDisplayTable(std::move(pxTable));
    return DisplayFileResult::kLoaded;
}

DisplayFileResult ReadParamValuesFile(CHalvornPlugin& xPlugin, const std::string& sFolder, const std::string& sName,
                                      std::string* psError)
{
    if (!IsUsableDisplayDataName(sName)) {
        Fail(psError, "the plug-in name is not usable in a file name");
        return DisplayFileResult::kRefused;
    }
    const std::string sPath = sFolder + "/ParamValues_" + sName + ".dat";
    std::vector<uint8_t> vuBytes;
    const ReadResult eRead = ReadWholeFile(sPath, kMaxParamValuesBytes, &vuBytes, psError);
    if (eRead == ReadResult::kMissing)
        return DisplayFileResult::kMissing;
    if (eRead == ReadResult::kFailed)
        return DisplayFileResult::kRefused;
    std::string sReason;
    // The names are handed over before sReason is looked at, which is how the lists before a
    // malformed one still arrive. The parser returns lists either way, so the text in sReason is
    // the only sign of failure.
    xPlugin.SetValueNames(ParseParamValues(vuBytes.data(), vuBytes.size(), &sReason));
    if (!sReason.empty()) {
        Fail(psError, sPath + ": " + sReason);
        return DisplayFileResult::kRefused;
    }
    return DisplayFileResult::kLoaded;
}

}  // namespace Halvorn::Hosting
