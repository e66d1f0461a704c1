#pragma once
// The device mirrors of a resident turbid domain (its accepted sample
// records and owner offsets, as the host store holds them), state (its
// planes and flag words, common/turbid/turbid_state_packing.h) and field
// (cells, owner bounds, bins filled by the field kernels, the source spectra
// and the instance owner map). The shared commits make them step by step;
// every CUDA failure is the OptiX check of its step.

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "common/turbid/turbid_residency_hook.h"
#include "optix/device/device_buffer.h"

namespace tarn::optix {

// The check of every turbid process stage's device steps, whichever process.
inline constexpr char kTurbidStagingCheck[] = "OptiX resident Turbid radiation: ";

class OptixTurbidDomainBuffers : public backend::TurbidResidentBuffers {
public:
    // Reads `resident` when filling, so it must live until the last upload.
    explicit OptixTurbidDomainBuffers(const backend::TurbidDomainStorage::Resident& resident) : resident_(&resident) {}

    void allocate(int slot) override;  // 0: samples, 1: owner offsets
    void upload(int slot) override;
    uint64_t held_buffers() const noexcept override {
        return (samples.data() != nullptr) + (owner_offsets.data() != nullptr);
    }

    cuda::DeviceBuffer<turbid::TurbidLeafAreaSample> samples;
    cuda::DeviceBuffer<uint64_t> owner_offsets;  // owners + 1

private:
    const backend::TurbidDomainStorage::Resident* resident_;
};

// One device array of a state: released with its last holder when owned.
struct OptixTurbidStateArray {
    void* data = nullptr;
    bool owned = true;
    OptixTurbidStateArray() = default;
    OptixTurbidStateArray(void* d, bool o) : data(d), owned(o) {}
    OptixTurbidStateArray(const OptixTurbidStateArray&) = delete;
    OptixTurbidStateArray& operator=(const OptixTurbidStateArray&) = delete;
    ~OptixTurbidStateArray() {
        if (owned && data != nullptr) cuda::release(data);
    }
};

class OptixTurbidStateBuffers : public backend::TurbidResidentBuffers {
public:
    enum Array : int { kPlanes = 0, kFlags = 1, kSunlitSpectra = 2, kShadedSpectra = 3 };

    // A host-packed state: its planes and flags packed at once.
    explicit OptixTurbidStateBuffers(const backend::OwnedTurbidState& state);
    // A device state's arrays, the caller's until adopt(); zero spectra keep
    // those of `kept`.
    OptixTurbidStateBuffers(const backend::TurbidDeviceStateArrays& arrays, const OptixTurbidStateBuffers* kept);

    // The names of the steps that make a staged state's arrays: planes,
    // flags, sunlit and shaded spectra, and the clearing of the planes.
    struct StagingSteps {
        const char* arrays[4];
        const char* clear;
    };
    static constexpr StagingSteps kStagingSteps = {
        {"state allocation", "convergence allocation", "direct-spectrum allocation", "diffuse-spectrum allocation"},
        "state clear"};

    // The arrays a process stage computes a state of `samples` samples into,
    // owned here from the first: planes and flags, with `band_count` bands
    // the sunlit and shaded spectra (three values per sample and band), the
    // planes cleared. A failed CUDA step is a std::runtime_error
    // kTurbidStagingCheck + its name in `steps` + " failed: " + the
    // runtime's text, with what was made released.
    static std::unique_ptr<OptixTurbidStateBuffers> staged(uint64_t samples, uint32_t band_count,
                                                           const StagingSteps& steps = kStagingSteps);

    // A state's planes and flags a device step computed, owned here from
    // now on (the buffers left empty).
    static std::unique_ptr<OptixTurbidStateBuffers> taking(cuda::DeviceBuffer<float>&& planes,
                                                           cuda::DeviceBuffer<uint32_t>&& flags);

    void allocate(int slot) override;  // 0: planes, 1: flags
    void upload(int slot) override;
    uint64_t held_buffers() const noexcept override;
    uint64_t released_by(const backend::TurbidResidentBuffers* next) const noexcept override;
    void adopt() noexcept override;
    void keep_spectra_of(const backend::TurbidResidentBuffers* replaced) noexcept override;

    uint64_t address(int array) const noexcept {
        const auto& a = arrays_[static_cast<std::size_t>(array)];
        return a != nullptr ? reinterpret_cast<uint64_t>(a->data) : 0;
    }
    const float* planes() const noexcept { return reinterpret_cast<const float*>(address(kPlanes)); }
    uint32_t spectral_band_count() const noexcept { return band_count_; }

private:
    OptixTurbidStateBuffers() = default;

    std::array<std::shared_ptr<OptixTurbidStateArray>, 4> arrays_;
    uint32_t band_count_ = 0;
    std::vector<float> packed_planes_;
    std::vector<uint32_t> packed_flags_;
};

class OptixTurbidFieldBuffers : public backend::TurbidFieldResidentBuffers {
public:
    // Keeps the domain's and the state's mirrors the bins are filled from.
    OptixTurbidFieldBuffers(std::shared_ptr<const OptixTurbidDomainBuffers> domain,
                            std::shared_ptr<const OptixTurbidStateBuffers> state)
        : domain_(std::move(domain)), state_(std::move(state)) {}

    void allocate(int slot, uint64_t bytes) override;
    void upload(int slot, const void* data, uint64_t bytes) override;
    // The cells come from the host tree: nothing of the device's own
    // topology building applies.
    void make_owner_ranges(uint64_t) override {}
    void drop_assembly_inputs() noexcept override {}
    // Source spectra come with the host's field and are uploaded with it.
    void integrate_source(backend::OwnedTurbidField&, const backend::OwnedTurbidState&, uint64_t) override {
        throw std::logic_error("OptiX Turbid fields are mirrored with their host spectra");
    }
    backend::TurbidFieldAssemblyOutput assemble(const backend::TurbidFieldAssemblyInputs&) override;
    void assemble_bins(const backend::TurbidFieldAssemblyInputs& inputs) override;
    uint64_t held_buffers() const noexcept override;

    // The device address of a slot; 0 without a buffer.
    uint64_t address(int slot) const noexcept {
        return reinterpret_cast<uint64_t>(slots_[static_cast<std::size_t>(slot)].data());
    }

private:
    std::shared_ptr<const OptixTurbidDomainBuffers> domain_;
    std::shared_ptr<const OptixTurbidStateBuffers> state_;
    std::array<cuda::DeviceBuffer<uint8_t>, kSlots> slots_;
};

}  // namespace tarn::optix
