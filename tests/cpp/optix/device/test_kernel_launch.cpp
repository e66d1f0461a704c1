#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "optix/device/kernel_launch.h"

namespace {

using tarn::cuda::block_count;

TEST(KernelLaunchShape, BlockCountsAreComputedIn64Bits) {
    const struct {
        uint64_t items;
        uint64_t blocks;
    } cases[] = {{1, 1}, {128, 1}, {129, 2}, {(uint64_t{1} << 32) - 1, 33554432}, {(uint64_t{1} << 32) - 127, 33554432}};
    for (const auto& c : cases) EXPECT_EQ(block_count(c.items, tarn::cuda::kThreadsPerBlock), c.blocks) << c.items;
    EXPECT_EQ(block_count(300, 256), 2u);
}

TEST(KernelLaunchShape, CountsFrom2To32AreRefused) {
    EXPECT_NO_THROW(tarn::cuda::check_kernel_items((uint64_t{1} << 32) - 1, "items"));
    try {
        tarn::cuda::check_kernel_items(uint64_t{1} << 32, "sample count");
        FAIL() << "2^32 items accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "sample count exceeds native device indexing");
    }
}

}  // namespace
