#pragma once
// The checks of the thermal simulation functions (energy balance in one band
// and multiband, turbid leaf radiative transfer), each before any work, with
// the messages and exception types every backend shares. Each also settles
// the sun direction: a run with a sun needs a finite non-zero one; a run
// without a sun takes any value and is given a harmless vertical one.

#include <cstdint>
#include <vector>

#include "common/requests/energy_balance_multiband_request.h"
#include "common/requests/energy_balance_request.h"
#include "common/requests/leaf_rrt_request.h"
#include "common/scene/table_entry.h"

namespace tarn::validation {

// `primitives`: the scene's primitive count, which the optics arrays follow.
void check_energy_balance_request(requests::EnergyBalanceRequest& request, int32_t primitives);
void check_energy_balance_multiband_request(requests::EnergyBalanceMultibandRequest& request, int32_t primitives);

// What the leaf transport's checks read of the scene: its instances (the
// longwave arrays follow them), its optical turbid media and its bands
// (the module functions hold their n_bands to them).
struct LeafRRTSceneCounts {
    int32_t instances = 0;
    int32_t media = 0;
    // Per medium: whether a material maps to it, whose leaves give a sample
    // in it its optics (empty: every medium has one).
    std::vector<bool> medium_has_material;
    int32_t bands = 0;
};
template <class Scene>
LeafRRTSceneCounts leaf_rrt_scene_counts(const Scene& scene) {
    const auto& media = scene.optical_turbid_media();
    const auto materials = static_cast<int64_t>(scene.materials().size());
    LeafRRTSceneCounts counts{scene.num_instances(), static_cast<int32_t>(media.size()), {}, scene.num_bands()};
    for (const auto& medium : media)
        counts.medium_has_material.push_back(table_has_entry(medium.material_id, materials));
    return counts;
}

// The leaf transport's checks, in two steps, so that a binding can refuse by
// the declared shapes before it copies an array: the shapes and sizes (no
// value is read; the views may hold no data), then every value the run
// reads, which settles the sun direction. The per-instance longwave arrays
// are held to their lengths and values in thermal mode only: no other run
// reads them. Ray and depth counts below 1 give zeros (the GPU passes refuse
// them with their own words). No run reads the per-medium optics arrays
// (the leaves take theirs from the media's materials), nor an instance id
// beyond the scene's but as no instance: the GPU modules hold the optics to
// their dimensions only, by their own rules.
void check_leaf_rrt_arrays(const requests::LeafRRTRequest& request, const LeafRRTSceneCounts& scene);
// The first rules of the shapes: the sample arrays against the positions'
// row count (std::runtime_error naming the first array of the wrong shape).
void check_leaf_rrt_sample_shapes(const requests::LeafRRTRequest& request);
void check_leaf_rrt_values(requests::LeafRRTRequest& request, const LeafRRTSceneCounts& scene);
// Both steps, in that order.
void check_leaf_rrt_request(requests::LeafRRTRequest& request, const LeafRRTSceneCounts& scene);
// One of those rules, which a module may also apply outside thermal mode
// (the Vulkan pass does, in every mode, also to samples already on its
// device): the per-instance longwave arrays are empty (not given) or hold one
// value per scene instance.
void require_leaf_rrt_instance_lengths(uint64_t longwave_values, uint64_t emissivity_values, int32_t instances);
// The leaf transport functions' work, rays_per_sample x n_bands x samples
// (samples below 2^32), within native device indexing, as the Vulkan pass
// dispatches it; the modules' processes keep their own ray budgets.
void require_leaf_rrt_work_count(int32_t rays_per_sample, int32_t n_bands, uint64_t samples);

}  // namespace tarn::validation
