/*
 * Checks the rules a state token keeps on its own, its comparison with a domain's revisions, its
 * equality and the names of the workflow stages. Validation throws at the first broken rule, so
 * the order of the checks decides which message a caller sees. The tests fix that order by
 * breaking two rules at once. They start from a token whose fields all differ and change only what
 * the case needs.
 */
#include "common/turbid/turbid_state_token.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../failure_message.h"

namespace {

using namespace tarn::turbid;
using tarn::test::failure;

// Thirteen distinct values, so a field read or compared in place of another shows.
TurbidStateToken distinct_token() {
    TurbidStateToken t;
    t.state_id = 11;
    t.domain_id = 12;
    // This stage is the one that needs a non-zero fingerprint, so starting from it lets a case
    // break that rule by clearing one field.
    t.stage = TurbidWorkflowStage::kStaticPhysiology;
    t.workflow_revision = 14;
    t.domain_revision = 15;
    t.transport_revision = 16;
    t.state_revision = 17;
    t.geometry_revision = 18;
    t.property_revision = 19;
    t.illumination_revision = 20;
    t.microclimate_revision = 21;
    t.sampling_revision = 22;
    t.scientific_fingerprint = 23;
    return t;
}

TEST(TurbidStateToken, ValidateStopsAtTheFirstBrokenRule) {
    struct Case {
        const char* what;
        std::function<void(TurbidStateToken&)> change;
        std::string message;
    };
    // Where a case breaks two rules, the expected message names the one checked first; swapping
    // two checks would make such a case fail.
    const std::vector<Case> cases = {
        {"complete", [](TurbidStateToken&) {}, ""},
        {"no state id", [](TurbidStateToken& t) { t.state_id = 0; }, "state token id must be non-zero"},
        {"no domain id", [](TurbidStateToken& t) { t.domain_id = 0; }, "state token domain id must be non-zero"},
        {"stage 4 before any revision",
         [](TurbidStateToken& t) {
             // Stage codes run from 0 to 3, so 4 is the first invalid one. The workflow revision
             // is zeroed too, to show that the stage is checked before it.
             t.stage = static_cast<TurbidWorkflowStage>(4);
             t.workflow_revision = 0;
         },
         "reserved Turbid workflow stage"},
        {"microclimate before sampling",
         [](TurbidStateToken& t) {
             t.microclimate_revision = 0;
             t.sampling_revision = 0;
         },
         "microclimate revision must be non-zero"},
        {"state revision last", [](TurbidStateToken& t) { t.state_revision = 0; }, "state revision must be non-zero"},
        {"static physiology without fingerprint", [](TurbidStateToken& t) { t.scientific_fingerprint = 0; },
         "static-physiology state token scientific fingerprint is zero"},
        {"other stages need no fingerprint",
         [](TurbidStateToken& t) {
             // The zero fingerprint is accepted here, though the same value fails under static
             // physiology.
             t.stage = TurbidWorkflowStage::kEnergyBalance;
             t.scientific_fingerprint = 0;
         },
         ""},
    };
    for (const Case& c : cases) {
        TurbidStateToken t = distinct_token();
        c.change(t);
        EXPECT_EQ(failure([&] { t.validate(); }), c.message) << c.what;
    }
}

TEST(TurbidStateToken, MicroclimateCheckComparesTheDomainRevisionsInOrder) {
    const TurbidStateToken t = distinct_token();
    TurbidDomainDescription domain;
    // These six values repeat the token's own, so the unchanged domain passes and each later
    // failure comes from a revision set to 99.
    domain.domain_revision = 15;
    domain.geometry_revision = 18;
    domain.transport_revision = 16;
    domain.property_revision = 19;
    domain.illumination_revision = 20;
    domain.microclimate_revision = 21;
    EXPECT_EQ(failure([&] { t.validate_microclimate(domain); }), "");

    TurbidDomainDescription moved = domain;
    // Transport and property both differ, but only transport is reported, as it is compared first.
    moved.transport_revision = 99;
    moved.property_revision = 99;
    EXPECT_EQ(failure([&] { t.validate_microclimate(moved); }), "transport revision mismatch");
    // Restores all revisions first, so that microclimate, the last one compared, is the only
    // mismatch.
    moved = domain;
    moved.microclimate_revision = 99;
    EXPECT_EQ(failure([&] { t.validate_microclimate(moved); }), "microclimate revision mismatch");

    TurbidStateToken invalid = t;
    invalid.state_id = 0;
    // The domain still has the wrong microclimate revision, yet the token's own fault is reported:
    // the token is validated before it is compared.
    EXPECT_EQ(failure([&] { invalid.validate_microclimate(moved); }), "state token id must be non-zero");
}

TEST(TurbidStateToken, EveryFieldTakesPartInEquality) {
    // One change for each field that distinct_token sets, in the same order. A field added to the
    // token needs an entry here, or nothing would notice its absence from the comparison.
    const std::vector<std::function<void(TurbidStateToken&)>> changes = {
        [](TurbidStateToken& t) { ++t.state_id; },
        [](TurbidStateToken& t) { ++t.domain_id; },
        [](TurbidStateToken& t) { t.stage = TurbidWorkflowStage::kRadiation; },
        [](TurbidStateToken& t) { ++t.workflow_revision; },
        [](TurbidStateToken& t) { ++t.domain_revision; },
        [](TurbidStateToken& t) { ++t.transport_revision; },
        [](TurbidStateToken& t) { ++t.state_revision; },
        [](TurbidStateToken& t) { ++t.geometry_revision; },
        [](TurbidStateToken& t) { ++t.property_revision; },
        [](TurbidStateToken& t) { ++t.illumination_revision; },
        [](TurbidStateToken& t) { ++t.microclimate_revision; },
        [](TurbidStateToken& t) { ++t.sampling_revision; },
        [](TurbidStateToken& t) { ++t.scientific_fingerprint; },
    };
    // Without this, an equality that always returned false would pass the whole loop below.
    EXPECT_TRUE(distinct_token() == distinct_token());
    for (std::size_t i = 0; i < changes.size(); ++i) {
        TurbidStateToken t = distinct_token();
        changes[i](t);
        // The index counts from 0 in the list above, so "field 2" is the stage.
        EXPECT_TRUE(t != distinct_token()) << "field " << i;
    }
}

TEST(TurbidStateToken, StageNamesMapBothWays) {
    for (uint8_t code = 0; code < 4; ++code) {
        const auto stage = static_cast<TurbidWorkflowStage>(code);
        // Goes from stage to name and back, which also shows that no two stages share a name.
        EXPECT_EQ(turbid_workflow_stage_from_name(turbid_workflow_stage_name(stage)), stage);
    }
    // Fixes the actual text, since the round trip would still hold if a name were changed in both
    // directions.
    EXPECT_STREQ(turbid_workflow_stage_name(TurbidWorkflowStage::kStaticPhysiology), "static_physiology");
    EXPECT_EQ(failure([] { turbid_workflow_stage_name(static_cast<TurbidWorkflowStage>(4)); }),
              "reserved Turbid workflow stage");
}

}  // namespace
