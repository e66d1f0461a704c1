#pragma once
// The physiology solver's request dictionary as a validated view, and its
// result columns as the payload dictionary; the same on every backend.

#include <pybind11/pybind11.h>

#include <vector>

#include "common/process/physiology_request_view.h"
#include "common/process/physiology_result.h"
#include "shared_bindings/process/request_arrays.h"

namespace tarn::bindings {

// The view points into `arrays`, which keep the converted data alive.
struct PhysiologyRequest {
    std::vector<ConvertedArray<float>> arrays;
    backend::PhysiologyRequestView view;
};

// Keys are read, converted and shape-checked in a fixed order (a missing key
// is the dictionary's KeyError, a shape failure a ValueError), then the view
// is validated.
PhysiologyRequest read_physiology_request(const pybind11::dict& request);

// "an", "gs", "ci", "phi_f", "converged" and, with the energy balance,
// "temperature", "net_radiation", "sensible_heat", "latent_heat".
pybind11::dict physiology_payload(const backend::PhysiologyResult& result);

}  // namespace tarn::bindings
