// Reading a resident turbid state on the Vulkan scene: its device reduction
// and single sample values.
#include <stdexcept>

#include "common/turbid/turbid_state_plane_samples.h"
#include "common/turbid/turbid_weighted_reduction.h"
#include "vulkan/device/shader_identity.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/scene/vulkan_scene_manager.h"
#include "vulkan/turbid/turbid_state_aggregation.h"

namespace tarn::vulkan {

// Resolves the token to a state, finds that state's buffers and its domain's owner table, reduces
// on the device, then adds the owner identities on the host. A missing buffer raises instead of
// falling back to the processor.
std::vector<backend::TurbidAggregationGroup> VulkanSceneManager::aggregate_turbid_state(
    const turbid::TurbidStateToken& token, const std::vector<backend::TurbidStateField>& fields) {
    const backend::OwnedTurbidState& state =
        backend::check_turbid_state_aggregation(turbid_.states, token, turbid_.domains, fields);
    const TurbidStateBuffers* buffers = turbid_state_buffers(state.token.state_id);
    if (buffers == nullptr || buffers->values == nullptr || buffers->flags == nullptr) {
        throw std::runtime_error("Resident Vulkan TurbidState has no device buffers. No fallback was performed.");
    }
    const TurbidDomainBuffers* domain = turbid_domain_buffers(state.domain_id);
    if (domain == nullptr || domain->owner_offsets == nullptr) {
        throw std::runtime_error("Resident Vulkan TurbidDomain has no device owner table. No fallback was performed.");
    }
    // Both counts are within native indexing, as the checks above made sure.
    const turbid::TurbidLeafAreaSampleSet& accepted = turbid_.domains.resident(state.domain_id).accepted;
    // The pipeline belongs to the scene, so later calls, and the weighted reduction test below,
    // use the same one.
    std::vector<backend::TurbidAggregationGroup> groups = aggregate_turbid_state_vulkan(
        context_, turbid_state_pipeline_, resolve_shader_path(trace_shader_, "turbid_state.spv"), *buffers->values,
        *buffers->flags, *domain->owner_offsets, static_cast<uint32_t>(accepted.samples.size()),
        static_cast<uint32_t>(accepted.owners.size()), fields);
    // The reduction leaves both identifiers 0. Groups come in the order of the owner table, so
    // index k names the same owner in both.
    for (std::size_t k = 0; k < groups.size(); ++k) {
        groups[k].instance_id = accepted.owners[k].instance_id;
        groups[k].model_id = accepted.owners[k].model_id;
    }
    return groups;
}

backend::TurbidStateSampleValuesByField VulkanSceneManager::diagnostic_turbid_state_samples(
    const turbid::TurbidStateToken& token, const std::vector<uint64_t>& indices,
    const std::vector<backend::TurbidStateField>& fields) const {
    const backend::OwnedTurbidState& state = turbid_.states.resolve(token, turbid_.domains);
    // The returned name is dropped; the loop matters only for what the lookup itself refuses, and
    // it runs before any buffer is touched.
    for (const backend::TurbidStateField field : fields) backend::turbid_state_field_name(field);
    const TurbidStateBuffers* buffers = turbid_state_buffers(state.token.state_id);
    // Flags are not asked for, since only float planes are read here.
    if (buffers == nullptr || buffers->values == nullptr) {
        throw std::runtime_error("Resident Vulkan TurbidState has no device buffer. No fallback was performed.");
    }
    const Buffer& values = *buffers->values;
    const uint64_t n = state.sample_ids.size();
    return backend::read_turbid_state_plane_samples(n, indices, fields, [&](uint64_t plane, uint64_t i) {
        float v = 0.0f;
        // Planes follow one another, n floats each: with n = 1000, sample 5 of plane 2 is float
        // 2005, at byte 8020. Every value is a download of its own, so this suits a few samples,
        // not a whole state.
        values.download(&v, sizeof(float), (plane * n + i) * sizeof(float));
        return v;
    });
}

// Runs the real kernel on a made-up state with one owner and one field, so that plain values and
// weights pass through the same reduction as a scene's state.
backend::TurbidFieldMoments VulkanSceneManager::test_turbid_weighted_reduction(const std::vector<float>& values,
                                                                             const std::vector<float>& weights) {
    backend::check_turbid_weighted_reduction(values, weights);
    const uint64_t n = values.size();
    const uint32_t temperature = static_cast<uint32_t>(backend::TurbidStateField::kTemperature);
    // All planes are allocated although four are filled, because a plane's position depends on its
    // number; the rest stay zero.
    std::vector<float> channels(kTurbidStateChannels * n, 0.0f);
    for (uint64_t i = 0; i < n; ++i) {
        // Sunlit and shaded planes get the same value, so mixing them by the sunlit share gives it
        // back: 0.5 * 20 + 0.5 * 20 = 20.
        channels[i] = 0.5f;
        channels[(1 + temperature) * n + i] = values[i];
        channels[(16 + temperature) * n + i] = values[i];
        channels[kTurbidWeightChannel * n + i] = weights[i];
    }
    const std::string& pass = turbid_state_pipeline_.layout_description().calls.pass;
    const Buffer value_buffer = pass_input_buffer(context_, channels, pass);
    // 3 sets both bits, marking every sample converged on its sunlit and its shaded side.
    const Buffer flag_buffer = pass_input_buffer(context_, std::vector<uint32_t>(n, 3u), pass);
    // Two offsets describe one owner that spans samples 0 to n.
    const Buffer offsets = pass_input_buffer(context_, std::vector<uint64_t>{0, n}, pass);
    const std::vector<backend::TurbidAggregationGroup> groups = aggregate_turbid_state_vulkan(
        context_, turbid_state_pipeline_, resolve_shader_path(trace_shader_, "turbid_state.spv"), value_buffer,
        flag_buffer, offsets, static_cast<uint32_t>(n), 1, {backend::TurbidStateField::kTemperature});
    return groups.at(0).fields.at(0).second;
}

}  // namespace tarn::vulkan
