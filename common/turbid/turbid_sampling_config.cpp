/*
 * Finds a quality by name, fills a configuration from it and checks configurations. Building one
 * doesn't check it: validate() is a separate call.
 */
#include "common/turbid/turbid_sampling_config.h"

#include <stdexcept>
#include <string>

#include "common/module/module_attributes.h"
#include "common/validation/request_validators.h"

namespace tarn::turbid {
namespace {

constexpr TurbidSamplingQuality kQualities[] = {
    {"preview", 0, 512},
    {"standard", 1, 4096},
    {"high", 2, 16384},
};
// Must equal the largest code in kQualities, or validate() would refuse a newly added higher
// quality.
constexpr uint8_t kHighestQuality = 2;

}  // namespace

const TurbidSamplingQuality& turbid_sampling_quality(std::string_view name) {
    // The returned reference points into a static table, so it stays valid after the call.
    for (const TurbidSamplingQuality& q : kQualities) {
        if (name == q.name) return q;
    }
    throw std::invalid_argument("unknown Turbid sampling quality: " + std::string(name));
}

void TurbidSamplingConfig::validate() const {
    if (quality > kHighestQuality) throw std::invalid_argument("unknown Turbid quality");
    if (sample_budget == 0) throw std::invalid_argument("Turbid accepted sample budget must be positive");
    // The candidate limit is the budget times 1024 and must fit a 32-bit index.
    if (sample_budget > bindings::kTurbidMaxSampleBudget) {
        throw std::overflow_error("Turbid accepted sample budget exceeds the native candidate/index limit");
    }
    if (orientation_theta_bins == 0 || orientation_phi_bins == 0) {
        throw std::invalid_argument("Turbid orientation dimensions must be positive");
    }
    if (max_samples_per_leaf_cell == 0) {
        throw std::invalid_argument("Turbid maximum samples per leaf cell must be positive");
    }
    // One factor is widened before multiplying, so 65536 x 65536 reaches the check as 2^32 instead
    // of wrapping to 0.
    backend::require_native_index(uint64_t{orientation_theta_bins} * orientation_phi_bins, "Turbid orientation");
}

TurbidSamplingConfig default_turbid_sampling_config(const TurbidSamplingQuality& quality, uint32_t sample_budget,
                                                    uint64_t seed) {
    TurbidSamplingConfig config;
    config.quality = quality.code;
    // "high" with a budget of 0 gets 16384, and with 1000 it keeps 1000.
    config.sample_budget = sample_budget != 0 ? sample_budget : quality.default_sample_budget;
    config.seed = seed;
    config.orientation_theta_bins = 4;
    config.orientation_phi_bins = 8;
    config.max_samples_per_leaf_cell = 64;
    return config;
}

}  // namespace tarn::turbid
