#pragma once
// The sky a radiation request is lit by: the caller's directional table
// (n_bands x 16 x 32) when given, else the caller's uniform radiance per
// band, else the scene's own sky. Gathered once per run.

#include <cstddef>
#include <cstdint>

#include "common/geometry/vector_types.h"
#include "common/illumination/scene_settings.h"

namespace tarn::embree {

class EmbreeSceneManager;

struct RequestedSky {
    int32_t n_bands = 0;
    const float* directional_table = nullptr;  // or null
    const float* diffuse_radiance = nullptr;   // per band, or null
    const float* scene_table = nullptr;        // the scene's spectral table and sky selection
    std::size_t scene_table_size = 0;
    SkySelection scene_sky;

    // Radiance arriving from direction `d` (unit, toward the sky) in `band`.
    float radiance(const float3& d, int32_t band) const noexcept;
};

RequestedSky make_requested_sky(const EmbreeSceneManager& scene, int32_t n_bands, const float* directional_table,
                                const float* diffuse_radiance);

}  // namespace tarn::embree
