#pragma once
// The photosynthesis process kernel: one dispatch of
// "photosynthesis_process.spv" over Buffers made for the call and released
// with it. With a photosynthesis request it solves the sunlit and shaded
// leaves; without one it only integrates the absorbed PAR (the leaf inputs
// are zeros).

#include "common/process/absorbed_par_request_view.h"
#include "common/process/photosynthesis_process_request_view.h"
#include "common/process/photosynthesis_process_result.h"
#include "vulkan/passes/common/pass_pipelines.h"
#include "vulkan/processes/plant_process_pipelines.h"

namespace tarn::vulkan {

class VulkanContext;

// The record the kernel pushes: the request's scalars, or for PAR alone one
// iteration at unit tolerance, CO2, pressure, oxygen and vapour pressure and
// no humidity.
PhotosynthesisProcessPushConstants photosynthesis_process_push_constants(
    const backend::AbsorbedParRequestView& a, const backend::PhotosynthesisProcessRequestView* p);

// Every column of the result n long, the flags as bytes and the formulation
// 255 where the shader left it; the fingerprints and the record are the
// caller's. Both requests come validated (the drivers check them first);
// the counts are checked again here before any Buffer.
backend::PhotosynthesisProcessResult run_photosynthesis_process_kernel(
    const VulkanContext& context, const PassPipelines& pipelines, const backend::AbsorbedParRequestView& a,
    const backend::PhotosynthesisProcessRequestView* p);

}  // namespace tarn::vulkan
