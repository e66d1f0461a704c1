#include "optix/turbid/optix_turbid_buffers.h"

#include <stdexcept>

#include "common/turbid/turbid_field_device_records.h"
#include "common/turbid/turbid_state_packing.h"
#include "optix/context/optix_context.h"
#include "optix/kernels/turbid/turbid_field_kernels.h"

namespace tarn::optix {
namespace {

constexpr const char* kFieldAllocationSteps[backend::TurbidFieldResidentBuffers::kSlots] = {
    "persistent Turbid field cell allocation",       "persistent Turbid field bounds allocation",
    "persistent Turbid field bin allocation",        "persistent Turbid front-source allocation",
    "persistent Turbid back-source allocation",      "persistent Turbid field instance-map allocation"};
constexpr const char* kFieldUploadSteps[backend::TurbidFieldResidentBuffers::kSlots] = {
    "persistent Turbid field cell upload",      "persistent Turbid field bounds upload",
    "persistent Turbid field bin upload",       "persistent Turbid front-source upload",
    "persistent Turbid back-source upload",     "persistent Turbid field instance-map upload"};

}  // namespace

void OptixTurbidDomainBuffers::allocate(int slot) {
    const turbid::TurbidLeafAreaSampleSet& accepted = resident_->accepted;
    if (slot == 0) {
        check_cuda(samples.allocate(accepted.samples.size()), "persistent Turbid sample buffer alloc");
    } else {
        check_cuda(owner_offsets.allocate(accepted.owner_offsets.size()), "persistent Turbid owner-offset buffer alloc");
    }
}

void OptixTurbidDomainBuffers::upload(int slot) {
    const turbid::TurbidLeafAreaSampleSet& accepted = resident_->accepted;
    if (slot == 0) {
        if (samples.data() != nullptr) {
            check_cuda(cuda::copy_to_device(samples.data(), accepted.samples.data(), samples.bytes()),
                       "persistent Turbid sample buffer upload");
        }
    } else {
        if (owner_offsets.data() != nullptr) {
            check_cuda(cuda::copy_to_device(owner_offsets.data(), accepted.owner_offsets.data(), owner_offsets.bytes()),
                       "persistent Turbid owner-offset buffer upload");
        }
        resident_ = nullptr;  // filled: the commit's store may go
    }
}

OptixTurbidStateBuffers::OptixTurbidStateBuffers(const backend::OwnedTurbidState& state)
    : packed_planes_(backend::pack_turbid_state_planes(state)), packed_flags_(backend::pack_turbid_state_flags(state)) {}

void OptixTurbidStateBuffers::allocate(int slot) {
    if (slot == 0) {
        check_cuda(planes.allocate(packed_planes_.size()), "persistent Turbid state SoA alloc");
    } else {
        check_cuda(flags.allocate(packed_flags_.size()), "persistent Turbid convergence alloc");
    }
}

void OptixTurbidStateBuffers::upload(int slot) {
    if (slot == 0) {
        if (planes.data() != nullptr) {
            check_cuda(cuda::copy_to_device(planes.data(), packed_planes_.data(), planes.bytes()),
                       "persistent Turbid state SoA upload");
        }
        std::vector<float>().swap(packed_planes_);
    } else {
        if (flags.data() != nullptr) {
            check_cuda(cuda::copy_to_device(flags.data(), packed_flags_.data(), flags.bytes()),
                       "persistent Turbid convergence upload");
        }
        std::vector<uint32_t>().swap(packed_flags_);
    }
}

void OptixTurbidFieldBuffers::allocate(int slot, uint64_t bytes) {
    check_cuda(slots_[static_cast<std::size_t>(slot)].allocate(bytes), kFieldAllocationSteps[slot]);
}

void OptixTurbidFieldBuffers::upload(int slot, const void* data, uint64_t bytes) {
    if (bytes == 0) return;
    check_cuda(cuda::copy_to_device(slots_[static_cast<std::size_t>(slot)].data(), data, bytes), kFieldUploadSteps[slot]);
}

backend::TurbidFieldAssemblyOutput OptixTurbidFieldBuffers::assemble(const backend::TurbidFieldAssemblyInputs&) {
    throw std::logic_error("OptiX Turbid fields take their cells from the host tree");
}

void OptixTurbidFieldBuffers::assemble_bins(const backend::TurbidFieldAssemblyInputs& inputs) {
    backend::assemble_turbid_field_optix(
        domain_->samples.data(), state_->planes.data(), domain_->owner_offsets.data(),
        reinterpret_cast<const backend::TurbidFieldDeviceCell*>(slots_[kCells].data()),
        reinterpret_cast<const backend::TurbidFieldDeviceBounds*>(slots_[kOwnerBounds].data()),
        reinterpret_cast<backend::TurbidFieldDeviceBin*>(slots_[kBins].data()), inputs.sample_count, inputs.owner_count,
        inputs.cell_capacity, inputs.channels);
}

uint64_t OptixTurbidFieldBuffers::held_buffers() const noexcept {
    uint64_t held = 0;
    for (const cuda::DeviceBuffer<uint8_t>& slot : slots_) held += slot.data() != nullptr ? 1 : 0;
    return held;
}

}  // namespace tarn::optix
