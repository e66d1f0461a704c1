/*
 * Refuses band counts that are out of range for a scene, or for a run on a scene, with texts
 * assembled from the caller's wording and the counts involved.
 */
#include "common/validation/band_count.h"

#include <stdexcept>
#include <string>

#include "common/validation/value_rules.h"

namespace tarn::backend {

void require_band_count(int32_t num_bands, int32_t least, const char* too_few) {
    if (num_bands < least) throw std::invalid_argument(too_few);
    if (num_bands > kMaxBandCount) throw_bad_value("num_bands", " must be at most " + std::to_string(kMaxBandCount));
}

namespace {

std::string bands_past_scene(const char* name, int64_t count, int32_t scene_bands) {
    return std::string(name) + " must not exceed the scene's band count" +
           named_counts({{name, count}, {"scene bands", scene_bands}});
}

}  // namespace

void require_bands_within_scene(const char* name, int64_t count, int32_t scene_bands, const char* caller) {
    // `caller` is joined without a separator, so a prefix must bring its own trailing space or
    // colon.
    if (count > scene_bands) throw std::invalid_argument(caller + bands_past_scene(name, count, scene_bands));
}

void require_bands_served_by_scene(const char* name, int64_t count, int32_t scene_bands, const char* caller) {
    // With one scene band a run of 4 passes; with 3 it is refused, and with 0 any positive count
    // is.
    if (scene_bands != 1) require_bands_within_scene(name, count, scene_bands, caller);
}

}  // namespace tarn::backend
