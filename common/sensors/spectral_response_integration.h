#pragma once
// Band integration of spectrally resolved results against the spectral
// response function (SRF) of each band. The weights are built once per call
// and applied to every row of the input as a dense bands x wavelengths block.

#include <cstddef>
#include <vector>

namespace tarn::sensor {

// Row b holds band b's trapezoid weights on the simulation grid, normalised
// to sum to 1, so applying it gives the SRF-weighted mean of a spectrum.
struct SrfWeightTable {
    std::size_t bands = 0;
    std::size_t wavelengths = 0;
    std::vector<float> weights;  // bands x wavelengths, row-major
};

// Validates the simulation grid and every band (wavelengths in nm) and builds
// the weights. Throws std::invalid_argument naming the first failing check.
SrfWeightTable compile_srf_weights(const std::vector<float>& simulation_wavelengths,
                                   const std::vector<std::vector<float>>& band_wavelengths,
                                   const std::vector<std::vector<float>>& band_responses);

// out[i, b] = sum_k values[i, k] * weight[b, k] for `rows` rows of
// table.wavelengths values, accumulated in double. Rows are split into
// contiguous blocks over an OpenMP team. Touches no Python state, so it may
// run with the interpreter lock released. Throws std::invalid_argument for
// null buffers or an inconsistent table, and "SRF input contains a
// non-finite value" when a value is NaN or infinite (out is then partly
// written).
void apply_srf_weights(const float* values, std::size_t rows, const SrfWeightTable& table, float* out);

}  // namespace tarn::sensor
