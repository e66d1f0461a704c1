// Four-component classification on the device: dispatches over bands of the
// sensor's rows and batches of their samples, geometry tables and outputs in
// a workspace kept between calls, outputs copied from device-local memory
// into host-readable copies.
#include "vulkan/passes/four_component/four_component_pass.h"

#include <algorithm>
#include <stdexcept>

#include "common/validation/band_count.h"
#include "common/validation/requests/optical_request_checks.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_execution.h"
#include "vulkan/passes/common/pass_recording.h"
#include "vulkan/scene/scene_tables.h"
#include "vulkan/device/shader_identity.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/scene/vulkan_scene_manager.h"
#include "common/execution/work_batches.h"

namespace tarn::vulkan {
namespace {

// Produces a label and four fractions for each sensor pixel by tracing the built scene on the
// device. One call packs the scene into tables, uploads them to the first four workspace slots,
// then submits work cut by rows and samples so that a submission stays near the sample budget. The
// batches share the output slots and, when samples are cut, a progress slot. Only the final
// submission copies the outputs to the readback slots, from which the result vectors are filled.
constexpr const char* kShader = "four_component.spv";
// The transfer-source bit is needed because the last submission copies these buffers into the
// readback slots.
constexpr VkBufferUsageFlags kOutputUsage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;

template <class T>
Buffer& upload_table(const VulkanContext& context, Buffer& slot, const std::vector<T>& values,
                     const std::string& pass) {
    const uint64_t bytes = values.size() * sizeof(T);
    Buffer& b = ensure_buffer_capacity(context, slot, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, bytes, pass);
    b.upload(values.data(), bytes);
    return b;
}

}  // namespace

// Keeps the low 8 bits of each word, so 0x102 would become 2; an empty input gives an empty
// output.
std::vector<uint8_t> label_bytes(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> out(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) out[i] = static_cast<uint8_t>(words[i] & 0xFFu);
    return out;
}

// The pipeline comes first because the descriptor set is constructed from it.
// simulate_four_component calls this when either one is missing.
void VulkanSceneManager::create_four_component_pipeline() {
    four_component_pipeline_.ensure(0, resolve_shader_path(trace_shader_, kShader));
    four_component_set_ = std::make_unique<PassDescriptorSet>(four_component_pipeline_);
}

results::FourComponentResult VulkanSceneManager::simulate_four_component(int32_t num_samples,
                                                                         int32_t terrain_instance_id) {
    if (!built_ || top_level() == VK_NULL_HANDLE)
        throw std::runtime_error("Vulkan: build the scene before FourComponent classification");
    if (num_samples < 1)
        throw std::invalid_argument("Vulkan FourComponent num_samples must be positive" +
                                    backend::named_counts({{"num_samples", num_samples}}));
    validation::check_four_component_request({num_samples, terrain_instance_id, 0}, num_instances());

    results::FourComponentResult r;
    r.width = sensor_.width;
    r.height = sensor_.height;
    r.execution = vulkan_execution_record(backend::ExecutionWorkflow::four_component_classification,
                                          "vulkan.rayquery.four_component");
    // An empty image returns with its size and execution record but no labels or fractions. This
    // also keeps the divisions by width and the clamp to height below valid.
    if (r.width <= 0 || r.height <= 0) return r;

    const uint64_t pixels = static_cast<uint64_t>(r.width) * static_cast<uint64_t>(r.height);
    const std::string& pass = four_component_pipeline_.layout_description().calls.pass;
    if (four_component_pipeline_.pipeline() == VK_NULL_HANDLE || !four_component_set_)
        create_four_component_pipeline();
    if (!four_component_workspace_) four_component_workspace_ = std::make_unique<FourComponentWorkspace>();
    std::array<Buffer, 9>& slot = four_component_workspace_->slots;

    SceneTableOptions options;
    options.pass = pass;
    options.rows = InstanceRows::transform;
    options.normals = false;
    options.texcoords = false;
    SceneTables tables = pack_scene_tables(*this, options);
    // Must run before the uploads, which take their byte counts from the table sizes.
    fill_geometry_placeholders(tables);
    upload_table(context_, slot[0], tables.positions, pass);
    upload_table(context_, slot[1], tables.triangles, pass);
    upload_table(context_, slot[2], tables.meshes, pass);
    upload_table(context_, slot[3], tables.instances, pass);
    // One 32-bit label and four floats per pixel: 100 x 50 pixels need 20,000 and 80,000 bytes.
    // The final copies use these same counts.
    const uint64_t label_bytes_needed = pixels * sizeof(uint32_t), fraction_bytes = pixels * 4 * sizeof(float);
    ensure_buffer_capacity(context_, slot[4], kOutputUsage, label_bytes_needed, pass, kDeviceLocalMemory);
    ensure_buffer_capacity(context_, slot[5], VK_BUFFER_USAGE_TRANSFER_DST_BIT, label_bytes_needed, pass,
                           kReadbackMemory);
    ensure_buffer_capacity(context_, slot[6], kOutputUsage, fraction_bytes, pass, kDeviceLocalMemory);
    ensure_buffer_capacity(context_, slot[7], VK_BUFFER_USAGE_TRANSFER_DST_BIT, fraction_bytes, pass,
                           kReadbackMemory);
    const auto width = static_cast<int64_t>(r.width);
    const int64_t budget = four_component_batch_samples_;
    // Samples are fitted to one full row first, then rows fill what is left of the budget. With a
    // budget of 1,000,000 and width 1,000, 100 samples give bands of 10 rows, while 4,000 samples
    // are cut into parts of 1,000 with one row per band. A budget below the width still gives one
    // sample of one row, so a batch can exceed it.
    const int64_t samples_per_batch = std::min<int64_t>(num_samples, std::max<int64_t>(budget / width, 1));
    const int64_t rows_per_band = std::clamp<int64_t>(budget / (width * samples_per_batch), 1, r.height);
    const bool cut_samples = samples_per_batch < num_samples;
    // Holds progress for one band only, so successive bands reuse the same memory.
    if (cut_samples)
        ensure_buffer_capacity(context_, slot[8], VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                               static_cast<uint64_t>(rows_per_band * width) * kFourComponentProgressBytes, pass,
                               kDeviceLocalMemory);
    // Without cut samples the shader never reads nor writes the progress.
    four_component_set_->write({{&slot[0]}, {&slot[1]}, {&slot[2]}, {&slot[3]}, {&slot[4]}, {&slot[6]},
                                {&slot[cut_samples ? 8 : 4]}},
                               top_level());

    // The frame is the same for all batches; only the row and sample ranges change inside the
    // loops.
    FourComponentPushConstants push{};
    push.frame = backend::four_component_frame(sensor_, emitter_.direction, repetition_, bounds_.min.z, bounds_.max.z,
                                               num_samples,
                                               terrain_instance_id);

    const auto height = static_cast<uint64_t>(r.height);
    // Samples are the inner loop, so a band finishes all its sample parts before the next band
    // takes over the shared progress slot.
    backend::for_each_work_batch(height, static_cast<uint64_t>(rows_per_band), [&](const backend::WorkBatch& rows) {
        // Rounds up so that a partly filled tile at the edge is still dispatched: with a tile of
        // 8, a width of 100 gives 13 groups.
        const DispatchGrid grid{(static_cast<uint32_t>(r.width) + kFourComponentTile - 1) / kFourComponentTile,
                                (static_cast<uint32_t>(rows.count) + kFourComponentTile - 1) / kFourComponentTile};
        // Half-open range: 25 rows in bands of 10 give [0, 10), [10, 20) and [20, 25).
        push.first_row = static_cast<int32_t>(rows.first);
        push.row_end = static_cast<int32_t>(rows.first + rows.count);
        backend::for_each_work_batch(static_cast<uint64_t>(num_samples), static_cast<uint64_t>(samples_per_batch),
                            [&](const backend::WorkBatch& part) {
            push.first_sample = static_cast<int32_t>(part.first);
            push.sample_end = static_cast<int32_t>(part.first + part.count);
            // True for one submission only, the last sample part of the last band, when the
            // outputs are complete.
            const bool last = rows.last && part.last;
            context_.immediate_submit([&](VkCommandBuffer cmd) {
                bind_pass(cmd, four_component_pipeline_, *four_component_set_);
                push_record(cmd, four_component_pipeline_, push);
                dispatch(cmd, grid);
                // The barrier also orders later submissions on the same queue, so the next batch
                // sees what this one wrote.
                if (!last) {
                    barrier_dispatch_to_dispatch(cmd);
                    return;
                }
                // Shader writes must be visible to the copy, and the copy's writes to the host,
                // before the downloads below read slots 5 and 7.
                barrier_dispatch_to_copy(cmd);
                const VkBufferCopy labels{0, 0, label_bytes_needed}, fractions{0, 0, fraction_bytes};
                vkCmdCopyBuffer(cmd, slot[4].buffer, slot[5].buffer, 1, &labels);
                vkCmdCopyBuffer(cmd, slot[6].buffer, slot[7].buffer, 1, &fractions);
                barrier_copy_to_host(cmd);
            });
        });
    });
    r.labels = label_bytes(download_values<uint32_t>(slot[5], pixels));
    r.fractions = download_values<float>(slot[7], pixels * 4);
    return r;
}

}  // namespace tarn::vulkan
