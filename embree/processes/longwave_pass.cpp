/*
 * Publishes the temperatures to the scene first, because the longwave render reads them there,
 * then scales the rendered longwave of each face by emissivity.
 */
#include "embree/processes/longwave_pass.h"

#include <stdexcept>

#include "embree/embree_scene_manager.h"
#include "common/execution/caller_check.h"

namespace tarn::embree {

void render_absorbed_longwave(EmbreeSceneManager& scene, const LongwavePass& pass,
                              const std::vector<float>& temperature, AbsorbedLongwave out) {
    backend::check_caller();
    scene.set_primitive_temperatures(temperature);
    requests::EnergyBalanceRequest request;
    request.n_samples = pass.n_samples;
    request.band_type = requests::kEnergyBalanceLongwave;
    request.sky_lw_radiance = pass.sky_lw_radiance;
    const EnergyBalanceResult r = pass.render(scene, request);
    const std::size_t n = temperature.size();
    // Checked before the outputs are resized, so a mismatch leaves them untouched.
    if (r.top.size() != n || r.bottom.size() != n)
        throw std::runtime_error("native longwave result length does not match elements");
    out.top.resize(n);
    out.bottom.resize(n);
    out.total.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        out.top[i] = r.top[i] * pass.emissivity[i];
        // With emissivity 0.9 and 100 on each face, sidedness 2 gives 90 + 90 = 180 in total, and
        // sidedness 1 gives 90 + 0.
        out.bottom[i] = pass.sidedness[i] > 1.0f ? r.bottom[i] * pass.emissivity[i] : 0.0f;
        out.total[i] = out.bottom[i] + out.top[i];
    }
}

}  // namespace tarn::embree
