// Test entry point shared by every test executable. Before any test runs it points HOME, the XDG
// folders and the plug-in folder variables at fresh temporary folders, so no test ever reads or
// writes the real user's or machine's settings, files or plug-ins unless it asks to on purpose.
#include <gtest/gtest.h>

#include "TempHome.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    halvorn::test::TempHome home;  // removed again when the run ends
    return RUN_ALL_TESTS();
}
