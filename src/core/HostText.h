// Copying texts into buffers the host owns: at most maxChars characters and a terminating zero
// right after them, so nothing is written past maxChars + 1 bytes.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

inline void CopyHostText(char* dest, std::string_view text, size_t maxChars)
{
    if (!dest)
        return;
    const size_t n = text.size() < maxChars ? text.size() : maxChars;
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
}
