#pragma once
// The instance SIF source assembly: point samples of a SIF
// source spectrum inside instanced objects become, per instance, mean spectra
// over a grid of cells in the instance's box, over orientation bins of the
// sample normal, and over both jointly (with the direct source beside), with
// the number of samples behind each. Empty cells and bins of an instance with
// samples take its mean spectrum. Reads nothing of the scene.

#include "common/execution/execution_record.h"
#include "common/process/sif_source_assembly_request_view.h"
#include "common/process/sif_source_assembly_result.h"

namespace tarn::backend {

// The view is validated here; the result carries the caller's `execution`.
// One OpenMP region over instances, each accumulated in double precision in
// its own work arrays, in ascending sample order, so the result does not
// depend on the thread count. A failed allocation of an instance's work
// arrays is raised as std::bad_alloc after the region.
SifSourceAssemblyResult assemble_sif_source(const SifSourceAssemblyRequestView& view, ExecutionRecord execution);

// The view validated, and a result whose fields and counts are sized and
// zeroed, for a backend's pass to fill.
SifSourceAssemblyResult sized_sif_source_assembly_result(const SifSourceAssemblyRequestView& view);

}  // namespace tarn::backend
