/*
 * Works out how many CPUs the process can use and gives OpenMP that team size. The mountinfo and
 * cgroup texts locate the process's cgroup directory, and a walk from there up to the mount point
 * collects the tightest quota. The quota is read on the first call and kept, while the affinity
 * mask is asked for on each call. Text that cannot be parsed becomes 0, which the later steps take
 * as no limit.
 */
#include "common/execution/usable_cpus.h"

#include <omp.h>
#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace tarn::backend {
namespace {

std::string_view trimmed(std::string_view s) noexcept {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// A whole text as a positive integer, else 0.
uint64_t positive_integer(std::string_view s) noexcept {
    s = trimmed(s);
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Both tests are needed: from_chars stops at the first character it cannot use, so "12x" would
    // otherwise give 12. An empty text, "-1" and a number too large for 64 bits also give 0.
    return error == std::errc{} && end == s.data() + s.size() ? value : 0;
}

int cpus_of(uint64_t quota, uint64_t period) noexcept {
    if (quota == 0 || period == 0) return 0;
    // Rounds up without a sum that could overflow: 150000 over 100000 gives 1 + 1 = 2 CPUs.
    const uint64_t cpus = quota / period + (quota % period != 0 ? 1 : 0);
    return static_cast<int>(std::min<uint64_t>(cpus, std::numeric_limits<int>::max()));
}

std::string file_text(const std::string& path) {
    std::ifstream f(path);
    return f ? std::string(std::istreambuf_iterator<char>(f), {}) : std::string();
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    return {std::istream_iterator<std::string>(in), {}};
}

bool has_token(const std::string& list, const std::string& token) {
    std::istringstream in(list);
    for (std::string t; std::getline(in, t, ',');)
        if (t == token) return true;
    return false;
}

// Where a hierarchy is mounted, and the root of the hierarchy it shows.
struct Mount {
    std::string point, root;
};

// The mount of the cgroup v2 hierarchy (`v1_controller` empty) or of the v1
// hierarchy holding that controller, from a mountinfo text.
Mount cgroup_mount(const std::string& mountinfo, const std::string& v1_controller) {
    std::istringstream f(mountinfo);
    for (std::string line; std::getline(f, line);) {
        const std::vector<std::string> w = words(line);
        const auto dash = std::find(w.begin(), w.end(), "-");
        // The number of optional fields before the lone "-" varies, so the type and options are
        // counted from the dash, the root and mount point from the start of the line. The length
        // checks keep w[4] and dash[3] in range.
        if (w.size() < 5 || dash == w.end() || w.end() - dash < 4) continue;
        const std::string& type = dash[1];
        const std::string& options = dash[3];
        if (v1_controller.empty() ? type == "cgroup2" : type == "cgroup" && has_token(options, v1_controller))
            return {w[4], w[3]};
    }
    return {};
}

// The process's path in that hierarchy, from a /proc/self/cgroup text.
std::string cgroup_path(const std::string& cgroups, const std::string& v1_controller) {
    std::istringstream f(cgroups);
    for (std::string line; std::getline(f, line);) {
        // Only the first two colons split the line, so a path may itself hold colons.
        const std::size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::string controllers = line.substr(a + 1, b - a - 1);
        // The v2 entry looks like "0::/a"; a v1 entry like "4:cpu,cpuacct:/a" is matched by whole
        // token, so "cpuset" does not pass for "cpu".
        if (v1_controller.empty() ? line.compare(0, a, "0") == 0 && controllers.empty()
                                  : has_token(controllers, v1_controller))
            return line.substr(b + 1);
    }
    return {};
}

// The smallest limit that `limit_in(directory)` finds from the process's
// cgroup up to the hierarchy's mount point; 0 when none is set.
template <class Limit>
int smallest_limit(const std::string& mountinfo, const std::string& cgroups, const std::string& root,
                   const std::string& v1_controller, Limit&& limit_in) {
    const Mount mount = cgroup_mount(mountinfo, v1_controller);
    if (mount.point.empty()) return 0;
    std::string path = cgroup_path(cgroups, v1_controller);
    // A path with "/.." would lead out of the mounted tree, and the walk below needs each
    // directory to start with top.
    if (path.empty() || path[0] != '/' || path.find("/..") != std::string::npos) return 0;
    // Inside a cgroup namespace the path is already relative to the mount.
    const std::size_t r = mount.root.size();
    // With root "/pod/a", the path "/pod/a/b" becomes "/b", while "/pod/ab" stays whole because no
    // slash follows the prefix.
    if (mount.root != "/" && path.compare(0, r, mount.root) == 0 && (path.size() == r || path[r] == '/'))
        path.erase(0, r);
    const std::string top = root + mount.point;
    std::string dir = top + path;
    while (dir.size() > top.size() && dir.back() == '/') dir.pop_back();
    int smallest = 0;
    for (;;) {
        const int cpus = limit_in(dir);
        // A level without a limit reports 0, which must not win the minimum.
        if (cpus > 0) smallest = smallest == 0 ? cpus : std::min(smallest, cpus);
        if (dir.size() <= top.size()) break;
        // Drops the last component but never cuts into the mount point: with top "/m", "/m/a/b" is
        // followed by "/m/a" and then "/m", where the loop ends.
        dir.erase(std::max(dir.rfind('/'), top.size()));
    }
    return smallest;
}

}  // namespace

int cpus_of_cpu_max(std::string_view text) noexcept {
    text = trimmed(text);
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos || text.substr(0, space) == "max") return 0;
    return cpus_of(positive_integer(text.substr(0, space)), positive_integer(text.substr(space + 1)));
}

int cpus_of_cfs_quota(std::string_view quota_us, std::string_view period_us) noexcept {
    return cpus_of(positive_integer(quota_us), positive_integer(period_us));
}

int cgroup_cpu_limit(const std::string& mountinfo, const std::string& cgroups, const std::string& root) {
    const int v2 = smallest_limit(mountinfo, cgroups, root, "", [](const std::string& dir) {
        return cpus_of_cpu_max(file_text(dir + "/cpu.max"));
    });
    // The v1 files are consulted only when the v2 hierarchy is absent or sets no limit.
    if (v2 > 0) return v2;
    return smallest_limit(mountinfo, cgroups, root, "cpu", [](const std::string& dir) {
        return cpus_of_cfs_quota(file_text(dir + "/cpu.cfs_quota_us"), file_text(dir + "/cpu.cfs_period_us"));
    });
}

int usable_cpu_count() noexcept {
    // The static initialiser runs once even with concurrent callers, so a quota changed later goes
    // unseen. Its catch matters because an exception leaving this noexcept function would end the
    // process.
    static const int quota = [] {
        try {
            return cgroup_cpu_limit(file_text("/proc/self/mountinfo"), file_text("/proc/self/cgroup"), "");
        } catch (...) {  // no memory to read the files with: no limit known
            return 0;
        }
    }();
    int cpus = 0;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof(mask), &mask) == 0) cpus = CPU_COUNT(&mask);
    // The affinity call fails where the kernel's mask is larger than cpu_set_t; OpenMP's processor
    // count then stands in.
    if (cpus <= 0) cpus = std::max(1, omp_get_num_procs());
    if (quota > 0) cpus = std::min(cpus, quota);
    return std::max(cpus, 1);
}

void size_openmp_to_usable_cpus() noexcept {
    const char* chosen = std::getenv("OMP_NUM_THREADS");
    // An empty variable counts as unset.
    if (chosen != nullptr && *chosen != '\0') return;
    omp_set_num_threads(usable_cpu_count());
}

}  // namespace tarn::backend
