#pragma once
// The Python arguments of the microwave methods as the drivers' parameters:
// per-material parameter tables (rows read through their strides, column
// counts refused before any row is read) and their lookup tables.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <vector>

#include "optix/simulator/microwave_params.h"

namespace tarn::bindings {

// Appends one material per row of each table, soils, then vegetation, then
// trunks; a lookup-table list entry i (not None) gives row i its tables.
std::vector<optix::MwMaterialInput> microwave_materials(const pybind11::array_t<float>& soil,
                                                        const pybind11::array_t<float>& vegetation,
                                                        const pybind11::array_t<float>& trunks,
                                                        const pybind11::list& vegetation_luts,
                                                        const pybind11::list& trunk_luts);

}  // namespace tarn::bindings
