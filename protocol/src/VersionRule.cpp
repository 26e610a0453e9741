/*
 * Grades a stored version by major, then minor, and stamps the current one, which itself grades as
 * Read.
 */
#include "VersionRule.h"

namespace Halvorn::Data::General {

VersionVerdict JudgeContainerVersion(const VersionNumber& version)
{
    if (version.major() >= 2)
        return VersionVerdict::WarnAndRefuse;
    // Major 0 also gets here: 0.3.0 warns, 0.0.7 reads silently.
    if (version.minor() > 0)
        return VersionVerdict::WarnAndRead;
    return VersionVerdict::Read;
}

void SetCurrentContainerVersion(VersionNumber* version)
{
    version->Clear();
    version->set_major(1);
    version->set_minor(0);
    version->set_patch(0);
}

} // namespace Halvorn::Data::General
