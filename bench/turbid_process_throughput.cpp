// The turbid process chain on one domain of 16 owners (crowns of turbid
// foliage) x 16384 leaf-area samples, 32 bands: radiation, static
// physiology, energy balance (3 coupling passes) and one per-owner
// aggregation, each staged and committed as the module functions do. Per
// stage: its time and the shares of the leaf transport (timed around the
// integrator call), the identity checks (resolving the stored state against
// its domain), the copy of the state store, the per-owner summaries and the
// commit. The ratio compares each stage with the same stage at 1024 samples
// per owner in the same run. First, a small energy balance (16 owners x 2
// samples, one coupling pass, 8 rays per sample), whose elements are so few
// that its time is the call's fixed cost, beside the same call with a
// one-thread OpenMP team, which wakes no team.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "common/geometry/vector_math.h"
#include "common/turbid/processes/turbid_energy_balance_process.h"
#include "common/turbid/processes/turbid_radiation_process.h"
#include "common/turbid/processes/turbid_static_physiology_process.h"
#include "common/turbid/processes/turbid_process_commit.h"
#include "common/turbid/processes/turbid_static_physiology_state.h"
#include "common/turbid/turbid_host_aggregation.h"
#include "embree/embree_scene_manager.h"
#include "embree/processes/cpu_joint_process_backend.h"
#include "tests/cpp/common/turbid/processes/turbid_process_requests.h"
#include "tests/cpp/embree/scene_test_fixtures.h"

