#pragma once
// Binders of the CPU module's Python surface.

#include <pybind11/pybind11.h>

namespace tarn::bindings {

// Sets HAS_EMBREE and registers the EmbreeSceneManager class.
void bind_embree_scene(pybind11::module_& m);

}  // namespace tarn::bindings
