/*
 * Checks forward and flux photon runs at both ends. Before a run, the request checks test counts,
 * grid sizes, heights and directions, the extent functions choose the rectangle photons are
 * counted over, and the light check bounds what each band brings in. Once there are results, the
 * range checks scan their tallies for infinities. No state is kept between calls, so the order is
 * the caller's to keep.
 */
#include "common/validation/requests/photon_request_checks.h"

#include <cfloat>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/transport/forward_source_light.h"
#include "common/validation/value_rules.h"

namespace tarn::validation {
namespace {

// The lower bound is the smallest normalized float rather than 0, so a width such as 1e-40 is
// refused along with zero, negative and infinite ones.
bool usable_extent(float e) noexcept { return e >= FLT_MIN && e <= FLT_MAX; }  // false for NaN

constexpr const char* kLayerHeightsRule = "layer_heights must be finite";

// Begins with a colon because both overflow messages append it straight after their figures.
constexpr const char* kLightUnitsAdvice =
    ": give the light (the spectral table's sun and sky) in a larger unit, so that its numbers are smaller";

// Stops at the first infinite value. The band is taken as the fastest-varying index, so the
// remainder by the band count names it: index 7 with 3 bands is band 1. Without a positive band
// count band 0 is named, which also keeps the remainder from dividing by zero.
void check_tally_range(const char* pass, const char* tally, const std::vector<float>& values, int32_t bands) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!std::isinf(values[i])) continue;
        std::ostringstream m;
        m << kLightRangeMessage << ": " << pass << " tally \"" << tally << "\" passed the largest float (" << FLT_MAX
          << ") in band " << (bands > 0 ? static_cast<int64_t>(i % static_cast<std::size_t>(bands)) : 0)
          << kLightUnitsAdvice << ". No result was returned.";
        throw std::overflow_error(m.str());
    }
}

}  // namespace

// A count of 0 or below checks nothing; the minimum of two entries is enforced by
// check_forward_request before it calls this.
void require_finite_layer_heights(const float* heights, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        if (!std::isfinite(heights[k])) throw std::invalid_argument(kLayerHeightsRule);
    }
}

// The direction count is widened to 64 bits before it is tripled, since the product leaves the
// signed 32-bit range from 715827883 directions on. When no directions are asked for, the number
// of values held is not looked at.
void check_forward_arrays(const requests::ForwardRequest& r) {
    // The renderer reads 3 * num_brf_dirs values: missing ones are refused, not dropped.
    if (r.num_brf_dirs > 0 && r.brf_direction_values != 3 * static_cast<int64_t>(r.num_brf_dirs))
        throw std::invalid_argument("brf_directions must hold num_brf_dirs (x, y, z) triples: num_brf_dirs is " +
                                    std::to_string(r.num_brf_dirs) + " but brf_directions holds " +
                                    std::to_string(r.brf_direction_values) + " values");
}

// The layer count is tested before the heights are read, and a null direction pointer is refused
// before the loop reads through it. Whether the array holds three values per direction is left to
// check_forward_arrays, which therefore has to run first.
void check_forward_request(const requests::ForwardRequest& r, int32_t instance_count) {
    if (r.layer_height_count < 2) throw std::runtime_error("layer_heights must have at least 2 entries");
    // The grid index and the cell sizes need at least one cell and band.
    if (r.nx < 1 || r.ny < 1 || r.num_bands < 1)
        throw std::invalid_argument("forward grid size and band count must be at least 1");
    if (r.num_brf_dirs > 0 && r.brf_directions == nullptr)
        throw std::invalid_argument("BRF directions must hold num_brf_dirs triples");
    // No photon gives zero tallies, and a depth of 0 or below the source's
    // power alone. Heights in any order count a point by the layer rule: the
    // first layer that holds it, else the end it lies beyond.
    check_sun_chance(r.prob_sun);
    require_finite_layer_heights(r.layer_heights, r.layer_height_count);
    // A direction at or below the horizon is skipped, the zero vector too.
    for (int32_t j = 0; j < r.num_brf_dirs; ++j) {
        const float* d = r.brf_directions + 3 * static_cast<int64_t>(j);
        // A direction that will be skipped must still be finite: (0, 0, -1) passes, while a NaN in
        // x is refused whatever z is.
        if (!std::isfinite(d[0]) || !std::isfinite(d[1]) || !std::isfinite(d[2]))
            throw std::invalid_argument("each brf_directions triple must be finite");
        if (d[2] > 0.0f) backend::require_direction("each brf_directions triple", {d[0], d[1], d[2]});
    }
    // A negative id names no terrain.
    if (r.terrain_instance_id >= 0) backend::require_index("terrain_instance_id", r.terrain_instance_id, instance_count);
}

