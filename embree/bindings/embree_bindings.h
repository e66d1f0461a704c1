#pragma once
// Binders of the CPU module's Python surface.

#include <pybind11/pybind11.h>

#include "embree/embree_scene_manager.h"

namespace tarn::bindings {

using EmbreeSceneClass = pybind11::class_<embree::EmbreeSceneManager>;

// The EmbreeSceneManager class, without its methods: made first, before the
// functions that take a scene (native_class.h).
EmbreeSceneClass make_embree_scene_class(pybind11::module_& m);

// Sets HAS_EMBREE, places the class made by make_embree_scene_class and
// registers its methods, the simulation functions and, last, the turbid
// sampling diagnostic.
void bind_embree_scene(pybind11::module_& m, EmbreeSceneClass& cls);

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
