/*
 * Holds a state's device buffers, which come about in two ways: packed from a host state, then
 * allocated and uploaded slot by slot, or adopted from a stage that already wrote them. Bundles
 * can share buffers through shared pointers, so a replacement compares pointers to tell which
 * buffers really go.
 */
#include "vulkan/turbid/turbid_state_buffers.h"

#include "common/turbid/turbid_state_packing.h"
#include "vulkan/turbid/turbid_resident_buffer.h"

namespace tarn::vulkan {

TurbidStateBuffers::TurbidStateBuffers(const VulkanContext& context, const backend::OwnedTurbidState& state)
    : context_(context), packed_values_(backend::pack_turbid_state_planes(state)),
      packed_flags_(backend::pack_turbid_state_flags(state)) {}

// The packed arrays stay empty here, so allocate() has no place on such a bundle: it would replace
// an adopted buffer by one of zero bytes.
TurbidStateBuffers::TurbidStateBuffers(const VulkanContext& context, std::shared_ptr<Buffer> values_,
                                       std::shared_ptr<Buffer> flags_, std::shared_ptr<Buffer> direct_spectrum_,
                                       std::shared_ptr<Buffer> diffuse_spectrum_, uint32_t band_count_)
    : values(std::move(values_)), flags(std::move(flags_)), direct_spectrum(std::move(direct_spectrum_)),
      diffuse_spectrum(std::move(diffuse_spectrum_)), band_count(band_count_), context_(context) {}

// Counts the held buffers that `next` does not share in the same member; null counts them all. A
// successor with new values and flags but the same two spectra gives 2.
uint64_t TurbidStateBuffers::released_by(const backend::TurbidResidentBuffers* next) const noexcept {
    // Every state bundle of a Vulkan scene is of this type.
    const auto* successor = static_cast<const TurbidStateBuffers*>(next);
    const std::shared_ptr<Buffer> TurbidStateBuffers::*held[] = {
        &TurbidStateBuffers::values, &TurbidStateBuffers::flags, &TurbidStateBuffers::direct_spectrum,
        &TurbidStateBuffers::diffuse_spectrum};
    uint64_t released = 0;
    for (const auto member : held) {
        if (this->*member == nullptr) continue;
        if (successor == nullptr || successor->*member != this->*member) ++released;
    }
    return released;
}

// A bundle with its own direct spectrum keeps it. Otherwise this runs before released_by() is
// asked of the replaced bundle, or the shared spectra would count as released.
void TurbidStateBuffers::keep_spectra_of(const backend::TurbidResidentBuffers* replaced) noexcept {
    if (direct_spectrum != nullptr || replaced == nullptr) return;
    const auto* kept = static_cast<const TurbidStateBuffers*>(replaced);
    direct_spectrum = kept->direct_spectrum;
    diffuse_spectrum = kept->diffuse_spectrum;
    band_count = kept->band_count;
}

// Sizes come from the packed arrays, so each slot is allocated before upload() empties its array.
void TurbidStateBuffers::allocate(int slot) {
    if (slot == 0)
        values = make_turbid_resident_buffer(context_, packed_values_.size() * sizeof(float));
    else
        flags = make_turbid_resident_buffer(context_, packed_flags_.size() * sizeof(uint32_t));
}

void TurbidStateBuffers::upload(int slot) {
    if (slot == 0) {
        values->upload(packed_values_.data(), packed_values_.size() * sizeof(float));
        // Swapping with a temporary gives the host memory back, which clear() need not do; a slot
        // can thus be uploaded only once.
        std::vector<float>().swap(packed_values_);
    } else {
        flags->upload(packed_flags_.data(), packed_flags_.size() * sizeof(uint32_t));
        std::vector<uint32_t>().swap(packed_flags_);
    }
}

}  // namespace tarn::vulkan
