#pragma once
// set_thermal_mode, thermal_mode and band_wavelengths of every backend's
// scene class, in the host's order; `def` is the class's own method binder
// (name, function, arguments).

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <vector>

#include "shared_bindings/docs/scene_thermal_docs.h"

namespace tarn::bindings {

// The list's items as 32-bit floats, in order. An item that is not a number
// is the binding layer's cast error (RuntimeError) naming "wavelengths",
// raised before the scene sees any of the list.
std::vector<float> band_wavelength_list(const pybind11::list& wavelengths);

template <class Scene, class Def>
void def_thermal_mode_methods(const Def& def) {
    namespace py = pybind11;
    def(
        "set_thermal_mode",
        [](Scene& s, bool enabled, const py::list& wavelengths) {
            s.set_thermal_mode(enabled, band_wavelength_list(wavelengths));
        },
        py::arg("enabled"), py::arg("wavelengths"), docs::kSetThermalModeDoc);
    def("thermal_mode", [](const Scene& s) { return s.emission_modes().thermal(); }, docs::kThermalModeDoc);
    def("band_wavelengths", &Scene::band_wavelengths, docs::kBandWavelengthsDoc);
}

}  // namespace tarn::bindings
