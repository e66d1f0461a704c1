#pragma once
// The request of the turbid static physiology process: the radiation-stage
// state it starts from, the leaf parameters and environment of every
// component of one resident turbid domain, and the environment fingerprint
// the host computed, which ties the environment to the published state.

#include <cstdint>
#include <vector>

#include "common/process/turbid_request_rules.h"
#include "common/turbid/turbid_domain_description.h"
#include "common/turbid/turbid_span.h"
#include "common/turbid/turbid_state_token.h"

namespace tarn::backend {

// One component's leaf; rates at 25 degC in umol m-2 s-1, temperatures in K.
struct TurbidStaticPhysiologyOwnerParameters {
    float vcmax25 = 0.0f;
    float jmax25 = 0.0f;  // exactly 0 for the Scope formulation
    float rd25 = 0.0f;
    float ball_berry_slope = 0.0f;
    float ball_berry_intercept = 0.0f;
    float quantum_yield = 0.0f;  // passed on only by fluorescent owners
    uint8_t active = 0;
    uint8_t fluorescent = 0;
    float temperature_sunlit = 0.0f;
    float temperature_shaded = 0.0f;
    uint8_t formulation = 0;  // physiology::LeafFormulation
};

struct TurbidStaticPhysiologyRequestView {
    uint32_t contract_revision = kTurbidProcessContractRevision;
    uint64_t workflow_revision = 0;
    turbid::TurbidStateToken radiation_token;
    turbid::TurbidSpan<TurbidStaticPhysiologyOwnerParameters> owners;  // one per component, in component order
    // Per owner.
    turbid::TurbidSpan<float> co2;                // umol mol-1
    turbid::TurbidSpan<float> relative_humidity;  // 0..1
    turbid::TurbidSpan<float> pressure;           // Pa
    turbid::TurbidSpan<float> oxygen;             // mmol mol-1
    turbid::TurbidSpan<float> vapor_pressure;     // Pa
    uint64_t environment_fingerprint = 0;
    uint32_t max_iterations = 0;
    float tolerance = 0.0f;
};

// Built in place by its parser and never copied or moved, so the view's
// spans over the vectors stay valid for the record's whole life.
struct OwnedTurbidStaticPhysiologyRequest {
    TurbidStaticPhysiologyRequestView view;
    std::vector<TurbidStaticPhysiologyOwnerParameters> owners;
    std::vector<float> co2;
    std::vector<float> relative_humidity;
    std::vector<float> pressure;
    std::vector<float> oxygen;
    std::vector<float> vapor_pressure;

    OwnedTurbidStaticPhysiologyRequest() = default;
    OwnedTurbidStaticPhysiologyRequest(const OwnedTurbidStaticPhysiologyRequest&) = delete;
    OwnedTurbidStaticPhysiologyRequest& operator=(const OwnedTurbidStaticPhysiologyRequest&) = delete;

    // Points the view at the vectors; called once, after they are filled.
    void set_view();

    // Checks the view against the domain it addresses, the stage of the
    // token before the token itself; throws std::invalid_argument naming the
    // first broken rule.
    void validate(const turbid::TurbidDomainDescription& description) const;
};

// The environment fingerprint (schema version 2) of a request: the owner
// count, then per owner its formulation and activity bytes and its five
// environment values. Leaf parameters do not enter it. The view's spans must
// hold one value per owner.
uint64_t turbid_static_physiology_fingerprint(const TurbidStaticPhysiologyRequestView& view);

}  // namespace tarn::backend
