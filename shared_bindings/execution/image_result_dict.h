#pragma once
// The dictionary of a backward image: "payload", the products the result
// holds ("standard_error", "event_aov" with its four planes,
// "scattering_order") and "_execution", in that order.

#include <pybind11/pybind11.h>

#include "common/results/image_result.h"

namespace tarn::bindings {

pybind11::dict image_result_dict(const backend::ImageResult& result);

}  // namespace tarn::bindings
