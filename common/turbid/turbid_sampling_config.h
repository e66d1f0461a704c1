#pragma once
// How many accepted leaf-area samples a turbid domain draws per owner, with
// which seed and angular resolution.

#include <cstdint>
#include <string_view>

namespace tarn::turbid {

struct TurbidSamplingQuality {
    const char* name;
    uint8_t code;
    uint32_t default_sample_budget;
};

// The quality of a name ("preview", "standard", "high"); any other name is a
// std::invalid_argument "unknown Turbid sampling quality: <name>".
const TurbidSamplingQuality& turbid_sampling_quality(std::string_view name);

struct TurbidSamplingConfig {
    uint8_t quality = 0;
    uint32_t sample_budget = 0;  // accepted samples per owner
    uint64_t seed = 0;
    uint32_t orientation_theta_bins = 0;
    uint32_t orientation_phi_bins = 0;
    uint32_t max_samples_per_leaf_cell = 0;

    // Throws at the first broken rule: std::overflow_error for a budget past
    // the native candidate limit, std::invalid_argument otherwise.
    void validate() const;
};

// The configuration a domain description starts from: the quality's default
// budget when `sample_budget` is 0, 4 x 8 orientation bins, 64 samples per
// leaf cell.
TurbidSamplingConfig default_turbid_sampling_config(const TurbidSamplingQuality& quality, uint32_t sample_budget,
                                                    uint64_t seed);

}  // namespace tarn::turbid
