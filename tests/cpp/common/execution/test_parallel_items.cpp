/*
 * Checks that for_each_item_in_parallel runs each index once, and that an exception from an item
 * or from the caller check reaches the caller.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/execution/caller_check.h"
#include "common/execution/parallel_items.h"

namespace {

using tarn::backend::for_each_item_in_parallel;

TEST(ParallelItems, EveryItemRunsOnce) {
    std::vector<int> runs(10007, 0);
    // Each item writes its own element, so plain ints suffice; an index run twice would leave 2.
    for_each_item_in_parallel(static_cast<int64_t>(runs.size()), [&](int64_t i) { ++runs[i]; });
    for (int r : runs) ASSERT_EQ(r, 1);
}

TEST(ParallelItems, AFailedItemIsRaisedAfterTheRegion) {
    std::atomic<int64_t> ran{0};
    const int64_t items = 100000;
    EXPECT_THROW(for_each_item_in_parallel(items,
                                           [&](int64_t i) {
                                               ++ran;
                                               if (i == 3) throw std::bad_alloc();
                                           }),
                 std::bad_alloc);
    // The count goes up before the throw, so item 3 itself is included.
    EXPECT_GE(ran.load(), 4);
}

std::atomic<int> checks{0};

void interrupting_check() {
    ++checks;
    throw std::runtime_error("interrupted");
}

TEST(ParallelItems, TheCallerCheckStopsTheLoop) {
    checks = 0;
    // Installed for this scope only.
    tarn::backend::ScopedCallerCheck check(&interrupting_check);
    std::atomic<int64_t> ran{0};
    const int64_t items = 1 << 20;
    try {
        for_each_item_in_parallel(items, [&](int64_t) {
            ++ran;
            std::this_thread::sleep_for(std::chrono::microseconds(1));
        });
        FAIL() << "the loop was not stopped";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "interrupted");
    }
    // The check throws on its first call and must not be asked again; fewer runs than items shows
    // that the loop ended early.
    EXPECT_EQ(checks.load(), 1);
    EXPECT_LT(ran.load(), items);
}

}  // namespace
