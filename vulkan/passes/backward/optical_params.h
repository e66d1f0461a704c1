#pragma once
// The 272-byte parameter block of the backward optical shaders: 68
// little-endian 32-bit words, rewritten per submission for the batch fields
// and uploaded whole before each.

#include <array>
#include <cstdint>

#include "common/geometry/sensor_data.h"
#include "common/illumination/scene_settings.h"
#include "common/requests/backward_request.h"
#include "vulkan/passes/backward/optical_batches.h"

namespace tarn::vulkan {

using GpuOpticalParams = std::array<uint32_t, 68>;

// What the block says of the scene and the request.
struct OpticalParamsInputs {
    backend::SensorData sensor;
    bool terrain_following = false;
    int32_t bands = 1;
    int32_t spp = 1;
    int32_t max_depth = 1;
    requests::ProductRequest products;
    EmitterSettings emitter;
    SkySelection sky;
    RepetitionSettings repetition;
    float scene_max_z = 0.0f;
    float scene_min_z = 0.0f;  // bottom of the scene's bounds
    float scene_extent = 0.0f;  // the longest side of those bounds (scene_box_extent)
    uint32_t emission_mode = 0;
    uint32_t wavelength_index = 0;  // first band wavelength in the spectral table
    bool primitive_temperatures = false;
    bool primitive_emissivities = false;  // follow the temperatures in binding 11
    // The primitives each was published for (a grown scene has more).
    uint32_t primitive_temperature_count = 0;
    uint32_t primitive_emissivity_count = 0;
    int32_t fluorescence_matrix_set_id = -1;
    bool primitive_sif_slots = false;  // both primitive SIF slot words compiled
    uint32_t primitive_count = 0;
    bool instance_thermal = false;
    bool instance_sif = false;
    bool instance_sif_grids = false;  // the SIF source grids follow the spectra in binding 23
    bool passive_observation = false;
    bool sided_sif = false;  // both faces' pre-assembled spectra fit the scene's primitives and bands
    bool preassembled_sif = false;  // the primitive SIF sources came assembled (no partition or yield needed)
    uint32_t media = 0;
    uint32_t medium_ids = 0;
    bool homogeneous_medium = false;
};

// The block before the first submission (offset 12 holds spp until a batch
// is written).
GpuOpticalParams pack_optical_params(const OpticalParamsInputs& in);

// The batch words of one submission: passes, first pass, first row, rows.
void set_optical_params_batch(GpuOpticalParams& params, const OpticalSubmission& submission) noexcept;

// The word at byte offset `offset`.
inline uint32_t optical_param_word(const GpuOpticalParams& params, uint32_t offset) noexcept {
    return params[offset / 4];
}

}  // namespace tarn::vulkan
