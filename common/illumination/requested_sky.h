#pragma once
// The sky a radiation request is lit by: the caller's directional table
// (n_bands x 16 x 32) when given, else the caller's uniform radiance per
// band, else the scene's own sky. Pointers and counts only, so the CPU and
// the device programs read it alike.

#include <cstddef>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/vector_types.h"
#include "common/illumination/scene_settings.h"
#include "common/illumination/sky_radiance.h"

namespace tarn {

struct RequestedSky {
    int32_t n_bands = 0;
    const float* directional_table = nullptr;  // or null
    const float* diffuse_radiance = nullptr;   // per band, or null
    const float* scene_table = nullptr;        // the scene's spectral table and sky selection
    std::size_t scene_table_size = 0;
    SkySelection scene_sky;
    int32_t scene_band_offset = 0;  // the scene band of the caller's band 0 (band-chunked runs)
    int32_t scene_bands = 0;        // the scene's band count: a one-band scene's sky serves every band

    // The band of the scene's sky block that lights `band`.
    TARN_HOST_DEVICE int32_t scene_band(int32_t band) const noexcept {
        return scene_bands == 1 ? 0 : scene_band_offset + band;
    }

    // Radiance arriving from direction `d` (unit, toward the sky) in `band`.
    TARN_HOST_DEVICE float radiance(const float3& d, int32_t band) const noexcept {
        if (directional_table != nullptr) {
            const std::size_t size = static_cast<std::size_t>(n_bands) * illumination::kDirectionalSkyValuesPerBand;
            return illumination::directional_sky_radiance(directional_table, size, 0, d, band);
        }
        if (diffuse_radiance != nullptr) return diffuse_radiance[band];
        return illumination::sky_radiance(scene_table, scene_table_size, scene_sky.directional_offset,
                                          scene_sky.hosek_wilkie_offset, scene_sky.sun_direction,
                                          scene_sky.uniform_offset, d, scene_band(band));
    }
};

}  // namespace tarn
