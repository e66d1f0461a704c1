#pragma once
// The request of the turbid energy balance process: the radiation- or
// static-physiology-stage state it starts from, one microclimate, the leaf
// parameters of every component of one resident turbid domain, and the
// budgets of the longwave transport and of the coupling iteration.

#include <cstdint>
#include <vector>

#include "common/process/turbid_request_rules.h"
#include "common/turbid/turbid_domain_description.h"
#include "common/turbid/turbid_span.h"
#include "common/turbid/turbid_state_token.h"

namespace tarn::backend {

struct TurbidEnergyBalanceOwnerParameters {
    int32_t transport_medium_id = 0;
    int32_t transport_instance_id = 0;
    uint8_t active = 0;
    float emissivity = 0.0f;             // (0, 1]
    float sidedness = 0.0f;              // exchanging leaf sides, [1, 2]
    float leaf_width = 0.0f;             // > 0
    float stomata_sides = 0.0f;          // > 0
    float sensible_derivative = 0.0f;    // >= 0
    float latent_coefficient = 0.0f;     // >= 0
    float ground_heat = 0.0f;            // >= 0
    float ground_heat_fraction = 0.0f;   // [0, 1]
};

// Built in place by its parser and never copied or moved, so the owners span
// over the owner vector stays valid for the record's whole life.
struct OwnedTurbidEnergyBalanceRequest {
    uint32_t contract_revision = kTurbidProcessContractRevision;
    uint64_t workflow_revision = 0;
    turbid::TurbidStateToken source_token;
    turbid::TurbidSpan<TurbidEnergyBalanceOwnerParameters> owners;  // one per component, in component order
    float air_temperature = 0.0f;  // K
    float vapor_pressure = 0.0f;
    float pressure = 101.325f;     // checked, not used by the process
    float wind = 0.0f;
    float sky_lw_radiance = 0.0f;
    uint32_t rays_per_sample = 0;
    uint32_t max_depth = 0;
    uint32_t max_iterations = 0;
    float convergence_tolerance = 0.0f;
    float damping = 0.0f;  // (0, 1]
    int32_t newton_max_iterations = 0;
    float newton_tolerance = 0.0f;
    std::vector<TurbidEnergyBalanceOwnerParameters> owner_parameters;

    OwnedTurbidEnergyBalanceRequest() = default;
    OwnedTurbidEnergyBalanceRequest(const OwnedTurbidEnergyBalanceRequest&) = delete;
    OwnedTurbidEnergyBalanceRequest& operator=(const OwnedTurbidEnergyBalanceRequest&) = delete;

    // Points the owners span at the owner vector; called once, after it is filled.
    void set_view() { owners = turbid::span_of(owner_parameters); }

    // Checks the record against the domain it addresses, the token itself
    // before its stage; throws std::invalid_argument naming the first broken
    // rule.
    void validate(const turbid::TurbidDomainDescription& description) const;
};

}  // namespace tarn::backend
