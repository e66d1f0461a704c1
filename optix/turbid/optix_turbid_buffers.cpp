/*
 * Puts turbid leaf samples, their per-sample states and the field tables into device memory, and
 * keeps track of which state bundle holds which array. Domain and state buffers are filled slot by
 * slot, allocate before upload, and the upload lets go of the host data once it is on the device.
 * A state bundle has four shared slots, for planes, flags, sunlit spectra and shaded spectra, so a
 * new bundle can carry on the spectra of the one it replaces without copying them. The field
 * buffers receive their tables from the host, then compute their bins on the device from the
 * domain's samples and the state's planes.
 */
#include "optix/turbid/optix_turbid_buffers.h"

#include <stdexcept>

#include "common/turbid/turbid_field_device_records.h"
#include "common/validation/request_validators.h"
#include "common/turbid/turbid_state_packing.h"
#include "optix/context/optix_context.h"
#include "optix/kernels/turbid/turbid_field_kernels.h"
#include "optix/kernels/turbid/turbid_kernel_steps.h"

namespace tarn::optix {
namespace {

// Both tables are indexed by slot number, so their entries must stay in the slot order of the
// field buffers, or a failure would be reported under another buffer's name.
constexpr const char* kFieldAllocationSteps[backend::TurbidFieldResidentBuffers::kSlots] = {
    "persistent Turbid field cell allocation",       "persistent Turbid field bounds allocation",
    "persistent Turbid field bin allocation",        "persistent Turbid front-source allocation",
    "persistent Turbid back-source allocation",      "persistent Turbid field instance-map allocation"};
constexpr const char* kFieldUploadSteps[backend::TurbidFieldResidentBuffers::kSlots] = {
    "persistent Turbid field cell upload",      "persistent Turbid field bounds upload",
    "persistent Turbid field bin upload",       "persistent Turbid front-source upload",
    "persistent Turbid back-source upload",     "persistent Turbid field instance-map upload"};

}  // namespace

// The sizes come from the host store behind resident_, so this has to run before the upload of the
// owner offsets, which clears that pointer.
void OptixTurbidDomainBuffers::allocate(int slot) {
    const turbid::TurbidLeafAreaSampleSet& accepted = resident_->accepted;
    if (slot == 0) {
        check_cuda(samples.allocate(accepted.samples.size()), "persistent Turbid sample buffer alloc");
    } else {
        check_cuda(owner_offsets.allocate(accepted.owner_offsets.size()), "persistent Turbid owner-offset buffer alloc");
    }
}

// Samples must go before owner offsets, since the second upload ends access to the host store. The
// byte counts are those of the device buffers, so the host arrays must not shrink between allocate
// and upload.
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

// The state is packed into host arrays here, and the later allocate and upload calls work from
// those arrays alone, without going back to the state.
OptixTurbidStateBuffers::OptixTurbidStateBuffers(const backend::OwnedTurbidState& state)
    : packed_planes_(backend::pack_turbid_state_planes(state)), packed_flags_(backend::pack_turbid_state_flags(state)) {}

OptixTurbidStateBuffers::OptixTurbidStateBuffers(const backend::TurbidDeviceStateArrays& arrays,
                                                 const OptixTurbidStateBuffers* kept) {
    // These holders wrap addresses that the caller supplied and start out marked as not owned;
    // adopt() changes that mark.
    const auto given = [](uint64_t address) {
        return std::make_shared<OptixTurbidStateArray>(reinterpret_cast<void*>(address), false);
    };
    arrays_[kPlanes] = given(arrays.state_array);
    arrays_[kFlags] = given(arrays.status_words);
    // The sunlit address decides for both spectra, and the band count always comes from the same
    // source as the arrays, so it keeps describing them.
    if (arrays.sunlit_spectra != 0) {
        arrays_[kSunlitSpectra] = given(arrays.sunlit_spectra);
        arrays_[kShadedSpectra] = given(arrays.shaded_spectra);
        band_count_ = arrays.spectral_band_count;
    } else if (kept != nullptr) {
        // This shares the holders and copies no device data. released_by() later recognises the
        // shared arrays by comparing these pointers.
        arrays_[kSunlitSpectra] = kept->arrays_[kSunlitSpectra];
        arrays_[kShadedSpectra] = kept->arrays_[kShadedSpectra];
        band_count_ = kept->band_count_;
    }
}

std::unique_ptr<OptixTurbidStateBuffers> OptixTurbidStateBuffers::staged(uint64_t samples, uint32_t band_count,
                                                                        const StagingSteps& names) {
    const kernels::TurbidKernelSteps steps(kTurbidStagingCheck);
    constexpr const char* kSpectrum = "OptiX resident radiation spectrum";
    // A spectrum has three floats per sample and band: 1,000 samples of 4 bands take 1,000 * 4 *
    // 12 = 48,000 bytes. The products are checked because a wrapped size would give an allocation
    // too small for its contents.
    const uint64_t spectrum_bytes =
        band_count == 0 ? 0
                        : backend::checked_size_product(backend::checked_size_product(samples, band_count, kSpectrum),
                                                        3 * sizeof(float), kSpectrum);
    const std::size_t bytes[4] = {std::size_t{backend::kTurbidStatePlanes} * sizeof(float) * samples,
                                  sizeof(uint32_t) * samples, spectrum_bytes, spectrum_bytes};
    std::unique_ptr<OptixTurbidStateBuffers> made(new OptixTurbidStateBuffers());
    // Without bands only planes and flags are made, and the spectra slots stay null, which
    // keep_spectra_of() reads as "none of its own".
    for (std::size_t k = 0; k < (band_count == 0 ? 2u : 4u); ++k) {
        auto array = std::make_shared<OptixTurbidStateArray>();
        // An empty array still gets one byte, so its pointer is not null and held_buffers() counts
        // it.
        steps.check(cuda::allocate(&array->data, bytes[k] == 0 ? 1 : bytes[k]), names.arrays[k]);
        made->arrays_[k] = std::move(array);
    }
    // Only the planes are cleared; flags and spectra have undefined contents until something
    // writes them.
    steps.check(cuda::fill_zero(made->arrays_[kPlanes]->data, bytes[kPlanes]), names.clear);
    made->band_count_ = band_count;
    return made;
}

// Takes over existing device arrays without copying. The holders are created while the arguments
// still own the memory, because creating them can fail. The spectra slots stay null, open to
// keep_spectra_of().
std::unique_ptr<OptixTurbidStateBuffers> OptixTurbidStateBuffers::taking(cuda::DeviceBuffer<float>&& planes,
                                                                        cuda::DeviceBuffer<uint32_t>&& flags) {
    std::unique_ptr<OptixTurbidStateBuffers> made(new OptixTurbidStateBuffers());
    made->arrays_[kPlanes] = std::make_shared<OptixTurbidStateArray>();
    made->arrays_[kFlags] = std::make_shared<OptixTurbidStateArray>();
    // Nothing below throws, so the arrays always have an owner.
    made->arrays_[kPlanes]->data = planes.detach();
    made->arrays_[kFlags]->data = flags.detach();
    return made;
}

void OptixTurbidStateBuffers::allocate(int slot) {
    const std::size_t bytes = slot == 0 ? packed_planes_.size() * sizeof(float) : packed_flags_.size() * sizeof(uint32_t);
    // The holder is stored even when there is nothing to allocate, because upload() dereferences
    // it; its null data pointer then tells upload() to skip the copy. A failed allocation leaves
    // the slot as it was.
    auto array = std::make_shared<OptixTurbidStateArray>();
    if (bytes != 0) {
        check_cuda(cuda::allocate(&array->data, bytes),
                   slot == 0 ? "persistent Turbid state SoA alloc" : "persistent Turbid convergence alloc");
    }
    arrays_[static_cast<std::size_t>(slot)] = std::move(array);
}

void OptixTurbidStateBuffers::upload(int slot) {
    void* device = arrays_[static_cast<std::size_t>(slot)]->data;
    if (slot == 0) {
        if (device != nullptr) {
            check_cuda(cuda::copy_to_device(device, packed_planes_.data(), packed_planes_.size() * sizeof(float)),
                       "persistent Turbid state SoA upload");
        }
        // Swapping with an empty vector gives the host memory back, which clear() would not
        // promise. The packed size is zero from here on, so the slot cannot be allocated and
        // filled again from this bundle.
        std::vector<float>().swap(packed_planes_);
    } else {
        if (device != nullptr) {
            check_cuda(cuda::copy_to_device(device, packed_flags_.data(), packed_flags_.size() * sizeof(uint32_t)),
                       "persistent Turbid convergence upload");
        }
        std::vector<uint32_t>().swap(packed_flags_);
    }
}

uint64_t OptixTurbidStateBuffers::held_buffers() const noexcept { return released_by(nullptr); }

// Counts the arrays this bundle holds that `next` does not share in the same slot. If all four are
// held and the successor has new planes and flags but the same spectra, the result is 2; with no
// successor it is 4.
uint64_t OptixTurbidStateBuffers::released_by(const backend::TurbidResidentBuffers* next) const noexcept {
    // Every state bundle of an OptiX scene is of this type.
    const auto* successor = static_cast<const OptixTurbidStateBuffers*>(next);
    uint64_t released = 0;
    for (std::size_t k = 0; k < arrays_.size(); ++k) {
        if (arrays_[k] == nullptr || arrays_[k]->data == nullptr) continue;
        if (successor == nullptr || successor->arrays_[k] != arrays_[k]) ++released;
    }
    return released;
}

// Spectra the bundle already has take precedence, and the sunlit slot stands for the pair.
// Otherwise both arrays and their band count move across together.
void OptixTurbidStateBuffers::keep_spectra_of(const backend::TurbidResidentBuffers* replaced) noexcept {
    if (arrays_[kSunlitSpectra] != nullptr || replaced == nullptr) return;
    // Every state bundle of an OptiX scene is of this type.
    const auto* before = static_cast<const OptixTurbidStateBuffers*>(replaced);
    arrays_[kSunlitSpectra] = before->arrays_[kSunlitSpectra];
    arrays_[kShadedSpectra] = before->arrays_[kShadedSpectra];
    band_count_ = before->band_count_;
}

// The mark sits on the shared holder, so it changes for every bundle that shares the array,
// including spectra taken over from an earlier one.
void OptixTurbidStateBuffers::adopt() noexcept {
    for (const auto& array : arrays_) {
        if (array != nullptr) array->owned = true;
    }
}

void OptixTurbidFieldBuffers::allocate(int slot, uint64_t bytes) {
    check_cuda(slots_[static_cast<std::size_t>(slot)].allocate(bytes), kFieldAllocationSteps[slot]);
}

void OptixTurbidFieldBuffers::upload(int slot, const void* data, uint64_t bytes) {
    if (bytes == 0) return;
    check_cuda(cuda::copy_to_device(slots_[static_cast<std::size_t>(slot)].data(), data, bytes), kFieldUploadSteps[slot]);
}

// The interface asks for this method, but here cells arrive through upload() and only the bins are
// computed on the device, so a call is a programming error.
backend::TurbidFieldAssemblyOutput OptixTurbidFieldBuffers::assemble(const backend::TurbidFieldAssemblyInputs&) {
    throw std::logic_error("OptiX Turbid fields take their cells from the host tree");
}

// Reads the samples, planes, owner offsets, cells and owner bounds, and writes the bins. All of
// those inputs must be on the device and the bin slot allocated before this runs. The slots are
// plain bytes, hence the casts to the record types.
void OptixTurbidFieldBuffers::assemble_bins(const backend::TurbidFieldAssemblyInputs& inputs) {
    backend::assemble_turbid_field_optix(
        domain_->samples.data(), state_->planes(), domain_->owner_offsets.data(),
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
