// Test entry point shared by every test executable. Before any test runs it points HOME at a
// fresh temporary folder, so no test ever reads or writes the real user's settings or files.
#include <gtest/gtest.h>

#include "TempHome.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    halvorn::test::TempHome home;  // removed again when the run ends
    return RUN_ALL_TESTS();
}
