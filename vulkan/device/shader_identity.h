#pragma once
// The identity of the SPIR-V files a workflow runs: files beside the trace
// shader, hashed once per process.

#include <string>
#include <vector>

#include "common/contract/file_digest.h"

namespace tarn::vulkan {

// `file_name` in the directory of `trace_shader` (an absolute file name
// stands alone; a trace shader without directory gives the bare name).
std::string resolve_shader_path(const std::string& trace_shader, const std::string& file_name);

// The file digest and its process-wide cache are the backends' shared ones.
using backend::artifact_file_sha256;
using backend::cached_artifact_sha256;

// SHA-256 of the concatenated cached digests of the files, each resolved
// beside the trace shader, in the given order.
std::string native_artifact_source_identity(const std::string& trace_shader,
                                            const std::vector<std::string>& file_names);

}  // namespace tarn::vulkan
