/*
 * Maps workflow stages to their names and back, and checks and compares state tokens. Both name
 * functions and the token check share one stage count, so a reserved stage is refused with the
 * same text everywhere. validate() looks at the token alone, and validate_microclimate() builds on
 * it by comparing the token with a domain description.
 */
#include "common/turbid/turbid_state_token.h"

#include <stdexcept>

#include "common/validation/request_validators.h"

namespace tarn::turbid {
namespace {

// Indexed by the stage's numeric value, so the order must follow the enum; a new stage needs its
// name here and a higher kStageCount.
constexpr const char* kStageNames[] = {"generic", "radiation", "static_physiology", "energy_balance"};
constexpr uint8_t kStageCount = 4;

[[noreturn]] void fail_reserved_stage() { throw std::invalid_argument("reserved Turbid workflow stage"); }

}  // namespace

const char* turbid_workflow_stage_name(TurbidWorkflowStage stage) {
    const auto code = static_cast<uint8_t>(stage);
    // An enum with a fixed uint8_t base can hold any value from 0 to 255, so the code is checked
    // before it indexes the table.
    if (code >= kStageCount) fail_reserved_stage();
    return kStageNames[code];
}

TurbidWorkflowStage turbid_workflow_stage_from_name(std::string_view name) {
    for (uint8_t code = 0; code < kStageCount; ++code) {
        // The match is exact, including case: "Radiation" is refused.
        if (name == kStageNames[code]) return static_cast<TurbidWorkflowStage>(code);
    }
    fail_reserved_stage();
}

// The checks stop at the first fault. A default-constructed token fails at once, since its
// state_id is 0.
void TurbidStateToken::validate() const {
    backend::require_nonzero(state_id, "state token id");
    backend::require_nonzero(domain_id, "state token domain id");
    if (static_cast<uint8_t>(stage) >= kStageCount) fail_reserved_stage();
    backend::require_nonzero(workflow_revision, "workflow revision");
    require_nonzero_domain_revisions(domain_revisions());
    backend::require_nonzero(sampling_revision, "sampling revision");
    backend::require_nonzero(state_revision, "state revision");
    // A zero fingerprint means no formulation, which the other stages may carry.
    if (stage == TurbidWorkflowStage::kStaticPhysiology && scientific_fingerprint == 0) {
        throw std::invalid_argument("static-physiology state token scientific fingerprint is zero");
    }
}

void TurbidStateToken::validate_microclimate(const TurbidDomainDescription& domain) const {
    validate();
    const TurbidDomainRevisions mine = domain_revisions();
    const TurbidDomainRevisions theirs = domain.revisions();
    // Entry k must mean the same revision in both arrays and in the name table; a reordering in
    // one of them would compare or name the wrong pair.
    for (std::size_t k = 0; k < mine.size(); ++k) {
        backend::require_match(mine[k], theirs[k], kTurbidDomainRevisionNames[k]);
    }
}

// Stale-token detection rests on this comparison, so a field added to the token must be added here
// too.
bool TurbidStateToken::operator==(const TurbidStateToken& o) const {
    return state_id == o.state_id && domain_id == o.domain_id && stage == o.stage &&
           workflow_revision == o.workflow_revision && domain_revision == o.domain_revision &&
           transport_revision == o.transport_revision && state_revision == o.state_revision &&
           geometry_revision == o.geometry_revision && property_revision == o.property_revision &&
           illumination_revision == o.illumination_revision && microclimate_revision == o.microclimate_revision &&
           sampling_revision == o.sampling_revision && scientific_fingerprint == o.scientific_fingerprint;
}

}  // namespace tarn::turbid
