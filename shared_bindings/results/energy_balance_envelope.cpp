/*
 * Packs a native energy balance result into a ten-entry tuple and wraps it with the execution
 * record. The result's two_sided and partitioned flags, not the vectors' lengths, choose each band
 * array's shape, so a computed vector of no bands stays [0, n].
 */
#include "shared_bindings/results/energy_balance_envelope.h"

#include <algorithm>
#include <vector>

#include "shared_bindings/array_conversion.h"
#include "shared_bindings/execution/execution_envelope.h"

namespace tarn::bindings {
namespace {

// [n_bands, n] for a vector the render computed, even of no bands or no
// primitives; [0, 0] for one it did not compute.
py::array_t<float> band_major(const std::vector<float>& v, int32_t n_bands, int32_t n, bool computed) {
    if (!computed) return to_numpy(v, {0, 0});
    return to_numpy(v, {n_bands, n});
}

}  // namespace

py::dict multiband_energy_balance_envelope(const backend::EnergyBalanceResult& r, int32_t n_bands, int32_t n) {
    py::array_t<uint8_t> valid(static_cast<py::ssize_t>(n));
    std::fill(valid.mutable_data(), valid.mutable_data() + n, uint8_t{0});
    // Bounded on both sides: 3 flags for n = 5 leave entries 3 and 4 at the 0 filled above, and
    // flags beyond n are dropped.
    std::copy_n(r.absorption_partition_valid.begin(),
                std::min(r.absorption_partition_valid.size(), static_cast<std::size_t>(n)), valid.mutable_data());
    // Partitioned bottom columns need both flags: a partitioned one-sided render gives [n_bands,
    // n] for the top and [0, 0] for the bottom.
    const py::tuple payload = py::make_tuple(
        band_major(r.top, n_bands, n, true), band_major(r.bottom, n_bands, n, r.two_sided),
        band_major(r.direct_top, n_bands, n, true), band_major(r.direct_bottom, n_bands, n, r.two_sided),
        to_numpy(r.sunlit_fraction, {n}), band_major(r.partitioned_top, n_bands, n, r.partitioned),
        band_major(r.partitioned_bottom, n_bands, n, r.partitioned && r.two_sided),
        band_major(r.partitioned_direct_top, n_bands, n, r.partitioned),
        band_major(r.partitioned_direct_bottom, n_bands, n, r.partitioned && r.two_sided), valid);
    return make_execution_envelope(payload, r.execution);
}

}  // namespace tarn::bindings