namespace {

using namespace tarn;
using Clock = std::chrono::steady_clock;
using embree::EmbreeSceneManager;
using F = backend::TurbidStateField;

constexpr uint64_t kDomain = 1;
constexpr int kOwners = 16;
constexpr int kBands = 32;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

template <class Work>
double timed(Work&& work) {
    const auto t0 = Clock::now();
    work();
    return seconds_since(t0);
}

float3 crown_low(int owner) {
    return {3.0f * static_cast<float>(owner % 4), 3.0f * static_cast<float>(owner / 4), 1.0f};
}

// Sixteen 2 m crowns (instances 0 to 15) of one turbid medium, and a domain
// of one owner per crown with its samples spread through the crown.
const backend::TurbidDomainStorage::Resident& make_scene(EmbreeSceneManager& s, uint32_t samples) {
    s.set_num_bands(kBands);
    s.upload_spectral_params(std::vector<float>(kBands, 0.3f));
    s.add_material(MaterialType::Lambertian, 0, EnergyPolicy::Reject, kNoSurfaceModelId);
    s.set_optical_turbid_media({1.0f}, {0}, {1}, {0.1f}, {0});
    for (int o = 0; o < kOwners; ++o) {
        const float3 lo = crown_low(o);
        s.add_instance(test::add_box_mesh(s, lo, lo + float3{2, 2, 2}, 0), 0, 0, 0, 1);
    }
    s.build();
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    backend::TurbidDomainStorage::Resident resident = test::make_resident(kDomain, 10, kOwners, samples);
    for (int o = 0; o < kOwners; ++o) {
        for (uint64_t k = resident.accepted.owner_offsets[o]; k < resident.accepted.owner_offsets[o + 1]; ++k) {
            const float3 p = crown_low(o) + float3{0.1f + 1.8f * u(rng), 0.1f + 1.8f * u(rng), 0.1f + 1.8f * u(rng)};
            const float3 n = normalized(float3{u(rng) - 0.5f, u(rng) - 0.5f, u(rng) + 0.1f});
            resident.accepted.samples[k].position = {p.x, p.y, p.z};
            resident.accepted.samples[k].normal = {n.x, n.y, n.z};
        }
    }
    backend::TurbidDomainStorage domains;
    test::add_resident(domains, resident);
    s.install_turbid_domains(std::move(domains));
    return s.turbid_domains().resident(kDomain);
}

struct Timing {
    double total = 0, transport = 0, identity = 0, copy = 0, summaries = 0, commit = 0;
};

// The parts every stage shares, timed apart after the stage: one copy of
// the store, one resolution of the new state, the summaries, the commit.
template <class Stage, class Summaries>
turbid::TurbidStateToken run_stage(EmbreeSceneManager& scene, Timing& t, Stage&& stage, Summaries&& summaries) {
    backend::TurbidStateStorage staged;
    turbid::TurbidStateToken token;
    t.total = timed([&] { std::tie(staged, token) = stage(); });
    t.copy = timed([&] { backend::TurbidStateStorage copy = scene.turbid_residency().states; });
    t.identity = timed([&] { staged.resolve(token, scene.turbid_domains()); });
    t.summaries = timed([&] { summaries(staged, token); });
    t.commit = timed([&] { backend::commit_turbid_process_states(scene, std::move(staged)); });
    t.total += t.commit;
    return token;
}

struct Chain {
    Timing radiation, physiology, balance, aggregation;
};

// The scene's leaf transport, its time added to `seconds`.
embree::TurbidLeafRRTCall timed_transport(double& seconds) {
    return [&seconds](const EmbreeSceneManager& s, const requests::LeafRRTRequest& q) {
        const auto t0 = Clock::now();
        embree::TurbidLeafRRTResult r = embree::run_scene_leaf_rrt(s, q);
        seconds += seconds_since(t0);
        return r;
    };
}

// The radiation and static-physiology stages, committed; returns the
// physiology state the energy balance starts from.
turbid::TurbidStateToken radiation_and_physiology(EmbreeSceneManager& scene,
                                                  const backend::TurbidDomainStorage::Resident& resident, Chain& c) {
    const backend::TurbidDomainStorage& domains = scene.turbid_domains();
    backend::OwnedTurbidRadiationRequest radiation;
    std::vector<float> wavelengths;
    for (int b = 0; b < kBands; ++b) wavelengths.push_back(400.0f + 10.0f * b);
    test::fill_radiation_request(radiation, resident, wavelengths);
    for (auto& o : radiation.owners) o.transport_medium_id = 0;
    radiation.view.rays_per_sample = 1;
    const turbid::TurbidStateToken radiation_token = run_stage(
        scene, c.radiation,
        [&] {
            const embree::CpuJointProcessBackend cpu(scene, "turbid", timed_transport(c.radiation.transport));
            auto staged = backend::stage_turbid_radiation(cpu, resident, radiation);
            return std::pair(std::move(staged.states), staged.token);
        },
        [&](const backend::TurbidStateStorage& s, const turbid::TurbidStateToken& t) {
            backend::aggregate_turbid_radiation_groups(s.resolve(t, domains), resident);
        });

    backend::OwnedTurbidStaticPhysiologyRequest physiology;
    test::fill_static_physiology_request(physiology, resident, radiation_token);
    const std::vector<F> leaf_fields{F::kAn, F::kGs, F::kCi, F::kPhiF};
    const turbid::TurbidStateToken physiology_token = run_stage(
        scene, c.physiology,
        [&] {
            const embree::CpuJointProcessBackend cpu(scene, "turbid");
            auto staged = backend::stage_turbid_static_physiology(cpu, resident, physiology);
            return std::pair(std::move(staged.states), staged.token);
        },
        [&](const backend::TurbidStateStorage& s, const turbid::TurbidStateToken& t) {
            backend::aggregate_turbid_state_host(s, t, domains, leaf_fields);
        });
    // The static-physiology stage checks its stored result once more.
    c.physiology.identity += timed([&] {
        backend::check_turbid_static_physiology_identity(scene.turbid_residency().states, physiology_token, domains);
    });
    return physiology_token;
}

Chain run(uint32_t samples) {
    EmbreeSceneManager scene;
    const backend::TurbidDomainStorage::Resident& resident = make_scene(scene, samples);
    const backend::TurbidDomainStorage& domains = scene.turbid_domains();
    Chain c;
    const turbid::TurbidStateToken physiology_token = radiation_and_physiology(scene, resident, c);

    backend::OwnedTurbidEnergyBalanceRequest balance;
    test::fill_energy_balance_request(balance, resident, physiology_token);
    for (auto& o : balance.owner_parameters) o.transport_medium_id = 0;
    balance.rays_per_sample = 1;
    balance.max_iterations = 3;
    const std::vector<F> energy_fields{F::kTemperature, F::kAbsorbedLwTop, F::kSensibleHeat, F::kLatentHeat,
                                       F::kEmittedLongwave};
    const turbid::TurbidStateToken balance_token = run_stage(
        scene, c.balance,
        [&] {
            const embree::CpuJointProcessBackend cpu(scene, "turbid", timed_transport(c.balance.transport));
            auto staged = backend::stage_turbid_energy_balance(cpu, resident, balance);
            return std::pair(std::move(staged.states), staged.token);
        },
        [&](const backend::TurbidStateStorage& s, const turbid::TurbidStateToken& t) {
            backend::aggregate_turbid_state_host(s, t, domains, energy_fields);
        });

    c.aggregation.total = timed([&] {
        backend::aggregate_turbid_state_host(scene.turbid_residency().states, balance_token, domains, energy_fields);
    });
    c.aggregation.identity = timed([&] { scene.turbid_residency().states.resolve(balance_token, domains); });
    c.aggregation.summaries = c.aggregation.total - c.aggregation.identity;
    return c;
}

void print(const char* stage, const Timing& t, const Timing& reference) {
    const auto share = [&](double part) { return 100.0 * part / t.total; };
    std::printf("%-18s %9.3f %11.1f %10.1f %8.1f %12.1f %9.1f %9.1f %10.2f\n", stage, t.total, share(t.transport),
                share(t.identity), share(t.copy), share(t.summaries), share(t.commit),
                share(t.total - t.transport - t.identity - t.copy - t.summaries - t.commit), t.total / reference.total);
}

}  // namespace

