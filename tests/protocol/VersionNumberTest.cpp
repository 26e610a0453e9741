/*
 * Pins down two behaviours of the container version: which bytes a VersionNumber serializes to,
 * and which verdict JudgeContainerVersion gives for a range of versions, including negative and
 * absent ones.
 */
#include <gtest/gtest.h>

#include "Halvorn.Data.General.pb.h"
#include "VersionRule.h"

using Halvorn::Data::General::JudgeContainerVersion;
using Halvorn::Data::General::VersionNumber;
using Halvorn::Data::General::VersionVerdict;

TEST(VersionNumber, WritesOnlyNonZeroFields)
{
    VersionNumber version;
    EXPECT_EQ(version.SerializeAsString(), "");
    Halvorn::Data::General::SetCurrentContainerVersion(&version);
    // 0x08 is the protobuf tag for field 1 as a varint and 0x01 its value, so the other fields are
    // zero and take no bytes.
    EXPECT_EQ(version.SerializeAsString(), std::string("\x08\x01", 2));
}

TEST(VersionNumber, ContainerVersionRule)
{
    struct Case {
        int major, minor, patch;
        VersionVerdict expected;
    };
    // The expected verdicts follow one pattern: a major above 1 refuses, otherwise a minor above 0
    // warns, and patch has no effect. Negative parts count like zero, so 1.-4.9 reads silently
    // while -1.2.0 still warns.
    const Case cases[] = {
        {1, 0, 7, VersionVerdict::Read},          {0, 0, 0, VersionVerdict::Read},
        {1, 1, 0, VersionVerdict::WarnAndRead},   {0, 3, 0, VersionVerdict::WarnAndRead},
        {2, 0, 0, VersionVerdict::WarnAndRefuse}, {7, 5, 1, VersionVerdict::WarnAndRefuse},
        {-3, 0, 0, VersionVerdict::Read},         {1, -4, 9, VersionVerdict::Read},
        {-1, 2, 0, VersionVerdict::WarnAndRead},  {1, 0, 999, VersionVerdict::Read},
    };
    for (const Case& c : cases) {
        VersionNumber version;
        version.set_major(c.major);
        version.set_minor(c.minor);
        version.set_patch(c.patch);
        EXPECT_EQ(JudgeContainerVersion(version), c.expected)
            << c.major << "." << c.minor << "." << c.patch;
    }
    // An absent version field reads as 0.0.0.
    EXPECT_EQ(JudgeContainerVersion(VersionNumber::default_instance()), VersionVerdict::Read);
}
