/*
 * Checks how for_each_element splits an index range over OpenMP threads and what it does when the
 * caller's check throws. The first test records a visit count and a thread number per element and
 * compares the resulting blocks with a computed split. The second installs a throwing check around
 * one long loop and bounds the work done before the loop gave up. Both change the OpenMP team
 * size, so each holds a TeamSize that puts the old value back.
 */
#include <gtest/gtest.h>
#include <omp.h>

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
    // The old size is read in the initializer, before the body overwrites it.
    explicit TeamSize(int threads) : previous_(omp_get_max_threads()) { omp_set_num_threads(threads); }
    ~TeamSize() { omp_set_num_threads(previous_); }

private:
    int previous_;
};

TEST(ParallelElements, EveryElementOnceInContiguousBlocksOfTheThreads) {
    // Sets the value already in force; it is held for its destructor, which undoes the
    // omp_set_num_threads calls in the loop below.
    const TeamSize restore(omp_get_max_threads());
    const std::thread::id caller = std::this_thread::get_id();
    // {threads, count, team}: no more threads than chunks of 256 elements.
    const struct {
        int threads;
        int64_t count;
        // The smaller of the thread count and the number of started chunks, but at least 1: 257
        // elements start 2 chunks, 1000 start 4, and 4099 start 17, which 8 threads cap at 8.
        int team;
    } cases[] = {{1, 0, 1},    {1, 1000, 1},  {1, 4099, 1},  {3, 5, 1},    {3, 1000, 3},
                 {3, 4099, 3}, {8, 0, 1},     {8, 5, 1},     {8, 256, 1},  {8, 257, 2},
                 {8, 1000, 4}, {8, 4099, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.count << " elements");
        omp_set_num_threads(c.threads);
        std::vector<std::atomic<int>> visits(static_cast<std::size_t>(c.count));
        std::vector<int> owner(static_cast<std::size_t>(c.count), -1);
        std::atomic<bool> off_caller{false};
        for_each_element(c.count, [&](int64_t i) {
            ++visits[static_cast<std::size_t>(i)];
            owner[static_cast<std::size_t>(i)] = omp_get_thread_num();
            if (std::this_thread::get_id() != caller) off_caller = true;
        });
        for (const auto& v : visits) ASSERT_EQ(v.load(), 1);
        // Thread t owns count / team elements (one more for the first count % team), in thread order.
        std::vector<int64_t> per_thread(static_cast<std::size_t>(c.threads), 0);
        for (int64_t i = 0; i < c.count; ++i) {
            const int t = owner[static_cast<std::size_t>(i)];
            if (i > 0) {
                // Thread numbers that never fall along the index mean that each thread's elements
                // form one unbroken block.
                ASSERT_GE(t, owner[static_cast<std::size_t>(i - 1)]);
            }
            ++per_thread[static_cast<std::size_t>(t)];
        }
        for (int t = 0; t < c.threads; ++t) {
            // For 4099 elements on 8 threads the quotient is 512 and the remainder 3, so threads 0
            // to 2 expect 513 and the others 512.
            const int64_t expected = t < c.team ? c.count / c.team + (t < c.count % c.team ? 1 : 0) : 0;
            EXPECT_EQ(per_thread[static_cast<std::size_t>(t)], expected) << "thread " << t;
        }
        // A single chunk wakes no team: the caller computes it.
        if (c.team == 1) {
            EXPECT_FALSE(off_caller.load());
        }
    }
}

int caller_checks = 0;
void interrupt_on_second_check() {
    // Throws on the second call alone; a later call would return but still raise the count, so the
    // final count of 2 also shows that no check followed the throw.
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
                                          // Gives each element a cost of at least 20 us, so the
                                          // full loop would keep four threads busy for over 5
                                          // seconds and the check has time to cut it short.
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