void check_sun_chance(float prob_sun) {
    // Below 0 no photon is a sun photon, above 1 every photon is.
    backend::require_in_range("prob_sun", prob_sun, backend::kNoLowerBound, backend::kNoUpperBound);
}

void require_map_index_range(std::initializer_list<int32_t> factors) {
    constexpr int32_t kMax = 2147483647;
    int32_t elements = 1;
    for (const int32_t f : factors) {
        // Dividing the limit by the factor tests the product before it is formed, as signed
        // overflow is undefined. For 50000 by 50000 the second step finds 2147483647 / 50000 =
        // 42949, less than the 50000 so far, and throws. A factor of 0 would divide by zero, so
        // callers rule it out first.
        if (kMax / f < elements)
            throw std::overflow_error("irradiance-map grid element count exceeds signed device index range");
        elements *= f;
    }
}

void check_flux_request(const requests::FluxRequest& r) {
    if (r.nx <= 0 || r.ny <= 0 || r.num_bands <= 0)
        throw std::invalid_argument("irradiance-map grid dimensions and band count must be positive");
    // Has to follow the sign test above, which keeps zero factors out of the division.
    require_map_index_range({r.nx, r.ny, r.num_bands});
    if (r.num_photons <= 0) throw std::invalid_argument("Embree flux photon count must be positive");
    // A depth of 0 or below traces no photon past its source.
    check_sun_chance(r.prob_sun);
}

void check_photon_light_range(const transport::ForwardSourceView& source, int32_t bands, float extent_x,
                              float extent_y, float prob_sun) {
    for (int32_t b = 0; b < bands; ++b) {
        // Held in a double so that a bound past the largest float, say 1e39, can still be compared
        // and printed instead of turning infinite.
        const double light = transport::forward_light_bound(source, b, extent_x, extent_y, prob_sun);
        if (light <= FLT_MAX) continue;  // also NaN, which no checked light gives
        std::ostringstream m;
        m << kLightRangeMessage << ": band " << b << " brings " << light
          << " into the scene (its sun's irradiance and its sky's radiance times the area the photons enter by), "
             "past the largest float a result holds ("
          << FLT_MAX << ")" << kLightUnitsAdvice;
        throw std::overflow_error(m.str());
    }
}

// The table pairs names with pointers, so no tally is copied. Its order decides which tally is
// named when several are infinite, and a tally left out of it is not scanned.
void check_photon_result_range(const results::FluxResult& r, const char* pass) {
    const std::pair<const char*, const std::vector<float>*> tallies[] = {
        {"downwelling", &r.downwelling}, {"upwelling", &r.upwelling},     {"downwelling_direct", &r.downwelling_direct},
        {"downwelling_diffuse", &r.downwelling_diffuse}, {"grid", &r.grid}, {"leaf", &r.leaf},
        {"terrain", &r.terrain},         {"escaped", &r.escaped},         {"incident", &r.incident},
        {"grid_direct", &r.grid_direct}, {"grid_diffuse", &r.grid_diffuse}};
    for (const auto& [name, values] : tallies) check_tally_range(pass, name, *values, r.num_bands);
}

void check_photon_result_range(const results::ForwardResult& r, const char* pass) {
    const std::pair<const char*, const std::vector<float>*> tallies[] = {
        {"grid", &r.grid},       {"leaf", &r.leaf},         {"brf", &r.brf},
        {"albedo", &r.albedo},   {"terrain", &r.terrain},   {"escaped", &r.escaped},
        {"incident", &r.incident}, {"grid_direct", &r.grid_direct}, {"grid_diffuse", &r.grid_diffuse}};
    for (const auto& [name, values] : tallies) check_tally_range(pass, name, *values, r.bands);
}

// The pair is chosen as a whole: a tile of 10 by 0 gives the sensor's width and height, never 10
// by the sensor's height.
PhotonMapExtent photon_map_span(const RepetitionSettings& tile, const backend::SensorData& sensor) noexcept {
    const bool tiled = tile.scene_x_size > 0.0f && tile.scene_y_size > 0.0f;
    return {tiled ? tile.scene_x_size : sensor.ortho_width, tiled ? tile.scene_y_size : sensor.ortho_height};
}

PhotonMapExtent photon_map_extent(const RepetitionSettings& tile, const backend::SensorData& sensor,
                                  const char* unusable_message) {
    const PhotonMapExtent e = photon_map_span(tile, sensor);
    // Tile sizes need this test too: an infinite size counts as positive in photon_map_span and is
    // returned from there as it stands.
    if (!usable_extent(e.x) || !usable_extent(e.y)) throw std::invalid_argument(unusable_message);
    return e;
}

}  // namespace tarn::validation
