/*
 * Makes the OptiX bundles that mirror turbid domains, states and fields, for the shared commits to
 * allocate and upload. A field bundle takes the bundles of its domain and state and shares their
 * ownership, so both must be made before it.
 */
#include "optix/turbid/optix_turbid_residency.h"

#include "optix/turbid/optix_turbid_buffers.h"

namespace tarn::optix {

// The bundle keeps a pointer to `resident`, not a copy, so the record must stay in place until the
// last upload.
std::unique_ptr<backend::TurbidResidentBuffers> OptixTurbidResidency::domain_buffers(
    const backend::TurbidDomainStorage::Resident& resident) {
    return std::make_unique<OptixTurbidDomainBuffers>(resident);
}

std::unique_ptr<backend::TurbidResidentBuffers> OptixTurbidResidency::state_buffers(
    const backend::OwnedTurbidState& state) {
    return std::make_unique<OptixTurbidStateBuffers>(state);
}

// `kept` may be null, and must otherwise be a bundle made by this class.
std::unique_ptr<backend::TurbidResidentBuffers> OptixTurbidResidency::device_state_buffers(
    const backend::TurbidDeviceStateArrays& arrays, const backend::TurbidResidentBuffers* kept) {
    return std::make_unique<OptixTurbidStateBuffers>(arrays, static_cast<const OptixTurbidStateBuffers*>(kept));
}

std::unique_ptr<backend::TurbidFieldResidentBuffers> OptixTurbidResidency::field_buffers(
    const std::shared_ptr<backend::TurbidResidentBuffers>& domain,
    const std::shared_ptr<backend::TurbidResidentBuffers>& state) {
    // Every bundle of an OptiX scene's tables was made here.
    return std::make_unique<OptixTurbidFieldBuffers>(std::static_pointer_cast<const OptixTurbidDomainBuffers>(domain),
                                                     std::static_pointer_cast<const OptixTurbidStateBuffers>(state));
}

}  // namespace tarn::optix
