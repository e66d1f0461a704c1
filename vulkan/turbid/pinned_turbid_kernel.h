#pragma once
// The turbid compute kernels the module trusts: SPIR-V files accepted only
// when their SHA-256 equals the digest pinned for them when the module was
// built, with no fallback when a file is missing, malformed or unpinned.

#include <cstdint>
#include <string>
#include <vector>

namespace tarn::vulkan {

class PassPipelines;
class VulkanContext;

// The file's words once it is whole SPIR-V (little-endian magic, at least 20
// bytes, whole words) and its digest equals `pinned_sha256` exactly (64
// lowercase hexadecimal digits). Messages quote `kernel`, never the path:
// "Vulkan resident Turbid artifact '<kernel>' is missing. No fallback was
// performed.", "invalid Vulkan resident Turbid artifact '<kernel>'. No
// fallback was performed." and "Vulkan resident Turbid artifact '<kernel>'
// hash is stale or unpinned. No fallback was performed." (std::runtime_error).
std::vector<uint32_t> read_verified_turbid_spirv(const std::string& path, const std::string& kernel,
                                                 const std::string& pinned_sha256);

// The digest pinned for a kernel file name (such as "turbid_state.spv") when
// the module was built; empty for a file that is not pinned, which
// read_verified_turbid_spirv then refuses as unpinned.
std::string pinned_turbid_kernel_digest(const std::string& file_name);

// Makes the pipeline of the pinned kernel `kernel` (file `kernel`.spv at
// `shader_path`, verified as above) unless `pipelines` holds it. The kernels
// sum in double precision, as the processor does, so the device's
// shaderFloat64 is required first. A failure leaves every handle null: the
// next call makes all of it again.
void ensure_pinned_turbid_pipeline(const VulkanContext& context, PassPipelines& pipelines,
                                   const std::string& shader_path, const std::string& kernel);

}  // namespace tarn::vulkan
