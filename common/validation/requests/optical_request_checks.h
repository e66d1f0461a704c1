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

// The products asked for and the pass count; any depth is answered.
void check_backward_request(const requests::BackwardRequest& request);

// The directions (flat, whole triples, each finite, non-zero and pointing
// upward), the photon count and depth, the result's size for `bands` bands
// and the footprint of the views: the periodic tile, else the sensor's
// orthographic extent (std::invalid_argument without area).
void check_brf_request(const requests::BrfRequest& request, const RepetitionSettings& tile,
                       const backend::SensorData& sensor, int32_t bands);

// At least one sample, and a terrain instance among `instance_count` or
// negative (no soil). The sensor is taken as orthographic, whatever its
// projection.
void check_four_component_request(const requests::FourComponentRequest& request, int32_t instance_count);

}  // namespace tarn::validation
