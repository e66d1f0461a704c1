/*
 * Finds shader files beside the trace shader and folds their digests into one identity string.
 */
#include "vulkan/device/shader_identity.h"

#include <filesystem>

#include "common/contract/sha256.h"

namespace tarn::vulkan {

std::string resolve_shader_path(const std::string& trace_shader, const std::string& file_name) {
    return (std::filesystem::path(trace_shader).parent_path() / file_name).string();
}

std::string native_artifact_source_identity(const std::string& trace_shader,
                                            const std::vector<std::string>& file_names) {
    std::string digests;
    for (const std::string& name : file_names)
        digests += cached_artifact_sha256(resolve_shader_path(trace_shader, name));
    // Only contents and order count: moving the files to another directory keeps the identity,
    // swapping two different files changes it.
    return backend::sha256_hex(digests);
}

}  // namespace tarn::vulkan
