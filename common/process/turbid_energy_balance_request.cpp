/*
 * Checks a turbid energy balance request against the domain it addresses and stops at the first
 * broken rule. The revisions, the domain description and the source token come first, then the
 * owner count, budgets, convergence scalars and microclimate, and last the parameters of each
 * owner. Owners are read through the span, so set_view must have run before validate.
 */
#include "common/process/turbid_energy_balance_request.h"

#include <stdexcept>

namespace tarn::backend {
namespace {

using turbid::TurbidWorkflowStage;

[[noreturn]] void fail(const char* message) { throw std::invalid_argument(message); }

// Damping may be exactly 1 but not 0. The iteration limit is signed, so it is tested with > 0
// rather than against zero.
bool valid_convergence(const OwnedTurbidEnergyBalanceRequest& r) {
    return finite_above(r.convergence_tolerance, 0.0f) && finite_above(r.damping, 0.0f) && r.damping <= 1.0f &&
           r.newton_max_iterations > 0 && finite_above(r.newton_tolerance, 0.0f);
}

// A default-constructed owner fails, since its emissivity, sidedness, leaf width and stomata sides
// are 0.
bool valid_owner(const TurbidEnergyBalanceOwnerParameters& o) {
    return o.active <= 1 && finite_above(o.emissivity, 0.0f) && o.emissivity <= 1.0f &&
           finite_within(o.sidedness, 1.0f, 2.0f) && finite_above(o.leaf_width, 0.0f) &&
           finite_above(o.stomata_sides, 0.0f) && finite_at_least(o.sensible_derivative, 0.0f) &&
           finite_at_least(o.latent_coefficient, 0.0f) && finite_at_least(o.ground_heat, 0.0f) &&
           finite_within(o.ground_heat_fraction, 0.0f, 1.0f);
}

}  // namespace

void OwnedTurbidEnergyBalanceRequest::validate(const turbid::TurbidDomainDescription& description) const {
    if (contract_revision != kTurbidProcessContractRevision) {
        fail("unsupported Turbid energy-balance contract revision");
    }
    require_nonzero(workflow_revision, "workflow revision");
    description.validate();
    source_token.validate();
    if (source_token.stage != TurbidWorkflowStage::kRadiation &&
        source_token.stage != TurbidWorkflowStage::kStaticPhysiology) {
        fail("TurbidEnergyBalance requires a radiation- or static-physiology-stage token");
    }
    // Owners pair with components by position, so the counts must agree.
    if (owners.count != description.components.count) fail("TurbidEnergyBalance owners must match domain components");
    require_buffer_length(owners.data, owners.count, owners.count, "energy-balance owners");
    if (rays_per_sample == 0 || max_depth == 0 || max_iterations == 0) {
        fail("TurbidEnergyBalance ray/depth/iteration budgets must be positive");
    }
    if (!valid_convergence(*this)) fail("invalid TurbidEnergyBalance convergence scalars");
    // Finiteness is tested first because NaN would pass each of the range comparisons that follow.
    const float microclimate[] = {air_temperature, vapor_pressure, pressure, wind, sky_lw_radiance};
    if (!all_finite(microclimate, 5)) fail("TurbidEnergyBalance microclimate must be finite");
    if (air_temperature <= 0.0f || vapor_pressure < 0.0f || pressure <= 0.0f || sky_lw_radiance < 0.0f ||
        wind < 0.0f) {
        fail("TurbidEnergyBalance microclimate is outside its domain");
    }
    // Inactive owners are not skipped: their parameters must be in range too.
    for (const TurbidEnergyBalanceOwnerParameters& o : owners) {
        if (!valid_owner(o)) fail("invalid TurbidEnergyBalance owner parameters");
    }
}

}  // namespace tarn::backend
