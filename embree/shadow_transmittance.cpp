// Sun visibility in a scene and its periodic copies.
#include "common/sampling/periodic_tiling.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

bool EmbreeSceneManager::shadow_transmittance(const float3& d, float3 o, uint64_t* traced) const {
    uint64_t queries = 0;
    const auto blocked = [&](float tfar) {
        ++queries;
        return trace_shadow(o, d, tfar);
    };
    bool result = blocked(1e16f);
    const RepetitionSettings& r = repetition_;
    if (!result && r.num_repetitions > 0 && r.scene_x_size > 0.0f && r.scene_y_size > 0.0f) {
        float budget = 1e16f;
        for (int32_t crossing = 0; crossing < r.num_repetitions; ++crossing) {
            const TileExit exit = periodic_tile_exit(o, d, r.scene_x_size, r.scene_y_size);
            if (exit.axis < 0) break;
            wrap_periodic_position(o, d, exit.axis, exit.t, r.scene_x_size, r.scene_y_size);
            budget -= exit.t;
            if (!(budget > 0.0f)) break;
            if (blocked(budget)) {
                result = true;
                break;
            }
        }
    }
    if (traced != nullptr) *traced += queries;
    return result;
}

}  // namespace tarn::embree
