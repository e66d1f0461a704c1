#pragma once
// The instance SIF source assembly's request dictionary as a validated view,
// and its result as the payload dictionary; the same on every backend.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include "common/process/sif_source_assembly_request_view.h"
#include "common/process/sif_source_assembly_result.h"
#include "shared_bindings/process/request_arrays.h"

namespace tarn::bindings {

// The view points into the converted arrays and into copies of the index
// arrays (see SifProcessRequest).
struct SifSourceAssemblyRequest {
    std::vector<ConvertedArray<float>> arrays;
    std::vector<int32_t> instance_ids;
    std::vector<int32_t> grid_dims;
    backend::SifSourceAssemblyRequestView view;
};

// Keys are read, converted and shape-checked in a fixed order, then the
// scalar settings; the view is validated.
SifSourceAssemblyRequest read_sif_source_assembly_request(const pybind11::dict& request);

// The four fields (float32) then the three count arrays (uint32), each flat.
pybind11::dict sif_source_assembly_payload(const backend::SifSourceAssemblyResult& result);

}  // namespace tarn::bindings
