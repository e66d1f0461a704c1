/*
 * Checks how a kernel launch over many items is divided: the block count is computed in 64 bits, a
 * count of 2^32 is refused, and the items are run in consecutive batches. Between two batches the
 * installed caller check is called and may end the launch by throwing, while a batch ends it by
 * returning a failure status. The batch tests share two counters and a small batch size, which the
 * fixture sets before each test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/execution/caller_check.h"
#include "optix/device/kernel_launch.h"

namespace {

using tarn::cuda::block_count;

TEST(KernelLaunchShape, BlockCountsAreComputedIn64Bits) {
    // The last case is the smallest count at which rounding up in 32 bits would fail: 2^32 - 127
    // plus 127 wraps to 0 and would give no blocks.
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

namespace {

using tarn::cuda::Status;

// A caller check that stops the call at its `stop_at`-th look.
int looks = 0, stop_at = 0;
// The count rises before the comparison, so the first look is number 1 and a stop_at of 0 never
// stops a run.
void stop_when_due() {
    if (++looks == stop_at) throw std::runtime_error("stopped");
}

struct KernelBatchTest : ::testing::Test {
    void SetUp() override {
        tarn::cuda::set_kernel_batch_items_for_test(4);
        looks = 0;
        stop_at = 0;
    }
    // The batch size outlives the fixture, so it is set back to 0 to keep the 4 from reaching
    // later tests.
    void TearDown() override { tarn::cuda::set_kernel_batch_items_for_test(0); }
};

// The batches cover the items once, in order, with a look between two
// batches (none before the first, none for a launch of one batch).
TEST_F(KernelBatchTest, BatchesCoverTheItemsInOrderWithALookBetweenTwo) {
    const tarn::backend::ScopedCallerCheck check(&stop_when_due);
    const struct {
        uint32_t items;
        std::vector<std::pair<uint32_t, uint32_t>> batches;
    } cases[] = {{0, {}}, {3, {{0, 3}}}, {4, {{0, 4}}}, {10, {{0, 4}, {4, 4}, {8, 2}}}};
    for (const auto& c : cases) {
        looks = 0;
        std::vector<std::pair<uint32_t, uint32_t>> seen;
        EXPECT_EQ(tarn::cuda::launch_kernel_batches(c.items, [&](uint32_t first, uint32_t count) {
                      seen.emplace_back(first, count);
                      return tarn::cuda::kSuccess;
                  }),
                  tarn::cuda::kSuccess);
        EXPECT_EQ(seen, c.batches) << c.items;
        // Ten items make three batches and so two looks. No items make no batch, which is handled
        // apart because the subtraction would give -1.
        EXPECT_EQ(looks, c.batches.empty() ? 0 : static_cast<int>(c.batches.size()) - 1) << c.items;
    }
}

// A look that stops the call ends it before the next batch; a failed batch
// ends it with its status.
TEST_F(KernelBatchTest, AStopOrAFailureEndsTheRunAtItsBatch) {
    const tarn::backend::ScopedCallerCheck check(&stop_when_due);
    std::vector<uint32_t> firsts;
    const auto record = [&](uint32_t first, uint32_t) {
        firsts.push_back(first);
        return first == 8 ? Status{7} : tarn::cuda::kSuccess;
    };
    // Twenty items would start batches at 0, 4, 8, 12 and 16. The second look falls between those
    // at 4 and 8, so the batch at 8 never starts.
    stop_at = 2;
    EXPECT_THROW(tarn::cuda::launch_kernel_batches(20, record), std::runtime_error);
    EXPECT_EQ(firsts, (std::vector<uint32_t>{0, 4}));
    firsts.clear();
    // The stopped run left looks at 2. With stop_at at 0 only the status returned by the batch at
    // 8 can end this run, and that batch is recorded before it fails.
    looks = 0;
    stop_at = 0;
    EXPECT_EQ(tarn::cuda::launch_kernel_batches(20, record), Status{7});
    EXPECT_EQ(firsts, (std::vector<uint32_t>{0, 4, 8}));
}

}  // namespace
