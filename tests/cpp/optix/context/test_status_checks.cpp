/*
 * Checks that a failed CUDA or OptiX status becomes a std::runtime_error whose text names the step
 * and the status, and that status 0 throws nothing. A helper turns both outcomes into a string, so
 * each case is one comparison.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "optix/context/optix_context.h"
#include "optix/device/cuda_emulation.h"

namespace {

// The plain function pointer accepts only lambdas without captures. An exception that is not a
// std::runtime_error passes through and fails the test.
std::string message(void (*check)(int, const char*), int status, const char* step) {
    try {
        check(status, step);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

TEST(OptixStatusChecks, NameTheStepAndTheStatus) {
    const auto cuda_check = [](int status, const char* step) { tarn::check_cuda(status, step); };
    const auto optix_check = [](int result, const char* step) { tarn::check_optix(result, step); };
    EXPECT_EQ(message(optix_check, 7001, "ias refit"), "OptiX: ias refit (7001)");
    EXPECT_EQ(message(optix_check, 0, "ias refit"), "no error");
    EXPECT_EQ(message(cuda_check, tarn::cuda::emulation::kMemoryAllocation, "gas mem"), "CUDA: gas mem - out of memory");
    EXPECT_EQ(message(cuda_check, 0, "gas mem"), "no error");
}

}  // namespace
