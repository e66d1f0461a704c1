#pragma once
// The photon source's view of a host scene: its sun, sky, spectral table,
// tile, measurement height and the bounding box its module keeps.

#include <cstddef>

#include "common/geometry/vector_types.h"
#include "common/scene/host_scene.h"
#include "common/transport/forward_source_entry.h"

namespace tarn {

// `lo` and `hi`: the corners of the scene's bounding box as the module's
// last build or refit left it. The view points into the scene's spectral
// table, so it lives no longer than the scene stays unchanged.
inline transport::ForwardSourceView forward_source_view(const HostScene& scene, const float3& lo,
                                                       const float3& hi) noexcept {
    transport::ForwardSourceView v;
    v.sun_direction = scene.emitter().direction;
    v.sun_offset = scene.emitter().spectral_offset;
    const SkySelection& sky = scene.sky();
    v.sky_uniform_offset = sky.uniform_offset;
    v.sky_directional_offset = sky.directional_offset;
    v.sky_hosek_wilkie_offset = sky.hosek_wilkie_offset;
    v.sky_sun_direction = sky.sun_direction;
    const auto& table = scene.spectral_params();
    v.table = table.data();
    v.table_size = table.size();
    const RepetitionSettings& tile = scene.repetition();
    v.repetitions = tile.num_repetitions;
    v.tile_x = tile.scene_x_size;
    v.tile_y = tile.scene_y_size;
    v.measurement_height = scene.measurement_plane_height();
    v.min_x = lo.x;
    v.min_y = lo.y;
    v.min_z = lo.z;
    v.max_x = hi.x;
    v.max_y = hi.y;
    v.max_z = hi.z;
    return v;
}

}  // namespace tarn
