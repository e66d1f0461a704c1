#include <gtest/gtest.h>
#include <omp.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

namespace {

namespace fs = std::filesystem;

// The quota files of a made-up cgroup tree, under a temporary root.
class CgroupTree : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("tarn_cgroups_" + std::to_string(::getpid()));
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    void write(const std::string& path, const std::string& text) {
        const fs::path file = root_ / path.substr(1);
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    int limit(const std::string& mountinfo, const std::string& cgroups) {
        return tarn::backend::cgroup_cpu_limit(mountinfo, cgroups, root_.string());
    }
    fs::path root_;
};

const char* const kV2Mount = "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
const char* const kV1Mounts =
    "32 23 0:29 / /sys/fs/cgroup rw - tmpfs tmpfs rw,mode=755\n"
    "34 32 0:31 / /sys/fs/cgroup/cpuacct rw - cgroup cgroup rw,cpuacct\n"
    "33 32 0:30 / /sys/fs/cgroup/cpu,cpuset rw,relatime shared:9 - cgroup cgroup rw,cpu,cpuset\n";

TEST_F(CgroupTree, SmallestLimitOnThePathUpToTheMount) {
    // v2: the parent's 1.5 CPUs bind the unlimited child.
    write("/sys/fs/cgroup/user.slice/cpu.max", "150000 100000\n");
    write("/sys/fs/cgroup/user.slice/app/cpu.max", "max 100000\n");
    EXPECT_EQ(limit(kV2Mount, "0::/user.slice/app\n"), 2);
    // A child's own smaller limit wins; a sibling's does not count.
    write("/sys/fs/cgroup/user.slice/app/cpu.max", "100000 100000\n");
    write("/sys/fs/cgroup/user.slice/other/cpu.max", "0 100000\n");
    EXPECT_EQ(limit(kV2Mount, "0::/user.slice/app/\n"), 1);
    // v1: the cpu controller's hierarchy, found among the others by its exact name.
    write("/sys/fs/cgroup/cpu,cpuset/docker/c1/cpu.cfs_quota_us", "-1\n");
    write("/sys/fs/cgroup/cpu,cpuset/docker/c1/cpu.cfs_period_us", "100000\n");
    write("/sys/fs/cgroup/cpu,cpuset/docker/cpu.cfs_quota_us", "250000\n");
    write("/sys/fs/cgroup/cpu,cpuset/docker/cpu.cfs_period_us", "100000\n");
    const std::string v1_cgroups = "5:cpuacct:/elsewhere\n4:cpu,cpuset:/docker/c1\n1:name=systemd:/\n";
    EXPECT_EQ(limit(kV1Mounts, v1_cgroups), 3);
    // Inside a cgroup namespace the mount shows the container's own cgroup.
    write("/ns/cpu.max", "400000 100000\n");
    EXPECT_EQ(limit("40 1 0:50 /kubepods/pod7 /ns rw - cgroup2 cgroup2 rw\n", "0::/\n"), 4);
    EXPECT_EQ(limit("40 1 0:50 /kubepods/pod7 /ns rw - cgroup2 cgroup2 rw\n", "0::/kubepods/pod7\n"), 4);
}

TEST_F(CgroupTree, NoLimitWithoutAQuotaOrAHierarchy) {
    write("/sys/fs/cgroup/cpu.max", "max 100000\n");
    EXPECT_EQ(limit(kV2Mount, "0::/\n"), 0);
    EXPECT_EQ(limit(kV2Mount, "0::/missing/group\n"), 0);  // unreadable files set none
    EXPECT_EQ(limit("", "0::/\n"), 0);
    EXPECT_EQ(limit(kV2Mount, ""), 0);
    EXPECT_EQ(limit(kV2Mount, "0::/../../etc\n"), 0);  // never read outside the hierarchy
    EXPECT_EQ(limit(kV1Mounts, "4:cpuset:/docker/c1\n"), 0);  // no cpu controller in the process's list
}

}  // namespace
