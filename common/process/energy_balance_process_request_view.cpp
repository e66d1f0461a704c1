/*
 * Checks an energy-balance request in stages, each relying on the one before: count, buffer
 * lengths and finiteness, scalars, then the values of each element. The first failure throws, so
 * later stages can index the buffers freely. The absorbed shortwave per face is checked only when
 * the request supplies it.
 */
#include "common/process/energy_balance_process_request_view.h"

#include <stdexcept>

#include "common/process/element_buffer_checks.h"
#include "common/validation/request_validators.h"

namespace tarn::backend {
namespace {

// Inclusive at both ends; a NaN compares false and is therefore out of range.
bool in_range(float x, float lo, float hi) { return x >= lo && x <= hi; }

// Needed beside the range tests, which an infinite tolerance or irradiance would pass.
bool scalars_finite(const EnergyBalanceProcessRequestView& v) {
    const float scalars[] = {v.air_temperature,       v.vapor_pressure, v.sky_lw_radiance, v.sw_direct,
                             v.sw_diffuse_radiance,   v.sun_dir_x,      v.sun_dir_y,       v.sun_dir_z,
                             v.convergence_tolerance, v.damping,        v.newton_tolerance};
    return all_finite(scalars, sizeof(scalars) / sizeof(scalars[0]));
}

bool settings_in_domain(const EnergyBalanceProcessRequestView& v) {
    // Squared length of the sun direction. The vector need not be normalised, only long enough to
    // give a direction: (0, 0, 2) yields 4 and passes, (0, 0, 1e-7) yields about 1e-14 and is
    // refused.
    const float sun = (v.sun_dir_x * v.sun_dir_x + v.sun_dir_y * v.sun_dir_y) + v.sun_dir_z * v.sun_dir_z;
    // The sun direction is tested even when the shortwave is precomputed; the default (0, 0, 1)
    // satisfies it.
    return v.air_temperature > 0.0f && v.vapor_pressure >= 0.0f && v.sky_lw_radiance >= 0.0f && v.sw_direct >= 0.0f &&
           v.sw_diffuse_radiance >= 0.0f && v.n_samples > 0 && sun > 1e-12f && v.max_iterations > 0 &&
           v.convergence_tolerance > 0.0f && v.damping > 0.0f && v.damping <= 1.0f && v.newton_max_iterations > 0 &&
           v.newton_tolerance > 0.0f;
}

bool element_in_domain(const EnergyBalanceProcessRequestView& v, uint64_t i) {
    // The flag is tested first so that the face buffers are not read when the shortwave is to be
    // traced, as they may then be empty.
    const bool shortwave = !v.precomputed_shortwave ||
                           (v.absorbed_shortwave_top.data[i] >= 0.0f && v.absorbed_shortwave_bottom.data[i] >= 0.0f);
    // Ground heat is missing here because either sign is valid; its finiteness has already been
    // checked.
    return v.active.data[i] <= 1 && v.initial_temperature.data[i] > 0.0f &&
           in_range(v.emissivity.data[i], 0.0f, 1.0f) && in_range(v.sidedness.data[i], 1.0f, 2.0f) &&
           v.sensible_derivative.data[i] >= 0.0f && v.latent_coefficient.data[i] >= 0.0f &&
           in_range(v.sw_albedo.data[i], 0.0f, 1.0f) && shortwave;
}

}  // namespace

void EnergyBalanceProcessRequestView::validate() const {
    // Rejects negative counts before the unsigned cast could make them huge.
    if (n_elements <= 0) throw std::invalid_argument("energy balance n_elements must be positive");
    const auto n = static_cast<uint64_t>(n_elements);
    require_native_index(n, "energy balance elements");
    require_buffer(active.data, active.count, n, "active");
    const NamedFloatBuffer elements[] = {
        {&initial_temperature, "initial_temperature"},
        {&emissivity, "emissivity"},
        {&sidedness, "sidedness"},
        {&sensible_derivative, "sensible_derivative"},
        {&latent_coefficient, "latent_coefficient"},
        {&ground_heat, "ground_heat"},
        {&sw_albedo, "sw_albedo"},
    };
    // The albedo is among these buffers, so it must be full length and finite even when the
    // shortwave is precomputed.
    require_finite_element_buffers(elements, n);
    if (precomputed_shortwave) {
        // Both lengths are checked before either buffer's values, so a short bottom buffer is
        // reported ahead of a NaN in the top one.
        require_buffer(absorbed_shortwave_top.data, absorbed_shortwave_top.count, n, "absorbed_shortwave_top");
        require_buffer(absorbed_shortwave_bottom.data, absorbed_shortwave_bottom.count, n, "absorbed_shortwave_bottom");
        require_finite(absorbed_shortwave_top.data, absorbed_shortwave_top.count, "absorbed_shortwave_top");
        require_finite(absorbed_shortwave_bottom.data, absorbed_shortwave_bottom.count, "absorbed_shortwave_bottom");
    }
    // Placed ahead of the domain test so that a NaN gets the message about finiteness.
    if (!scalars_finite(*this)) throw std::invalid_argument("energy balance scalar must be finite");
    if (!settings_in_domain(*this)) throw std::invalid_argument("energy balance scalar is outside its domain");
    for (uint64_t i = 0; i < n; ++i) {
        if (!element_in_domain(*this, i)) throw std::invalid_argument("energy balance element is outside its domain");
    }
}

}  // namespace tarn::backend
