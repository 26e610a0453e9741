// The text of a packed version number (major * 1000 + minor * 100 + patch), shared by the hub's
// version answers and the hosting side, which shows the versions of our own hosted effects.
#pragma once

#include <cstdint>
#include <string>

namespace Halvorn {

// The text of a packed number: 2610 gives "2.6.10", 5 gives "0.0.5".
std::string VersionNumberToString(int32_t iNumber);

}  // namespace Halvorn
