#pragma once
// The OptiX scene's turbid residency: the shared commits make the device
// mirrors of its domains, states and fields through it. Fields are built on
// the host and mirrored when committed.

#include "common/turbid/turbid_residency_hook.h"

namespace tarn::optix {

class OptixTurbidResidency : public backend::TurbidResidencyHook {
public:
    StateFieldBackend catalog_backend() const noexcept override { return StateFieldBackend::OptiX; }
    std::unique_ptr<backend::TurbidResidentBuffers> domain_buffers(
        const backend::TurbidDomainStorage::Resident& resident) override;
    std::unique_ptr<backend::TurbidResidentBuffers> state_buffers(const backend::OwnedTurbidState& state) override;
    std::unique_ptr<backend::TurbidResidentBuffers> device_state_buffers(
        const backend::TurbidDeviceStateArrays& arrays, const backend::TurbidResidentBuffers* kept) override;
    bool mirrors_host_fields() const noexcept override { return true; }
    std::unique_ptr<backend::TurbidFieldResidentBuffers> field_buffers(
        const std::shared_ptr<backend::TurbidResidentBuffers>& domain,
        const std::shared_ptr<backend::TurbidResidentBuffers>& state) override;
};

}  // namespace tarn::optix
