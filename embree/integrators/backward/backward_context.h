#pragma once
// Everything a backward sample reads of the scene and the run, gathered once
// per render so the per-pixel code does no lookups or checks of its own.

#include <cstdint>
#include <memory>
#include <vector>

#include "common/closures/closure_scene_view.h"
#include "common/geometry/sensor_data.h"
#include "common/illumination/scene_settings.h"
#include "common/media/optical_turbid_medium.h"
#include "common/requests/backward_request.h"
#include "common/scene/table_entry.h"
#include "common/state_fields/primitive_state.h"
#include "common/surfaces/constant_surface_optics.h"
#include "common/transport/backward_sample_start.h"
#include "common/transport/instance_leaf_emission.h"
#include "common/transport/turbid_spectral_collision.h"
#include "common/transport/turbid_scene_tables.h"
#include "embree/integrators/backward/traced_rays.h"
#include "embree/media/transport_query.h"

namespace tarn::embree {

class EmbreeSceneManager;
namespace product {
struct OpticalSampleRecord;
}

struct BackwardContext {
    using Query = EmbreeTransportQuery;                   // the turbid walk's
    static constexpr bool kServesSpectralSources = true;  // resident source fields at leaf collisions
    SceneRays rays;
    ClosureSceneView closures;  // its constant surfaces are the table below
    std::shared_ptr<const surface::ConstantSurfaceOptics> constant_surfaces;
    backend::SensorData sensor;
    int32_t width = 0, height = 0, bands = 0;
    int32_t max_depth = 0, rr_depth = 0;
    requests::ProductRequest request;
    EmissionMode mode = EmissionMode::Optical;
    float3 sun{};                       // unit vector toward the sun
    const float* solar = nullptr;       // irradiance per band, or null when the emitter has none
    const float* table = nullptr;       // spectral parameter table
    std::size_t table_size = 0;
    SkySelection sky;
    RepetitionSettings repetition;
    bool terrain_following = false;
    bool footprints = false;            // the field programs need ray footprints
    // Primary rays of neighbouring pixels go to Embree as packets (surface
    // scenes only): see make_backward_context for when that pays.
    bool camera_packets = false;
    float scene_max_z = 0.0f;
    float scene_min_z = 0.0f;
    const float* temperatures = nullptr;  // per primitive as published, or null
    const float* emissivities = nullptr;
    int32_t temperature_count = 0;  // the primitives each was published for
    int32_t emissivity_count = 0;
    int32_t primitive_count = 0;
    std::vector<float> wavelengths;  // per band, 0 beyond the scene's list
    // Scenes with optical turbid media take the turbid path.
    bool turbid = false;
    bool has_homogeneous = false;  // some medium is homogeneous (medium_kind 1)
    const OpticalTurbidMediumData* media = nullptr;
    int32_t media_count = 0;
    EmbreeTransportQuery query;        // the turbid walk's rays and media look-ups
    transport::TurbidSceneTables tables;
    int32_t instance_count = 0;
    const InstanceTurbidThermalState* instance_thermal = nullptr;  // per instance, or null
    const float* instance_sif = nullptr;                           // band-major per instance, or null
    std::size_t instance_sif_size = 0;
    transport::InstanceSifGrids instance_sif_grids;  // unusable without source grids
    // The resident source fields that serve leaf emission in this mode, by boundary instance.
    transport::TurbidCollisionSources collision_sources;
    // Benchmarks only: when set, every worker adds the rays its samples traced.
    TracedRays* traced_rays = nullptr;

    float wavelength(int32_t band) const noexcept {
        return table_has_entry(band, wavelengths.size()) ? wavelengths[band] : 0.0f;
    }
    float solar_irradiance(int32_t band) const noexcept { return solar != nullptr ? solar[band] : 0.0f; }
    // Sky radiance of the scene's selected sky for direction d and band b.
    float sky_radiance(const float3& d, int32_t band) const noexcept {
        return table_has_entry(band, uniform_sky.size()) ? uniform_sky[band] : selected_sky_radiance(d, band);
    }
    // Per band, the radiance of a sky that does not depend on direction (the
    // uniform sky, or none); empty for the others.
    std::vector<float> uniform_sky;
    // The selected sky's radiance, evaluated.
    float selected_sky_radiance(const float3& d, int32_t band) const noexcept;
    // Whether the scene and its periodic copies hide the sun from `origin`;
    // counts the occlusion queries in the record.
    bool sun_blocked(const float3& origin, product::OpticalSampleRecord& record) const;
    // The resident spectral source serving boundary instance `key`, or null.
    const transport::TurbidCollisionSource* collision_source(int32_t key) const { return collision_sources.find(key); }
    // Gives the first hit of the primary ray the footprint of its neighbour rays.
    void first_hit_footprint(const transport::BackwardDifferentials& differentials, backend::RayHit& hit) const;
};

// `sensor`: the view to render, the scene's own sensor when null.
BackwardContext make_backward_context(const SceneRays& rays, int32_t max_depth, int32_t rr_depth,
                                      const requests::ProductRequest& request,
                                      const backend::SensorData* sensor = nullptr);

}  // namespace tarn::embree
