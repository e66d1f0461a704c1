#pragma once
// The checks of the backward image, BRF and four-component runs, each before
// any work, with the messages and exception types every backend shares.

#include <cstdint>
#include <string>

#include "common/geometry/sensor_data.h"
#include "common/illumination/scene_settings.h"
#include "common/requests/backward_request.h"
#include "common/requests/brf_request.h"
#include "common/requests/four_component_request.h"
#include "common/validation/requests/flat_triples_advice.h"

namespace tarn::validation {

// The products asked for: orders need a non-negative maximum order.
void check_product_request(const requests::ProductRequest& products);

// The depth of a backward path: at least one event.
void check_path_depth(int32_t max_depth);

// The products asked for, the pass count and the depth.
void check_backward_request(const requests::BackwardRequest& request);

// The directions (flat, whole triples, each finite, non-zero and pointing
// upward), the photon count and depth, the result's size for `bands` bands
// and the footprint of the views: the periodic tile, else the sensor's
// orthographic extent (std::invalid_argument without area).
void check_brf_request(const requests::BrfRequest& request, const RepetitionSettings& tile,
                       const backend::SensorData& sensor, int32_t bands);

// An orthographic sensor, at least one sample, the terrain instance among
// `instance_count`.
void check_four_component_request(const requests::FourComponentRequest& request, const backend::SensorData& sensor,
                                  int32_t instance_count);

}  // namespace tarn::validation
