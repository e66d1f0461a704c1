#pragma once
// The emitter and sky methods of every backend's scene class, in the host's
// order; `def` is the class's own method binder (name, function, arguments).
// The sensor's method stands between the two groups.

#include <pybind11/pybind11.h>

#include <cstdint>

#include "shared_bindings/array_conversion.h"
#include "shared_bindings/docs/scene_lighting_docs.h"
#include "shared_bindings/scene/sensor_arguments.h"

namespace tarn::bindings {

// set_emitter and update_emitter_direction, the direction a (3,) array.
template <class Scene, class Def>
void def_emitter_methods(const Def& def) {
    namespace py = pybind11;
    def(
        "set_emitter",
        [](Scene& s, int32_t type, const F32Array& direction, int32_t spectral_offset) {
            s.set_emitter(type, read_direction(direction, "emitter direction"), spectral_offset);
        },
        py::arg("type"), py::arg("direction"), py::arg("spectral_offset"), docs::kSetEmitterDoc);
    def(
        "update_emitter_direction",
        [](Scene& s, const F32Array& direction) {
            s.update_emitter_direction(read_direction(direction, "emitter direction"));
        },
        py::arg("direction"), docs::kUpdateEmitterDirectionDoc);
}

// set_sky, set_directional_sky and set_hw_sky, the sun as three floats.
template <class Scene, class Def>
void def_sky_methods(const Def& def) {
    namespace py = pybind11;
    def("set_sky", &Scene::set_sky, py::arg("spectral_offset"), docs::kSetSkyDoc);
    def("set_directional_sky", &Scene::set_directional_sky, py::arg("spectral_offset"), docs::kSetDirectionalSkyDoc);
    def(
        "set_hw_sky",
        [](Scene& s, int32_t spectral_offset, float sun_x, float sun_y, float sun_z) {
            s.set_hw_sky(spectral_offset, float3{sun_x, sun_y, sun_z});
        },
        py::arg("spectral_offset"), py::arg("sun_x"), py::arg("sun_y"), py::arg("sun_z"), docs::kSetHwSkyDoc);
}

}  // namespace tarn::bindings
