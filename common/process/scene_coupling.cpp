/*
 * Performs one longwave pass of the temperature coupling: temperatures go into the scene, the
 * trace reads them there, and the incident flux on each face comes back scaled to absorbed flux.
 */
#include "common/process/scene_coupling.h"

#include <stdexcept>

#include "common/execution/caller_check.h"

namespace tarn::backend {

void update_absorbed_longwave(CoupledProcessScene& scene, const LongwaveCoupling& lw,
                              const std::vector<float>& temperature, AbsorbedLongwave out) {
    check_caller();
    scene.publish_primitive_temperatures(temperature);
    ProcessTraceCall call;
    call.n_samples = lw.n_samples;
    call.sky_lw_radiance = lw.sky_lw_radiance;
    const ProcessTraceFaces faces = scene.trace(call);
    const std::size_t n = temperature.size();
    if (faces.top.size() != n || faces.bottom.size() != n)
        throw std::runtime_error("native longwave result length does not match elements");
    // Resized only after the length check, so a mismatched trace leaves the three vectors as they
    // were, though the new temperatures are already published.
    out.top.resize(n);
    out.bottom.resize(n);
    out.total.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        out.top[i] = faces.top[i] * lw.emissivity[i];
        // With emissivity 0.5 and fluxes of 400 on top and 300 below, a sidedness of 2 gives 200 +
        // 150 = 350; a sidedness of 1 gives 200 + 0.
        out.bottom[i] = lw.sidedness[i] > 1.0f ? faces.bottom[i] * lw.emissivity[i] : 0.0f;
        out.total[i] = out.bottom[i] + out.top[i];
    }
}

}  // namespace tarn::backend
