// Reads arbitrary bytes as a program file: whatever it reads is a prefix of the programs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "HalvornProgramFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto programs = Halvorn::ReadProgramsFromBytes(bytes);
    // A longer file never loses a program a shorter prefix of it gave.
    if (size > 0 && Halvorn::ReadProgramsFromBytes(bytes.substr(0, size - 1)).size() > programs.size())
        __builtin_trap();
    return 0;
}
