#pragma once
// The identity of the SPIR-V files a workflow runs: files beside the trace
// shader, hashed once per process.

#include <string>
#include <vector>

namespace tarn::vulkan {

// `file_name` in the directory of `trace_shader` (an absolute file name
// stands alone; a trace shader without directory gives the bare name).
std::string resolve_shader_path(const std::string& trace_shader, const std::string& file_name);

// SHA-256 of the whole file. Throws std::runtime_error "native Field program
// artifact is missing: ", "... is empty: " or "... cannot be read: " + path +
// ". No fallback was performed.".
std::string artifact_file_sha256(const std::string& path);

// artifact_file_sha256 through a process-wide cache keyed by the path as
// given. Entries are never refreshed; failures are not cached. The cache's
// lock is never held while a file is read or hashed.
std::string cached_artifact_sha256(const std::string& path);

// SHA-256 of the concatenated cached digests of the files, each resolved
// beside the trace shader, in the given order.
std::string native_artifact_source_identity(const std::string& trace_shader,
                                            const std::vector<std::string>& file_names);

}  // namespace tarn::vulkan