// The best of five stagings (uncommitted, so each starts from the same
// state) of one coupling pass on 2 samples per owner, with an OpenMP team of
// `threads`.
double small_balance_seconds(int threads) {
    EmbreeSceneManager scene;
    const backend::TurbidDomainStorage::Resident& resident = make_scene(scene, 2);
    Chain c;
    backend::OwnedTurbidEnergyBalanceRequest balance;
    test::fill_energy_balance_request(balance, resident, radiation_and_physiology(scene, resident, c));
    for (auto& o : balance.owner_parameters) o.transport_medium_id = 0;
    balance.max_iterations = 1;
    const int previous = omp_get_max_threads();
    omp_set_num_threads(threads);
    const embree::CpuJointProcessBackend cpu(scene, "turbid");
    double best = 1e30;
    for (int k = 0; k < 6; ++k) {
        const double t = timed([&] { backend::stage_turbid_energy_balance(cpu, resident, balance); });
        if (k > 0) best = std::min(best, t);  // the first warms the caches
    }
    omp_set_num_threads(previous);
    return best;
}

int main() {
    const double small = small_balance_seconds(omp_get_max_threads()), single = small_balance_seconds(1);
    std::printf("energy balance, %d owners x 2 samples, 1 pass: %.3f ms; with a 1-thread OpenMP team %.3f ms; "
                "ratio %.2f\n",
                kOwners, small * 1e3, single * 1e3, small / single);
    std::printf("turbid processes: %d owners x 16384 samples, %d bands, 1 ray per sample, 3 coupling passes\n", kOwners,
                kBands);
    const Chain reference = run(1024);
    const Chain c = run(16384);
    std::printf("%-18s %9s %11s %10s %8s %12s %9s %9s %10s\n", "stage", "total s", "transport %", "identity %",
                "copy %", "summaries %", "commit %", "other %", "x 1024/own");
    print("radiation", c.radiation, reference.radiation);
    print("static physiology", c.physiology, reference.physiology);
    print("energy balance", c.balance, reference.balance);
    print("aggregation", c.aggregation, reference.aggregation);
    return 0;
}
