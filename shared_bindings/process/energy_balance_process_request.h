#pragma once
// The energy-balance process request dictionary as a validated view (the
// material tables expanded to one value per primitive), and the process's
// result as its payload dictionary; the same on every backend.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include "common/process/energy_balance_process_request_view.h"
#include "common/process/energy_balance_process_result.h"
#include "shared_bindings/process/request_arrays.h"

namespace tarn::bindings {

// The view points into the expanded columns and the two shortwave arrays.
struct EnergyBalanceProcessRequest {
    std::vector<uint8_t> active;
    std::vector<std::vector<float>> columns;  // the seven material properties per primitive
    ConvertedArray<float> shortwave_top, shortwave_bottom;
    backend::EnergyBalanceProcessRequestView view;
};

// Keys are read in a fixed order (a missing key is the dictionary's KeyError,
// a shape failure a ValueError); the view is validated.
EnergyBalanceProcessRequest read_energy_balance_process_request(const pybind11::dict& request);

pybind11::dict energy_balance_process_payload(const backend::EnergyBalanceProcessResult& result);

}  // namespace tarn::bindings
