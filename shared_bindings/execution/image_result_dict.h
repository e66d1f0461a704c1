#pragma once
// The dictionary of a backward image: "payload", the products asked for
// ("standard_error", "event_aov" with its four planes, "scattering_order";
// each of its image's shape, also when that has no band or no pixel) and
// "_execution", in that order.

#include <pybind11/pybind11.h>

#include "common/requests/backward_request.h"
#include "common/results/image_result.h"

namespace tarn::bindings {

pybind11::dict image_result_dict(const backend::ImageResult& result, const requests::ProductRequest& asked);

}  // namespace tarn::bindings
