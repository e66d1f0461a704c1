#include "shared_bindings/scene/thermal_mode_methods.h"

#include "shared_bindings/request_values.h"

namespace tarn::bindings {

std::vector<float> band_wavelength_list(const pybind11::list& wavelengths) {
    // Read from a tuple of the items as given: converting an item can run
    // Python code that changes the list, and so free items, or the storage,
    // that an iterator over the list would still read.
    const pybind11::tuple items(wavelengths);
    std::vector<float> w;
    w.reserve(items.size());
    for (const pybind11::handle item : items) w.push_back(request_value_as<float>(item, "wavelengths"));
    return w;
}

}  // namespace tarn::bindings
