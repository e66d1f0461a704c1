#pragma once
// The mesh SIF source assembly's request dictionary as a validated view, and
// its result as the payload dictionary; the same on every backend.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include "common/process/mesh_sif_source_assembly_request_view.h"
#include "common/process/mesh_sif_source_assembly_result.h"
#include "shared_bindings/process/request_arrays.h"

namespace tarn::bindings {

// The view points into the converted arrays and into a copy of the material
// slots (see SifProcessRequest).
struct MeshSifSourceAssemblyRequest {
    std::vector<ConvertedArray<float>> arrays;
    std::vector<int32_t> material_slots;
    backend::MeshSifSourceAssemblyRequestView view;
};

// Keys are read, converted and shape-checked in a fixed order; the view is
// validated.
MeshSifSourceAssemblyRequest read_mesh_sif_source_assembly_request(const pybind11::dict& request);

// "normal_source" and "reverse_source", each flat [element, emission band].
pybind11::dict mesh_sif_source_assembly_payload(const backend::MeshSifSourceAssemblyResult& result);

}  // namespace tarn::bindings
