// The energy-balance process's element kernel (the surface energy budget of
// every element at a given absorbed radiation) by element count, on one
// thread beside all cores: one thread's time over all cores' time, from
// alternating runs, best of several. Where the ratio stays below 1 the kernel
// should not open a team; the kernel's own threshold decides that, so below
// it both columns run the same serial loop (set the threshold to 0 to see
// what a team costs at every size).
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "embree/processes/energy_balance_process.h"
#include "tests/cpp/common/process/energy_balance_request_fixture.h"

namespace {

using namespace tarn;
using Clock = std::chrono::steady_clock;

// Seconds per kernel call: the best over rounds of the mean of enough calls
// to fill a few milliseconds.
double seconds_per_call(const test::EnergyBalanceRequestFixture& f, int threads, int calls) {
    omp_set_num_threads(threads);
    const backend::EnergyBalanceProcessRequestView v = f.view();
    const std::vector<float> shortwave(f.initial.size(), 300.0f), longwave(f.initial.size(), 350.0f);
    const auto t0 = Clock::now();
    for (int c = 0; c < calls; ++c) embree::solve_energy_balance_elements(v, f.initial, shortwave, longwave, true);
    return std::chrono::duration<double>(Clock::now() - t0).count() / calls;
}

}  // namespace

int main() {
    const int all = omp_get_num_procs();
    std::printf("%9s %14s %14s %12s\n", "elements", "1 thread us", "all cores us", "1 / all");
    for (const int n : {256, 1024, 4096, 10000, 16384, 32768, 65536, 262144}) {
        const test::EnergyBalanceRequestFixture f(n);
        const int calls = std::max(1, 200000 / n);
        seconds_per_call(f, all, 1);  // warm the team and the pages
        double one = 1e30, many = 1e30;
        for (int round = 0; round < 5; ++round) {
            one = std::min(one, seconds_per_call(f, 1, calls));
            many = std::min(many, seconds_per_call(f, all, calls));
        }
        std::printf("%9d %14.1f %14.1f %12.2f\n", n, one * 1e6, many * 1e6, one / many);
        std::fflush(stdout);
    }
    return 0;
}
