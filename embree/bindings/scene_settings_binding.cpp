// Settings methods of the CPU scene class whose arguments need conversion.
#include <pybind11/stl.h>

#include "embree/bindings/scene_method_wrappers.h"
#include "shared_bindings/scene/spectral_table_arguments.h"

namespace tarn::bindings {

void py_upload_spectral_params(EmbreeSceneManager& s, const py::object& values) {
    s.upload_spectral_params(spectral_table_values(values, /*one_dimensional=*/true));
}

void py_set_thermal_mode(EmbreeSceneManager& s, bool enabled, const py::list& wavelengths) {
    std::vector<float> w;
    w.reserve(wavelengths.size());
    for (const py::handle item : wavelengths) w.push_back(number_to_float(item, "set_thermal_mode: wavelengths"));
    s.set_thermal_mode(enabled, w);
}

}  // namespace tarn::bindings
