// Shared helpers for tests that load the built products.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "VstHost.h"

namespace halvorn::test {

// Gives the product tests one table of the built plug-ins and the means to open one by name.
// ProductPath turns a name into a file in the plug-in folder, LoadProduct opens that file or
// throws with the loader's message, and Buffers supplies the channel pointers that a process call
// takes.
struct ProductCase {
    const char* name;
    const char* uniqueId;
    const char* productString;
    int inputs;  // with the side-chain setting at its default
    int outputs;
};

inline const std::vector<ProductCase>& AllProducts()
{
    static const std::vector<ProductCase> products = {
        {"BrackwenEQ", "aret", "Mixdeck 1 Brackwen Limited EQ", 2, 2},
        {"BrackwenCompressor", "gghz", "Mixdeck 1 Brackwen Limited Compressor", 4, 2},
        {"BrackwenOutput", "lwmw", "Mixdeck 1 Brackwen Limited Output", 2, 2},
        {"BrackwenInput", "jpjf", "Mixdeck 1 Brackwen Limited Input", 2, 2},
    };
    return products;
}

inline std::string ProductPath(const std::string& name)
{
    return std::string(HALVORN_PLUGIN_DIR) + "/" + name + ".so";
}

inline std::unique_ptr<vsthost::PluginLibrary> LoadProduct(const std::string& name)
{
    std::string error;
    auto library = vsthost::PluginLibrary::Load(ProductPath(name), &error);
    if (!library)
        throw std::runtime_error(error);
    return library;
}

// Reads four characters without checking the length, so the string must hold at least four.
inline int32_t FourCC(const char* s)
{
    return vst2::FourCC(s[0], s[1], s[2], s[3]);
}

// Planar stereo (or wider) buffers for one block.
struct Buffers {
    Buffers(int inputs, int outputs, int frames)
        : in(static_cast<size_t>(inputs), std::vector<float>(static_cast<size_t>(frames))),
          out(static_cast<size_t>(outputs), std::vector<float>(static_cast<size_t>(frames)))
    {
        // The pointers refer to the vectors' own storage, so no channel may be resized after this
        // point.
        for (auto& c : in)
            inPtr.push_back(c.data());
        for (auto& c : out)
            outPtr.push_back(c.data());
    }
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPtr, outPtr;
};

}  // namespace halvorn::test
