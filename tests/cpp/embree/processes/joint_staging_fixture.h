#pragma once
// A built scene of two triangles with a resident turbid domain of two owners,
// joint requests over it, and a transport that counts its calls.

#include <cstdint>
#include <utility>
#include <vector>

#include "../../common/process/joint_request_fixture.h"
#include "../../common/turbid/turbid_store_fixtures.h"
#include "embree/embree_scene_manager.h"
#include "embree/turbid/turbid_leaf_rrt_call.h"

namespace tarn::test {

using embree::EmbreeSceneManager;
using embree::TurbidLeafRRTResult;
using turbid::TurbidWorkflowStage;
using OwnedJointRequest = backend::OwnedJointThermoPhysiologyRequest;

inline constexpr uint64_t kDomain = 7;

// Two triangles of areas 0.5 and 2 as instances 0 and 1, one turbid medium
// (of material 1), and a resident domain of two owners with two samples each
// (weights 1 to 4).
inline void make_scene(EmbreeSceneManager& s, bool build = true) {
    s.set_num_bands(1);
    s.upload_spectral_params({0.3f});
    s.add_material(MaterialType::Lambertian, 0, EnergyPolicy::Reject, kNoSurfaceModelId);
    s.add_material(MaterialType::Lambertian, 0, EnergyPolicy::Reject, kNoSurfaceModelId);
    s.set_optical_turbid_media({1.0f}, {0}, {1}, {0.1f}, {-1, 0});
    s.add_instance(s.add_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {{0, 1, 2}}, 0, {}), 0, 0, 0, 1);
    s.add_instance(s.add_mesh({{0, 0, 1}, {2, 0, 1}, {0, 2, 1}}, {}, {{0, 1, 2}}, 0, {}), 0, 0, 0, 1);
    if (build) s.build();
    backend::TurbidDomainStorage domains;
    add_resident(domains, make_resident(kDomain, 70, 2, 2));
    s.install_turbid_domains(std::move(domains));
}

// Installs a state of `stage` as the domain's current one.
inline void install_state(EmbreeSceneManager& s, TurbidWorkflowStage stage) {
    backend::TurbidStateStorage states = s.turbid_residency().states;
    // A derived state needs the radiation state it derives from.
    if (stage != TurbidWorkflowStage::kRadiation)
        states.publish(s.turbid_domains().resident(kDomain), make_candidate(4));
    states.publish(s.turbid_domains().resident(kDomain), make_candidate(4, stage));
    s.commit_turbid_states(std::move(states));
}

// A transport whose longwave does not depend on the sources, so a balanced
// state stays balanced; it counts its calls (one per radiation stage and
// pass: the mesh pass, then one per turbid domain).
struct CountingRrt {
    int calls = 0;
    embree::TurbidLeafRRTCall function() {
        return [this](const EmbreeSceneManager&, const requests::LeafRRTRequest& q) {
            ++calls;
            TurbidLeafRRTResult r;
            r.absorbed_top.assign(static_cast<std::size_t>(q.n_leaf_samples()), 330.0f);
            r.absorbed_bottom.assign(static_cast<std::size_t>(q.n_leaf_samples()), 300.0f);
            return r;
        };
    }
};

inline OwnedJointRequest mesh_request() { return joint_mesh_request(); }
inline OwnedJointRequest turbid_request() { return joint_turbid_request(kDomain); }

}  // namespace tarn::test
