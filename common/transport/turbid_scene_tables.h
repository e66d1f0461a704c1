#pragma once
// What the turbid transport kernels read of a scene besides its rays: the
// medium table, the medium of each material, the periodic tile, the heights
// and the extent the geometry spans and the spectral parameters. Plain
// pointers into the scene's own tables, gathered once per render; valid
// while the scene is unchanged.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/vector_types.h"
#include "common/media/optical_turbid_medium.h"
#include "common/sampling/crossing_look_back.h"
#include "common/sampling/tile_rule.h"
#include "common/scene/table_entry.h"

namespace tarn::transport {

struct TurbidSceneTables {
    const OpticalTurbidMediumData* media = nullptr;
    int32_t media_count = 0;
    const int32_t* material_media = nullptr;  // medium per material index, -1 for none
    int32_t material_media_count = 0;         // the map's own length
    int32_t num_repetitions = 0;  // periodic wraps a straight ray may make
    float tile_width = 0.0f;
    float tile_height = 0.0f;
    float min_z = 0.0f;  // heights of the scene's bounding box
    float max_z = 0.0f;
    float extent = 0.0f;  // the longest side of that box (scene_box_extent)
    bool has_homogeneous = false;  // some medium is homogeneous
    const float* spectral = nullptr;
    std::size_t spectral_size = 0;
    int32_t bands = 0;

    TARN_HOST_DEVICE bool tiled() const noexcept { return scene_is_tiled(num_repetitions, tile_width, tile_height); }
    // The least look-back of the walks through its media (crossing_look_back.h).
    TARN_HOST_DEVICE float look_back_floor() const noexcept { return tarn::look_back_floor(extent); }
    // The medium a material bounds, -1 for none or an index outside the list.
    TARN_HOST_DEVICE int32_t medium_of_material(int32_t material) const noexcept {
        return table_has_entry(material, material_media_count) ? material_media[material] : -1;
    }
    // Null for an index outside the table.
    TARN_HOST_DEVICE const OpticalTurbidMediumData* medium(int32_t id) const noexcept {
        return table_has_entry(id, media_count) ? media + id : nullptr;
    }
    // The spectral parameter at `index`, 0 outside the table.
    TARN_HOST_DEVICE float spectral_value(int64_t index) const noexcept {
        return table_has_entry(index, static_cast<int64_t>(spectral_size)) ? spectral[index] : 0.0f;
    }
};

// The longest side of the box from `lo` to `hi`: 0 for an empty box (an
// empty scene's bounds are inverted or infinite).
TARN_HOST_DEVICE inline float scene_box_extent(const float3& lo, const float3& hi) noexcept {
    const float e = fmaxf(fmaxf(hi.x - lo.x, hi.y - lo.y), hi.z - lo.z);
    return e > 0.0f && e < INFINITY ? e : 0.0f;
}

}  // namespace tarn::transport
