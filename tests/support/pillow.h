// Pillow, the second reader and writer of PNG and BMP files that the picture tests hold the
// program's own files against, run by the first python3 CMake found it in.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Ends the test where no python3 has Pillow: skipped, or failed with ZIDURA_REQUIRE_PILLOW set,
// as .ci/run sets it.
#define PILLOW_OR_SKIP()                                                                           \
    if (std::string(ZIDURA_PILLOW_PYTHON).empty()) {                                               \
        if (std::getenv("ZIDURA_REQUIRE_PILLOW") != nullptr)                                       \
            FAIL() << "no python3 with Pillow (Debian: python3-pil)";                              \
        GTEST_SKIP() << "no python3 with Pillow";                                                  \
    }
