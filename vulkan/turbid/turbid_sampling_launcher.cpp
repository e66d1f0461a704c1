/*
 * Draws turbid sampling candidates on the device. The constructor loads the shader and builds the
 * pipeline once; each call then uploads one owner's triangle corners, runs one invocation per
 * candidate and copies positions, normals, indices and statuses into the caller's vector. Buffers
 * are made anew for each call, so only the pipeline is shared between calls. The debug entry point
 * hands such a launcher to the common sampling execution.
 */
#include "vulkan/turbid/turbid_sampling_launcher.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "common/execution/caller_check.h"
#include "common/turbid/sampling/turbid_sampling_execution.h"
#include "vulkan/device/dispatch_grid.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/passes/common/pass_barriers.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_descriptor_set.h"

namespace tarn::vulkan {
namespace {

using backend::PreparedTurbidSamplingOwner;
using backend::TurbidSamplingCandidate;
using turbid::sampling_detail::TurbidSamplingFloat4;

constexpr const char* kPass = "Turbid sampling";

// Passed to the pass layout so that failed Vulkan calls carry this stage's wording; the result is
// printed as its number.
void fail_sampling_call(VkResult result, const std::string& call, const std::string&) {
    throw std::runtime_error("Vulkan Turbid sampling: " + call + " failed (" + std::to_string(int(result)) + ")");
}

std::vector<uint32_t> read_sampling_shader(const std::string& path) {
    const auto refuse = [&](const char* what) {
        throw std::runtime_error(std::string("Vulkan Turbid sampling shader is ") + what + ": " + path +
                                 ". No fallback was performed.");
    };
    // A NUL byte would cut the path short: the stream would open another file.
    if (path.find('\0') != std::string::npos) {
        throw std::invalid_argument("Vulkan Turbid sampling shader path contains a NUL byte");
    }
    // Opened at the end so that tellg gives the file size.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) refuse("missing");
    const std::streamoff size = file.tellg();
    // A SPIR-V module is a sequence of 32-bit words with a five-word header, hence at least 20
    // bytes and a multiple of 4. A failed tellg returns -1 and is refused here too.
    if (size < 20 || size % 4 != 0) refuse("invalid");
    std::vector<uint32_t> words(static_cast<std::size_t>(size / 4), 0);
    file.seekg(0);
    file.read(reinterpret_cast<char*>(words.data()), size);
    // The SPIR-V magic number 0x07230203 as little-endian bytes; a module stored in the opposite
    // byte order is refused.
    const unsigned char magic[4] = {0x03, 0x02, 0x23, 0x07};
    // The stream test catches a read that came up short, before the contents are believed.
    if (!file || std::memcmp(words.data(), magic, 4) != 0) refuse("invalid");
    return words;
}

}  // namespace

TurbidSamplingPushConstants turbid_sampling_push_constants(const PreparedTurbidSamplingOwner& owner,
                                                           uint32_t first_index, uint32_t count) {
    const turbid::TurbidDomainComponent& c = owner.component;
    TurbidSamplingPushConstants push;
    // Three consecutive vertices form a triangle, so 12 vertices give 4.
    push.triangle_count = uint32_t(owner.world_vertices.size() / 3);
    push.stream_key = owner.stream_key;
    push.leaf_angle_distribution = c.leaf_angle_distribution;
    push.orientation = c.closed_orientation;
    push.first_index = first_index;
    push.count = count;
    for (int a = 0; a < 3; ++a) push.bounds_min[a] = c.bounds_min[a], push.bounds_max[a] = c.bounds_max[a];
    return push;
}

VulkanCandidateLauncher::VulkanCandidateLauncher(const VulkanContext& context, const std::string& shader_path)
    : context_(context),
      pipelines_(context, PassLayout{{kPass, &fail_sampling_call}, false, 5, sizeof(TurbidSamplingPushConstants)}) {
    // The shader is read before the device's float64 support is tested, so a bad path is reported
    // first. If any step throws, no launcher exists, and a constructed one has its pipeline ready.
    const std::vector<uint32_t> words = read_sampling_shader(shader_path);
    require_shader_float64(context, kPass);
    pipelines_.ensure(0, words);
}

// The vector's size on entry sets how many candidates are drawn, and its elements are overwritten
// in place; it is never resized.
void VulkanCandidateLauncher::operator()(const PreparedTurbidSamplingOwner& owner, uint32_t first_index,
                                         std::vector<TurbidSamplingCandidate>& candidates) const {
    // Runs even for an empty request, so a stopped caller is noticed before the early return.
    backend::check_caller();
    const uint32_t n = uint32_t(candidates.size());
    if (n == 0) return;
    // The shader's triangle count is 32-bit; prepared boundaries are far smaller.
    if (owner.world_vertices.size() / 3 > UINT32_MAX) throw std::overflow_error("Turbid boundary has too many triangles");
    const uint64_t corner_bytes = owner.world_vertices.size() * sizeof(TurbidSamplingFloat4);
    std::vector<Buffer> buffers;
    // An owner without vertices still needs a buffer at binding 0, so 16 unwritten bytes are bound
    // while the pushed triangle count is 0.
    buffers.push_back(pass_storage_buffer(context_, corner_bytes > 0 ? corner_bytes : 16, kPass));
    if (corner_bytes > 0) buffers[0].upload(owner.world_vertices.data(), corner_bytes);
    // Bindings 1 to 4 are positions, normals, candidate indices and statuses; the downloads below
    // rely on this order. The first two take four floats per candidate, the others one word.
    buffers.push_back(pass_storage_buffer(context_, uint64_t{n} * 16, kPass));
    buffers.push_back(pass_storage_buffer(context_, uint64_t{n} * 16, kPass));
    buffers.push_back(pass_storage_buffer(context_, uint64_t{n} * 4, kPass));
    buffers.push_back(pass_storage_buffer(context_, uint64_t{n} * 4, kPass));
    const PassDescriptorSet set(pipelines_, buffers);
    // Kept in a local because the bind call takes its address; the set that owns it must outlive
    // the submission.
    const VkDescriptorSet descriptor_set = set.set();
    // Groups are whole, so 1,000 candidates run as 8 groups of 128, which is 1,024 invocations;
    // the pushed count carries the real number.
    const TurbidSamplingPushConstants push = turbid_sampling_push_constants(owner, first_index, n);
    // Rows of 65,535 groups: four budgets of candidates pass 65,535 x 128.
    const DispatchGrid grid = linear_dispatch_grid(n, 128);
    const VkPipeline pipeline = pipelines_.pipeline(0);
    const VkPipelineLayout layout = pipelines_.layout();
    context_.immediate_submit([&](VkCommandBuffer cmd) {
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &descriptor_set, 0, nullptr);
        vkCmdPushConstants(cmd, layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push), &push);
        vkCmdDispatch(cmd, grid.x, grid.y, 1);
        barrier_dispatch_to_host(cmd);
    });
    // These reads depend on the submission having finished and on the host barrier recorded at its
    // end.
    const std::vector<TurbidSamplingFloat4> positions = download_values<TurbidSamplingFloat4>(buffers[1], n);
    const std::vector<TurbidSamplingFloat4> normals = download_values<TurbidSamplingFloat4>(buffers[2], n);
    const std::vector<uint32_t> indices = download_values<uint32_t>(buffers[3], n);
    const std::vector<uint32_t> statuses = download_values<uint32_t>(buffers[4], n);
    // The fourth component of positions and normals is dropped. Statuses are passed on without
    // being judged, so a candidate the kernel marked as unusable still comes back to the caller.
    for (uint32_t i = 0; i < n; ++i) {
        TurbidSamplingCandidate& c = candidates[i];
        c.position = {positions[i].x, positions[i].y, positions[i].z};
        c.normal = {normals[i].x, normals[i].y, normals[i].z};
        c.candidate_index = indices[i];
        c.status = statuses[i];
    }
}

backend::TurbidSamplingDebugResult debug_turbid_samples_vulkan(const VulkanContext& context,
                                                               const std::string& shader_path,
                                                               const turbid::TurbidSamplingDebugRequest& request) {
    // Built before the execution starts, so shader and device failures surface ahead of any
    // sampling. It lives for this call only, and each debug call therefore reads the shader and
    // makes the pipeline again.
    const VulkanCandidateLauncher launcher(context, shader_path);
    const backend::TurbidSamplingDebugResult::PrivateExecutionIdentity identity{
        backend::ExecutionBackend::vulkan, "vulkan.slang.turbid_sampling", true};
    return backend::execute_turbid_sampling_debug(request, identity, launcher);
}

}  // namespace tarn::vulkan
