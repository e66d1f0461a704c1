/*
 * Checks the limits that a sampling configuration must keep and the values that the high and
 * preview presets fill in. A case starts from the valid high defaults and changes at most one
 * field, so the message it gets belongs to that field.
 */
#include "common/turbid/turbid_sampling_config.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../failure_message.h"

namespace {

using namespace tarn::turbid;
using tarn::test::failure;

// Rules that a parsed dictionary cannot break (the parser maps the quality
// name and replaces a zero budget) and the defaults of a description.
TEST(TurbidSamplingConfig, ValidateRefusesWhatTheParserCannotProduce) {
    struct Case {
        const char* what;
        std::function<void(TurbidSamplingConfig&)> change;
        std::string message;
    };
    // An empty message stands for a configuration that must pass. 4194304 itself is refused, so
    // the largest accepted budget lies below it.
    const std::vector<Case> cases = {
        {"defaults of high", [](TurbidSamplingConfig&) {}, ""},
        {"quality 3", [](TurbidSamplingConfig& c) { c.quality = 3; }, "unknown Turbid quality"},
        {"budget 0", [](TurbidSamplingConfig& c) { c.sample_budget = 0; },
         "Turbid accepted sample budget must be positive"},
        {"budget 4194304", [](TurbidSamplingConfig& c) { c.sample_budget = 4194304; },
         "overflow: Turbid accepted sample budget exceeds the native candidate/index limit"},
        {"no leaf cell", [](TurbidSamplingConfig& c) { c.max_samples_per_leaf_cell = 0; },
         "Turbid maximum samples per leaf cell must be positive"},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so that no change carries over to the next one.
        TurbidSamplingConfig config = default_turbid_sampling_config(turbid_sampling_quality("high"), 0, 9);
        c.change(config);
        EXPECT_EQ(failure([&] { config.validate(); }), c.message) << c.what;
    }
    const TurbidSamplingConfig high = default_turbid_sampling_config(turbid_sampling_quality("high"), 0, 9);
    EXPECT_EQ(high.quality, 2);
    EXPECT_EQ(high.sample_budget, 16384u);
    EXPECT_EQ(high.seed, 9u);
    EXPECT_EQ(high.orientation_theta_bins * high.orientation_phi_bins, 32u);
    EXPECT_EQ(high.max_samples_per_leaf_cell, 64u);
    // A non-zero budget argument is kept as given, here 3; the 0 passed for high above selects the
    // preset's 16384.
    EXPECT_EQ(default_turbid_sampling_config(turbid_sampling_quality("preview"), 3, 0).sample_budget, 3u);
}

}  // namespace
