// Writes display tables and parameter-values files in the partner plug-ins' layout, for the
// display-data tests and the fuzz target's seeds.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace displaytest {

struct AxisLayout {
    int32_t parameter = 0;
    int32_t points = 2;
    int32_t stride = 1;
    std::vector<float> warp;  // empty: the identity, 24 entries k / 23
};

struct TableLayout {
    int32_t halfWidth = 1;   // M
    int32_t curveValues = 4; // C
    float inputGain = 1.0f;  // G
    std::vector<AxisLayout> axes;
    std::vector<std::vector<float>> nodes;  // each of C values
};

inline uint32_t FloatWord(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

inline std::vector<float> IdentityWarp()
{
    std::vector<float> warp(24);
    for (int k = 0; k < 24; ++k)
        warp[static_cast<size_t>(k)] = static_cast<float>(k) / 23.0f;
    return warp;
}

// The words of the display table.
inline std::vector<uint32_t> TableWords(const TableLayout& layout)
{
    std::vector<uint32_t> words;
    int32_t nodeWords = 0;
    for (const auto& node : layout.nodes)
        nodeWords += static_cast<int32_t>(node.size());
    words.push_back(static_cast<uint32_t>(layout.axes.size()));
    words.push_back(static_cast<uint32_t>(layout.curveValues));
    words.push_back(static_cast<uint32_t>(nodeWords));
    words.push_back(static_cast<uint32_t>(layout.halfWidth));
    for (const AxisLayout& axis : layout.axes)
        words.push_back(static_cast<uint32_t>(axis.stride));
    words.push_back(FloatWord(layout.inputGain));
    for (const auto& node : layout.nodes)
        for (float v : node)
            words.push_back(FloatWord(v));
    for (const AxisLayout& axis : layout.axes) {
        const std::vector<float> warp = axis.warp.empty() ? IdentityWarp() : axis.warp;
        words.push_back(static_cast<uint32_t>(axis.parameter));
        words.push_back(static_cast<uint32_t>(warp.size()));
        words.push_back(static_cast<uint32_t>(axis.points));
        for (float w : warp)
            words.push_back(FloatWord(w));
    }
    return words;
}

inline void AppendWord(std::vector<uint8_t>& bytes, uint32_t word)
{
    for (int b = 0; b < 4; ++b)
        bytes.push_back(static_cast<uint8_t>(word >> (8 * b)));
}

// A display-table file: 4 unused bytes, the word count, the words (little-endian).
inline std::vector<uint8_t> FileFromWords(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> bytes;
    AppendWord(bytes, 0);
    AppendWord(bytes, static_cast<uint32_t>(words.size()));
    for (uint32_t w : words)
        AppendWord(bytes, w);
    return bytes;
}

inline std::vector<uint8_t> TableFile(const TableLayout& layout)
{
    return FileFromWords(TableWords(layout));
}

// A parameter-values file for the lists.
inline std::vector<uint8_t> ParamValuesFile(const std::vector<std::vector<std::string>>& lists)
{
    std::vector<uint8_t> bytes;
    AppendWord(bytes, static_cast<uint32_t>(lists.size()));
    for (const auto& names : lists) {
        AppendWord(bytes, static_cast<uint32_t>(names.size()));
        for (const std::string& name : names) {
            bytes.insert(bytes.end(), name.begin(), name.end());
            bytes.push_back('\n');
        }
    }
    return bytes;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The two-node table of the examples: one axis on parameter 0 with two grid points and an
// identity warp, G = 1, M = 1; node 0 = {0, 10, 20, 30}, node 1 = {0, 110, 120, 130}.
inline TableLayout TwoNodeTable()
{
    TableLayout layout;
    layout.axes.push_back(AxisLayout{0, 2, 1, {}});
    layout.nodes = {{0.0f, 10.0f, 20.0f, 30.0f}, {0.0f, 110.0f, 120.0f, 130.0f}};
    return layout;
}

}  // namespace displaytest
