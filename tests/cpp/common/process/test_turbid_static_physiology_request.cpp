/*
 * Applies one small edit at a time to a valid physiology request and compares the message of the
 * first rule it breaks, which pins the rules and the order they are checked in. For each row the
 * shared runner builds a fresh domain description and record, has fill_valid complete it, applies
 * the row's change and calls validate. The record holds vectors and a view onto them: edits to
 * r.view change what the validator is told, edits to the vectors change the data behind it. Rows
 * that touch fingerprinted inputs refresh the fingerprint unless the mismatch is what they test.
 */
#include "common/process/turbid_static_physiology_request.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "turbid_request_fixtures.h"

namespace {

using namespace tarn::backend;
using tarn::turbid::TurbidDomainDescription;
using tarn::turbid::TurbidWorkflowStage;

using Owner = TurbidStaticPhysiologyOwnerParameters;

// Two active Scope owners of make_resident's domain, from a valid radiation
// token, with the fingerprint of their environment.
void fill_valid(OwnedTurbidStaticPhysiologyRequest& r, const TurbidDomainDescription&) {
    // A reference into r, so set_view and the fingerprint below work on the same view that
    // validate reads.
    TurbidStaticPhysiologyRequestView& v = r.view;
    v.workflow_revision = 3;
    v.radiation_token = tarn::test::radiation_token();
    // The highest count accepted while an owner is a Scope leaf; the rows with 101 step just past
    // it.
    v.max_iterations = 100;
    v.tolerance = 1e-3f;
    for (int j = 0; j < 2; ++j) {
        r.owners.push_back({60.0f, 0.0f, 1.0f, 9.0f, 0.01f, 0.5f, 1, 0, 300.0f, 295.0f, 0});
        // Each array needs one entry per owner: a co2 count of 1 and a vapor_pressure count of 3
        // are both rejected for two owners.
        r.co2.push_back(400.0f);
        r.relative_humidity.push_back(0.5f);
        r.pressure.push_back(101325.0f);
        r.oxygen.push_back(209.0f);
        r.vapor_pressure.push_back(1500.0f);
    }
    // Comes after the last push_back, since growing a vector may move its storage and leave the
    // view pointing at the old one.
    r.set_view();
    // Last, because it is computed through the view: the arrays must be filled and attached first.
    v.environment_fingerprint = turbid_static_physiology_fingerprint(v);
}

using R = OwnedTurbidStaticPhysiologyRequest&;
using D = TurbidDomainDescription&;
using Change = std::function<void(R, D)>;

using Case = tarn::test::RequestCase<OwnedTurbidStaticPhysiologyRequest>;

// A change of owner j, after which the fingerprint is the host's again.
Change owner(int j, std::function<void(Owner&)> edit) {
    // Captures j and edit by value, because the returned change is stored in the table and runs
    // long after owner() has returned. Editing an element in place keeps the view's pointers
    // valid.
    return [=](R r, D) {
        edit(r.owners[j]);
        r.view.environment_fingerprint = turbid_static_physiology_fingerprint(r.view);
    };
}

// Like owner(), but the edit gets the whole record, so one row can change several arrays, or an
// array and an owner together.
Change environment(std::function<void(R)> edit) {
    return [=](R r, D) {
        edit(r);
        r.view.environment_fingerprint = turbid_static_physiology_fingerprint(r.view);
    };
}

Owner& jmax(Owner& o) {
    o.formulation = 1;
    o.jmax25 = 120.0f;
    return o;
}

TEST(TurbidStaticPhysiologyRequest, ValidateStopsAtTheFirstBrokenRuleInCheckOrder) {
    // Rows are independent, so one can be added or moved without affecting others. The humidity
    // pair shows that the upper bound is inclusive: 1.0 passes, while 1.0000001f, which rounds to
    // the next float above 1, fails.
    const std::vector<Case> cases = {
        {"valid", [](R, D) {}, ""},
        {"contract revision 3", [](R r, D) { r.view.contract_revision = 3; },
         "unsupported Turbid static physiology contract revision"},
        {"workflow revision 0", [](R r, D) { r.view.workflow_revision = 0; }, "workflow revision must be non-zero"},
        {"the domain's own rules", [](R, D d) { d.components.count = 0; },
         "Turbid domain must contain at least one placed component"},
        {"a static-physiology token, before any token field",
         [](R r, D) {
             // Two faults at once: the stage message must win over the zero state_id.
             r.view.radiation_token.stage = TurbidWorkflowStage::kStaticPhysiology;
             r.view.radiation_token.state_id = 0;
         },
         "StaticPhysiology requires a radiation-stage token"},
        {"an energy-balance token", [](R r, D) { r.view.radiation_token.stage = TurbidWorkflowStage::kEnergyBalance; },
         "StaticPhysiology requires a radiation-stage token"},
        {"then the token itself", [](R r, D) { r.view.radiation_token.sampling_revision = 0; },
         "sampling revision must be non-zero"},
        {"one owner for two components",
         [](R r, D) { r.view.owners.count = 1; },
         "StaticPhysiology owners must match domain components"},
        {"owners without storage", [](R r, D) { r.view.owners.data = nullptr; },
         "physiology owners buffer length mismatch"},
        {"co2 short", [](R r, D) { r.view.co2.count = 1; }, "physiology co2 buffer length mismatch"},
        {"vapour pressure short", [](R r, D) { r.view.vapor_pressure.count = 3; },
         "physiology vapor_pressure buffer length mismatch"},
        {"no iterations", [](R r, D) { r.view.max_iterations = 0; },
         "StaticPhysiology max_iterations must be positive"},
        {"a NaN tolerance", [](R r, D) { r.view.tolerance = std::nanf(""); },
         "StaticPhysiology tolerance must be finite and positive"},
        {"Scope with jmax25 0.0001", owner(1, [](Owner& o) { o.jmax25 = 0.0001f; }),
         "invalid StaticPhysiology owner parameters"},
        {"the same leaf as Jmax", owner(1, [](Owner& o) { jmax(o).jmax25 = 0.0001f; }), ""},
        {"an inactive Jmax leaf without vcmax25",
         owner(1,
               [](Owner& o) {
                   // A zero vcmax25 passes only because the leaf is inactive; the next row keeps
                   // it active and fails.
                   jmax(o).vcmax25 = 0.0f;
                   o.active = 0;
               }),
         ""},
        {"an active one", owner(1, [](Owner& o) { jmax(o).vcmax25 = 0.0f; }),
         "invalid StaticPhysiology owner parameters"},
        {"a Jmax leaf without jmax25", owner(0, [](Owner& o) { jmax(o).jmax25 = 0.0f; }),
         "invalid StaticPhysiology owner parameters"},
        {"a Scope leaf without Ball-Berry intercept", owner(0, [](Owner& o) { o.ball_berry_intercept = 0.0f; }),
         "invalid StaticPhysiology owner parameters"},
        {"quantum yield 1.5", owner(0, [](Owner& o) { o.quantum_yield = 1.5f; }),
         "invalid StaticPhysiology owner parameters"},
        {"a shaded leaf at 0 K", owner(1, [](Owner& o) { o.temperature_shaded = 0.0f; }),
         "invalid StaticPhysiology owner parameters"},
        {"an activity byte of 2", owner(0, [](Owner& o) { o.active = 2; }),
         "invalid StaticPhysiology owner parameters"},
        {"formulation 2", owner(0, [](Owner& o) { o.formulation = 2; }), "invalid StaticPhysiology owner parameters"},
        {"relative humidity 1", environment([](R r) { r.relative_humidity[1] = 1.0f; }), ""},
        {"relative humidity 1.0000001", environment([](R r) { r.relative_humidity[1] = 1.0000001f; }),
         "invalid StaticPhysiology scalar input"},
        {"vapour pressure 0", environment([](R r) { r.vapor_pressure[0] = 0.0f; }),
         "invalid StaticPhysiology scalar input"},
        {"an infinite co2", environment([](R r) { r.co2[0] = INFINITY; }), "invalid StaticPhysiology scalar input"},
        {"owner by owner: the first owner's environment before the second's parameters",
         environment([](R r) {
             // Faults in both owners: a validator that checked all parameters before any
             // environment would report rd25 of owner 1 instead.
             r.oxygen[0] = -1.0f;
             r.owners[1].rd25 = -1.0f;
         }),
         "invalid StaticPhysiology scalar input"},
        {"max_iterations 101 with a Scope leaf", [](R r, D) { r.view.max_iterations = 101; },
         "StaticPhysiology Scope max_iterations exceeds 100"},
        {"max_iterations 101 with Jmax leaves only",
         [](R r, D d) {
             // Both leaves must change, since one remaining Scope leaf would bring back the limit
             // of 100. The trailing (r, d) applies each change at once.
             owner(0, [](Owner& o) { jmax(o); })(r, d);
             owner(1, [](Owner& o) { jmax(o); })(r, d);
             // Set after the last fingerprint refresh and still accepted, so the iteration count
             // is not part of the fingerprint.
             r.view.max_iterations = 101;
         },
         ""},
        {"the Scope limit of the first owner before the second's environment",
         [](R r, D d) {
             // Leaves owner 0 as the only Scope leaf, so the limit can be broken only there, while
             // the zero pressure belongs to owner 1.
             owner(1, [](Owner& o) { jmax(o); })(r, d);
             environment([](R r) { r.pressure[1] = 0.0f; })(r, d);
             r.view.max_iterations = 101;
         },
         "StaticPhysiology Scope max_iterations exceeds 100"},
        {"oxygen one ulp up, fingerprint kept",
         [](R r, D) { r.oxygen[1] = std::nextafter(r.oxygen[1], INFINITY); },
         "StaticPhysiology scientific environment fingerprint mismatch"},
        {"fluorescence and vcmax25 are not fingerprinted",
         [](R r, D) {
             // Written straight to the vector, without owner(), so the old fingerprint stays in
             // place and has to match still.
             r.owners[0].fluorescent = 1;
             r.owners[1].vcmax25 = 70.0f;
         },
         ""},
        {"fingerprint 0", [](R r, D) { r.view.environment_fingerprint = 0; },
         "StaticPhysiology scientific environment fingerprint mismatch"},
    };
    tarn::test::expect_first_failures(cases, fill_valid);
}

}  // namespace
