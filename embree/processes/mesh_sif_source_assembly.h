#pragma once
// The mesh SIF source assembly on the processor: per element the fluorescence
// spectrum leaving each face, from the excitation absorbed through both faces,
// the element's yield and its material's excitation-emission matrices (the
// forward matrix carries light to the opposite face, the backward matrix to
// the same face). Reads nothing of the scene.

#include "common/process/mesh_sif_source_assembly_request_view.h"
#include "common/process/mesh_sif_source_assembly_result.h"

namespace tarn::embree {

// The view is validated here. One OpenMP region over elements.
backend::MeshSifSourceAssemblyResult assemble_mesh_sif_source(const backend::MeshSifSourceAssemblyRequestView& view);

}  // namespace tarn::embree
