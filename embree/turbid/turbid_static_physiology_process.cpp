/*
 * Derives the static-physiology state of a resident domain from a stored radiation state and
 * stages it for a later commit. Staging resolves the radiation by the request's token, runs the
 * assembly with its samples spread over the cores, publishes the result into a copy of the scene's
 * store, then checks and aggregates that copy. The scene is const throughout, so a throw at any
 * step leaves its store as it was.
 */
#include "embree/turbid/turbid_static_physiology_process.h"

#include <stdexcept>
#include <utility>

#include "common/turbid/processes/turbid_static_physiology_state.h"
#include "embree/embree_scene_manager.h"
#include "embree/processes/parallel_elements.h"

namespace tarn::embree {
namespace {

using backend::TurbidStateField;

// Samples spread over the process team; the calling thread watches for Ctrl-C.
void run_samples_in_parallel(uint64_t count, const std::function<void(uint64_t)>& body) {
    for_each_element(static_cast<int64_t>(count), [&](int64_t k) { body(static_cast<uint64_t>(k)); });
}

}  // namespace

backend::TurbidStateCandidate execute_turbid_static_physiology(
    const EmbreeSceneManager& scene, const backend::TurbidDomainStorage::Resident& resident,
    const backend::OwnedTurbidStaticPhysiologyRequest& request, const backend::OwnedTurbidState& radiation) {
    // Comes before the scene check, so a request refused here is reported even when the scene is
    // not built.
    request.validate(resident.request.description);
    if (!scene.is_built() || scene.optical_turbid_media().empty())
        throw std::runtime_error("Embree StaticPhysiology requires a built optical scene. No fallback was performed.");
    return backend::assemble_turbid_static_physiology_state(resident, request, radiation, run_samples_in_parallel);
}

StagedTurbidStaticPhysiology stage_turbid_static_physiology(
    const EmbreeSceneManager& scene, const backend::TurbidDomainStorage::Resident& resident,
    const backend::OwnedTurbidStaticPhysiologyRequest& request) {
    const backend::TurbidDomainStorage& domains = scene.turbid_domains();
    // The scene's store stays as it is until the binding commits: no copy of the state is needed.
    const backend::OwnedTurbidState& radiation =
        scene.turbid_residency().states.resolve_for_domain(request.view.radiation_token, domains, resident.domain_id);
    backend::TurbidStateCandidate payload = execute_turbid_static_physiology(scene, resident, request, radiation);
    // The store is copied only once the solve has returned, so a failed solve costs no copy.
    // Token, groups and formulations start empty and are filled below.
    StagedTurbidStaticPhysiology staged{scene.turbid_residency().states, {}, {}, {}};
    staged.token = staged.states.publish(resident, std::move(payload));
    // Reads the staged copy, as the scene's own store does not hold the new token before the
    // commit.
    backend::check_turbid_static_physiology_identity(staged.states, staged.token, domains);
    staged.groups = backend::aggregate_turbid_state_host(
        staged.states, staged.token, domains,
        {TurbidStateField::kAn, TurbidStateField::kGs, TurbidStateField::kCi, TurbidStateField::kPhiF});
    // Copied out, so the formulations stay readable after the commit moves the staged store away.
    staged.formulations = staged.states.states.at(staged.token.state_id).owner_formulations;
    return staged;
}

}  // namespace tarn::embree
