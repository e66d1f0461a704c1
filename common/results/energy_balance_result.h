#pragma once
// Radiation on every scene primitive, as the energy-balance renders of every
// backend return it: irradiance per face for the single band, absorbed
// radiation per face for the multiband render. Spectral vectors are [n_bands, n_primitives],
// band index first (one value per primitive for the single band); vectors a
// render does not fill stay empty.

#include <cstdint>
#include <vector>

#include "common/execution/execution_record.h"

namespace tarn::backend {

struct EnergyBalanceResult {
    std::vector<float> top;
    std::vector<float> bottom;
    std::vector<float> direct_top;
    std::vector<float> direct_bottom;
    std::vector<float> partitioned_top;
    std::vector<float> partitioned_bottom;
    std::vector<float> partitioned_direct_top;
    std::vector<float> partitioned_direct_bottom;
    std::vector<uint8_t> absorption_partition_valid;  // one per primitive
    std::vector<float> sunlit_fraction;               // one per primitive
    // Which faces and columns the multiband render computed: a computed
    // vector is [n_bands, n_primitives] even when one count is 0, and only a
    // vector it did not compute is left out.
    bool two_sided = false;
    bool partitioned = false;
    backend::ExecutionRecord execution;
};

}  // namespace tarn::backend
