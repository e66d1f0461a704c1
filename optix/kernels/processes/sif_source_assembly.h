#pragma once
// The SIF source assemblies on the device, over the rules the processor runs
// (common/process/sif/): the instance binning in one pass over the samples
// (counts and double-precision sums by atomic adds, so a device sums each
// bin in the order its threads arrive; run item by item they arrive in
// sample order, as on the processor) and three finalisers, and the mesh
// sources one thread per (element, emission band). CUDA failures are
// std::runtime_error "<step>: <text>" with the steps "cudaMalloc SIF",
// "cudaMemcpy SIF H2D", "cudaMemset SIF", "cudaMemcpy SIF D2H" and
// "SIF assembly kernel launch" / "... execution" ("mesh SIF assembly kernel"
// for the mesh); the device arrays are freed on every way out.

#include "common/process/mesh_sif_source_assembly_request_view.h"
#include "common/process/mesh_sif_source_assembly_result.h"
#include "common/process/sif_source_assembly_request_view.h"
#include "common/process/sif_source_assembly_result.h"

namespace tarn::optix::kernels {

// Fill the fields and counts of a result sized for the (validated) request.
void assemble_sif_source_optix(const backend::SifSourceAssemblyRequestView& request,
                               backend::SifSourceAssemblyResult& result);
void assemble_mesh_sif_source_optix(const backend::MeshSifSourceAssemblyRequestView& request,
                                    backend::MeshSifSourceAssemblyResult& result);

}  // namespace tarn::optix::kernels
