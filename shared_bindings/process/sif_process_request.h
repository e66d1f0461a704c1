#pragma once
// The SIF finalisation's request dictionary as a validated view, and its
// result as the payload dictionary; the same on every backend.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include "common/process/sif_process_request_view.h"
#include "common/process/sif_process_result.h"
#include "shared_bindings/process/request_arrays.h"

namespace tarn::bindings {

// The view points into the converted arrays and into copies of the index
// arrays: a process may run without the interpreter lock, and an index that
// another thread rewrote after validation must not reach native code.
struct SifProcessRequest {
    std::vector<ConvertedArray<float>> arrays;
    ConvertedArray<uint8_t> partition_valid;
    std::vector<int32_t> material_ids;
    std::vector<int32_t> selected_band_indices;
    backend::SifProcessRequestView view;
};

// Keys are read, converted and shape-checked in a fixed order (a missing key
// is the dictionary's KeyError, a shape failure a ValueError), then the view
// is validated.
SifProcessRequest read_sif_process_request(const pybind11::dict& request);

// "phi_f" [element], then "absorbed_top", "absorbed_bottom" and
// "absorption_partition" [element, selected band].
pybind11::dict sif_process_payload(const backend::SifProcessResult& result);

}  // namespace tarn::bindings
