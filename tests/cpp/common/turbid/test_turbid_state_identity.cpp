/*
 * Checks the rules by which a state is accepted as belonging to a domain's resident: its arrays
 * are complete and its samples, components and revisions agree with the resident. HostState takes
 * its state from a real publish, while DeviceState is put together by hand from the resident's
 * samples and a borrowed token. A table case alters a fresh pair of state and resident and gives
 * the first message expected, so cases with two faults fix the order of the checks.
 * validate_contents looks at a view of the state alone; validate_against_domain adds the samples,
 * the description and an expected token.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../failure_message.h"
#include "common/turbid/owned_turbid_state.h"
#include "common/turbid/turbid_state_storage.h"
#include "turbid_store_fixtures.h"

namespace {

using namespace tarn::backend;
using tarn::test::failure;
using tarn::test::make_candidate;
using tarn::test::make_resident;
using tarn::turbid::TurbidWorkflowStage;
using F = TurbidStateField;

// A host state of `stage` published for domain 5 with two owners of three
// samples, and the resident it was checked against.
struct HostState {
    TurbidDomainStorage::Resident resident = make_resident(5, 77, 2, 3);
    OwnedTurbidState state;

    explicit HostState(TurbidWorkflowStage stage = TurbidWorkflowStage::kRadiation) {
        TurbidStateStorage store;
        if (stage == TurbidWorkflowStage::kStaticPhysiology) {
            // A derived state follows an upstream one of its domain.
            store.publish(resident, make_candidate(6));
        }
        const auto token = store.publish(resident, make_candidate(6, stage));
        // The state is copied out because the store ends with the constructor.
        state = store.states.at(token.state_id);
    }
    std::string check() const {
        // failure gives an empty string when nothing is thrown, so an empty message in the tables
        // means the state is accepted.
        return failure([&] { OwnedTurbidState::validate_resident_identity(state, resident); });
    }
};

TEST(TurbidStateIdentity, HostStateRulesInCheckOrder) {
    struct Case {
        const char* what;
        std::function<void(HostState&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"as published", [](HostState&) {}, ""},
        {"spectrum one sample short, and a NaN p_sun",
         [](HostState& h) {
             // Spectrum lengths are checked before the values of p_sun, so the NaN goes
             // unreported.
             h.state.spectrum.shaded_top.resize(10);
             h.state.p_sun[0] = NAN;
         },
         "Turbid radiation spectral sample count mismatch"},
        {"NaN sunlit an", [](HostState& h) { h.state.sunlit[F::kAn][4] = NAN; }, "An contains a non-finite value"},
        {"infinite shaded temperature", [](HostState& h) { h.state.shaded[F::kTemperature][0] = INFINITY; },
         "temperature contains a non-finite value"},
        {"NaN apar_total before absorbed_lw_top",
         [](HostState& h) {
             // This check reads apar_total ahead of absorbed_lw_top, although apar_total comes
             // last in the enumeration. Walking the fields in enumeration order would give the
             // other message.
             h.state.sunlit[F::kAbsorbedLwTop][1] = NAN;
             h.state.sunlit[F::kAparTotal][1] = NAN;
         },
         "apar_total contains a non-finite value"},
        {"shaded flag 2", [](HostState& h) { h.state.shaded.converged[2] = 2; },
         "Turbid convergence flag must be zero or one"},
        {"p_sun 1.5 at sample 3 and sample 5 repeating sample 0",
         [](HostState& h) {
             // The range fault at sample 3 must be reported before the repeated id at sample 5.
             // The next case leaves p_sun intact and gets the message about the id.
             h.state.p_sun[3] = 1.5f;
             h.state.sample_ids[5] = h.state.sample_ids[0];
         },
         "p_sun must be within [0, 1]"},
        {"sample 5 repeating sample 0", [](HostState& h) { h.state.sample_ids[5] = h.state.sample_ids[0]; },
         "duplicate or missing stable state sample id"},
        {"a short sunlit field", [](HostState& h) { h.state.sunlit[F::kGs].pop_back(); },
         "sunlit state buffer length mismatch"},
        {"a short p_sun", [](HostState& h) { h.state.p_sun.pop_back(); }, "p_sun buffer length mismatch"},
        {"no samples",
         [](HostState& h) {
             // The spectrum is emptied along with the ids so that it cannot disagree with a sample
             // count of zero.
             h.state.sample_ids.clear();
             h.state.spectrum = {};
         },
         "Turbid state must contain samples"},
        {"components listed in another order than the owners",
         [](HostState& h) {
             // The resident changes here, not the state. The same two components in another order
             // are refused, so a component's position counts as well as its identity.
             std::swap(h.resident.components[0], h.resident.components[1]);
         },
         "Turbid sample owner is incompatible with domain descriptor"},
        {"a sample with another component's properties",
         [](HostState& h) { h.resident.accepted.samples[4].property_ids[0] = 1; },
         "Turbid sample property ids do not match domain component"},
        {"samples of another geometry revision", [](HostState& h) { h.resident.accepted.geometry_revision = 30; },
         "geometry revision mismatch"},
        {"token of another microclimate",
         [](HostState& h) { h.state.token.microclimate_revision = 70; }, "microclimate revision mismatch"},
        {"resident with one more sample per owner", [](HostState& h) { h.resident = make_resident(5, 77, 2, 4); },
         "Turbid state sample count is incompatible with sample pool"},
        {"resident with other sample ids", [](HostState& h) { h.resident = make_resident(5, 77, 2, 3, 50); },
         "Turbid state stable sample ids do not match sample pool"},
        {"weights differ from the resident's (host states keep theirs)",
         [](HostState& h) { h.state.sample_weights[0] = 9; }, ""},
    };
    for (const Case& c : cases) {
        HostState h;
        c.change(h);
        EXPECT_EQ(h.check(), c.message) << c.what;
    }
}

TEST(TurbidStateIdentity, HostStaticPhysiologyNeedsOneFormulationPerOwner) {
    HostState h(TurbidWorkflowStage::kStaticPhysiology);
    h.state.owner_formulations = {2, 0};  // any byte value on the host
    EXPECT_EQ(h.check(), "");
    // One formulation is now left for two owners. The host check counts them, even though it
    // accepted the value 2 just before.
    h.state.owner_formulations.pop_back();
    EXPECT_EQ(h.check(), "TurbidState formulation identity mismatch");
}

TEST(TurbidStateIdentity, AgainstDomainIgnoresTheFingerprintAndComparesTheRest) {
    HostState h;
    const TurbidHostStateContents contents(h.state);
    const auto samples = tarn::turbid::accepted_samples_view(h.resident.accepted);
    auto check = [&](const tarn::turbid::TurbidStateToken& token) {
        return failure([&] {
            OwnedTurbidState::validate_against_domain(contents.view(), samples, h.resident.request.description, token);
        });
    };
    tarn::turbid::TurbidStateToken token = h.state.token;
    // The fingerprint alone differs from the state's token, and that is accepted. It is still 99
    // when the stage is changed next; the token is reset before the state revision is tried.
    token.scientific_fingerprint = 99;
    EXPECT_EQ(check(token), "");
    token.stage = TurbidWorkflowStage::kEnergyBalance;
    EXPECT_EQ(check(token), "Turbid workflow stage mismatch");
    token = h.state.token;
    token.state_revision = 5;
    EXPECT_EQ(check(token), "state revision mismatch");
}

TEST(TurbidStateIdentity, ContentsViewRules) {
    HostState h;
    const TurbidHostStateContents contents(h.state);
    TurbidStateContentsView view = contents.view();
    view.contract_revision = 2;
    EXPECT_EQ(failure([&] { OwnedTurbidState::validate_contents(view); }), "unsupported Turbid state contract revision");
    // Taking the view again undoes the previous change, so that each rule is broken alone.
    view = contents.view();
    // The rest of the view still describes the samples, so a missing pointer is reported as a
    // length mismatch.
    view.shaded.data = nullptr;
    EXPECT_EQ(failure([&] { OwnedTurbidState::validate_contents(view); }), "shaded state buffer length mismatch");
    view = contents.view();
    view.token.sampling_revision = 0;
    EXPECT_EQ(failure([&] { OwnedTurbidState::validate_contents(view); }), "sampling revision must be non-zero");
}

// A device-resident state of domain 5 (two owners of three samples): the
// host keeps its identifiers and weights only.
struct DeviceState {
    TurbidDomainStorage::Resident resident = make_resident(5, 77, 2, 3);
    OwnedTurbidState state;

    explicit DeviceState(TurbidWorkflowStage stage) {
        state.device_resident = true;
        state.domain_id = 5;
        // The token comes from a host state published against an equal resident, so its revisions
        // agree with this one. Stage and fingerprint are then replaced; the fingerprint is
        // non-zero because a static physiology token needs one.
        state.token = HostState().state.token;
        state.token.stage = stage;
        state.token.scientific_fingerprint = 7;
        // Ids and weights follow the resident's sample order, and both must match it. This is
        // stricter than for host states, which may keep weights of their own.
        for (const auto& s : resident.accepted.samples) {
            state.sample_ids.push_back(s.sample_id);
            state.sample_weights.push_back(s.weight);
        }
        // Radiation keeps two bands but no fluxes on the host. Even a flux array of 12 values, six
        // samples by two bands, is refused.
        if (stage == TurbidWorkflowStage::kRadiation) {
            state.spectrum.wavelengths = {500, 600};
            state.spectrum.band_widths = {10, 10};
        }
        // There is one byte for each of the two owners. 0 and 255 are accepted here while 2 is
        // refused, although a host state may hold 2.
        if (stage == TurbidWorkflowStage::kStaticPhysiology) state.owner_formulations = {0, 255};
    }
};

TEST(TurbidStateIdentity, DeviceStateRules) {
    struct Case {
        const char* what;
        TurbidWorkflowStage stage;
        std::function<void(DeviceState&)> change;
        std::string message;
    };
    // A missing weight and a resident of another domain share the identity message. Arrays of the
    // right length with one changed weight or id get the provenance message instead. The generic
    // stage is refused for device states altogether.
    const std::vector<Case> cases = {
        {"radiation bands, no fluxes", TurbidWorkflowStage::kRadiation, [](DeviceState&) {}, ""},
        {"static physiology 0 and 255", TurbidWorkflowStage::kStaticPhysiology, [](DeviceState&) {}, ""},
        {"energy balance", TurbidWorkflowStage::kEnergyBalance, [](DeviceState&) {}, ""},
        {"generic", TurbidWorkflowStage::kGeneric, [](DeviceState&) {}, "unsupported device TurbidState workflow stage"},
        {"a host flux array", TurbidWorkflowStage::kRadiation,
         [](DeviceState& d) { d.state.spectrum.sunlit_bottom.assign(12, 1.0f); },
         "device TurbidState cannot retain host spectral samples"},
        {"decreasing bands", TurbidWorkflowStage::kRadiation,
         [](DeviceState& d) { d.state.spectrum.wavelengths = {600, 500}; },
         "Turbid radiation bands must be finite, increasing, and positive"},
        {"formulation byte 2", TurbidWorkflowStage::kStaticPhysiology,
         [](DeviceState& d) { d.state.owner_formulations[1] = 2; }, "device TurbidState formulation identity mismatch"},
        {"one formulation for two owners", TurbidWorkflowStage::kStaticPhysiology,
         [](DeviceState& d) { d.state.owner_formulations.pop_back(); },
         "device TurbidState formulation identity mismatch"},
        {"a weight missing", TurbidWorkflowStage::kEnergyBalance, [](DeviceState& d) { d.state.sample_weights.pop_back(); },
         "device TurbidState/domain identity mismatch"},
        {"another domain", TurbidWorkflowStage::kEnergyBalance, [](DeviceState& d) { d.resident.domain_id = 6; },
         "device TurbidState/domain identity mismatch"},
        {"a weight changed", TurbidWorkflowStage::kEnergyBalance, [](DeviceState& d) { d.state.sample_weights[4] = 0.5f; },
         "device TurbidState sample provenance mismatch"},
        {"a sample id changed", TurbidWorkflowStage::kEnergyBalance, [](DeviceState& d) { d.state.sample_ids[2] = 1; },
         "device TurbidState sample provenance mismatch"},
        {"an incomplete token", TurbidWorkflowStage::kEnergyBalance, [](DeviceState& d) { d.state.token.state_revision = 0; },
         "state revision must be non-zero"},
    };
    for (const Case& c : cases) {
        // The stage of the case decides which extras the constructor fills, so a change such as
        // shortening owner_formulations has something to act on.
        DeviceState d(c.stage);
        c.change(d);
        EXPECT_EQ(failure([&] { OwnedTurbidState::validate_resident_identity(d.state, d.resident); }), c.message)
            << c.what;
    }
}

}  // namespace
