// Reading and writing the 32-bit words of the model buffers as floats or integers. The buffers
// are plain word arrays; these helpers keep every access free of type-punning.
#pragma once

#include <cstdint>
#include <cstring>

namespace halvorn::input {

inline float LoadF(const uint32_t* words, int i)
{
    float f;
    std::memcpy(&f, words + i, sizeof f);
    return f;
}

inline void StoreF(uint32_t* words, int i, float f) { std::memcpy(words + i, &f, sizeof f); }

inline int32_t LoadI(const uint32_t* words, int i)
{
    int32_t v;
    std::memcpy(&v, words + i, sizeof v);
    return v;
}

inline void StoreI(uint32_t* words, int i, int32_t v) { std::memcpy(words + i, &v, sizeof v); }

}  // namespace halvorn::input
