// The operating systems a stored file can name for what it holds (a map file's page tables), and
// which of them this build is. Linux stands where the design chooses for macOS: what is meant for
// every system or for Linux is used, what is meant for macOS or Windows is passed over.
#pragma once

#include <cstdint>

namespace HalvornOperatingSystem {
constexpr int32_t kAll = 0;
constexpr int32_t kMacOS = 1;
constexpr int32_t kWindows = 2;
constexpr int32_t kLinux = 3;
constexpr int32_t kThisSystem = kLinux;

// A value naming no known system is not another system's.
constexpr bool IsForAnotherSystem(int32_t iSystem)
{
    return iSystem != kThisSystem && (iSystem == kMacOS || iSystem == kWindows || iSystem == kLinux);
}
}  // namespace HalvornOperatingSystem
