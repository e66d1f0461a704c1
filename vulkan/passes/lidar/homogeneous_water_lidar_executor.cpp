/*
 * Runs one invocation of a compute shader over a single input record and copies the 48-byte record
 * it writes into the caller's result. The SPIR-V file is read and checked before the call makes a
 * Vulkan object; pipeline, buffers and descriptor set then follow as locals, so every exit unwinds
 * them in reverse. The two wall-clock timings leave a gap: buffer creation and the input upload
 * count in neither.
 */
#include "vulkan/passes/lidar/homogeneous_water_lidar_executor.h"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_execution.h"
#include "vulkan/passes/common/pass_recording.h"
#include "vulkan/device/vulkan_context.h"

namespace tarn::backend {
namespace {

using vulkan::Buffer;

constexpr uint32_t kSpirvMagic = 0x07230203u;
constexpr const char* kPass = "bathymetric LiDAR";

[[noreturn]] void shader_failure(const char* what, const std::string& path) {
    throw std::runtime_error(std::string("Vulkan bathymetric LiDAR shader is ") + what + ": " + path +
                             ". No fallback was performed.");
}

// Opening at the end makes tellg give the file's size. A failed tellg gives -1, which the lower
// bound refuses too; a 22-byte file passes that bound but fails the word test, since 22 % 4 is 2.
std::vector<uint32_t> read_checked_spirv(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) shader_failure("missing", path);
    const std::streamoff size = file.tellg();
    if (size < 20 || size % 4 != 0) shader_failure("invalid", path);
    std::vector<uint32_t> words;
    try {
        words.resize(static_cast<std::size_t>(size / 4));
    } catch (const std::exception&) {
        // A directory reports an end far beyond any memory.
        shader_failure("invalid", path);
    }
    file.seekg(0);
    // The first word is compared in the host's byte order, so a module stored the other way round
    // is refused as invalid.
    if (!file.read(reinterpret_cast<char*>(words.data()), size) || words[0] != kSpirvMagic)
        shader_failure("invalid", path);
    return words;
}

// The result prints as its number: VK_ERROR_DEVICE_LOST ends as "failed (-4)".
void fail_bathymetric_call(VkResult result, const std::string& call, const std::string&) {
    throw std::runtime_error("Vulkan bathymetric LiDAR: " + call + " failed (" +
                             std::to_string(static_cast<int>(result)) + "). No fallback was performed.");
}

}  // namespace

water_lidar::BathymetricLidarArtifactResultV1 execute_homogeneous_water_lidar_vulkan(
    vulkan::VulkanContext& context, const std::string& shader_path,
    const water_lidar::BathymetricLidarArtifactInputV1& input) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::vector<uint32_t> words = read_checked_spirv(shader_path);
    vulkan::require_shader_float64(context, kPass);  // times and bins are doubles
    // Declared first, destroyed last: everything below goes before it, on
    // every way out.
    vulkan::PassPipelines pipelines(context, {{kPass, &fail_bathymetric_call}, false, 2, 0});
    pipelines.ensure(0, words, "homogeneousWaterLidar");
    const double pipeline_seconds = vulkan::seconds_since(t0);

    std::vector<Buffer> buffers;
    // The order of the pushes matters: input at index 0, result at index 1, which the readback
    // below relies on. The input goes up as raw bytes, so its C++ layout has to match the
    // shader's.
    buffers.push_back(vulkan::pass_storage_buffer(context, sizeof(input), kPass));
    buffers[0].upload(&input, sizeof(input));
    // Zeroed, so that what the shader leaves unwritten cannot read back as an
    // earlier call's record.
    buffers.push_back(vulkan::pass_zero_buffer(context, sizeof(vulkan::GpuWaterLidarResult), kPass));
    const vulkan::PassDescriptorSet set(pipelines, buffers);

    const auto t2 = std::chrono::steady_clock::now();
    vulkan::submit_one_dispatch(context, pipelines, set, {1, 1});
    vulkan::GpuWaterLidarResult g;
    buffers[1].download(&g, sizeof(g));
    const double dispatch_seconds = vulkan::seconds_since(t2);

    // No field is judged here: status and valid reach the caller as the shader wrote them, so an
    // all-zero record still returns normally and the caller must look at valid.
    water_lidar::BathymetricLidarArtifactResultV1 out;
    out.interface_reflectance = g.interface_reflectance;
    out.interface_transmission_product = g.interface_transmission_product;
    out.volume_backscatter = g.volume_backscatter;
    out.bottom_echo = g.bottom_echo;
    out.interface_arrival_time_seconds = g.interface_arrival_time_seconds;
    out.volume_arrival_time_seconds = g.volume_arrival_time_seconds;
    out.bottom_arrival_time_seconds = g.bottom_arrival_time_seconds;
    out.status = g.status;
    out.valid = g.valid;
    out.interface_bin = g.interface_bin;
    out.volume_bin = g.volume_bin;
    out.bottom_bin = g.bottom_bin;
    out.execution = vulkan::vulkan_execution_record(ExecutionWorkflow::lidar_waveform,
                                                    kVulkanHomogeneousWaterLidarExecutor);
    out.execution.pipeline_create_jit_seconds = pipeline_seconds;
    out.execution.dispatch_seconds = dispatch_seconds;
    return out;
}

}  // namespace tarn::backend
