#include <gtest/gtest.h>
#include <omp.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>

#include "common/execution/usable_cpus.h"

namespace {

using tarn::backend::cpus_of_cfs_quota;
using tarn::backend::cpus_of_cpu_max;
using tarn::backend::usable_cpu_count;

TEST(UsableCpus, QuotaTextsGiveTheirCpusRoundedUp) {
    struct Case {
        const char* text;
        int cpus;
    } cases[] = {
        {"max 100000\n", 0},          // no limit
        {"200000 100000\n", 2},
        {"150000 100000", 2},         // one and a half CPUs need two threads
        {"50000 100000\n", 1},
        {"100001 100000", 2},
        {"6400000 100000", 64},
        {"", 0},                      // unreadable: no limit known
        {"100000", 0},
        {"abc 100000", 0},
        {"100000 0", 0},
        {"-100000 100000", 0},
        {"100000 100000 7", 0},
        {"99999999999999999999 1", 0},  // beyond 64 bits
        {"18446744073709551615 1", 2147483647},
    };
    for (const Case& c : cases) EXPECT_EQ(cpus_of_cpu_max(c.text), c.cpus) << '"' << c.text << '"';
}

TEST(UsableCpus, CfsQuotaTextsGiveTheirCpusRoundedUp) {
    struct Case {
        const char *quota, *period;
        int cpus;
    } cases[] = {
        {"-1\n", "100000\n", 0},  // no limit
        {"300000\n", "100000\n", 3},
        {"250000", "100000", 3},
        {"1000", "100000", 1},
        {"", "100000", 0},
        {"100000", "", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(cpus_of_cfs_quota(c.quota, c.period), c.cpus) << c.quota << '/' << c.period;
}

// Restores the calling thread's affinity mask and OpenMP team size.
class RestrictedAffinity : public ::testing::Test {
protected:
    void SetUp() override {
        CPU_ZERO(&saved_);
        ASSERT_EQ(sched_getaffinity(0, sizeof(saved_), &saved_), 0);
        saved_threads_ = omp_get_max_threads();
    }
    void TearDown() override {
        sched_setaffinity(0, sizeof(saved_), &saved_);
        omp_set_num_threads(saved_threads_);
    }
    // Keeps the first `count` CPUs of the saved mask; false when it has fewer.
    bool keep_cpus(int count) {
        cpu_set_t mask;
        CPU_ZERO(&mask);
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < count; ++cpu)
            if (CPU_ISSET(cpu, &saved_)) CPU_SET(cpu, &mask), ++kept;
        return CPU_COUNT(&mask) == count && sched_setaffinity(0, sizeof(mask), &mask) == 0;
    }
    cpu_set_t saved_;
    int saved_threads_ = 1;
};

TEST_F(RestrictedAffinity, CountFollowsTheMaskAndSizesOpenMp) {
    const int unrestricted = usable_cpu_count();  // the mask, or less under a CPU quota
    EXPECT_LE(unrestricted, CPU_COUNT(&saved_));
    for (const int cpus : {1, 2}) {
        if (!keep_cpus(cpus)) GTEST_SKIP() << "fewer than " << cpus << " CPUs to run on";
        const int expected = std::min(cpus, unrestricted);
        EXPECT_EQ(usable_cpu_count(), expected);
        const char* chosen = std::getenv("OMP_NUM_THREADS");
        if (chosen != nullptr && *chosen != '\0') continue;  // the user's count stands
        omp_set_num_threads(7);
        tarn::backend::size_openmp_to_usable_cpus();
        EXPECT_EQ(omp_get_max_threads(), expected);
    }
}

}  // namespace
