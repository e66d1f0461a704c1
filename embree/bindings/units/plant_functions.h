#pragma once
// The groups of module functions that make up the plant unit, each in its own
// file; bind_plant adds them in the unit's order.

#include <pybind11/pybind11.h>

namespace tarn::bindings {

// execute_photosynthesis_process_static_cpu, extract_absorbed_par_cpu.
void bind_absorbed_spectra_processes(pybind11::module_& m);

}  // namespace tarn::bindings
