// UTF-8 encoding of one code point, shared by the readers that turn escaped or UTF-16 text into
// UTF-8 (property lists, the preset database's case folding, hosted plug-ins' names).
#pragma once

#include <cstdint>
#include <string>

// Appends the code point as one to four bytes; the caller passes a value up to 0x10FFFF.
inline void HalvornAppendUtf8(std::string& sOut, uint32_t uCode)
{
    if (uCode < 0x80) {
        sOut += static_cast<char>(uCode);
    } else if (uCode < 0x800) {
        sOut += static_cast<char>(0xC0 | (uCode >> 6));
        sOut += static_cast<char>(0x80 | (uCode & 0x3F));
    } else if (uCode < 0x10000) {
        sOut += static_cast<char>(0xE0 | (uCode >> 12));
        sOut += static_cast<char>(0x80 | ((uCode >> 6) & 0x3F));
        sOut += static_cast<char>(0x80 | (uCode & 0x3F));
    } else {
        sOut += static_cast<char>(0xF0 | (uCode >> 18));
        sOut += static_cast<char>(0x80 | ((uCode >> 12) & 0x3F));
        sOut += static_cast<char>(0x80 | ((uCode >> 6) & 0x3F));
        sOut += static_cast<char>(0x80 | (uCode & 0x3F));
    }
}
