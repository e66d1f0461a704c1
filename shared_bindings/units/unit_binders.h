#pragma once
// Binders of the native model units whose Python functions are the same in
// every module, and the registration of their keys.

#include <pybind11/pybind11.h>

namespace tarn::bindings {

void bind_continuous_participating(pybind11::module_& m);  // "medium.continuous_participating"
void bind_region_stack(pybind11::module_& m);              // "medium.region_stack"
void bind_radiometer(pybind11::module_& m);                // "sensor.radiometer"
void bind_spectral_bands(pybind11::module_& m);            // "sensor.spectral_bands"
void bind_microwave(pybind11::module_& m);                 // "surface.microwave"
void bind_time_resolved_active(pybind11::module_& m);     // "integrator.time_resolved_active"

// "sensor.lidar_survey": the same body in every module, its result naming
// `compiler_backend` (a string literal) as the compiler.
void bind_lidar_survey(pybind11::module_& m, const char* compiler_backend);

// Appends the units above to the native model registry; each module calls it
// from the static initialiser that registers its own units.
void register_shared_model_units();

}  // namespace tarn::bindings
