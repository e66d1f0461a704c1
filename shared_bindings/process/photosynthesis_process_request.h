#pragma once
// The static photosynthesis request dictionary as a validated view, and its
// result columns as the payload dictionary; the same on every backend.

#include <pybind11/pybind11.h>

#include <vector>

#include "common/process/photosynthesis_process_request_view.h"
#include "common/process/photosynthesis_process_result.h"
#include "shared_bindings/process/absorbed_spectra_request.h"
#include "shared_bindings/process/request_arrays.h"

namespace tarn::bindings {

// The view points into the arrays, which keep the data alive.
struct PhotosynthesisProcessRequest {
    AbsorbedSpectraArrays spectra;
    ConvertedArray<uint8_t> material_fluorescent;
    py::array formulation;  // taken as given: exactly uint8, contiguous, one entry per material
    std::vector<ConvertedArray<float>> leaf_arrays;  // the two temperatures, then the six leaf parameters
    backend::PhotosynthesisProcessRequestView view;
};

// Keys are read and converted in a fixed order (a missing key is the
// dictionary's KeyError; a "formulation" that is not exactly what it must be
// is a ValueError), shape-checked (ValueError), then the scalars are read and
// the view is validated.
PhotosynthesisProcessRequest read_photosynthesis_process_request(const pybind11::dict& request);

// The fifteen float columns, "active_mask", "converged", "formulation", the
// uint64 "environment_fingerprint" and "fingerprint_schema_version".
pybind11::dict photosynthesis_process_payload(const backend::PhotosynthesisProcessResult& result);

}  // namespace tarn::bindings
