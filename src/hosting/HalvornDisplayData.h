// Display data of partner plug-ins: the display table (a grid of transfer curves over some of the
// plug-in's parameters, blended multilinearly and read at the caller's input values) and the
// value-name lists of the plug-in's discrete parameters, both from files that ship with the
// partner plug-ins.
//
// The files lie in the folder "DisplayData" of the sub-plug-in package folder (the QLX install
// folder, which HALVORN_QLX_PATH chooses). For a plug-in named N (the VST 2 unique id as four characters):
//   Display<Kind>_N.dat   Kind "Shape" (map type 4) or "Comp" (map type 6). Little-endian:
//                         4 unused bytes, int32 W, then W 32-bit words of the display table.
//   ParamValues_N.dat     int32 P, then P times: int32 K and K lines of text, each ended by a
//                         line feed (the names of that parameter's values, in value order).
//
// The display table, word by word: A (axes), C (values per node curve), D (words of node data),
// M (a node curve covers -1..1 in M steps each side), A strides (in nodes), the input gain G
// (float), D floats of node data (node k's curve is the C floats from k C), then A axis
// descriptors {parameter index, warp length L, grid points N, L warp floats}.
//
// Everything read from the files is checked before it is used: a table the evaluation would read
// outside of is refused, and a parameter-values file stops at the first malformed list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CHalvornPlugin;

class CHalvornDisplayTable
{
public:
    static constexpr int32_t kMaxCurveValues = 1000;
    static constexpr int32_t kMaxAxes = 30;
    static constexpr int32_t kMaxParameters = 3000;
    static constexpr int32_t kWarpPoints = 24;
    // Display-table files above this size are refused unread.
    static constexpr size_t kMaxFileBytes = size_t(64) << 20;

    // A table from the words of a display table (the file's content after its 8-byte header), or
    // null with the reason in psError.
    static std::unique_ptr<CHalvornDisplayTable> FromWords(const uint32_t* puWords, size_t uCount,
                                                           std::string* psError);
    // A table from a whole display-table file's bytes, or null with the reason in psError.
    static std::unique_ptr<CHalvornDisplayTable> FromFileBytes(const uint8_t* puBytes, size_t uSize,
                                                               std::string* psError);

    // Passes the iCount values through the curve the parameters select, in place. pfParameters
    // holds kMaxParameters normalised values (indexed by hosted parameter). No allocation.
    void Evaluate(float* pfValues, int32_t iCount, const float* pfParameters) const;

    int32_t GetAxisCount() const { return static_cast<int32_t>(m_vxAxes.size()); }
    int32_t GetCurveValues() const { return m_iCurveValues; }

private:
    struct Axis {
        int32_t iParameter = 0;
        int32_t iPoints = 0;
        int64_t lStride = 0;
        std::array<float, kWarpPoints> afWarp{};
    };

    CHalvornDisplayTable() = default;

    std::vector<Axis> m_vxAxes;
    int32_t m_iCurveValues = 0;
    int32_t m_iHalfWidth = 0;
    float m_fInputGain = 1.0f;
    std::vector<float> m_vfNodes;
};

// The value-name lists of a parameter-values file's bytes. Reading stops at a negative or
// impossible count, or at a list the file ends inside; the lists read until then are kept (the
// one being read is dropped). psError (if given) says why reading stopped early.
std::vector<std::vector<std::string>> ParseParamValues(const uint8_t* puBytes, size_t uSize, std::string* psError);

namespace Halvorn::Hosting {

enum class DisplayFileResult {
    kMissing,  // no file: nothing changed
    kLoaded,
    kRefused,  // the file is malformed (or unreadable): see the error text
};

// The folder of the display-data files: "DisplayData" in the QLX install folder.
std::string GetDisplayDataFolder();

// False for names that would reach outside the folder or are not plain text (the name comes from
// the hosted plug-in).
bool IsUsableDisplayDataName(const std::string& sName);

// Reads Display<Kind>_<name>.dat of the folder into the plug-in's display table, for map types 4
// (Shape) and 6 (Comp); other map types read nothing (kMissing). A missing or refused file leaves
// the current table.
DisplayFileResult ReadDisplayDataFile(CHalvornPlugin& xPlugin, const std::string& sFolder, const std::string& sName,
                                      int32_t iMapType, std::string* psError = nullptr);

// Reads ParamValues_<name>.dat of the folder into the plug-in's value-name lists. A file that
// turns out malformed gives the lists read before that point, with kRefused; a missing or
// unreadable one leaves the lists.
DisplayFileResult ReadParamValuesFile(CHalvornPlugin& xPlugin, const std::string& sFolder, const std::string& sName,
                                      std::string* psError = nullptr);

}  // namespace Halvorn::Hosting
