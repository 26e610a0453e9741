#include <gtest/gtest.h>

#include "Halvorn.Data.General.pb.h"

TEST(VersionNumber, WritesOnlyNonZeroFields)
{
    Halvorn::Data::General::VersionNumber version;
    EXPECT_EQ(version.SerializeAsString(), "");
    version.set_major(1);
    EXPECT_EQ(version.SerializeAsString(), std::string("\x08\x01", 2));
}
