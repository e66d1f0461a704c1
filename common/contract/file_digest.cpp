/*
 * Hashes an artifact file read whole into memory and remembers the digest per path for the life of
 * the process. A cached call looks the path up under the lock, hashes without it, then takes it
 * again to store the result.
 */
#include "common/contract/file_digest.h"

#include <fstream>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "common/contract/sha256.h"

namespace tarn::backend {
namespace {

struct DigestCache {
    std::mutex mutex;
    std::unordered_map<std::string, std::string> digests;
};

// A function-local static is built on first use, and the language makes that initialisation
// thread-safe.
DigestCache& digest_cache() {
    static DigestCache cache;
    return cache;
}

[[noreturn]] void artifact_failure(const std::string& what, const std::string& path) {
    throw std::runtime_error("native Field program artifact " + what + ": " + path + ". No fallback was performed.");
}

}  // namespace

std::string artifact_file_sha256(const std::string& path) {
    // Opening at the end lets tellg report the size, hence the seek back to 0 before reading.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) artifact_failure("is missing", path);
    const std::streamoff size = file.tellg();
    if (size <= 0) artifact_failure("is empty", path);
    std::string bytes;
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::exception&) {
        // A directory reports an end far beyond any memory.
        artifact_failure("cannot be read", path);
    }
    file.seekg(0);
    // A file that shrank since its size was taken gives a short read and is refused.
    if (!file.read(bytes.data(), size) || file.gcount() != size) artifact_failure("cannot be read", path);
    return sha256_hex(bytes);
}

std::string cached_artifact_sha256(const std::string& path) {
    DigestCache& cache = digest_cache();
    {
        // The inner scope frees the lock before hashing; two callers may therefore hash the same
        // new path at once.
        std::lock_guard<std::mutex> lock(cache.mutex);
        const auto found = cache.digests.find(path);
        if (found != cache.digests.end()) return found->second;
    }
    std::string digest = artifact_file_sha256(path);
    std::lock_guard<std::mutex> lock(cache.mutex);
    // Another caller may have hashed the same file meanwhile: the first entry stays.
    return cache.digests.emplace(path, std::move(digest)).first->second;
}

}  // namespace tarn::backend
