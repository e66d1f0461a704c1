#pragma once
// The multiband energy balance's Python result, the same in every module:
// {"payload": ten arrays, "_execution": the record}. Call with the
// interpreter lock held.

#include <pybind11/pybind11.h>

#include <cstdint>

#include "common/results/energy_balance_result.h"

namespace tarn::bindings {

// Payload, in order: top, bottom, direct top, direct bottom as float32
// [n_bands, n]; the sunlit fraction float32 [n]; the four partitioned
// vectors as [n_bands, n]; the partition flags uint8 [n], zero-filled, then
// the result's bytes copied to the front. Top and direct top are always
// [n_bands, n], and so are the bottom faces of a two-sided render and the
// partitioned columns of a partitioned one (the result's flags), whichever
// count is 0; a vector the render did not compute is of shape (0, 0).
pybind11::dict multiband_energy_balance_envelope(const backend::EnergyBalanceResult& r, int32_t n_bands, int32_t n);

}  // namespace tarn::bindings
