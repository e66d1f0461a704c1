// The joint thermo-physiology process on a canopy of 10^4 and of 10^5 leaf
// triangles over a ground (half of them Farquhar leaves, half surfaces, the
// ground a terrain element) beside one turbid domain of 4 owners x 4096
// samples in four crowns, 4 rays per element, at most 10 iterations: the full
// solve, split into the radiation stages (timed around the integrator calls)
// and the rest (sweeps and source tables), then the pre-commit validation and
// the commit of a converged result. The ratios compare the larger canopy with
// the smaller one of the same run.
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "common/geometry/vector_math.h"
#include "common/process/joint/joint_thermo_physiology_commit.h"
#include "common/process/joint_thermo_physiology_state.h"
#include "embree/embree_scene_manager.h"
#include "embree/processes/joint_result_validation.h"
#include "embree/processes/joint_thermo_physiology_staging.h"
#include "leaf_layer.h"
#include "tests/cpp/common/process/joint_request_fixture.h"
#include "tests/cpp/common/turbid/turbid_store_fixtures.h"
#include "tests/cpp/embree/scene_test_fixtures.h"

namespace {

using namespace tarn;
using Clock = std::chrono::steady_clock;
using embree::EmbreeSceneManager;

constexpr uint64_t kDomain = 1;
constexpr int kOwners = 4;
constexpr uint32_t kSamplesPerOwner = 4096;
constexpr int kCrownInstance = 2;  // crowns are instances 2 to 5, after the ground and the leaves

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

float3 crown_low(int owner) { return {12.0f + 2.5f * owner, 2.0f, 1.0f}; }

// Leaves of 0.1 m in a 10 m x 10 m x 2 m layer above a 24 m x 10 m ground,
// and beside them four 2 m crowns of turbid foliage (material 1, medium 0)
// holding the domain's samples.
void make_scene(EmbreeSceneManager& s, int leaves) {
    s.set_num_bands(1);
    s.upload_spectral_params({0.3f});
    s.add_material(MaterialType::Lambertian, 0, EnergyPolicy::Reject, kNoSurfaceModelId);
    s.add_material(MaterialType::Lambertian, 0, EnergyPolicy::Reject, kNoSurfaceModelId);
    s.set_optical_turbid_media({1.0f}, {0}, {1}, {0.1f}, {-1, 0});
    s.add_instance(s.add_mesh({{0, 0, 0}, {24, 0, 0}, {24, 10, 0}, {0, 10, 0}}, {}, {{0, 1, 2}, {0, 2, 3}}, 0, {}), 0,
                   0, 0, 1);
    bench::add_leaf_layer(s, leaves);
    for (int o = 0; o < kOwners; ++o) {
        const float3 lo = crown_low(o);
        s.add_instance(test::add_box_mesh(s, lo, lo + float3{2, 2, 2}, 1), 0, 0, 0, 1);
    }
    s.build();

    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    backend::TurbidDomainStorage domains;
    backend::TurbidDomainStorage::Resident resident = test::make_resident(kDomain, 10, kOwners, kSamplesPerOwner);
    for (int o = 0; o < kOwners; ++o) {
        for (uint64_t k = resident.accepted.owner_offsets[o]; k < resident.accepted.owner_offsets[o + 1]; ++k) {
            const float3 p = crown_low(o) + float3{0.1f + 1.8f * u(rng), 0.1f + 1.8f * u(rng), 0.1f + 1.8f * u(rng)};
            const float3 n = normalized(float3{u(rng) - 0.5f, u(rng) - 0.5f, u(rng) + 0.1f});
            resident.accepted.samples[k].position = {p.x, p.y, p.z};
            resident.accepted.samples[k].normal = {n.x, n.y, n.z};
            resident.accepted.samples[k].weight = 1.0f;
        }
    }
    test::add_resident(domains, resident);
    s.install_turbid_domains(std::move(domains));
    // The radiation state the joint turbid state starts from.
    backend::TurbidStateStorage states;
    states.publish(s.turbid_domains().resident(kDomain),
                   test::make_candidate(static_cast<std::size_t>(kOwners) * kSamplesPerOwner));
    s.commit_turbid_states(std::move(states));
}

// One element per leaf triangle (even ones Farquhar leaves), the ground as
// terrain, and the four owners.
backend::OwnedJointThermoPhysiologyRequest make_request(int leaves) {
    std::vector<physiology::JointElementDescriptor> elements;
    for (int i = 0; i < leaves; ++i) {
        const auto p = static_cast<uint32_t>(2 + i);
        elements.push_back(i % 2 == 0 ? test::joint_leaf(1 + i, p)
                                      : test::joint_surface(1 + i, physiology::kJointMeshPrimitive, p));
    }
    elements.push_back(test::joint_surface(leaves + 1, physiology::kJointTerrain, 0));
    for (int o = 0; o < kOwners; ++o)
        elements.push_back(test::joint_surface(leaves + 2 + o, physiology::kJointTurbidOwner, o));
    backend::OwnedJointThermoPhysiologyRequest r = test::joint_request(elements);
    r.terrain_primitive_indices = {0, 1};
    for (int o = 0; o < kOwners; ++o) {
        const std::size_t e = static_cast<std::size_t>(leaves + 1 + o);
        r.domain_ids[e] = kDomain;
        r.transport_medium_ids[e] = 0;
        r.transport_instance_ids[e] = kCrownInstance + o;
    }
    // Loose tolerances and a clear sky, so that the smaller canopy converges
    // within the 10 iterations and its validation and commit are timed too.
    r.max_iterations = 10;
    r.convergence_tolerance = 0.5f;
    r.energy_tolerance = 5.0f;
    r.physiology_tolerance = 0.05f;
    r.sky_lw_radiance = 100.0f;  // a clear sky
    r.validate();
    return r;
}

struct Timing {
    double solve = 0, radiation = 0, validation = -1, commit = -1;
    uint32_t iterations = 0;
    float temperature_change = 0, energy_residual = 0, physiology_change = 0;
};

Timing run(int leaves) {
    EmbreeSceneManager scene;
    make_scene(scene, leaves);
    const backend::OwnedJointThermoPhysiologyRequest request = make_request(leaves);

    Timing t;
    const embree::TurbidLeafRRTCall timed = [&](const EmbreeSceneManager& s, const requests::LeafRRTRequest& q) {
        const auto t0 = Clock::now();
        embree::TurbidLeafRRTResult r = embree::run_turbid_leaf_rrt_in_process_cpu(s, q);
        t.radiation += seconds_since(t0);
        return r;
    };
    const auto t0 = Clock::now();
    embree::StagedJointThermoPhysiology staged = embree::stage_joint_thermo_physiology(scene, request, timed);
    t.solve = seconds_since(t0);
    t.iterations = staged.state.iterations;
    t.temperature_change = staged.state.max_temperature_change;
    t.energy_residual = staged.state.max_energy_residual;
    t.physiology_change = staged.state.max_physiology_change;
    if (staged.state.converged == 0) return t;  // only converged results are validated and committed
    const auto t1 = Clock::now();
    embree::validate_joint_result(scene, request, staged);
    t.validation = seconds_since(t1);
    const auto t2 = Clock::now();
    backend::commit_joint_thermo_physiology(scene, std::move(staged));
    t.commit = seconds_since(t2);
    return t;
}

}  // namespace

int main() {
    std::printf("joint thermo-physiology: full solve, %d owners x %u turbid samples, 4 rays per element, "
                "at most 10 iterations (validation and commit only when converged, else -1)\n",
                kOwners, kSamplesPerOwner);
    std::printf("%9s %6s %8s %10s %8s %10s %12s %10s %12s %10s %9s\n", "elements", "iters", "max dT", "residual",
                "dphys", "solve s", "radiation s", "sweeps s", "validate s", "commit s", "solve x");
    Timing reference;
    for (const int leaves : {10000, 100000}) {
        const Timing t = run(leaves);
        if (leaves == 10000) reference = t;
        std::printf("%9d %6u %8.4f %10.4f %8.4f %10.4f %12.4f %10.4f %12.6f %10.6f %9.2f\n", leaves, t.iterations,
                    t.temperature_change, t.energy_residual, t.physiology_change, t.solve, t.radiation,
                    t.solve - t.radiation, t.validation, t.commit, t.solve / reference.solve);
    }
    return 0;
}
