// Reductions of turbid states on the OptiX device.
#include "optix/turbid/optix_turbid_state_reduction.h"

#include "optix/device/scoped_device.h"
#include "optix/kernels/turbid/turbid_state.h"
#include "optix/scene/scene_manager.h"

namespace tarn::optix {
namespace {

// The caller must hold the returned guard in a local until its device work is done.
cuda::ScopedDevice scene_device(const SceneManager& scene) {
    return cuda::ScopedDevice(scene.context().device_id(), "Failed to set CUDA device: ");
}

}  // namespace

// The host checks run before either view is taken, so a bad token or field list fails before any
// device work. Both views are taken from the same resolved state, which pairs its planes with the
// owner offsets of its own domain.
std::vector<backend::TurbidAggregationGroup> aggregate_resident_turbid_state(
    SceneManager& scene, const turbid::TurbidStateToken& token, const std::vector<backend::TurbidStateField>& fields) {
    const backend::TurbidSceneResidency& turbid = scene.turbid_residency();
    const backend::OwnedTurbidState& state =
        backend::check_turbid_state_aggregation(turbid.states, token, turbid.domains, fields);
    const TurbidStateDeviceView planes = scene.turbid_state_device_view(token);
    const TurbidDomainDeviceView domain = scene.turbid_domain_device_view(state.domain_id);
    const cuda::ScopedDevice guard = scene_device(scene);
    std::vector<backend::TurbidAggregationGroup> groups = backend::aggregate_turbid_state_optix(
        planes.state_array, planes.status_words, domain.owner_offsets, domain.sample_count, domain.owner_count, fields);
    // The device gets only offsets and counts, so ids are filled in here by position: group k is
    // owner k of the domain, and there may be no more groups than owners.
    const auto& owners = turbid.domains.resident(state.domain_id).accepted.owners;
    for (std::size_t k = 0; k < groups.size(); ++k) {
        groups[k].instance_id = owners[k].instance_id;
        groups[k].model_id = owners[k].model_id;
    }
    return groups;
}

// Uses the scene only for its device; no resident state is read.
backend::TurbidFieldMoments test_turbid_weighted_reduction(const SceneManager& scene, const std::vector<float>& values,
                                                           const std::vector<float>& weights) {
    const cuda::ScopedDevice guard = scene_device(scene);
    return backend::test_weighted_turbid_state_optix(values, weights);
}

}  // namespace tarn::optix
