#include "common/turbid/processes/turbid_energy_balance_coupling.h"

namespace tarn::backend {

void solve_turbid_coupling_sample(TurbidEnergyBalanceCoupling& c, std::size_t k) {
    solve_turbid_energy_balance_sample(turbid_energy_balance_settings(c.r), c.owner(k), c.shortwave[k], c.sunlit[k],
                                       c.shaded[k], c.results[k], c.change[k]);
}

void close_turbid_coupling_sample(TurbidEnergyBalanceCoupling& c, std::size_t k) {
    if (c.owner(k).active == 0) return;
    TurbidEnergyBalanceSampleResult& s = c.results[k];
    const TurbidEnergyBalanceSettings r = turbid_energy_balance_settings(c.r);
    const auto sunlit = turbid_leaf_energy_inputs(r, c.owner(k), s.absorbed_longwave + c.shortwave[k].sunlit);
    const auto shaded = turbid_leaf_energy_inputs(r, c.owner(k), s.absorbed_longwave + c.shortwave[k].shaded);
    const bool closes = solve_turbid_leaf_temperature(r, sunlit, c.sunlit[k]).converged != 0 &&
                        solve_turbid_leaf_temperature(r, shaded, c.shaded[k]).converged != 0;
    s.converged = closes ? 1 : 0;
    write_turbid_branch_fluxes(sunlit, shaded, c.sunlit[k], c.shaded[k], s);
}

}  // namespace tarn::backend
