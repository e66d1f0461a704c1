#pragma once
// The absorbed PAR request dictionary as a validated view, and its result
// columns as the payload dictionary; the same on every backend.

#include <pybind11/pybind11.h>

#include "common/process/absorbed_par_request_view.h"
#include "common/process/absorbed_par_result.h"
#include "shared_bindings/process/absorbed_spectra_request.h"

namespace tarn::bindings {

// The view points into `arrays`, which keep the converted data alive.
struct AbsorbedParRequest {
    AbsorbedSpectraArrays arrays;
    backend::AbsorbedParRequestView view;
};

// Keys are read and converted in a fixed order (a missing key is the
// dictionary's KeyError), shape-checked (ValueError), then the view is
// validated.
AbsorbedParRequest read_absorbed_par_request(const pybind11::dict& request);

// "apar", "apar_total", "apar_sunlit", "apar_shaded", "apar_total_sunlit",
// "apar_total_shaded".
pybind11::dict absorbed_par_payload(const backend::AbsorbedParResult& result);

}  // namespace tarn::bindings
