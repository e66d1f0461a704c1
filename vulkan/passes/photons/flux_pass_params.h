#pragma once
// The flux shader family's host-shader contract: the 256-byte parameter
// record both photon passes fill, followed in its Buffer by one float per
// band (the band's tally scale, photon_tally_scales.h), its pipeline layout,
// the three pipeline variants and how photons are cut into batches.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/requests/photon_request.h"
#include "vulkan/device/dispatch_grid.h"
#include "vulkan/passes/common/pass_pipelines.h"

namespace tarn::vulkan {

class VulkanSceneManager;

struct FluxPassParams {
    uint32_t batch_photons;   // rewritten per batch
    int32_t bands;
    int32_t nx;
    int32_t ny;
    uint32_t first_photon;    // rewritten per batch: the batch's first global photon index
    int32_t max_depth;
    int32_t rr_depth;
    int32_t max_bounces;      // 0 when negative; 0 in forward runs
    float extent_x;
    float extent_y;
    float plane_height;
    float area_per_photon;    // the photon source's area over the total photons (transport::forward_source_area)
    float emitter[3];
    uint32_t pad60;
    float hw_sky_sun[3];
    uint32_t pad76;
    float tile_x;             // set_repetitive sizes: the extent when both are positive
    float tile_y;
    float top;                // scene bounds maximum z
    int32_t repetitions;      // set_repetitive count
    int32_t emitter_offset;
    int32_t sky_offset;       // set_sky, -1 when none
    int32_t hw_sky_offset;    // set_hw_sky, -1 when none
    uint32_t decompose;       // the request's; the shader keeps every tally's sources apart whatever it is
    float prob_sun;
    float wavelength_offset;  // index of the first band wavelength in the spectral table
    float gpu_tally;          // 1: the shader tallies incident and escaped; 0: the host does
    uint32_t abort_flags;     // the shader ORs transport abort bits in; read after each batch
    uint32_t forward;         // 0 flux, 1 forward radiation
    uint32_t layers;
    int32_t terrain_instance_id;
    uint32_t per_leaf;
    uint32_t primitives;      // P
    int32_t directional_offset_plus_one;  // 0 when none
    uint32_t media;           // M
    uint32_t material_medium_ids;
    float bounds_min[3];
    uint32_t pad172;
    float bounds_max[3];
    uint32_t pad188;
    // The photon source's rule (common/transport/forward_source_entry.h): a
    // bounded scene's entry faces (sun_entry_faces, sky_entry_faces), the
    // areas of the top, an x side and a y side, then their total; the factor
    // of each source's photons (sun, sky); the chance that a photon starts
    // from each (forward_source_chances).
    float sun_faces[4];
    float sky_faces[4];
    float entry_factors[2];
    float source_chances[2];
    uint32_t tally_word;      // the shader raises the bits of photon_tallies.h; read after each batch
    uint32_t pad244[3];
};
static_assert(sizeof(FluxPassParams) == 256);
static_assert(offsetof(FluxPassParams, first_photon) == 16 && offsetof(FluxPassParams, max_bounces) == 28 &&
              offsetof(FluxPassParams, emitter) == 48 && offsetof(FluxPassParams, hw_sky_sun) == 64 &&
              offsetof(FluxPassParams, tile_x) == 80 && offsetof(FluxPassParams, emitter_offset) == 96 &&
              offsetof(FluxPassParams, prob_sun) == 112 && offsetof(FluxPassParams, abort_flags) == 124 &&
              offsetof(FluxPassParams, forward) == 128 && offsetof(FluxPassParams, per_leaf) == 140 &&
              offsetof(FluxPassParams, material_medium_ids) == 156 && offsetof(FluxPassParams, bounds_min) == 160 &&
              offsetof(FluxPassParams, bounds_max) == 176 && offsetof(FluxPassParams, sun_faces) == 192 &&
              offsetof(FluxPassParams, sky_faces) == 208 && offsetof(FluxPassParams, entry_factors) == 224 &&
              offsetof(FluxPassParams, source_chances) == 232 && offsetof(FluxPassParams, tally_word) == 240);

// What differs between the two passes' records.
struct FluxPassShape {
    int32_t nx = 1, ny = 1, bands = 1;
    int64_t num_photons = 1;
    int32_t max_depth = 16, rr_depth = 5, max_bounces = 0;
    float extent_x = 0.0f, extent_y = 0.0f;
    bool decompose = false;
    float prob_sun = 1.0f;
    uint32_t wavelength_offset = 0;
    bool forward = false;
    uint32_t layers = 1;
    int32_t terrain_instance_id = 0;
    bool per_leaf = true;
    uint32_t primitives = 0;
    uint32_t material_medium_ids = 0;
};

// The photon part of a pass's shape: grid, bands, photons, depths, source mix.
FluxPassShape photon_pass_shape(const requests::PhotonRequest& request, float extent_x, float extent_y);

// The record of a pass over the scene's settings; the batch fields zero.
FluxPassParams flux_pass_params(const VulkanSceneManager& scene, const FluxPassShape& shape);

// Whether the shader tallies the budget: the scene has optical turbid media,
// or a directional or hardware sky.
bool flux_gpu_tally(const VulkanSceneManager& scene);

// Set 0: the top level and 29 storage buffers; no push constants.
inline PassLayout flux_layout() { return {{"flux"}, true, 29, 0}; }

// Pipeline slots: general, constant-profile and turbid.
enum FluxVariant : std::size_t { kFluxGeneral = 0, kFluxConstant = 1, kFluxTurbid = 2 };

struct FluxVariantChoice {
    FluxVariant slot;
    const char* shader;           // the file beside the trace shader
    uint32_t specialization;      // constant 0: 1 for the turbid walk
};

// Turbid with optical turbid media, else constant-profile for the constant
// requirement profile, else general.
FluxVariantChoice flux_variant(bool turbid, bool constant_profile);

// Photons per submission; tests lower it.
inline constexpr uint32_t kFluxBatchPhotons = 2'097'152;

// Bands one photon path carries (the shader's PHOTON_BANDS): a scene of more
// bands traces each path once per block of this many.
inline constexpr int32_t kFluxBandsPerPhoton = 8;

// 64 photons per workgroup along x, one workgroup row per block of bands.
inline DispatchGrid flux_dispatch_grid(uint32_t batch_photons, int32_t bands) {
    return {(batch_photons + 63) / 64, static_cast<uint32_t>((bands + kFluxBandsPerPhoton - 1) / kFluxBandsPerPhoton)};
}

}  // namespace tarn::vulkan
