#pragma once
// The dynamic photosynthesis request dictionary as a validated view, and the
// process's result as its payload dictionary; the same on every backend.

#include <pybind11/pybind11.h>

#include <vector>

#include "common/process/dynamic_photosynthesis_process_result.h"
#include "common/process/dynamic_photosynthesis_request_view.h"
#include "shared_bindings/process/request_arrays.h"

namespace tarn::bindings {

// The view points into `flags` and `arrays`, which keep the converted data alive.
struct DynamicPhotosynthesisRequest {
    std::vector<ConvertedArray<uint8_t>> flags;
    std::vector<ConvertedArray<float>> arrays;
    backend::DynamicPhotosynthesisProcessRequestView view;
};

// Keys are read in a fixed order (a missing key is the dictionary's KeyError,
// a rank failure a ValueError); the view is validated.
DynamicPhotosynthesisRequest read_dynamic_photosynthesis_request(const pybind11::dict& request);

pybind11::dict dynamic_photosynthesis_payload(const backend::DynamicPhotosynthesisProcessResult& result);

}  // namespace tarn::bindings
