#pragma once
// The handle by which the host names one stored turbid state. A store accepts
// a token only while every field still equals its state's token, so any
// change of the domain, its revisions or the state makes older tokens stale.

#include <cstdint>
#include <string_view>

#include "common/turbid/turbid_domain_description.h"

namespace tarn::turbid {

// 4 to 255 are reserved.
enum class TurbidWorkflowStage : uint8_t {
    kGeneric = 0,
    kRadiation = 1,
    kStaticPhysiology = 2,
    kEnergyBalance = 3,
};

// "generic", "radiation", "static_physiology", "energy_balance"; a reserved
// stage (or name) is a std::invalid_argument "reserved Turbid workflow stage".
const char* turbid_workflow_stage_name(TurbidWorkflowStage stage);
TurbidWorkflowStage turbid_workflow_stage_from_name(std::string_view name);

// Declaration order is not the order in which the dictionary form is read and
// validated (domain, geometry, transport, ..., sampling, state revision).
struct TurbidStateToken {
    uint64_t state_id = 0;
    uint64_t domain_id = 0;
    TurbidWorkflowStage stage = TurbidWorkflowStage::kGeneric;
    uint64_t workflow_revision = 1;
    uint64_t domain_revision = 0;
    uint64_t transport_revision = 0;
    uint64_t state_revision = 0;
    uint64_t geometry_revision = 0;
    uint64_t property_revision = 0;
    uint64_t illumination_revision = 0;
    uint64_t microclimate_revision = 0;
    uint64_t sampling_revision = 0;
    uint64_t scientific_fingerprint = 0;  // 0: no scientific formulation

    TurbidDomainRevisions domain_revisions() const {
        return {domain_revision,   geometry_revision,     transport_revision,
                property_revision, illumination_revision, microclimate_revision};
    }

    // Throws std::invalid_argument when the token is incomplete or malformed.
    void validate() const;
    // validate(), then the six domain revisions must equal the domain's.
    void validate_microclimate(const TurbidDomainDescription& domain) const;

    bool operator==(const TurbidStateToken& other) const;
    bool operator!=(const TurbidStateToken& other) const { return !(*this == other); }
};

}  // namespace tarn::turbid
