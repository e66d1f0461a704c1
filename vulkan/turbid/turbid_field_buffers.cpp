#include "vulkan/turbid/turbid_field_buffers.h"

#include <stdexcept>
#include <utility>

#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/turbid/turbid_domain_buffers.h"
#include "vulkan/turbid/turbid_field_assembly.h"
#include "vulkan/turbid/turbid_resident_buffer.h"
#include "vulkan/turbid/turbid_state_buffers.h"

namespace tarn::vulkan {

TurbidFieldBuffers::TurbidFieldBuffers(const VulkanContext& context, PassPipelines& pipelines, std::string shader_path,
                                       std::shared_ptr<const TurbidDomainBuffers> domain,
                                       std::shared_ptr<const TurbidStateBuffers> state)
    : context_(context), pipelines_(&pipelines), shader_path_(std::move(shader_path)), domain_(std::move(domain)), state_(std::move(state)) {}

void TurbidFieldBuffers::allocate(int slot, uint64_t bytes) {
    slots_.at(static_cast<std::size_t>(slot)) = make_turbid_resident_buffer(context_, bytes);
}

void TurbidFieldBuffers::upload(int slot, const void* data, uint64_t bytes) {
    slots_.at(static_cast<std::size_t>(slot))->upload(data, bytes);
}

void TurbidFieldBuffers::make_owner_ranges(uint64_t owners) {
    owner_ranges_ = std::make_unique<Buffer>(pass_zero_buffer(context_, owners * 16, "Turbid field"));
}

void TurbidFieldBuffers::drop_owner_ranges() noexcept { owner_ranges_.reset(); }

backend::TurbidFieldAssemblyOutput TurbidFieldBuffers::assemble(const backend::TurbidFieldAssemblyInputs& inputs) {
    if (domain_ == nullptr || state_ == nullptr || domain_->samples == nullptr || domain_->owner_offsets == nullptr ||
        state_->values == nullptr) {
        throw std::runtime_error("TurbidField requires resident Vulkan domain/state buffers. No fallback was performed.");
    }
    const TurbidFieldAssemblyBuffers buffers{domain_->samples.get(), state_->values.get(),
                                             domain_->owner_offsets.get(), slots_[kCells].get(),
                                             slots_[kOwnerBounds].get(), slots_[kBins].get(), owner_ranges_.get()};
    backend::TurbidFieldAssemblyOutput out = assemble_turbid_field_vulkan(context_, *pipelines_, shader_path_, buffers, inputs);
    // Assembled: the field no longer needs its sources kept alive.
    domain_.reset();
    state_.reset();
    return out;
}

uint64_t TurbidFieldBuffers::held_buffers() const noexcept {
    uint64_t held = 0;
    for (const std::shared_ptr<Buffer>& b : slots_) held += b != nullptr;
    return held;
}

}  // namespace tarn::vulkan
