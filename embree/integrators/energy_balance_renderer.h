#pragma once
// Single-band radiation of the thermal energy balance: the irradiance on the
// front (and back) face of every primitive, from a Monte-Carlo estimate over
// each face's hemisphere. Longwave: emission of the surfaces seen plus the
// sky; shortwave: sky, once-scattered sky and sun from the surfaces seen,
// and the direct sun.

#include <cstdint>

#include "embree/results/energy_balance_result.h"

namespace tarn::embree {

class EmbreeSceneManager;

// Band types of render_energy_balance.
inline constexpr int32_t kEnergyBalanceShortwave = 0;  // with the direct sun
inline constexpr int32_t kEnergyBalanceLongwave = 1;   // any other value: shortwave without the direct sun

// Fills `top` (and `bottom` when two_sided) with one irradiance per primitive
// in global primitive order. `sun_irradiance` and `sky_diffuse_radiance` are
// read at element 0, `sw_albedos` at N elements (null: absent). `max_depth`
// and the split optics are not read. Each (primitive, sample) has its own
// random stream, so results do not depend on `num_threads` (0 or negative:
// the hardware concurrency). A worker's exception stops the others and is
// rethrown here.
EnergyBalanceResult render_energy_balance(const EmbreeSceneManager& scene, int32_t n_samples, int32_t max_depth,
                                          int32_t band_type, const float* sun_irradiance,
                                          const float* sky_diffuse_radiance, float sky_lw_radiance, float sun_dir_x,
                                          float sun_dir_y, float sun_dir_z, bool two_sided, const float* sw_albedos,
                                          const float* sw_reflectance, const float* sw_back_reflectance,
                                          const float* sw_transmittance, int32_t num_threads);

}  // namespace tarn::embree
