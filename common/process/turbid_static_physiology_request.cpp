/*
 * Checks a turbid static physiology request before it is used and computes the fingerprint that
 * ties its environment to the host's. Once the vectors are filled, set_view points the view's
 * spans at them; validate then reads only the view. It settles revisions, token and array lengths
 * first, because the per-owner checks and the fingerprint index each array up to the owner count.
 * The first broken rule throws, and nothing is changed.
 */
#include "common/process/turbid_static_physiology_request.h"

#include <stdexcept>

#include "common/physiology/environment_fingerprint.h"
#include "common/physiology/leaf_model_records.h"

namespace tarn::backend {
namespace {

using physiology::LeafFormulation;
using Owner = TurbidStaticPhysiologyOwnerParameters;

// The largest iteration limit a request with a Scope leaf may ask for.
constexpr uint32_t kScopeMaxIterations = 100;

[[noreturn]] void fail(const char* message) { throw std::invalid_argument(message); }

bool is_flag(uint8_t value) { return value <= 1; }

bool valid_parameters(const Owner& o) {
    // Zero is accepted for the rates and the Ball-Berry terms here, since the formulations differ
    // on which may be zero; the switch below tightens that. Temperatures are in kelvin, so they
    // must be above zero.
    const bool common = finite_at_least(o.vcmax25, 0.0f) && finite_at_least(o.jmax25, 0.0f) &&
                        finite_at_least(o.rd25, 0.0f) && finite_at_least(o.ball_berry_slope, 0.0f) &&
                        finite_at_least(o.ball_berry_intercept, 0.0f) && finite_within(o.quantum_yield, 0.0f, 1.0f) &&
                        is_flag(o.active) && is_flag(o.fluorescent) && finite_above(o.temperature_sunlit, 0.0f) &&
                        finite_above(o.temperature_shaded, 0.0f);
    if (!common) return false;
    // The byte comes from the request and may match no enumerator; such a value falls past both
    // cases to the final false.
    switch (static_cast<LeafFormulation>(o.formulation)) {
        case LeafFormulation::scope:
            return o.jmax25 == 0.0f && o.vcmax25 > 0.0f && o.ball_berry_slope > 0.0f && o.ball_berry_intercept > 0.0f;
        // With jmax25 = 50 and vcmax25 = 0, the owner passes when active is 0 and fails when it is
        // 1.
        case LeafFormulation::jmax:
            // An inactive leaf is never solved, so it needs no carboxylation rate.
            return o.jmax25 > 0.0f && (!o.active || o.vcmax25 > 0.0f);
    }
    return false;
}

bool valid_environment(const TurbidStaticPhysiologyRequestView& v, uint64_t i) {
    return finite_above(v.co2[i], 0.0f) && finite_within(v.relative_humidity[i], 0.0f, 1.0f) &&
           finite_above(v.pressure[i], 0.0f) && finite_above(v.oxygen[i], 0.0f) &&
           finite_above(v.vapor_pressure[i], 0.0f);
}

}  // namespace

// Growing a vector after this call could reallocate it and leave its span dangling. The view's
// scalars and token are not touched.
void OwnedTurbidStaticPhysiologyRequest::set_view() {
    view.owners = turbid::span_of(owners);
    view.co2 = turbid::span_of(co2);
    view.relative_humidity = turbid::span_of(relative_humidity);
    view.pressure = turbid::span_of(pressure);
    view.oxygen = turbid::span_of(oxygen);
    view.vapor_pressure = turbid::span_of(vapor_pressure);
}

void OwnedTurbidStaticPhysiologyRequest::validate(const turbid::TurbidDomainDescription& description) const {
    const TurbidStaticPhysiologyRequestView& v = view;
    if (v.contract_revision != kTurbidProcessContractRevision) {
        fail("unsupported Turbid static physiology contract revision");
    }
    require_nonzero(v.workflow_revision, "workflow revision");
    description.validate();
    if (v.radiation_token.stage != turbid::TurbidWorkflowStage::kRadiation) {
        fail("StaticPhysiology requires a radiation-stage token");
    }
    v.radiation_token.validate();
    const uint64_t n = v.owners.count;
    // From here n is the one length that all the arrays are held to.
    if (n != description.components.count) fail("StaticPhysiology owners must match domain components");
    require_buffer_length(v.owners.data, n, n, "physiology owners");
    require_buffer_length(v.co2.data, v.co2.count, n, "physiology co2");
    require_buffer_length(v.relative_humidity.data, v.relative_humidity.count, n, "physiology relative humidity");
    require_buffer_length(v.pressure.data, v.pressure.count, n, "physiology pressure");
    require_buffer_length(v.oxygen.data, v.oxygen.count, n, "physiology oxygen");
    require_buffer_length(v.vapor_pressure.data, v.vapor_pressure.count, n, "physiology vapor_pressure");
    if (v.max_iterations == 0) fail("StaticPhysiology max_iterations must be positive");
    if (!finite_above(v.tolerance, 0.0f)) fail("StaticPhysiology tolerance must be finite and positive");
    for (uint64_t i = 0; i < n; ++i) {
        if (!valid_parameters(v.owners[i])) fail("invalid StaticPhysiology owner parameters");
        if (!valid_environment(v, i)) fail("invalid StaticPhysiology scalar input");
        // The limit depends on the mix of owners: 101 iterations pass when every owner is jmax,
        // but a single Scope owner, even an inactive one, makes the request fail.
        if (v.owners[i].formulation == static_cast<uint8_t>(LeafFormulation::scope) &&
            v.max_iterations > kScopeMaxIterations) {
            fail("StaticPhysiology Scope max_iterations exceeds 100");
        }
    }
    // 0 is never a finished fingerprint, so it can only mean "not computed".
    if (v.environment_fingerprint == 0 || turbid_static_physiology_fingerprint(v) != v.environment_fingerprint) {
        fail("StaticPhysiology scientific environment fingerprint mismatch");
    }
}

// validate compares this value for exact equality, so a change to the fields fed here, or to their
// order, must be matched wherever the host computes its fingerprint.
uint64_t turbid_static_physiology_fingerprint(const TurbidStaticPhysiologyRequestView& v) {
    physiology::EnvironmentFingerprint h;
    h.u64(v.owners.count);
    for (uint64_t i = 0; i < v.owners.count; ++i) {
        h.byte(v.owners[i].formulation);
        h.byte(v.owners[i].active);
        h.f32(v.co2[i]);
        h.f32(v.relative_humidity[i]);
        h.f32(v.pressure[i]);
        h.f32(v.oxygen[i]);
        h.f32(v.vapor_pressure[i]);
    }
    return h.value();
}

}  // namespace tarn::backend
