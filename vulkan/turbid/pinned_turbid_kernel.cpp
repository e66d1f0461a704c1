/*
 * Loads SPIR-V kernels from disk and lets them become pipelines only when their SHA-256 matches a
 * digest compiled into the module. ensure_pinned_turbid_pipeline looks up the digest by file name,
 * has the file read and checked, and hands the words to the pass pipelines. Each refusal is a
 * thrown runtime_error.
 */
#include "vulkan/turbid/pinned_turbid_kernel.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "common/contract/sha256.h"
#include "pinned_turbid_kernels.h"
#include "vulkan/passes/common/pass_pipelines.h"

namespace tarn::vulkan {
namespace {

constexpr unsigned char kSpirvMagic[4] = {0x03, 0x02, 0x23, 0x07};

[[noreturn]] void refuse(const std::string& before, const std::string& kernel, const std::string& after) {
    throw std::runtime_error(before + kernel + after + " No fallback was performed.");
}

}  // namespace

std::vector<uint32_t> read_verified_turbid_spirv(const std::string& path, const std::string& kernel,
                                                 const std::string& pinned_sha256) {
    // Opened at the end so that tellg gives the size. If tellg fails it returns -1, which the
    // minimum below rejects before the cast to size_t.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) refuse("Vulkan resident Turbid artifact '", kernel, "' is missing.");
    const std::streamoff size = file.tellg();
    if (size < 20 || size % 4 != 0) refuse("invalid Vulkan resident Turbid artifact '", kernel, "'.");
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size), 0);
    file.seekg(0);
    file.read(reinterpret_cast<char*>(bytes.data()), size);
    if (!file || std::memcmp(bytes.data(), kSpirvMagic, 4) != 0) {
        refuse("invalid Vulkan resident Turbid artifact '", kernel, "'.");
    }
    // The digest is taken over the bytes in memory that are returned below, so a file changed on
    // disk after the read has no effect.
    if (backend::sha256_hex(bytes.data(), bytes.size()) != pinned_sha256) {
        refuse("Vulkan resident Turbid artifact '", kernel, "' hash is stale or unpinned.");
    }
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

std::string pinned_turbid_kernel_digest(const std::string& file_name) {
    for (const PinnedSpirvDigest& pinned : kPinnedTurbidKernels) {
        if (file_name == pinned.file) return pinned.sha256;
    }
    return "";
}

void ensure_pinned_turbid_pipeline(const VulkanContext& context, PassPipelines& pipelines,
                                   const std::string& shader_path, const std::string& kernel) {
    // An existing pipeline skips the device check, the file read and the hash, so replacing the
    // file later changes nothing until the pipelines are released.
    if (pipelines.pipeline() != VK_NULL_HANDLE) return;
    require_shader_float64(context, pipelines.layout_description().calls.pass);
    const std::vector<uint32_t> words =
        read_verified_turbid_spirv(shader_path, kernel, pinned_turbid_kernel_digest(kernel + ".spv"));
    try {
        pipelines.ensure(0, words);
    } catch (...) {
        pipelines.release();
        throw;
    }
}

}  // namespace tarn::vulkan
