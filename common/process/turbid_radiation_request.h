#pragma once
// The request of the turbid radiation process: the spectral sun and sky, the
// optics of every component of one resident turbid domain and the transport
// budgets. The record owns copies of the host's arrays, so it outlives the
// Python objects, and the executors read it only through its view.

#include <array>
#include <cstdint>
#include <vector>

#include "common/process/turbid_request_rules.h"
#include "common/turbid/turbid_domain_description.h"
#include "common/turbid/turbid_span.h"

namespace tarn::backend {

// One component of the domain as the transport addresses it.
struct TurbidRadiationOwner {
    uint64_t instance_id = 0;
    uint64_t model_id = 0;
    uint64_t medium_id = 0;
    int32_t transport_medium_id = 0;     // >= 0
    int32_t transport_instance_id = 0;   // >= 0
};

struct TurbidRadiationRequestView {
    uint32_t contract_revision = kTurbidProcessContractRevision;
    uint64_t workflow_revision = 0;
    const float* wavelengths = nullptr;  // [band], strictly increasing
    const float* band_widths = nullptr;  // [band]
    uint64_t band_count = 0;
    std::array<float, 3> sun_direction = {0.0f, 0.0f, 1.0f};  // unit vector
    const float* direct_irradiance = nullptr;  // [band]
    const float* sky_radiance = nullptr;       // [band]
    turbid::TurbidSpan<TurbidRadiationOwner> owners;  // one per component, in component order
    // [owner, band] each; optics_count is the reflectance length.
    const float* reflectance = nullptr;
    const float* back_reflectance = nullptr;
    const float* transmittance = nullptr;
    uint64_t optics_count = 0;
    turbid::TurbidSpan<float> absorption_driver_fraction;  // [owner, band]
    uint32_t rays_per_sample = 0;
    uint32_t max_depth = 0;
    uint64_t seed = 0;
};

// Built in place by its parser and never copied or moved, so the view's
// pointers into the vectors stay valid for the record's whole life.
struct OwnedTurbidRadiationRequest {
    TurbidRadiationRequestView view;
    std::vector<float> wavelengths;
    std::vector<float> band_widths;
    std::vector<float> direct_irradiance;
    std::vector<float> sky_radiance;
    std::vector<TurbidRadiationOwner> owners;
    std::vector<float> reflectance;
    std::vector<float> back_reflectance;
    std::vector<float> transmittance;
    std::vector<float> absorption_driver_fraction;

    OwnedTurbidRadiationRequest() = default;
    OwnedTurbidRadiationRequest(const OwnedTurbidRadiationRequest&) = delete;
    OwnedTurbidRadiationRequest& operator=(const OwnedTurbidRadiationRequest&) = delete;

    // Points the view at the vectors; called once, after they are filled.
    void set_view();

    // Checks the view against the domain it addresses; throws
    // std::invalid_argument naming the first broken rule.
    void validate(const turbid::TurbidDomainDescription& description) const;
};

}  // namespace tarn::backend
