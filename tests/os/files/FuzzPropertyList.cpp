// Fuzz target: the property-list readers behind the sample-library folder and the plug-in
// inventory must answer any bytes without crashing.
#include "HalvornFolders.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string path = Halvorn::Platform::SampleLibraryPathFromPropertyList(text);
    if (!path.empty() && path.back() != '/')
        __builtin_trap();
    Halvorn::Platform::DescribeInfoPlistText(text);
    return 0;
}
