/*
 * Checks the per-sample arrays of a state: the names of their fields, the validation of lengths
 * and values, and the gathering of one sample across the arrays into a record. Within a sample of
 * three_samples() each field has its own value, so a misplaced field shows up as a wrong number.
 * Validation reports the first broken rule it meets, which is why several cases break two.
 */
#include "common/turbid/turbid_state_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../failure_message.h"

namespace {

using namespace tarn::backend;
using tarn::test::failure;
using F = TurbidStateField;

// Three samples; field k holds k, 10 + k, 20 + k.
TurbidStateFieldValues three_samples() {
    TurbidStateFieldValues v;
    for (std::size_t k = 0; k < kTurbidStateFieldCount; ++k) {
        v.fields[k] = {float(k), 10.0f + k, 20.0f + k};
    }
    v.converged = {1, 0, 1};
    return v;
}

TEST(TurbidStateFields, NamesFollowTheEnumeration) {
    EXPECT_STREQ(turbid_state_field_name(F::kAbsorbedSwTop), "absorbed_sw_top");
    EXPECT_STREQ(turbid_state_field_name(F::kPhiF), "phi_f");
    EXPECT_STREQ(turbid_state_field_name(static_cast<F>(14)), "apar_total");
    EXPECT_EQ(failure([] { turbid_state_field_name(static_cast<F>(15)); }), "unknown Turbid state field");
    // Each name must lead back to its own field, which also rules out two fields sharing a name.
    for (std::size_t k = 0; k < kTurbidStateFieldCount; ++k) {
        F found{};
        ASSERT_TRUE(find_turbid_state_field(turbid_state_field_name(static_cast<F>(k)), found));
        EXPECT_EQ(static_cast<std::size_t>(found), k);
    }
    F found{};
    EXPECT_FALSE(find_turbid_state_field("Apar", found));
    EXPECT_EQ(parse_turbid_state_field("apar_total"), F::kAparTotal);
    // parse throws where find returns false, and both distinguish upper and lower case. The
    // rejected text is appended, so an empty one leaves the message ending in a space.
    EXPECT_EQ(failure([] { parse_turbid_state_field("APAR"); }), "unknown Turbid state field: APAR");
    EXPECT_EQ(failure([] { parse_turbid_state_field(""); }), "unknown Turbid state field: ");
}

TEST(TurbidStateFields, SampleCountChecksRunFieldByField) {
    const float nan = std::nanf("");
    struct Case {
        const char* what;
        uint64_t n;
        std::function<void(TurbidStateFieldValues&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"complete", 3, [](TurbidStateFieldValues&) {}, ""},
        {"no samples, all empty", 0, [](TurbidStateFieldValues& v) { v = TurbidStateFieldValues{}; }, ""},
        {"flags first", 2, [](TurbidStateFieldValues&) {}, "Turbid convergence count mismatch"},
        {"a NaN before a later short field",
         3,
         [&](TurbidStateFieldValues& v) {
             // Field 0 is checked for length and values before field 6 is looked at, so the short
             // temperature array goes unreported.
             v[F::kAbsorbedSwTop][1] = nan;
             v[F::kTemperature].pop_back();
         },
         "non-finite Turbid state field: absorbed_sw_top"},
        {"count before values of one field",
         3,
         [&](TurbidStateFieldValues& v) {
             // ci now has four values for three samples and an infinite first one; the length is
             // what gets reported.
             v[F::kCi][0] = INFINITY;
             v[F::kCi].push_back(1);
         },
         "Turbid state field count mismatch: ci"},
        {"-inf", 3, [](TurbidStateFieldValues& v) { v[F::kAparTotal][2] = -INFINITY; },
         "non-finite Turbid state field: apar_total"},
        {"flag 2 only after every field",
         3,
         [&](TurbidStateFieldValues& v) {
             // The number of flags is checked before the fields but their values after them, so
             // the NaN in field 13 wins over the bad flag.
             v.converged[0] = 2;
             v[F::kEmittedLongwave][0] = nan;
         },
         "non-finite Turbid state field: emitted_longwave"},
        {"flag 2", 3, [](TurbidStateFieldValues& v) { v.converged[0] = 2; },
         "Turbid convergence flag must be zero or one"},
    };
    for (const Case& c : cases) {
        TurbidStateFieldValues v = three_samples();
        c.change(v);
        EXPECT_EQ(failure([&] { v.validate_sample_count(c.n); }), c.message) << c.what;
    }
}

TEST(TurbidStateFields, SampleRecordPutsAparTotalAfterApar) {
    const TurbidStateSampleValues s = turbid_state_sample_values(three_samples(), 1);
    const std::vector<float> record = {s.absorbed_sw_top, s.absorbed_sw_bottom, s.absorbed_sw_direct, s.apar,
                                       s.apar_total,      s.absorbed_lw_top,    s.absorbed_lw_bottom, s.temperature,
                                       s.an,              s.gs,                 s.ci,                 s.phi_f,
                                       s.sensible_heat,   s.latent_heat,        s.emitted_longwave};
    // Field k of sample 1 holds 10 + k. apar_total is field 14 but is listed behind apar, so 24
    // stands between 13 and 14; filling the record in enumeration order would shift the members
    // after apar.
    const std::vector<float> expected = {10, 11, 12, 13, 24, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
    EXPECT_EQ(record, expected);
    EXPECT_EQ(s.converged, 0);
}

}  // namespace
