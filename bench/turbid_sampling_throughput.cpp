// Turbid sampling on the processor: samples and candidates per second for
// spheres of 80, 1280 and 20480 triangles, by budget and thread count, with
// the boundary hierarchy beside the linear point test (today's algorithm
// before it: every triangle's solid angle for every candidate), run
// alternately, best of three. Both include the request's preparation (the
// boundary validation; the hierarchy's build only for the hierarchy) and the
// re-check of the accepted candidates; the preparation's share of the
// hierarchy's run is shown (its build included) and the build alone. The last column is the hierarchy's
// samples/s over the linear test's.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "common/turbid/sampling/turbid_candidate_generator.h"
#include "common/turbid/sampling/turbid_sampling_execution.h"
#include "tests/cpp/common/turbid/sampling/boundary_fixtures.h"

namespace {

using namespace tarn;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

struct Run {
    double seconds = 0, preparation = 0, build = 0;
    uint64_t samples = 0, candidates = 0;
};

// One sampling run; `linear` drops the hierarchies after preparation (their
// build time taken off), so the generator and the re-check take the linear test.
Run run(const turbid::TurbidSamplingDebugRequest& request, bool linear) {
    auto t0 = Clock::now();
    backend::PreparedTurbidSamplingRequest prepared = backend::turbid_sampling_debug_detail::prepare_request(request);
    double build = 0;
    const double preparation = seconds_since(t0);
    if (linear) {
        for (backend::PreparedTurbidSamplingOwner& owner : prepared.owners) {
            const auto b0 = Clock::now();
            turbid::sampling_detail::ClosedBoundaryHierarchy rebuilt(
                owner.world_vertices.data(), owner.world_vertices.size() / 3, owner.component.closed_orientation);
            build += seconds_since(b0);
            owner.boundary = {};
        }
    }
    const backend::TurbidSamplingDebugResult r = backend::execute_prepared_turbid_sampling(
        prepared, {backend::ExecutionBackend::embree, "bench", true}, backend::generate_turbid_sampling_candidates);
    Run s;
    s.seconds = seconds_since(t0) - 2 * build;  // built once in preparation, once here
    s.preparation = preparation - build;
    s.build = build;
    s.samples = r.samples.size();
    for (const uint32_t c : r.candidates_tested) s.candidates += c;
    return s;
}

}  // namespace

int main() {
    std::printf("%9s %7s %7s %14s %14s %14s %10s %10s %8s\n", "triangles", "budget", "threads", "linear smp/s",
                "hierarchy smp/s", "candidates/s", "prep. s", "build s", "ratio");
    for (const int levels : {1, 3, 5}) {
        test::SamplingRequestFixture f(test::icosphere_mesh(levels));
        for (const uint32_t budget : {256u, 4096u}) {
            f.sampling.sample_budget = budget;
            const turbid::TurbidSamplingDebugRequest request = f.request();
            for (const int threads : {1, omp_get_num_procs()}) {
                omp_set_num_threads(threads);
                Run best[2];
                for (int repeat = 0; repeat < 3; ++repeat) {
                    for (const bool linear : {true, false}) {
                        const Run r = run(request, linear);
                        Run& b = best[linear ? 0 : 1];
                        if (b.seconds == 0 || r.seconds < b.seconds) b = r;
                    }
                }
                const double linear_rate = best[0].samples / best[0].seconds;
                const double hierarchy_rate = best[1].samples / best[1].seconds;
                std::printf("%9llu %7u %7d %14.0f %14.0f %14.0f %10.4f %10.4f %8.1f\n",
                            (unsigned long long)f.mesh.triangle_count(), budget, threads, linear_rate, hierarchy_rate,
                            best[1].candidates / best[1].seconds, best[1].preparation, best[0].build,
                            hierarchy_rate / linear_rate);
            }
        }
    }
    return 0;
}
