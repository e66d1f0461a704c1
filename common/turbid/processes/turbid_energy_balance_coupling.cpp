/*
 * Binds entry k of the coupling's arrays to the per-sample energy balance, so a kernel needs only
 * the coupling and an index.
 */
#include "common/turbid/processes/turbid_energy_balance_coupling.h"

namespace tarn::backend {

void solve_turbid_coupling_sample(TurbidEnergyBalanceCoupling& c, std::size_t k) {
    solve_turbid_energy_balance_sample(turbid_energy_balance_settings(c.r), c.owner(k), c.shortwave[k], c.sunlit[k],
                                       c.shaded[k], c.results[k], c.change[k]);
}

void close_turbid_coupling_sample(TurbidEnergyBalanceCoupling& c, std::size_t k) {
    // Takes no change[k]: the damped change of the last solving pass stays as it was.
    close_turbid_energy_balance_sample(turbid_energy_balance_settings(c.r), c.owner(k), c.shortwave[k], c.sunlit[k],
                                       c.shaded[k], c.results[k]);
}

}  // namespace tarn::backend
