#pragma once
// How many CPUs this process may use: the CPUs of its affinity mask (taskset,
// cpusets), cut to its cgroup CPU quota where one is set (a container limited
// to 2 CPUs of a 64-core host gets 2). Worker teams and OpenMP regions size
// themselves by it, so no call starts more threads than it can run.

#include <string>
#include <string_view>

namespace tarn::backend {

// The CPUs a cgroup v2 "cpu.max" text ("<quota> <period>", or "max <period>")
// allows, rounded up; 0 when it sets no limit or cannot be read.
int cpus_of_cpu_max(std::string_view text) noexcept;

// The same for cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us texts
// (a quota of -1 sets no limit).
int cpus_of_cfs_quota(std::string_view quota_us, std::string_view period_us) noexcept;

// The CPUs the cgroup CPU quota allows (v2, else v1's cpu controller): the
// smallest limit from the process's cgroup up to its hierarchy's mount, for
// the texts of /proc/self/mountinfo and /proc/self/cgroup, with `root` put
// before every mount point (empty for the running system); 0 when none is set.
int cgroup_cpu_limit(const std::string& mountinfo, const std::string& cgroups, const std::string& root);

// The CPUs of the calling thread's affinity mask, cut to the process's CPU
// quota (read once per process); at least 1.
int usable_cpu_count() noexcept;

// Makes the calling thread's OpenMP regions use usable_cpu_count() threads,
// unless the user chose a count with OMP_NUM_THREADS. OpenMP keeps the count
// per thread: run at module start-up and on the calling thread before every
// long call.
void size_openmp_to_usable_cpus() noexcept;

}  // namespace tarn::backend
