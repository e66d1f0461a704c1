/*
 * Reads a whole shader file into 32-bit words, checking its size before allocating.
 */
#include "vulkan/device/spirv_file.h"

#include <fstream>
#include <stdexcept>

namespace tarn::vulkan {

std::vector<uint32_t> read_spirv(const std::string& path) {
    // Opened at the end so that tellg gives the size; a failed tellg gives -1, which the size
    // check below rejects.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) throw std::runtime_error("Vulkan shader not found: " + path);
    const std::streamoff size = file.tellg();
    if (size <= 0 || size % 4 != 0) throw std::runtime_error("Invalid SPIR-V shader: " + path);
    std::vector<uint32_t> words(static_cast<std::size_t>(size / 4), 0);
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(words.data()), size)) {
        throw std::runtime_error("Failed to read SPIR-V shader: " + path);
    }
    return words;
}

}  // namespace tarn::vulkan
