#pragma once
// Loading the OptiX library and filling the process-wide function table.

#include <string>

namespace tarn::optix {

// Opens "libnvoptix.so.1" (the handle is kept for the process), takes its
// entry point and fills the table for the interface version of the build's
// declarations (OPTIX_ABI_VERSION: the SDK's own in a build against one).
// Returns 0, 7804 when the library cannot be opened, 7805 when the entry
// point is missing (or, without an SDK, the library is not the project's
// test library), else the entry point's result.
int optix_init();

// The advice text of a non-zero result of optix_init; it names the OptiX SDK
// and the driver branch of the interface version the build asks for.
std::string optix_init_advice(int result);

// The oldest NVIDIA driver branch the module runs on, "R590": the newer of
// the CUDA runtime's (R580 for CUDA 13) and the OptiX interface's.
std::string required_driver_branch();

// "Failed to initialize OptiX (code <result>): <advice>".
std::string optix_init_failure(int result);

}  // namespace tarn::optix
