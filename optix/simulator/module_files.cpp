/*
 * Loads module files into memory and hashes them. read_module_input() tries the two file forms in
 * turn, and module_artifact_identity() goes through it, so the identity covers the same form that
 * a compile would be given.
 */
#include "optix/simulator/module_files.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/contract/sha256.h"

namespace tarn::backend {

std::string artifact_sha256(const std::vector<std::uint8_t>& bytes) { return sha256_hex(bytes.data(), bytes.size()); }

}  // namespace tarn::backend

namespace tarn::optix {
namespace {

bool read_whole(const std::string& path, std::string& out) {
    // A directory opens as a stream but holds no module.
    std::error_code ignored;
    // With the error_code overload a missing path does not throw here; it fails at the open below.
    if (std::filesystem::is_directory(path, ignored)) return false;
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::ostringstream contents;
    contents << file.rdbuf();
    out = contents.str();
    return true;
}

}  // namespace

std::string read_module_input(const std::string& directory, const std::string& name) {
    std::string bytes;
    if (read_whole(directory + "/" + name + ".optixir", bytes)) return bytes;
    const std::string ptx = directory + "/" + name + ".ptx";
    if (!read_whole(ptx, bytes)) throw std::runtime_error("Cannot open PTX file: " + ptx);
    return bytes;
}

// Only contents are hashed, not names or separators; the result changes when a file's other form
// is picked up.
std::string module_artifact_identity(const std::string& directory, const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) joined += read_module_input(directory, name);
    return backend::artifact_sha256(std::vector<std::uint8_t>(joined.begin(), joined.end()));
}

}  // namespace tarn::optix
