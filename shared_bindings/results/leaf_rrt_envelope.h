#pragma once
// The turbid leaf radiative transfer's Python result, the same in every
// module: {"payload": five arrays, "_execution": the record}. Call with the
// interpreter lock held.

#include <pybind11/pybind11.h>

#include <cstdint>

#include "common/results/turbid_leaf_rrt_result.h"

namespace tarn::bindings {

// Payload, in order: top, bottom, direct top, direct bottom as float32
// [n_bands, n_samples]; the sunlit probability float32 [n_samples], whose
// length gives n_samples.
pybind11::dict leaf_rrt_envelope(const backend::TurbidLeafRRTResult& r, int32_t n_bands);

}  // namespace tarn::bindings
