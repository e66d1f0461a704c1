/*
 * Answers point lookups in an assembled field by recording one small dispatch per row into a
 * single command buffer and reading all the answers back together. Rows differ only in their push
 * constants; the cells, bounds, bins and results stay bound throughout.
 */
#include "vulkan/turbid/turbid_field_lookup.h"

#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_recording.h"
#include "vulkan/turbid/pinned_turbid_kernel.h"

namespace tarn::vulkan {

PassLayout turbid_field_lookup_layout() {
    // The four bindings are cells, owner bounds, bins and results, in the order the descriptor set
    // below lists them.
    return {{"Turbid field lookup"}, false, 4, sizeof(TurbidFieldLookupPushConstants)};
}

std::vector<TurbidFieldLookupAnswer> lookup_turbid_field_vulkan(
    const VulkanContext& context, PassPipelines& pipelines, const std::string& shader_path, const Buffer& cells,
    const Buffer& owner_bounds, const Buffer& bins, uint32_t owner_count, uint32_t cell_count, uint32_t kind,
    const std::vector<TurbidFieldLookupRow>& rows) {
    // Returns before the results buffer is sized, which would otherwise be zero bytes.
    if (rows.empty()) return {};
    const std::string& pass = pipelines.layout_description().calls.pass;
    Buffer results = pass_storage_buffer(context, rows.size() * sizeof(TurbidFieldLookupAnswer), pass);
    ensure_pinned_turbid_pipeline(context, pipelines, shader_path, "turbid_field_lookup");
    const PassDescriptorSet set(pipelines, std::vector<const Buffer*>{&cells, &owner_bounds, &bins, &results});
    context.immediate_submit([&](VkCommandBuffer cmd) {
        bind_pass(cmd, pipelines, set);
        // One struct serves every row because recording copies its contents into the command
        // buffer; later changes do not reach dispatches already recorded.
        TurbidFieldLookupPushConstants push{};
        push.owner_count = owner_count;
        push.cell_count = cell_count;
        push.kind = kind;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (int k = 0; k < 3; ++k) {
                push.position[k] = rows[r].position[k];
                push.direction[k] = rows[r].direction[k];
            }
            // The index within this call, not within the caller's whole list: it ties the row to
            // its element of the results.
            push.row = static_cast<uint32_t>(r);
            push.owner = rows[r].owner;
            push_record(cmd, pipelines, push);
            vkCmdDispatch(cmd, 1, 1, 1);
        }
        // Makes the kernel's writes visible to the download that follows the submission.
        barrier_dispatch_to_host(cmd);
    });
    return download_values<TurbidFieldLookupAnswer>(results, rows.size());
}

}  // namespace tarn::vulkan
