// The spectral band unit: integrates spectrally resolved results against the
// response function of each band. The weighted sums run with the interpreter
// lock released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "common/sensors/spectral_response_integration.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/execution/interpreter_exit.h"
#include "shared_bindings/units/unit_binders.h"

namespace tarn::bindings {
namespace {

// Each element converted with a forced cast; a failing conversion raises
// NumPy's own error.
std::vector<std::vector<float>> read_band_list(const py::sequence& bands, const char* name) {
    std::vector<std::vector<float>> out;
    out.reserve(bands.size());
    // Held while read: a NumPy array makes its rows as they are asked for.
    for (const py::object item : bands) {
        const F32ArrayC a(item);
        if (a.ndim() != 1) throw py::value_error(std::string(name) + " entries must be one-dimensional");
        out.emplace_back(a.data(), a.data() + a.size());
    }
    return out;
}

py::array_t<float> integrate_srf(const F32ArrayC& values, const F32ArrayC& simulation_wavelengths,
                                 const py::sequence& band_srf_wavelengths, const py::sequence& band_srf_responses) {
    if (values.ndim() < 1) throw py::value_error("SRF input must have at least one dimension");
    if (simulation_wavelengths.ndim() != 1) throw py::value_error("simulation wavelengths must be one-dimensional");
    const py::ssize_t last = values.ndim() - 1;
    if (simulation_wavelengths.shape(0) != values.shape(last))
        throw py::value_error("SRF input's last dimension must match simulation wavelengths");
    const auto band_wavelengths = read_band_list(band_srf_wavelengths, "SRF wavelength");
    const auto band_responses = read_band_list(band_srf_responses, "SRF response");

    const std::vector<float> grid(simulation_wavelengths.data(),
                                  simulation_wavelengths.data() + simulation_wavelengths.size());
    const sensor::SrfWeightTable table = sensor::compile_srf_weights(grid, band_wavelengths, band_responses);

    std::vector<py::ssize_t> shape(values.shape(), values.shape() + values.ndim());
    shape[static_cast<std::size_t>(last)] = static_cast<py::ssize_t>(table.bands);
    py::array_t<float> out(shape);
    const std::size_t rows = static_cast<std::size_t>(values.size()) / table.wavelengths;
    const float* in = values.data();
    float* dst = out.mutable_data();
    {
        const ReleasedInterpreter unlocked;
        sensor::apply_srf_weights(in, rows, table, dst);
    }
    return out;
}

}  // namespace

void bind_spectral_bands(py::module_& m) {
    m.def("_integrate_srf", &integrate_srf, py::arg("values"), py::arg("simulation_wavelengths"),
          py::arg("band_srf_wavelengths"), py::arg("band_srf_responses"));
}

}  // namespace tarn::bindings
