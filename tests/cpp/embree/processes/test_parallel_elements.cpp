#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "embree/processes/parallel_elements.h"

namespace {

using tarn::embree::for_each_element;

// Sets the OpenMP team size for one test and restores it after.
class TeamSize {
public:
    explicit TeamSize(int threads) : previous_(omp_get_max_threads()) { omp_set_num_threads(threads); }
    ~TeamSize() { omp_set_num_threads(previous_); }

private:
    int previous_;
};

TEST(ParallelElements, EveryElementOnceInContiguousBlocksOfTheThreads) {
    const TeamSize restore(omp_get_max_threads());
    for (const int threads : {1, 3, 8}) {
        omp_set_num_threads(threads);
        for (const int64_t count : {int64_t{0}, int64_t{5}, int64_t{1000}, int64_t{4099}}) {
            std::vector<std::atomic<int>> visits(static_cast<std::size_t>(count));
            std::vector<int> owner(static_cast<std::size_t>(count), -1);
            for_each_element(count, [&](int64_t i) {
                ++visits[static_cast<std::size_t>(i)];
                owner[static_cast<std::size_t>(i)] = omp_get_thread_num();
            });
            for (const auto& v : visits) ASSERT_EQ(v.load(), 1);
            // Thread t owns count / threads elements (one more for the first count % threads), in thread order.
            std::vector<int64_t> per_thread(static_cast<std::size_t>(threads), 0);
            for (int64_t i = 0; i < count; ++i) {
                const int t = owner[static_cast<std::size_t>(i)];
                if (i > 0) {
                    ASSERT_GE(t, owner[static_cast<std::size_t>(i - 1)]);
                }
                ++per_thread[static_cast<std::size_t>(t)];
            }
            const int64_t seen = *std::max_element(per_thread.begin(), per_thread.end());
            if (count > 0) {
                EXPECT_LE(seen - count / threads, 1);
            }
        }
    }
}

int caller_checks = 0;
void interrupt_on_second_check() {
    if (++caller_checks == 2) throw std::range_error("interrupted");
}

TEST(ParallelElements, TheCallerCheckStopsEveryThreadAndIsRethrownAfterTheRegion) {
    caller_checks = 0;
    const TeamSize four(4);
    constexpr int64_t kCount = 1 << 20;
    std::atomic<int64_t> done{0};
    {
        tarn::backend::ScopedCallerCheck check(&interrupt_on_second_check);
        EXPECT_THROW(for_each_element(kCount,
                                      [&](int64_t) {
                                          std::this_thread::sleep_for(std::chrono::microseconds(20));
                                          ++done;
                                      }),
                     std::range_error);
    }
    EXPECT_EQ(caller_checks, 2);
    // About two check intervals of work, far from the whole loop.
    EXPECT_LT(done.load(), kCount / 4);
}

}  // namespace
