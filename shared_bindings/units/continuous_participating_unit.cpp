// The continuous participating medium unit: spectral compilation of a
// homogeneous medium onto the simulation's wavelengths.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <vector>

#include "common/media/homogeneous_spectrum.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/units/unit_binders.h"

namespace tarn::bindings {
namespace {

// The list casters copy each Python sequence into its own vector before this runs, so the compile
// reads memory that Python code cannot change meanwhile.
py::tuple compile_homogeneous_spectrum(const std::vector<float>& grid_nm, const std::vector<float>& absorption,
                                       const std::vector<float>& scattering, const std::vector<float>& anisotropy,
                                       const std::vector<float>& requested_nm, float temperature_k) {
    // The medium:: prefix selects the library function; the bare name would find this wrapper,
    // which takes the same parameters.
    const auto spectrum =
        medium::compile_homogeneous_spectrum(grid_nm, absorption, scattering, anisotropy, requested_nm, temperature_k);
    // Callers unpack by position, so this order is part of the interface: values, maximum
    // extinction, maximum scattering.
    return py::make_tuple(to_numpy(spectrum.values), static_cast<double>(spectrum.max_extinction),
                          static_cast<double>(spectrum.max_scattering));
}

}  // namespace

// Passing one of the six arguments by keyword raises a TypeError, so their names can change
// without breaking callers.
void bind_continuous_participating(py::module_& m) {
    // Positional only; the names say the units.
    m.def("_compile_homogeneous_spectrum", &compile_homogeneous_spectrum, py::arg("grid_nm"), py::arg("absorption"),
          py::arg("scattering"), py::arg("anisotropy"), py::arg("requested_nm"), py::arg("temperature_k"),
          py::pos_only());
}

}  // namespace tarn::bindings
