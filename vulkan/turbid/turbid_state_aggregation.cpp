/*
 * Reduces a resident state to one group per owner, holding the moments of each requested field,
 * through a single compute dispatch. The host sends the field codes as a buffer, reads back a flat
 * array of records and regroups it by owner. The input buffers stay the caller's; the code and
 * output buffers live only for the call.
 */
#include "vulkan/turbid/turbid_state_aggregation.h"

#include "vulkan/device/dispatch_grid.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_descriptor_set.h"
#include "vulkan/passes/common/pass_recording.h"
#include "vulkan/turbid/pinned_turbid_kernel.h"

namespace tarn::vulkan {

// The 5 stands for the buffers bound in aggregate_turbid_state_vulkan: values, flags, owner
// offsets, field codes and output, in that order.
PassLayout turbid_state_layout() { return {{"Turbid state"}, false, 5, sizeof(TurbidStatePushConstants)}; }

std::vector<backend::TurbidAggregationGroup> aggregate_turbid_state_vulkan(
    const VulkanContext& context, PassPipelines& pipelines, const std::string& shader_path, const Buffer& values,
    const Buffer& flags, const Buffer& owner_offsets, uint32_t sample_count, uint32_t owner_count,
    const std::vector<backend::TurbidStateField>& fields) {
    const std::string& pass = pipelines.layout_description().calls.pass;
    const uint64_t field_count = fields.size();
    // One record per pair of owner and field, counted in 64 bits: 3 fields over 4 owners make 12
    // records, or 672 bytes of output.
    const uint64_t records = field_count * owner_count;
    std::vector<uint32_t> codes;
    codes.reserve(fields.size());
    for (const backend::TurbidStateField f : fields) codes.push_back(static_cast<uint32_t>(f));
    Buffer code_buffer = pass_input_buffer(context, codes, pass);
    Buffer output = pass_storage_buffer(context, records * sizeof(TurbidStateRecord), pass);

    // The descriptor set is built from `pipelines`, so the pipeline has to be made first.
    ensure_pinned_turbid_pipeline(context, pipelines, shader_path, "turbid_state");
    const PassDescriptorSet set(pipelines, std::vector<const Buffer*>{&values, &flags, &owner_offsets, &code_buffer,
                                                                      &output});
    const TurbidStatePushConstants push{sample_count, owner_count, static_cast<uint32_t>(field_count), 0};
    submit_one_dispatch(context, pipelines, set, linear_dispatch_grid(records, kTurbidStateGroupSize), &push);

    const std::vector<TurbidStateRecord> out = download_values<TurbidStateRecord>(output, records);
    std::vector<backend::TurbidAggregationGroup> groups(owner_count);
    for (uint64_t k = 0; k < owner_count; ++k) {
        backend::TurbidAggregationGroup& g = groups[k];
        // Records lie owner by owner, so with 3 fields owner 2 starts at record 6. The owner-wide
        // values are taken from its first field's record.
        const TurbidStateRecord& first = out[k * field_count];
        g.leaf_area = first.leaf_area;
        g.support = first.support;
        g.converged = first.converged;
        g.p_sun = first.p_sun;
        g.fields.reserve(field_count);
        for (uint64_t j = 0; j < field_count; ++j) {
            const TurbidStateRecord& r = out[k * field_count + j];
            backend::TurbidFieldMoments m;
            m.mean = r.mean;
            m.sunlit_mean = r.sunlit_mean;
            m.shaded_mean = r.shaded_mean;
            m.second_moment = r.second_moment;
            // Variance is not in the record; it is derived here from the two moments.
            m.variance = backend::turbid_field_variance(r.second_moment, r.mean);
            g.fields.emplace_back(fields[j], m);
        }
    }
    return groups;
}

}  // namespace tarn::vulkan
