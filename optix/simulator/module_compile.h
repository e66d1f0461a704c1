#pragma once
// Compiling one module file into an OptiX module, through OptiX's task
// interface on worker threads started and joined within the call.

#include <string>

#include "optix/api/optix_api.h"

namespace tarn::optix {

// The options every module of a simulator is compiled with.
OptixModuleCompileOptions module_compile_options();
// The simulator's pipeline compile options: two payload and two attribute
// values, launch parameters named "params" of sizeof(LaunchParams) bytes
// (given where the interface version has the field, from ABI 118 on).
OptixPipelineCompileOptions pipeline_compile_options();

// Compiles `input` on up to min(hardware_concurrency, 16) workers (one for
// 0). On failure writes "[Module <name>] <log>" to standard error, destroys
// what OptiX made and throws std::runtime_error "Module create failed: " +
// name.
OptixModule create_module(OptixDeviceContext context, const OptixPipelineCompileOptions& pipeline_options,
                          const std::string& input, const std::string& name, unsigned hardware_concurrency);

}  // namespace tarn::optix
