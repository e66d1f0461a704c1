// Settings methods of the CPU scene class whose arguments need conversion.
#include <pybind11/stl.h>

#include "embree/bindings/scene_method_wrappers.h"

namespace tarn::bindings {

void py_upload_spectral_params(EmbreeSceneManager& s, const F32Array& values) {
    require_one_dimensional(values);
    auto v = values.unchecked<1>();
    std::vector<float> table(static_cast<std::size_t>(v.shape(0)));
    for (py::ssize_t k = 0; k < v.shape(0); ++k) table[static_cast<std::size_t>(k)] = v(k);
    s.upload_spectral_params(table);
}

void py_set_thermal_mode(EmbreeSceneManager& s, bool enabled, const py::list& wavelengths) {
    std::vector<float> w;
    w.reserve(wavelengths.size());
    for (const py::handle item : wavelengths) w.push_back(number_to_float(item, "set_thermal_mode: wavelengths"));
    s.set_thermal_mode(enabled, w);
}

}  // namespace tarn::bindings
