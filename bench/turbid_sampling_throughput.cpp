// Turbid sampling on the processor: samples and candidates per second for
// spheres of 80, 1280 and 20480 triangles, by budget and thread count, split
// into boundary validation (preparation), candidate generation, and the rest
// (re-check of accepted candidates and the accepted-sample check). Thread
// ratios are against the one-thread run of the same case.
#include <omp.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "common/turbid/sampling/turbid_sampling_execution.h"
#include "common/turbid/sampling/turbid_candidate_generator.h"
#include "tests/cpp/common/turbid/sampling/boundary_fixtures.h"

namespace {

using namespace tarn;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

struct Split {
    double validation = 0, generator = 0, total = 0;
    uint64_t samples = 0, candidates = 0;
};

Split run(turbid::TurbidSamplingDebugRequest request) {
    Split s;
    auto t0 = Clock::now();
    backend::turbid_sampling_debug_detail::prepare_request(request);
    s.validation = seconds_since(t0);
    const auto timed_generator = [&](const backend::PreparedTurbidSamplingOwner& owner, uint32_t first,
                                     std::vector<backend::TurbidSamplingCandidate>& batch) {
        const auto g0 = Clock::now();
        backend::generate_turbid_sampling_candidates(owner, first, batch);
        s.generator += seconds_since(g0);
    };
    t0 = Clock::now();
    const backend::TurbidSamplingDebugResult r = backend::execute_turbid_sampling_debug(
        request, {backend::ExecutionBackend::embree, "bench", true}, timed_generator);
    s.total = seconds_since(t0);
    s.samples = r.samples.size();
    for (const uint32_t c : r.candidates_tested) s.candidates += c;
    return s;
}

}  // namespace

int main() {
    std::printf("%9s %7s %7s %12s %12s %9s %9s %9s %9s\n", "triangles", "budget", "threads", "samples/s",
                "candidates/s", "valid. s", "gen. s", "rest s", "speedup");
    for (const int levels : {1, 3, 5}) {
        test::SamplingRequestFixture f(test::icosphere_mesh(levels));
        for (const uint32_t budget : {256u, 4096u}) {
            if (levels == 5 && budget > 256) continue;  // minutes on one thread
            f.sampling.sample_budget = budget;
            double one_thread = 0;
            for (const int threads : {1, omp_get_num_procs()}) {
                omp_set_num_threads(threads);
                const Split s = run(f.request());
                if (threads == 1) one_thread = s.total;
                std::printf("%9llu %7u %7d %12.0f %12.0f %9.4f %9.4f %9.4f %9.2f\n",
                            (unsigned long long)f.mesh.triangle_count(), budget, threads, s.samples / s.total,
                            s.candidates / s.total, s.validation, s.generator, s.total - s.validation - s.generator,
                            one_thread / s.total);
            }
        }
    }
    return 0;
}
