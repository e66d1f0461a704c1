#pragma once
// The device programs' module files: one file per OptiX module in the
// simulator's directory, the OptiX-IR form preferred over PTX, and the
// identity of an artifact made of several of them.

#include <cstdint>
#include <string>
#include <vector>

namespace tarn::backend {

// SHA-256 of the bytes, 64 lowercase hexadecimal digits.
std::string artifact_sha256(const std::vector<std::uint8_t>& bytes);

}  // namespace tarn::backend

namespace tarn::optix {

// The whole of `directory` + "/" + name + ".optixir", else of the ".ptx"
// file; throws std::runtime_error "Cannot open PTX file: " + the ".ptx" path
// when neither opens. The directory is used as given ("dir/" gives "dir//").
std::string read_module_input(const std::string& directory, const std::string& name);

// The identity of the artifact made of the named module files, read afresh
// and concatenated in the given order.
std::string module_artifact_identity(const std::string& directory, const std::vector<std::string>& names);

}  // namespace tarn::optix
