// The energy-balance process on a canopy of 10^5 leaf triangles over a ground,
// 16 samples per face: time per coupling iteration, split into the longwave
// render (timed around each renderer call) and the rest of the iteration (the
// element kernel with the relaxation and the publication of the field), beside
// the element kernel timed on its own at the final field; on one thread and on
// all cores. The ratio compares the two thread counts of the same request.
#include <omp.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "embree/embree_scene_manager.h"
#include "embree/processes/energy_balance_process.h"
#include "leaf_layer.h"
#include "tests/cpp/common/process/energy_balance_request_fixture.h"

namespace {

using namespace tarn;
using Clock = std::chrono::steady_clock;
using embree::EmbreeSceneManager;

constexpr int kLeaves = 99998;  // plus two ground triangles
constexpr int kIterations = 4;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Leaves of 0.1 m in a 10 m x 10 m x 2 m layer above a 10 m ground square.
void make_canopy(EmbreeSceneManager& s) {
    s.set_num_bands(1);
    s.upload_spectral_params({0.3f});
    s.add_material(MaterialType::Lambertian, 0, EnergyPolicy::Reject, kNoSurfaceModelId);
    s.add_instance(s.add_mesh({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {}, {{0, 1, 2}, {0, 2, 3}}, 0, {}), 0,
                   0, 0, 1);
    bench::add_leaf_layer(s, kLeaves);
    s.build();
}

// The fixture's surfaces with a shortwave given per face; every iteration
// runs, so no closure check shortens the loop.
struct Request {
    test::EnergyBalanceRequestFixture fixture;

    explicit Request(int32_t n) : fixture(n) {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (int32_t i = 0; i < n; ++i) {
            fixture.shortwave_top.push_back(500.0f * u(rng));
            fixture.shortwave_bottom.push_back(80.0f * u(rng));
        }
    }

    backend::EnergyBalanceProcessRequestView view() const {
        backend::EnergyBalanceProcessRequestView v = fixture.view();
        v.n_samples = 16;
        v.max_iterations = kIterations;
        v.convergence_tolerance = 1e-7f;
        v.damping = 0.7f;
        return v;
    }
};

struct Split {
    double total = 0, render = 0, kernel = 0;
    int passes = 0;
};

Split run(EmbreeSceneManager& s, const Request& request, int threads) {
    omp_set_num_threads(threads);
    Split split;
    const embree::EnergyBalanceRender timed = [&](const EmbreeSceneManager& scene,
                                                  const requests::EnergyBalanceRequest& request) {
        const auto t0 = Clock::now();
        requests::EnergyBalanceRequest threaded = request;
        threaded.num_threads = threads;
        embree::EnergyBalanceResult out = embree::render_energy_balance(scene, threaded);
        split.render += seconds_since(t0);
        ++split.passes;
        return out;
    };
    const backend::EnergyBalanceProcessRequestView view = request.view();
    const auto t0 = Clock::now();
    const backend::EnergyBalanceProcessResult result = embree::execute_energy_balance_process(s, view, timed);
    split.total = seconds_since(t0);
    const std::vector<float> shortwave(result.temperature.size(), 300.0f);
    const auto k0 = Clock::now();
    for (int k = 0; k < kIterations; ++k)
        embree::solve_energy_balance_elements(view, result.temperature, shortwave, result.absorbed_longwave, true);
    split.kernel = seconds_since(k0) / kIterations;
    return split;
}

}  // namespace

int main() {
    EmbreeSceneManager s;
    make_canopy(s);
    const Request request(s.n_primitives());
    std::printf("energy-balance process, %d primitives, 16 samples per face, %d coupling iterations\n",
                s.n_primitives(), kIterations);
    std::printf("%8s %14s %16s %18s %16s %9s\n", "threads", "s/iteration", "longwave s/pass", "kernel+rest s/iter",
                "kernel s/solve", "speedup");
    double one_thread = 0;
    for (const int threads : {1, omp_get_num_procs()}) {
        const Split split = run(s, request, threads);
        // Every coupling iteration is one longwave pass and one solve; the final
        // closure adds one of each and the diagnostic one kernel evaluation.
        const double per_iteration = split.total / split.passes;
        const double render = split.render / split.passes;
        if (threads == 1) one_thread = per_iteration;
        std::printf("%8d %14.4f %16.4f %18.4f %16.4f %9.2f\n", threads, per_iteration, render, per_iteration - render,
                    split.kernel, one_thread / per_iteration);
    }
    return 0;
}
