#pragma once
// The mesh SIF source assembly: per element the fluorescence
// spectrum leaving each face, from the excitation absorbed through both faces,
// the element's yield and its material's excitation-emission matrices (the
// forward matrix carries light to the opposite face, the backward matrix to
// the same face). Reads nothing of the scene.

#include "common/execution/execution_record.h"
#include "common/process/mesh_sif_source_assembly_request_view.h"
#include "common/process/mesh_sif_source_assembly_result.h"

namespace tarn::backend {

// The view is validated here; the result carries the caller's `execution`.
// One OpenMP region over elements.
MeshSifSourceAssemblyResult assemble_mesh_sif_source(const MeshSifSourceAssemblyRequestView& view,
                                                     ExecutionRecord execution);

// The view validated, and both sources sized and zeroed, for a backend's
// pass to fill.
MeshSifSourceAssemblyResult sized_mesh_sif_source_result(const MeshSifSourceAssemblyRequestView& view);

}  // namespace tarn::backend
