#pragma once
// Binders of the Vulkan module's own native model units; they are registered
// by key in bindings/native_model_registrations.cpp beside the shared ones.

#include <pybind11/pybind11.h>

namespace tarn::bindings {

void bind_homogeneous_water_lidar(pybind11::module_& m);  // "integrator.homogeneous_water_lidar"
void bind_plant(pybind11::module_& m);                    // "process.plant"
void bind_radiative_coupling(pybind11::module_& m);       // "process.radiative_coupling"
void bind_sif(pybind11::module_& m);                      // "process.sif"
void bind_turbid_energy_balance(pybind11::module_& m);    // "process.turbid_energy_balance"
void bind_turbid_radiation(pybind11::module_& m);         // "process.turbid_radiation"
void bind_turbid_static_physiology(pybind11::module_& m);  // "process.turbid_static_physiology"
void bind_turbid_domain(pybind11::module_& m);            // "transport.turbid_domain"
void bind_turbid_field(pybind11::module_& m);             // "transport.turbid_field"
void bind_turbid_state(pybind11::module_& m);             // "transport.turbid_state"

}  // namespace tarn::bindings
