#pragma once
// Turbid leaf-area sampling on the device: the shared sampling execution
// with candidates drawn by turbidSamplingCandidates, a kernel loaded from a
// PTX file through the CUDA driver. Nothing survives a call: the module is
// unloaded and every chunk's buffers freed on every way out.

#include <string>

#include "common/turbid/sampling/turbid_sampling_debug_result.h"
#include "common/turbid/turbid_domain_description.h"
#include "optix/device/cuda_driver_api.h"

namespace tarn {
class OptiXContext;
}

namespace tarn::backend {

// On the context's stream through the kernel-file driver; the identity is
// "optix.cuda.turbid_sampling". A missing file is reported before the
// request is looked at.
TurbidSamplingDebugResult debug_turbid_samples_optix(OptiXContext& context, const std::string& ptx_path,
                                                     const turbid::TurbidSamplingDebugRequest& request);

// The same through `driver` on `stream` (open to a test's driver table).
TurbidSamplingDebugResult debug_turbid_samples_optix(const cuda::DriverApi& driver, void* stream,
                                                     const std::string& ptx_path,
                                                     const turbid::TurbidSamplingDebugRequest& request);

}  // namespace tarn::backend
