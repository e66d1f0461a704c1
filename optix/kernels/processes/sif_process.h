#pragma once
// The SIF finalisation's element pass on the device, over the element rule
// the processor runs (common/process/sif/sif_finalization_element.h).
// CUDA failures are std::runtime_error "<step>: <text>" with the steps
// "cudaMalloc(SIF)", "cudaMemcpy(SIF H2D)", "cudaMemcpy(SIF D2H)" and
// "finalize_sif_process_kernel launch" / "... execution"; the device arrays
// are freed on every way out.

#include "common/process/sif_process_request_view.h"
#include "common/process/sif_process_result.h"

namespace tarn::optix::kernels {

// Every element into the columns the caller sized.
void finalize_sif_elements_optix(const backend::SifProcessRequestView& request, backend::SifProcessResult& result);

}  // namespace tarn::optix::kernels
