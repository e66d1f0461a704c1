#pragma once
// The SHA-256 identity of an artifact file on disk, read whole, and a
// process-wide cache of those digests for backends whose artifacts do not
// change while the process runs.

#include <string>

namespace tarn::backend {

// SHA-256 of the whole file. Throws std::runtime_error "native Field program
// artifact is missing: ", "... is empty: " or "... cannot be read: " + path +
// ". No fallback was performed.".
std::string artifact_file_sha256(const std::string& path);

// artifact_file_sha256 through a process-wide cache keyed by the path as
// given. Entries are never refreshed; failures are not cached. The cache's
// lock is never held while a file is read or hashed.
std::string cached_artifact_sha256(const std::string& path);

}  // namespace tarn::backend
