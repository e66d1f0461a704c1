#include "vulkan/turbid/turbid_state_buffers.h"

#include "vulkan/turbid/turbid_resident_buffer.h"

namespace tarn::vulkan {

TurbidStateBuffers::TurbidStateBuffers(const VulkanContext& context, const backend::OwnedTurbidState& state)
    : context_(context) {
    packed_values_.reserve(static_cast<std::size_t>(kTurbidStateChannels) * state.sample_ids.size());
    const auto append = [&](const std::vector<float>& block) {
        packed_values_.insert(packed_values_.end(), block.begin(), block.end());
    };
    append(state.p_sun);
    for (const std::vector<float>& block : state.sunlit.fields) append(block);
    for (const std::vector<float>& block : state.shaded.fields) append(block);
    append(state.sample_weights);
    packed_flags_.resize(state.sample_ids.size());
    for (std::size_t i = 0; i < packed_flags_.size(); ++i) {
        packed_flags_[i] = (state.sunlit.converged[i] != 0 ? 1u : 0u) | (state.shaded.converged[i] != 0 ? 2u : 0u);
    }
}

void TurbidStateBuffers::allocate(int slot) {
    if (slot == 0)
        values = make_turbid_resident_buffer(context_, packed_values_.size() * sizeof(float));
    else
        flags = make_turbid_resident_buffer(context_, packed_flags_.size() * sizeof(uint32_t));
}

void TurbidStateBuffers::upload(int slot) {
    if (slot == 0) {
        values->upload(packed_values_.data(), packed_values_.size() * sizeof(float));
        std::vector<float>().swap(packed_values_);
    } else {
        flags->upload(packed_flags_.data(), packed_flags_.size() * sizeof(uint32_t));
        std::vector<uint32_t>().swap(packed_flags_);
    }
}

}  // namespace tarn::vulkan
