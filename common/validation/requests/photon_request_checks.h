#pragma once
// The checks of the forward and flux photon runs, each before any work, with
// the messages and exception types every backend shares. A backend runs them
// in this order: the array check at entry, its field-program contract, the
// request check, then the map extent of its scene.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "common/geometry/sensor_data.h"
#include "common/illumination/scene_settings.h"
#include "common/requests/flux_request.h"
#include "common/requests/forward_request.h"
#include "common/results/flux_result.h"
#include "common/results/forward_result.h"
#include "common/transport/forward_source_entry.h"

namespace tarn::validation {

// BRF directions asked for must all be there: std::invalid_argument naming
// both counts.
void check_forward_arrays(const requests::ForwardRequest& request);

// Grid, layers, sun probability, BRF directions and the terrain instance
// (std::out_of_range when not negative and outside [0, instance_count)).
// Any photon count and depth are answered: no photon, or a depth of 0 or
// below, gives the source's tallies alone.
void check_forward_request(const requests::ForwardRequest& request, int32_t instance_count);

// The layer bounds of a forward grid hold finite heights, on every module
// (std::invalid_argument "layer_heights must be finite"); bounds in any
// order count a point by the layer rule, which a module may require to be
// increasing.
void require_finite_layer_heights(const float* heights, int32_t count);

// Every element of a map of the given positive factors (nx, ny, bands and,
// for layered maps, the layer count) must be addressable by a signed 32-bit
// device index: std::overflow_error "irradiance-map grid element count
// exceeds signed device index range" otherwise.
void require_map_index_range(std::initializer_list<int32_t> factors);

// The chance of a sun photon when a sky is configured: any finite number
// ("prob_sun must be finite"); at or below 0 no photon starts from the sun,
// at or above 1 every photon does.
void check_sun_chance(float prob_sun);

// Grid and band counts (OverflowError when the map cannot be indexed),
// photon count and sun probability.
void check_flux_request(const requests::FluxRequest& request);

// The light a run brings in, band by band, must stay within the floats its
// results are: transport::forward_light_bound (the sun's irradiance and the
// sky's peak radiance over the areas the photons enter by, with `extent_x` by
// `extent_y` the run's start rectangle in a periodic scene) at most the
// largest float, else std::overflow_error kLightRangeMessage, naming the band
// and its light. Before any work.
void check_photon_light_range(const transport::ForwardSourceView& source, int32_t bands, float extent_x,
                              float extent_y, float prob_sun);

// A tally of a run whose light passed the check can still pass the largest
// float (power counted again at every hop between cells, a material that
// returns more than it receives): std::overflow_error kLightRangeMessage
// naming `pass`, the tally and its first band past it, never an infinite
// value.
void check_photon_result_range(const results::FluxResult& result, const char* pass);
void check_photon_result_range(const results::ForwardResult& result, const char* pass);

// The start of both refusals, the same on every module.
inline constexpr const char* kLightRangeMessage = "light past the float range";

// The horizontal extent photons are counted over: the periodic tile when
// both its sizes are positive, else the sensor's orthographic extent. An
// extent without area (or not finite) has no cells: std::invalid_argument
// `unusable_message`.
struct PhotonMapExtent {
    float x = 0.0f;
    float y = 0.0f;
};
PhotonMapExtent photon_map_extent(const RepetitionSettings& tile, const backend::SensorData& sensor,
                                  const char* unusable_message);
// The same extent, unchecked.
PhotonMapExtent photon_map_span(const RepetitionSettings& tile, const backend::SensorData& sensor) noexcept;

// What to call when a run that maps an area (forward and flux photons, the
// BRF) finds none, added to each module's refusal. A literal, so that every
// message built with it is one literal too.
#define TARN_MAPPED_AREA_ADVICE \
    "; give the scene a tile (set_repetitive) or the sensor an orthographic extent (set_sensor's ortho_w and " \
    "ortho_h)"

inline constexpr const char* kForwardExtentMessage =
    "forward grid extent (the repetition sizes, else the sensor's orthographic extent) must be "
    "positive" TARN_MAPPED_AREA_ADVICE;
inline constexpr const char* kFluxExtentMessage =
    "irradiance-map scene extent must be at least the minimum normalized float" TARN_MAPPED_AREA_ADVICE;

}  // namespace tarn::validation
