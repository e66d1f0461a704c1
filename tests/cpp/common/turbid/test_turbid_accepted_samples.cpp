/*
 * Checks the rules that a finished sample set must satisfy before it is used. Each row starts from
 * a valid set of two owners with four samples each, applies one change, takes a view of the result
 * and compares the first message from validate. Several rows break more than one rule on purpose,
 * so the table also fixes the order of the checks.
 */
#include "common/turbid/turbid_accepted_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../failure_message.h"

namespace {

using namespace tarn::turbid;
using tarn::test::failure;

// Two owners with a budget of 4 and their 8 valid samples.
TurbidLeafAreaSampleSet two_owners_of_four() {
    TurbidLeafAreaSampleSet set;
    set.domain_revision = 1;
    set.geometry_revision = 1;
    set.sampling_revision = 1;
    set.sampling = default_turbid_sampling_config(turbid_sampling_quality("preview"), 4, 0);
    set.owners = {{1, 10, 100}, {1, 11, 101}};
    set.owner_offsets = {0, 4, 8};
    set.candidates_tested = {9, 9};
    for (uint64_t i = 0; i < 8; ++i) {
        // Samples 0 to 3 go to the first owner and 4 to 7 to the second, in step with the offsets
        // 0, 4, 8. The identifiers are copied from the owner because validation compares them.
        const TurbidSampleOwner& o = set.owners[i / 4];
        TurbidLeafAreaSample s;
        s.sample_id = 1000 + i;
        s.position = {float(i), 0, 0};
        // Unit length, since 0.36 + 0.64 = 1.
        s.normal = {0.6f, 0, 0.8f};
        s.weight = 0.25f;
        s.instance_id = o.instance_id;
        s.model_id = o.model_id;
        s.medium_id = o.medium_id;
        set.samples.push_back(s);
    }
    return set;
}

TEST(TurbidAcceptedSamples, ValidateStopsAtTheFirstBrokenRule) {
    using Set = TurbidLeafAreaSampleSet;
    const float nan = std::nanf("");
    struct Case {
        const char* what;
        std::function<void(Set&)> change;
        std::string message;
    };
    // The two rows on normal length bracket the tolerance: 1.00004 passes and 1.0001 is refused.
    // Rows that change the number of samples also adjust the offsets, so that the offset rule is
    // not what they break.
    const std::vector<Case> cases = {
        {"valid", [](Set&) {}, ""},
        {"no sampling revision", [](Set& s) { s.sampling_revision = 0; }, "sampling revision must be non-zero"},
        {"budget past the limit", [](Set& s) { s.sampling.sample_budget = 4194304; },
         "overflow: Turbid accepted sample budget exceeds the native candidate/index limit"},
        {"no samples",
         [](Set& s) {
             s.samples.clear();
             s.owner_offsets = {0, 0, 0};
         },
         "Turbid sample pool must contain owners and accepted samples"},
        {"7 samples for 2 owners of 4",
         [](Set& s) {
             s.samples.pop_back();
             s.owner_offsets = {0, 4, 7};
         },
         "Turbid sample count must equal the accepted budget per owner"},
        {"owners times budget beyond native indexing",
         [](Set& s) {
             // 1024 * 4194303 is far above 2^31 - 1. The eight samples do not match that product
             // either, and the added owners have no matching offsets, so the expected message
             // shows that the size limit is checked first.
             s.owners.resize(1024);
             s.sampling.sample_budget = 4194303;
         },
         "Turbid accepted samples exceeds native device indexing"},
        {"missing owner medium", [](Set& s) { s.owners[1].medium_id = kTurbidNoIdentifier; },
         "Turbid sample owner stable identifiers are missing"},
        {"same instance and model, and medium",
         [](Set& s) { s.owners[1] = s.owners[0]; }, "duplicate Turbid sample owner"},
        {"same medium only", [](Set& s) { s.owners[1].medium_id = 100; }, "duplicate Turbid sample owner medium id"},
        {"the first earlier owner decides",
         [](Set& s) {
             // The new owner clashes with owner 0 by medium and with owner 1 by instance and
             // model. Earlier owners are compared in order, so the clash with owner 0 is reported.
             // Three owners with a budget of 2 need 6 samples, and the lines below restore that
             // count to let validation get as far as the owners.
             s.owners.push_back({1, 11, 100});  // medium of owner 0, instance and model of owner 1
             s.sampling.sample_budget = 2;
             s.samples.resize(6);
             s.owner_offsets = {0, 2, 4, 6};
         },
         "duplicate Turbid sample owner medium id"},
        {"offsets not spanning the samples", [](Set& s) { s.owner_offsets = {0, 4, 7}; },
         "sample owner offsets must span the referenced buffer"},
        {"a 3 + 5 split", [](Set& s) { s.owner_offsets = {0, 3, 8}; },
         "each Turbid owner must contain its accepted sample budget"},
        {"repeated sample id", [](Set& s) { s.samples[6].sample_id = 1001; }, "duplicate or missing stable sample id"},
        {"missing sample id", [](Set& s) { s.samples[0].sample_id = kTurbidNoIdentifier; },
         "duplicate or missing stable sample id"},
        {"sample of another medium", [](Set& s) { s.samples[5].medium_id = 100; },
         "Turbid sample does not match its stable owner"},
        {"NaN position y and NaN normal x",
         [&](Set& s) {
             // The x of the normal is examined before the y of the position, so the message names
             // the normal although the position is broken too.
             s.samples[2].position[1] = nan;
             s.samples[2].normal[0] = nan;
         },
         "sample normal contains a non-finite value"},
        {"NaN position x", [&](Set& s) { s.samples[2].position[0] = nan; },
         "sample position contains a non-finite value"},
        {"infinite weight", [](Set& s) { s.samples[3].weight = INFINITY; },
         "sample leaf-area weight contains a non-finite value"},
        {"zero weight", [](Set& s) { s.samples[3].weight = 0; }, "sample leaf-area weight must be positive"},
        {"normal of length 1.00004", [](Set& s) { s.samples[7].normal = {0, 0, 1.00004f}; }, ""},
        {"normal of length 1.0001", [](Set& s) { s.samples[7].normal = {0, 0, 1.0001f}; },
         "sample leaf normal must be normalized"},
    };
    for (const Case& c : cases) {
        Set set = two_owners_of_four();
        c.change(set);
        // The view is taken after the change so that it describes the edited set, including any
        // new sizes.
        EXPECT_EQ(failure([&] { accepted_samples_view(set).validate(); }), c.message) << c.what;
    }
}

TEST(TurbidAcceptedSamples, ViewMustDescribeScientificSamplesOfThisContract) {
    const TurbidLeafAreaSampleSet set = two_owners_of_four();
    TurbidAcceptedSamples view = accepted_samples_view(set);
    view.non_scientific = true;
    EXPECT_EQ(failure([&] { view.validate(); }), "Turbid samples must be scientific leaf-area integration points");
    // The view is still marked non-scientific here, so getting the revision message proves that
    // the contract revision is checked before that mark.
    view.contract_revision = 2;
    EXPECT_EQ(failure([&] { view.validate(); }), "incompatible Turbid contract revision");
}

}  // namespace
