/*
 * Fills the top, bottom and total absorbed shortwave columns of the energy balance. The faces are
 * either copied from the request or computed as the 1 - albedo share of a traced irradiance, and
 * both ways end in with_totals, which applies the sidedness rule before it sums.
 */
#include "common/process/energy_balance_process_shortwave.h"

#include <cstddef>
#include <stdexcept>
#include <utility>

namespace tarn::backend {
namespace {

// Bottom faces of one-sided elements cleared, and the totals.
EnergyBalanceAbsorbedShortwave with_totals(const EnergyBalanceProcessRequestView& v,
                                           EnergyBalanceAbsorbedShortwave sw) {
    const auto n = static_cast<std::size_t>(v.n_elements);
    sw.total.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The negated test also makes a NaN sidedness count as one-sided. With top 300 and bottom
        // 50, sidedness 1 gives a total of 300 and sidedness 2 gives 350.
        if (!(v.sidedness.data[i] > 1.0f)) sw.bottom[i] = 0.0f;
        sw.total[i] = sw.top[i] + sw.bottom[i];
    }
    return sw;
}

}  // namespace

EnergyBalanceAbsorbedShortwave given_absorbed_shortwave(const EnergyBalanceProcessRequestView& v) {
    EnergyBalanceAbsorbedShortwave sw;
    // Both request columns must hold n_elements values, since with_totals indexes them by element.
    sw.top.assign(v.absorbed_shortwave_top.data, v.absorbed_shortwave_top.data + v.absorbed_shortwave_top.count);
    sw.bottom.assign(v.absorbed_shortwave_bottom.data,
                     v.absorbed_shortwave_bottom.data + v.absorbed_shortwave_bottom.count);
    return with_totals(v, std::move(sw));
}

EnergyBalanceAbsorbedShortwave absorbed_arriving_shortwave(const EnergyBalanceProcessRequestView& v,
                                                           const std::vector<float>& arriving_top,
                                                           const std::vector<float>& arriving_bottom) {
    const auto n = static_cast<std::size_t>(v.n_elements);
    if (arriving_top.size() != n || arriving_bottom.size() != n)
        throw std::runtime_error("native shortwave result length does not match elements");
    EnergyBalanceAbsorbedShortwave sw;
    sw.top.resize(n);
    sw.bottom.resize(n);
    // An albedo of 0.2 leaves 400 of an arriving 500.
    for (std::size_t i = 0; i < n; ++i) sw.top[i] = arriving_top[i] * (1.0f - v.sw_albedo.data[i]);
    for (std::size_t i = 0; i < n; ++i) sw.bottom[i] = (1.0f - v.sw_albedo.data[i]) * arriving_bottom[i];
    return with_totals(v, std::move(sw));
}

}  // namespace tarn::backend
