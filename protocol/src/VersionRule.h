#pragma once

#include "Halvorn.Data.General.pb.h"

namespace Halvorn::Data::General {

// How a reader of a stored container (host chunk, preset pack) treats the container's version.
// No ordering of versions is defined: the stored version is judged on its own.
enum class VersionVerdict {
    Read,           // read silently
    WarnAndRead,    // show the incompatible-version warning, then read as usual
    WarnAndRefuse,  // show the incompatible-version warning and read nothing of the content
};

// major >= 2: WarnAndRefuse; otherwise minor > 0: WarnAndRead; otherwise Read.
// patch is never consulted; negative numbers count as below the thresholds.
VersionVerdict JudgeContainerVersion(const VersionNumber& version);

// The version every writer stores: 1.0.0.
void SetCurrentContainerVersion(VersionNumber* version);

} // namespace Halvorn::Data::General
