/*
 * Builds the parameter record that the shader family reads and picks the pipeline variant to run.
 * A pass starts from photon_pass_shape, adds the fields that are its own, and hands the shape to
 * flux_pass_params, which joins it with the scene's settings. The record also carries the choice
 * of who tallies the budget, and the passes read it back after the run to decide whether the host
 * must fill it in.
 */
#include "vulkan/passes/photons/flux_pass_params.h"

#include <algorithm>

#include "common/transport/forward_source_entry.h"
#include "vulkan/passes/photons/photon_source_view.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {

// The host formula knows only the sun and a uniform sky, so any other sky, or a turbid medium,
// moves the tally to the shader. An offset of 0 is a valid table position, hence the tests with >=
// 0.
bool flux_gpu_tally(const VulkanSceneManager& scene) {
    const SkySelection& sky = scene.sky();
    return !scene.optical_turbid_media().empty() || sky.directional_offset >= 0 || sky.hosek_wilkie_offset >= 0;
}

// Copies only what both passes share. Bounces, decompose, table sizes and the forward fields keep
// their defaults until the caller sets them.
FluxPassShape photon_pass_shape(const requests::PhotonRequest& r, float extent_x, float extent_y) {
    FluxPassShape s;
    s.nx = r.nx;
    s.ny = r.ny;
    s.bands = r.num_bands;
    s.num_photons = r.num_photons;
    s.max_depth = r.max_depth;
    s.rr_depth = r.rr_depth;
    s.extent_x = extent_x;
    s.extent_y = extent_y;
    s.prob_sun = r.prob_sun;
    return s;
}

FluxPassParams flux_pass_params(const VulkanSceneManager& scene, const FluxPassShape& s) {
    // Zeroing the record clears the abort and tally words as well as the batch fields and padding,
    // so no stale error bits go to the device.
    FluxPassParams p{};
    p.bands = s.bands;
    p.nx = s.nx;
    p.ny = s.ny;
    p.max_depth = s.max_depth;
    p.rr_depth = s.rr_depth;
    p.max_bounces = std::max(s.max_bounces, 0);
    p.extent_x = s.extent_x;
    p.extent_y = s.extent_y;
    // The tile itself, not the map extent: with a size of 0 the scene is
    // bounded, whatever the repetition count.
    const RepetitionSettings& tile = scene.repetition();
    p.tile_x = tile.scene_x_size;
    p.tile_y = tile.scene_y_size;
    p.plane_height = scene.measurement_plane_height();
    const transport::ForwardSourceView source = photon_source_view(scene);
    // Divides by the photons of the whole run, not of one batch, so each photon has the same
    // weight however the run is cut up.
    p.area_per_photon =
        static_cast<float>(transport::forward_source_area_per_photon(source, s.extent_x, s.extent_y, s.num_photons));
    const EmitterSettings& emitter = scene.emitter();
    p.emitter[0] = emitter.direction.x;
    p.emitter[1] = emitter.direction.y;
    p.emitter[2] = emitter.direction.z;
    const SkySelection& sky = scene.sky();
    p.hw_sky_sun[0] = sky.sun_direction.x;
    p.hw_sky_sun[1] = sky.sun_direction.y;
    p.hw_sky_sun[2] = sky.sun_direction.z;
    const SceneBounds& b = scene.bounds();
    p.top = b.max.z;
    p.repetitions = scene.repetition().num_repetitions;
    p.emitter_offset = emitter.spectral_offset;
    p.sky_offset = sky.uniform_offset;
    p.hw_sky_offset = sky.hosek_wilkie_offset;
    p.decompose = s.decompose ? 1u : 0u;
    p.prob_sun = s.prob_sun;
    p.wavelength_offset = static_cast<float>(s.wavelength_offset);
    p.gpu_tally = flux_gpu_tally(scene) ? 1.0f : 0.0f;
    p.forward = s.forward ? 1u : 0u;
    p.layers = s.layers;
    p.terrain_instance_id = s.terrain_instance_id;
    p.per_leaf = s.per_leaf ? 1u : 0u;
    p.primitives = s.primitives;
    // Shifted by one so that 0 can mean none: offset 0 is stored as 1, offset 4 as 5, and -1 as 0.
    p.directional_offset_plus_one = sky.directional_offset >= 0 ? sky.directional_offset + 1 : 0;
    p.media = static_cast<uint32_t>(scene.optical_turbid_media().size());
    p.material_medium_ids = s.material_medium_ids;
    p.bounds_min[0] = b.min.x;
    p.bounds_min[1] = b.min.y;
    p.bounds_min[2] = b.min.z;
    p.bounds_max[0] = b.max.x;
    p.bounds_max[1] = b.max.y;
    p.bounds_max[2] = b.max.z;
    // Areas, factors and chances all come from the same source view, so they describe the same set
    // of entry faces.
    const transport::BoxEntryFaces<float> sun_faces = transport::sun_entry_faces<float>(source);
    const transport::BoxEntryFaces<float> sky_faces = transport::sky_entry_faces<float>(source);
    const float sun_areas[4] = {sun_faces.top, sun_faces.x, sun_faces.y, sun_faces.total};
    const float sky_areas[4] = {sky_faces.top, sky_faces.x, sky_faces.y, sky_faces.total};
    std::copy(sun_areas, sun_areas + 4, p.sun_faces);
    std::copy(sky_areas, sky_areas + 4, p.sky_faces);
    p.entry_factors[0] = sun_faces.factor();
    p.entry_factors[1] = sky_faces.factor();
    const transport::ForwardSourceChances chances = transport::forward_source_chances(source, s.prob_sun);
    p.source_chances[0] = static_cast<float>(chances.sun);
    p.source_chances[1] = static_cast<float>(chances.sky);
    return p;
}

// Turbid is tested first and wins when both flags are set. The general and turbid variants load
// the same shader file and differ only in the specialization constant, so each needs its own slot.
FluxVariantChoice flux_variant(bool turbid, bool constant_profile) {
    if (turbid) return {kFluxTurbid, "forward_flux.spv", 1};
    if (constant_profile) return {kFluxConstant, "forward_flux_constant.spv", 0};
    return {kFluxGeneral, "forward_flux.spv", 0};
}

}  // namespace tarn::vulkan
