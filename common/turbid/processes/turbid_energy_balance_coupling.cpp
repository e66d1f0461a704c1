#include "common/turbid/processes/turbid_energy_balance_coupling.h"

#include <algorithm>
#include <cmath>

namespace tarn::backend {
namespace {

// The budget terms of both branches at the current temperatures.
void write_fluxes(const TurbidEnergyBalanceCoupling& c, std::size_t k, const physiology::SurfaceEnergyInputs& sunlit,
                  const physiology::SurfaceEnergyInputs& shaded, TurbidEnergyBalanceSampleResult& s) {
    const physiology::SurfaceEnergyElement a = turbid_leaf_energy_fluxes(sunlit, c.sunlit[k]);
    const physiology::SurfaceEnergyElement b = turbid_leaf_energy_fluxes(shaded, c.shaded[k]);
    s.sensible_heat_sunlit = a.sensible_heat;
    s.sensible_heat_shaded = b.sensible_heat;
    s.latent_heat_sunlit = a.latent_heat;
    s.latent_heat_shaded = b.latent_heat;
    s.emitted_longwave_sunlit = a.emitted_longwave;
    s.emitted_longwave_shaded = b.emitted_longwave;
}

}  // namespace

void solve_turbid_coupling_sample(TurbidEnergyBalanceCoupling& c, std::size_t k) {
    TurbidEnergyBalanceSampleResult& s = c.results[k];
    c.change[k] = 0.0f;
    if (c.owner(k).active == 0) {
        s.converged = 1;
        s.temperature_sunlit = c.sunlit[k];
        s.temperature_shaded = c.shaded[k];
        return;
    }
    const float damping = c.r.damping, tolerance = c.r.convergence_tolerance;
    const auto sunlit = turbid_leaf_energy_inputs(c.r, c.owner(k), s.absorbed_longwave + c.shortwave[k].sunlit);
    const auto shaded = turbid_leaf_energy_inputs(c.r, c.owner(k), s.absorbed_longwave + c.shortwave[k].shaded);
    const physiology::SurfaceEnergyElement a = solve_turbid_leaf_temperature(c.r, sunlit, c.sunlit[k]);
    const physiology::SurfaceEnergyElement b = solve_turbid_leaf_temperature(c.r, shaded, c.shaded[k]);
    const float next_sunlit = damping * a.temperature + (1.0f - damping) * c.sunlit[k];
    const float next_shaded = damping * b.temperature + (1.0f - damping) * c.shaded[k];
    c.change[k] = std::max(std::fabs(next_sunlit - c.sunlit[k]), std::fabs(next_shaded - c.shaded[k]));
    c.sunlit[k] = s.temperature_sunlit = next_sunlit;
    c.shaded[k] = s.temperature_shaded = next_shaded;
    write_fluxes(c, k, sunlit, shaded, s);
    s.converged = a.converged != 0 && b.converged != 0 && tolerance > c.change[k] ? 1 : 0;
}

void close_turbid_coupling_sample(TurbidEnergyBalanceCoupling& c, std::size_t k) {
    if (c.owner(k).active == 0) return;
    TurbidEnergyBalanceSampleResult& s = c.results[k];
    const auto sunlit = turbid_leaf_energy_inputs(c.r, c.owner(k), s.absorbed_longwave + c.shortwave[k].sunlit);
    const auto shaded = turbid_leaf_energy_inputs(c.r, c.owner(k), s.absorbed_longwave + c.shortwave[k].shaded);
    const bool closes = solve_turbid_leaf_temperature(c.r, sunlit, c.sunlit[k]).converged != 0 &&
                        solve_turbid_leaf_temperature(c.r, shaded, c.shaded[k]).converged != 0;
    s.converged = closes ? 1 : 0;
    write_fluxes(c, k, sunlit, shaded, s);
}

}  // namespace tarn::backend
