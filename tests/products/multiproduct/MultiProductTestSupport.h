// What the tests of the multi-module test product share: the check that the packaged plug-ins are
// there, and the leak checker's blind spot for the LSP wrapper (ThirdPartyLeaks.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "ThirdPartyLeaks.h"

// Skips on a developer's machine without the packages; fails under CI, where setup installs them.
#define HALVORN_REQUIRE_MODULE_PLUGINS()                                                               \
    do {                                                                                               \
        for (const char* path : {HALVORN_MULTI_EQ_PLUGIN, HALVORN_MULTI_DELAY_PLUGIN}) {               \
            if (!std::filesystem::exists(path)) {                                                      \
                if (std::getenv("CI"))                                                                 \
                    FAIL() << path << " is missing; scripts/setup.sh installs it";                     \
                GTEST_SKIP() << path << " is not installed (scripts/setup.sh installs it)";            \
            }                                                                                          \
        }                                                                                              \
    } while (0)
