/*
 * Names, locates, reads and replaces the pipeline cache file. The file name and directory are
 * joined into a location once, and that string then serves both the read at start and the later
 * write. A cache that cannot be read comes back as an empty vector, so callers treat it like a
 * first run.
 */
#include "vulkan/device/pipeline_cache_file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace tarn::vulkan {

namespace fs = std::filesystem;

std::string pipeline_cache_file_name(uint32_t vendor_id, uint32_t device_id, const uint8_t (&cache_uuid)[16]) {
    char text[64];
    std::snprintf(text, sizeof(text), "pipeline-%08x-%08x-", vendor_id, device_id);
    std::string name = text;
    // Two digits a byte keep leading zeros, so the 16 bytes always give 32 characters.
    for (const uint8_t byte : cache_uuid) {
        std::snprintf(text, sizeof(text), "%02x", byte);
        name += text;
    }
    return name + ".bin";
}

std::string pipeline_cache_location(const std::string& directory, const std::string& file_name) {
    if (directory.empty()) return "";
    const fs::path absolute = fs::absolute(fs::path(directory));
    std::error_code error;
    fs::create_directories(absolute, error);
    if (error) return "";
    return (absolute / file_name).native();
}

std::vector<char> read_pipeline_cache_file(const std::string& location) {
    std::error_code error;
    const uintmax_t size = fs::file_size(location, error);
    // The size is tested before the buffer is allocated, so an oversized file costs no memory.
    if (error || size == 0 || size > kMaxPipelineCacheBytes) return {};
    std::vector<char> data(static_cast<std::size_t>(size));
    std::ifstream file(location, std::ios::binary);
    if (!file.read(data.data(), static_cast<std::streamsize>(size))) return {};
    return data;
}

bool write_pipeline_cache_file(const std::string& location, const std::vector<char>& data) noexcept {
    std::string temporary;
    try {
        // The random suffix keeps processes that write the same cache at once out of each other's
        // temporary file.
        temporary = location + ".tmp." + std::to_string(std::random_device{}());
        bool written = false;
        {
            std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
            file.write(data.data(), static_cast<std::streamsize>(data.size()));
            // Closing flushes the buffered bytes, so a full disk shows in the stream state before
            // the rename.
            file.close();
            written = static_cast<bool>(file);
        }
        std::error_code error;
        // rename replaces the old file in one step: removing it first would
        // lose the cache whenever the rename then fails.
        if (written) fs::rename(temporary, location, error);
        if (!written || error) {
            fs::remove(temporary, error);
            return false;
        }
        return true;
    } catch (...) {
        // Still empty if building the name itself threw, in which case there is no file to remove.
        if (!temporary.empty()) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
        }
        return false;
    }
}

}  // namespace tarn::vulkan
