/*
 * Checks how per-sample leaf values are reduced to one row per owner. A small fixture holds a
 * domain and a candidate state; a test changes these first, then run() publishes the candidate and
 * aggregates it through the new token. Each sample counts by its leaf area, split into a sunlit
 * part p_sun and a shaded part 1 - p_sun. Moments over both parts give the mean and variance, and
 * each part also has a mean of its own.
 */
#include "common/turbid/turbid_host_aggregation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../failure_message.h"
#include "turbid_store_fixtures.h"

namespace {

using namespace tarn::backend;
using tarn::test::add_resident;
using tarn::test::failure;
using tarn::test::make_candidate;
using tarn::test::make_resident;
using tarn::turbid::TurbidStateToken;
using F = TurbidStateField;

// Domain 5 with `owners` owners of two samples (weights 1, 2, 3, ...) and a
// radiation state whose p_sun and temperatures the test sets.
struct Aggregation {
    TurbidDomainStorage domains;
    TurbidStateStorage states;
    // Set by run(); until then it refers to no published state.
    TurbidStateToken token;
    TurbidStateCandidate candidate;

    // The candidate needs one entry per sample, two for each owner, to match the resident domain.
    explicit Aggregation(uint64_t owners = 1) : candidate(make_candidate(2 * owners)) {
        add_resident(domains, make_resident(5, 77, owners, 2));
    }
    // The resident table is keyed by 77, the domain key, while resident(5) in run() looks up by
    // domain identifier.
    TurbidDomainStorage::Resident& resident() { return domains.residents.at(77); }
    // Moves the candidate into the state storage, so all edits to it must come before this call,
    // and a second call would need a new candidate.
    std::vector<TurbidAggregationGroup> run(const std::vector<F>& fields = {F::kTemperature}) {
        token = states.publish(domains.resident(5), std::move(candidate));
        return aggregate_turbid_state_host(states, token, domains, fields);
    }
};

TEST(TurbidHostAggregation, MomentsMixTheBranchesBySunlitProbability) {
    // Two samples of leaf areas 1 and 3.
    struct Case {
        std::vector<float> p_sun, sunlit, shaded;
        double p, mean, sunlit_mean, shaded_mean, second_moment, variance;
    };
    // In the first case the areas 1 and 3 give p = 3 / 4. Sample 0 is all shaded and sample 1 all
    // sunlit, so the 10 and the 4 carry no weight: mean 0.25 x 2 + 0.75 x 20 = 15.5, second moment
    // 0.25 x 4 + 0.75 x 400 = 301, variance 301 - 15.5^2 = 60.75.
    const std::vector<Case> cases = {
        {{0, 1}, {10, 20}, {2, 4}, 0.75, 15.5, 20.0, 2.0, 301.0, 60.75},
        // mean 0.25 x 0.5 x 2 + 0.75 x 0.5 x 4, second moment 0.25 x 0.5 x 4 + 0.75 x 0.5 x 16
        {{0.5f, 0.5f}, {2, 4}, {0, 0}, 0.5, 1.75, 3.5, 0.0, 6.5, 3.4375},
    };
    for (const Case& c : cases) {
        Aggregation a;
        // Replaces the fixture's weight of 2, which makes the area fractions exact binary numbers
        // and lets the results be compared with ==.
        a.resident().accepted.samples[1].weight = 3;
        a.candidate.p_sun = c.p_sun;
        a.candidate.sunlit[F::kTemperature] = c.sunlit;
        a.candidate.shaded[F::kTemperature] = c.shaded;
        const auto rows = a.run();
        ASSERT_EQ(rows.size(), 1u);
        const TurbidAggregationGroup& g = rows[0];
        EXPECT_EQ(g.instance_id, 1u);
        EXPECT_EQ(g.model_id, 10u);
        EXPECT_EQ(g.leaf_area, 4.0);
        EXPECT_EQ(g.support, 2u);
        EXPECT_EQ(g.converged, 2u);
        EXPECT_EQ(g.p_sun, c.p);
        ASSERT_EQ(g.fields.size(), 1u);
        EXPECT_EQ(g.fields[0].first, F::kTemperature);
        const TurbidFieldMoments& m = g.fields[0].second;
        EXPECT_EQ(m.mean, c.mean);
        EXPECT_EQ(m.sunlit_mean, c.sunlit_mean);
        EXPECT_EQ(m.shaded_mean, c.shaded_mean);
        EXPECT_EQ(m.second_moment, c.second_moment);
        EXPECT_EQ(m.variance, c.variance);
    }
}

TEST(TurbidHostAggregation, ConstantFieldHasNoVariance) {
    // Weights 1 and 2 with p_sun 0.25 and 1: second moment - mean^2 rounds
    // to -5.6e-17 for 0.7.
    Aggregation a;
    a.candidate.sunlit[F::kTemperature] = {0.7f, 0.7f};
    a.candidate.shaded[F::kTemperature] = {0.7f, 0.7f};
    const TurbidFieldMoments m = a.run()[0].fields[0].second;
    // The float nearest 0.7, widened to double, is the value that was stored; the double 0.7
    // differs from it.
    const double c = 0.7f;
    EXPECT_EQ(m.mean, c);
    EXPECT_DOUBLE_EQ(m.sunlit_mean, c);
    EXPECT_DOUBLE_EQ(m.shaded_mean, c);
    // The tiny negative difference has to come out as zero, or a square root taken of it would be
    // NaN.
    EXPECT_EQ(m.variance, 0.0);
}

TEST(TurbidHostAggregation, OneBranchOwnersReportTheOtherMeanAsZero) {
    Aggregation shaded_only;
    shaded_only.candidate.p_sun = {0, 0};
    shaded_only.candidate.shaded[F::kTemperature] = {2, 5};
    const TurbidAggregationGroup g = shaded_only.run()[0];
    EXPECT_EQ(g.p_sun, 0.0);
    // With no sunlit area the branch mean would be 0 / 0, so it is reported as 0 and not as NaN.
    EXPECT_EQ(g.fields[0].second.sunlit_mean, 0.0);
    EXPECT_DOUBLE_EQ(g.fields[0].second.shaded_mean, 4.0);  // (1 x 2 + 2 x 5) / 3

    Aggregation sunlit_only;
    sunlit_only.candidate.p_sun = {1, 1};
    sunlit_only.candidate.sunlit[F::kTemperature] = {2, 5};
    const TurbidAggregationGroup h = sunlit_only.run()[0];
    EXPECT_EQ(h.p_sun, 1.0);
    EXPECT_EQ(h.fields[0].second.shaded_mean, 0.0);
    EXPECT_DOUBLE_EQ(h.fields[0].second.sunlit_mean, 4.0);
}

TEST(TurbidHostAggregation, RowsPerOwnerAndPairsPerRequestedField) {
    Aggregation a(2);
    // Sample 3 is the second sample of the second owner. Clearing its shaded flag alone is enough
    // to take it out of that owner's converged count.
    a.candidate.shaded.converged[3] = 0;
    // The same field is asked for twice on purpose: duplicates are kept, one pair per request in
    // request order.
    std::vector<F> fields(2);
    ASSERT_TRUE(find_turbid_state_field("temperature", fields[0]));
    ASSERT_TRUE(find_turbid_state_field("temperature", fields[1]));
    const auto rows = a.run(fields);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].model_id, 11u);
    EXPECT_EQ(rows[1].leaf_area, 7.0);  // weights 3 and 4
    EXPECT_EQ(rows[0].converged, 2u);
    EXPECT_EQ(rows[1].converged, 1u);
    for (const TurbidAggregationGroup& g : rows) {
        ASSERT_EQ(g.fields.size(), 2u);
        EXPECT_EQ(g.fields[0].first, F::kTemperature);
        EXPECT_EQ(g.fields[1].first, F::kTemperature);
        EXPECT_EQ(g.fields[0].second.mean, g.fields[1].second.mean);
        EXPECT_EQ(g.fields[0].second.variance, g.fields[1].second.variance);
    }
}

TEST(TurbidHostAggregation, RefusalsComeBeforeAnyResult) {
    Aggregation a;
    a.run();
    TurbidStateToken unset;  // would fail its own validation
    // The token is unset as well, so this message shows that the empty field list is checked
    // before the token.
    EXPECT_EQ(failure([&] { aggregate_turbid_state_host(a.states, unset, a.domains, {}); }),
              "Turbid aggregation fields cannot be empty");
    EXPECT_EQ(failure([&] { aggregate_turbid_state_host(a.states, a.token, a.domains, {static_cast<F>(15)}); }),
              "unknown Turbid state field");
    // Only one state has been published, so revision 2 does not match the stored one.
    TurbidStateToken stale = a.token;
    stale.state_revision = 2;
    EXPECT_EQ(failure([&] { aggregate_turbid_state_host(a.states, stale, a.domains, {F::kAn}); }),
              "Stale TurbidState token belongs to another scene/domain or revision. No fallback was performed.");
}

}  // namespace
