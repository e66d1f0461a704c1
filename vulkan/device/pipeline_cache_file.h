#pragma once
// The file that keeps a context's pipeline cache across processes: its name,
// where it lives, reading it at start and replacing it atomically.

#include <cstdint>
#include <string>
#include <vector>

namespace tarn::vulkan {

// Caches of 1 byte up to this size are read and written; others are not.
inline constexpr uint64_t kMaxPipelineCacheBytes = 268435456;

// "pipeline-<vendor:8 hex>-<device:8 hex>-<cache UUID:32 hex>.bin", so that
// devices and driver cache formats never share a file.
std::string pipeline_cache_file_name(uint32_t vendor_id, uint32_t device_id, const uint8_t (&cache_uuid)[16]);

// The absolute path of `file_name` in `directory`, creating the directory and
// its parents; "" when the directory is "" or cannot be created (the cache
// then lives in memory only). Throws std::filesystem::filesystem_error when
// the directory cannot be made absolute.
std::string pipeline_cache_location(const std::string& directory, const std::string& file_name);

// The bytes of the cache file, or nothing when it is missing, empty, larger
// than kMaxPipelineCacheBytes or unreadable.
std::vector<char> read_pipeline_cache_file(const std::string& location);

// Writes `data` to a temporary file beside `location` and renames it over
// the old file, so that readers see either the old or the new cache. Returns
// false, leaving the old file in place and no temporary file behind, on any
// failure. Never throws.
bool write_pipeline_cache_file(const std::string& location, const std::vector<char>& data) noexcept;

}  // namespace tarn::vulkan
