/*
 * Checks which interpreter version strings count as the compiled 3.13, and the exact message given
 * for the rest.
 */
#include "common/module/python_version_gate.h"

#include <gtest/gtest.h>

TEST(PythonVersionGate, AcceptsOnlyReleasesOfTheCompiledVersion) {
    using tarn::bindings::python_version_mismatch;
    for (const char* ok : {"3.13.0+", "3.13.0 (main, Oct  7 2024) [GCC 12.2.0]", "3.13", "3.13.9"}) {
        EXPECT_FALSE(python_version_mismatch("3.13", ok).has_value()) << ok;
    }
    // 3.130.0 starts with 3.13 too, so a bare prefix test would let it through; the minor number
    // must end there.
    for (const char* bad : {"3.12.1", "3.130.0", "3.1", "", "4.13.0"}) {
        const auto msg = python_version_mismatch("3.13", bad);
        ASSERT_TRUE(msg.has_value()) << bad;
        EXPECT_EQ(*msg, std::string("Python version mismatch: module was compiled for Python 3.13, but the "
                                    "interpreter version is incompatible: ") +
                            bad + ".");
    }
}
