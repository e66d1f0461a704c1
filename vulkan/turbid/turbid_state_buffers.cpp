#include "vulkan/turbid/turbid_state_buffers.h"

#include "common/turbid/turbid_state_packing.h"
#include "vulkan/turbid/turbid_resident_buffer.h"

namespace tarn::vulkan {

TurbidStateBuffers::TurbidStateBuffers(const VulkanContext& context, const backend::OwnedTurbidState& state)
    : context_(context), packed_values_(backend::pack_turbid_state_planes(state)),
      packed_flags_(backend::pack_turbid_state_flags(state)) {}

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
