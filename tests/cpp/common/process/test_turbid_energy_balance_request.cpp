/*
 * Checks which message validation of a turbid energy-balance request gives when a rule is broken,
 * and that the first broken rule in a fixed order wins. Each case changes a valid request, or the
 * domain it refers to, and states the expected message, which is empty when the request must pass.
 * Cases that break two rules at once pin the order, and cases on a limit pin whether that limit is
 * included. The table and the function that fills the valid request go together to a shared
 * runner.
 */
#include "common/process/turbid_energy_balance_request.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "turbid_request_fixtures.h"

namespace {

using namespace tarn::backend;
using tarn::turbid::TurbidDomainDescription;
using tarn::turbid::TurbidWorkflowStage;

using Owner = TurbidEnergyBalanceOwnerParameters;

// Two owners of make_resident's domain from a valid radiation token.
void fill_valid(OwnedTurbidEnergyBalanceRequest& r, const TurbidDomainDescription&) {
    r.workflow_revision = 3;
    r.source_token = tarn::test::radiation_token();
    r.air_temperature = 293.0f;
    r.vapor_pressure = 1200.0f;
    r.wind = 2.0f;
    r.sky_lw_radiance = 110.0f;
    r.rays_per_sample = 8;
    r.max_depth = 4;
    r.max_iterations = 20;
    r.convergence_tolerance = 0.01f;
    r.damping = 0.5f;
    r.newton_max_iterations = 30;
    r.newton_tolerance = 1e-4f;
    // One entry for each of the domain's two components, since a different number of owners is
    // rejected.
    for (int j = 0; j < 2; ++j) {
        r.owner_parameters.push_back({j, j, 1, 0.95f, 2.0f, 0.05f, 1.0f, 0.5f, 0.25f, 0.0f, 0.5f});
    }
    // Has to come after the last push_back, which may move the vector's storage and would leave an
    // earlier view pointing at freed memory.
    r.set_view();
}

using R = OwnedTurbidEnergyBalanceRequest&;
using D = TurbidDomainDescription&;

using Case = tarn::test::RequestCase<OwnedTurbidEnergyBalanceRequest>;

// Wraps an edit of one owner as a case. Index and edit are captured by value because the returned
// function outlives this call. The edit changes an entry in place, so the view set by fill_valid
// remains good.
std::function<void(R, D)> owner(int j, std::function<void(Owner&)> edit) {
    return [=](R r, D) { edit(r.owner_parameters[j]); };
}

TEST(TurbidEnergyBalanceRequest, ValidateStopsAtTheFirstBrokenRuleInCheckOrder) {
    // Several rules share each of these messages, so the text alone does not tell which rule
    // fired. A case proves its rule by changing a single value of the valid request.
    const std::string convergence = "invalid TurbidEnergyBalance convergence scalars";
    const std::string parameters = "invalid TurbidEnergyBalance owner parameters";
    const std::string outside = "TurbidEnergyBalance microclimate is outside its domain";
    const std::vector<Case> cases = {
        {"valid", [](R, D) {}, ""},
        {"contract revision 5", [](R r, D) { r.contract_revision = 5; },
         "unsupported Turbid energy-balance contract revision"},
        {"workflow revision 0", [](R r, D) { r.workflow_revision = 0; }, "workflow revision must be non-zero"},
        {"the domain's own rules", [](R, D d) { d.microclimate_revision = 0; },
         "microclimate revision must be non-zero"},
        {"the token itself before its stage",
         [](R r, D) {
             // Stage and id are both wrong here, and the message about the id must win.
             r.source_token.stage = TurbidWorkflowStage::kEnergyBalance;
             r.source_token.state_id = 0;
         },
         "state token id must be non-zero"},
        {"an energy-balance token", [](R r, D) { r.source_token.stage = TurbidWorkflowStage::kEnergyBalance; },
         "TurbidEnergyBalance requires a radiation- or static-physiology-stage token"},
        {"a generic token", [](R r, D) { r.source_token.stage = TurbidWorkflowStage::kGeneric; },
         "TurbidEnergyBalance requires a radiation- or static-physiology-stage token"},
        {"a static-physiology token",
         [](R r, D) {
             // The other stage that is accepted as a source besides radiation.
             r.source_token.stage = TurbidWorkflowStage::kStaticPhysiology;
             r.source_token.scientific_fingerprint = 5;
         },
         ""},
        {"one owner for two components", [](R r, D) { r.owners.count = 1; },
         "TurbidEnergyBalance owners must match domain components"},
        {"owners without storage", [](R r, D) { r.owners.data = nullptr; },
         "energy-balance owners buffer length mismatch"},
        {"no iterations, before any convergence scalar",
         [](R r, D) {
             // Damping 0 alone would give the convergence message, so the budget message shows
             // that the budgets are checked first.
             r.max_iterations = 0;
             r.damping = 0.0f;
         },
         "TurbidEnergyBalance ray/depth/iteration budgets must be positive"},
        {"no rays", [](R r, D) { r.rays_per_sample = 0; },
         "TurbidEnergyBalance ray/depth/iteration budgets must be positive"},
        {"damping 1", [](R r, D) { r.damping = 1.0f; }, ""},
        {"damping 0", [](R r, D) { r.damping = 0.0f; }, convergence},
        {"damping 1.0000001", [](R r, D) { r.damping = 1.0000001f; }, convergence},
        {"newton_max_iterations -1", [](R r, D) { r.newton_max_iterations = -1; }, convergence},
        {"a NaN Newton tolerance", [](R r, D) { r.newton_tolerance = std::nanf(""); }, convergence},
        {"convergence before the microclimate",
         [](R r, D) {
             // The wind alone would be reported as not finite; the convergence message has to come
             // before it.
             r.convergence_tolerance = 0.0f;
             r.wind = INFINITY;
         },
         convergence},
        {"an infinite wind", [](R r, D) { r.wind = INFINITY; }, "TurbidEnergyBalance microclimate must be finite"},
        {"a NaN pressure, before any range",
         [](R r, D) {
             // Air temperature 0 alone is reported as outside the domain. The finiteness message
             // shows that every microclimate value is tested for NaN and infinity before a range
             // is applied.
             r.pressure = std::nanf("");
             r.air_temperature = 0.0f;
         },
         "TurbidEnergyBalance microclimate must be finite"},
        {"air temperature 0", [](R r, D) { r.air_temperature = 0.0f; }, outside},
        {"a negative sky radiance", [](R r, D) { r.sky_lw_radiance = -1.0f; }, outside},
        {"pressure 0", [](R r, D) { r.pressure = 0.0f; }, outside},
        {"vapour pressure, wind and sky radiance 0",
         [](R r, D) {
             // Zero is a valid limit for these three, whereas air temperature and pressure must
             // lie above it.
             r.vapor_pressure = 0.0f;
             r.wind = 0.0f;
             r.sky_lw_radiance = 0.0f;
         },
         ""},
        {"sidedness 1 and 2",
         [](R r, D) {
             // Both values pass in one request, so sidedness may differ between owners; 2.5 in the
             // next case is refused.
             r.owner_parameters[0].sidedness = 1.0f;
             r.owner_parameters[1].sidedness = 2.0f;
         },
         ""},
        {"sidedness 2.5", owner(1, [](Owner& o) { o.sidedness = 2.5f; }), parameters},
        {"emissivity 1", owner(0, [](Owner& o) { o.emissivity = 1.0f; }), ""},
        {"emissivity 0", owner(0, [](Owner& o) { o.emissivity = 0.0f; }), parameters},
        {"ground heat fractions 0 and 1",
         [](R r, D) {
             // Both ends of the range are included, one on each owner.
             r.owner_parameters[0].ground_heat_fraction = 0.0f;
             r.owner_parameters[1].ground_heat_fraction = 1.0f;
         },
         ""},
        {"a ground heat fraction above 1", owner(1, [](Owner& o) { o.ground_heat_fraction = 1.5f; }), parameters},
        {"no stomata", owner(0, [](Owner& o) { o.stomata_sides = 0.0f; }), parameters},
        {"a negative latent coefficient", owner(1, [](Owner& o) { o.latent_coefficient = -0.1f; }), parameters},
        {"an activity byte of 2", owner(0, [](Owner& o) { o.active = 2; }), parameters},
        {"transport identifiers are not checked here",
         owner(1,
               [](Owner& o) {
                   // These negative values pass here, although the radiation request refuses them
                   // in its owners' fields of the same names.
                   o.transport_medium_id = -1;
                   o.transport_instance_id = -7;
               }),
         ""},
    };
    tarn::test::expect_first_failures(cases, fill_valid);
}

}  // namespace
