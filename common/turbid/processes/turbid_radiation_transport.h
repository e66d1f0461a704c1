#pragma once
// What the leaf radiative transfer of the turbid radiation process is given:
// every accepted sample of the domain with its owner's transport medium and
// instance, the media active at it (its own owner's first, then those of the
// owners it overlaps), and the scene's per-medium leaf optics as the
// request's owners fill them.

#include <cstdint>
#include <vector>

#include "common/process/turbid_radiation_request.h"
#include "common/turbid/turbid_domain_storage.h"

namespace tarn::backend {

struct TurbidRadiationTransportInput {
    std::vector<float> positions;                // x, y, z per sample
    std::vector<float> normals;                  // x, y, z per sample
    std::vector<int32_t> medium_ids;             // the owner's transport medium, per sample
    std::vector<int32_t> instance_ids;           // the owner's transport instance, per sample
    std::vector<int32_t> active_medium_offsets;  // samples + 1, from 0
    std::vector<int32_t> active_medium_ids;
    std::vector<int32_t> active_instance_ids;  // beside active_medium_ids
    // [scene medium, band]; media no owner names keep 0.
    std::vector<float> medium_reflectance;
    std::vector<float> medium_back_reflectance;
    std::vector<float> medium_transmittance;
    std::vector<float> sky_diffuse_radiance;  // per band
};

// The same per owner, before it is spread over the owner's samples (a
// device expands it where the samples live): every sample of owner j takes
// owner j's medium and instance and owner j's active list.
struct TurbidRadiationOwnerTransport {
    std::vector<int32_t> owner_medium_ids;      // per owner
    std::vector<int32_t> owner_instance_ids;    // per owner
    std::vector<int32_t> owner_active_offsets;  // owners + 1, from 0, into the two lists below
    std::vector<int32_t> owner_active_medium_ids;
    std::vector<int32_t> owner_active_instance_ids;
    // Owners + 1, from 0: where each owner's samples' entries begin among
    // the active entries of all samples, and their count at the end.
    std::vector<int32_t> owner_expanded_offsets;
    uint64_t expanded_active_count = 0;
    std::vector<float> medium_reflectance;
    std::vector<float> medium_back_reflectance;
    std::vector<float> medium_transmittance;
    std::vector<float> sky_diffuse_radiance;
};

// `medium_count`: the scene's optical turbid media. Validates the request
// first; throws std::invalid_argument (no media, an overlap naming no owner,
// a transport medium the scene does not hold, two owners giving one medium
// different optics) or std::overflow_error (more active entries over all
// samples than int32 indices).
TurbidRadiationOwnerTransport prepare_turbid_radiation_owners(const TurbidDomainStorage::Resident& resident,
                                                              const OwnedTurbidRadiationRequest& request,
                                                              uint64_t medium_count);

// The owners' transport spread over the resident's samples, in sample order.
TurbidRadiationTransportInput expand_turbid_radiation_owners(const TurbidDomainStorage::Resident& resident,
                                                             TurbidRadiationOwnerTransport owners);

// Both steps.
TurbidRadiationTransportInput prepare_turbid_radiation_transport(const TurbidDomainStorage::Resident& resident,
                                                                 const OwnedTurbidRadiationRequest& request,
                                                                 uint64_t medium_count);

}  // namespace tarn::backend
