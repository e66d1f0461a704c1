#pragma once
// The dynamic photosynthesis process of the plant unit: it changes the scene
// (the primitives' emissivities and temperatures), so it holds the scene
// exclusively for its whole run, with the interpreter lock released while it
// works and Ctrl-C honoured.

#include <pybind11/pybind11.h>

#include "embree/embree_scene_manager.h"

namespace tarn::bindings {

pybind11::dict execute_photosynthesis_process_dynamic_cpu(embree::EmbreeSceneManager& scene,
                                                          const pybind11::dict& request);

}  // namespace tarn::bindings
