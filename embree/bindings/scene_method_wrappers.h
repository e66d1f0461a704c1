#pragma once
// Python-facing wrappers of EmbreeSceneManager methods whose arguments need
// conversion; the class binding registers them in the host's method order.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "shared_bindings/array_conversion.h"
#include "embree/embree_scene_manager.h"

namespace tarn::bindings {

using tarn::embree::EmbreeSceneManager;

// Settings.
void py_upload_spectral_params(EmbreeSceneManager& s, const py::object& values);

// Ray queries.
py::dict py_trace_closest(const EmbreeSceneManager& s, const py::object& origins, const py::object& directions,
                          float t_min, float t_max);

}  // namespace tarn::bindings
