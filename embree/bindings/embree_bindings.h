#pragma once
// Binders of the CPU module's Python surface.

#include <pybind11/pybind11.h>

namespace tarn::bindings {

// Sets HAS_EMBREE, registers the EmbreeSceneManager class, the simulation
// functions and, last, the turbid sampling diagnostic.
void bind_embree_scene(pybind11::module_& m);

// simulate_cpu, simulate_brf_cpu (and, as their renderers are built, the
// forward, flux and four-component functions).
void bind_embree_optical(pybind11::module_& m);

// run_energy_balance_multiband_cpu, run_energy_balance_cpu and
// run_turbid_leaf_rrt_cpu.
void bind_embree_thermal(pybind11::module_& m);

// simulate_lidar_cpu.
void bind_embree_lidar(pybind11::module_& m);

// _debug_turbid_samples_embree.
void bind_turbid_sampling_debug(pybind11::module_& m);

}  // namespace tarn::bindings
