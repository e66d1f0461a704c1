/*
 * Builds the state a joint solve starts from, copying the request's starting values and giving the
 * other per-element arrays their full length so that they can be filled by index.
 */
#include "common/process/joint_thermo_physiology_state.h"

#include <algorithm>
#include <cstddef>

namespace tarn::backend {

JointThermoPhysiologyState initial_joint_state(const OwnedJointThermoPhysiologyRequest& request) {
    // The copied arrays keep their own lengths, so they agree with n only for a request that
    // passes validate().
    const std::size_t n = request.element_count;
    JointThermoPhysiologyState s;
    s.sunlit_fraction = request.sunlit_fraction;
    s.temperature_sunlit = request.initial_temperature_sunlit;
    s.temperature_shaded = request.initial_temperature_shaded;
    s.temperature = request.initial_temperature;
    // The length matters as much as the value: read_joint_value_columns writes the codes by index
    // and does not resize them.
    s.formulation_codes.assign(n, 255);
    s.environment_fingerprint = request.environment_fingerprint;
    for (std::vector<float>* v : {&s.an,
                                  &s.gs,
                                  &s.phi_f,
                                  &s.an_sunlit,
                                  &s.an_shaded,
                                  &s.gs_sunlit,
                                  &s.gs_shaded,
                                  &s.phi_f_sunlit,
                                  &s.phi_f_shaded,
                                  &s.net_radiation_sunlit,
                                  &s.net_radiation_shaded,
                                  &s.sensible_heat_sunlit,
                                  &s.sensible_heat_shaded,
                                  &s.latent_heat_sunlit,
                                  &s.latent_heat_shaded,
                                  &s.absorbed_shortwave,
                                  &s.absorbed_longwave,
                                  &s.emitted_longwave,
                                  &s.net_radiation,
                                  &s.sensible_heat,
                                  &s.latent_heat})
        v->assign(n, 0.0f);
    s.ground_heat = request.ground_heat;
    // Without the clamp a negative max_iterations would become a huge unsigned size and reserve
    // would throw.
    const std::size_t history = static_cast<std::size_t>(std::max(request.max_iterations, 0));
    // reserve leaves the histories empty, so each pass has to append its entry, not write it by
    // index.
    s.temperature_change_history.reserve(history);
    s.energy_residual_history.reserve(history);
    s.physiology_change_history.reserve(history);
    return s;
}

}  // namespace tarn::backend
