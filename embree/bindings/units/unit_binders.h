#pragma once
// Binders of the native model units. Each adds its unit's module functions;
// they are registered by key in native_model_registrations.cpp.

#include <pybind11/pybind11.h>

namespace tarn::bindings {

void bind_homogeneous_water_lidar(pybind11::module_& m);  // "integrator.homogeneous_water_lidar"
void bind_time_resolved_active(pybind11::module_& m);  // "integrator.time_resolved_active"
void bind_continuous_participating(pybind11::module_& m);  // "medium.continuous_participating"
void bind_region_stack(pybind11::module_& m);  // "medium.region_stack"
void bind_lidar_survey(pybind11::module_& m);  // "sensor.lidar_survey"
void bind_radiometer(pybind11::module_& m);  // "sensor.radiometer"
void bind_spectral_bands(pybind11::module_& m);  // "sensor.spectral_bands"
void bind_microwave(pybind11::module_& m);  // "surface.microwave"
void bind_plant(pybind11::module_& m);  // "process.plant"
void bind_source_composition(pybind11::module_& m);  // "transport.source_composition"

}  // namespace tarn::bindings
