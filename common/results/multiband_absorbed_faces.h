#pragma once
// The absorbed-energy columns of a multiband energy-balance result, zeroed
// before the bands are tallied into them: [band, primitive] per face, the
// bottom faces only for a two-sided render, the partitioned columns only when
// the absorption partition is captured; the result notes which it holds.

#include <cstddef>

#include "common/results/energy_balance_result.h"

namespace tarn::backend {

void zero_multiband_absorbed_faces(EnergyBalanceResult& r, std::size_t cells, bool two_sided, bool partition);

}  // namespace tarn::backend
