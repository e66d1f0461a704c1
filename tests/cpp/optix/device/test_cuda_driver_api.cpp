/*
 * Checks that asking for the driver's function table on a machine without the CUDA driver library
 * throws an error that says so.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "optix/device/cuda_driver_api.h"

namespace {

TEST(CudaDriverApi, WithoutADriverLibraryTheFirstUseSaysSo) {
    if (void* driver = dlopen("libcuda.so.1", RTLD_LAZY)) {
        dlclose(driver);
        GTEST_SKIP() << "a CUDA driver library is installed: this checks a machine without one";
    }
    // The second attempt shows that a failed first load is reported again rather than leaving a
    // table behind.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            tarn::cuda::driver_api();
            FAIL() << "a table without a driver library";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("CUDA driver library unavailable: ", 0), 0u) << e.what();
        }
    }
}

}  // namespace
