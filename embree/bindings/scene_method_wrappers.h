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
void py_upload_spectral_params(EmbreeSceneManager& s, const F32Array& values);
void py_set_thermal_mode(EmbreeSceneManager& s, bool enabled, const py::list& wavelengths);

// Per-primitive and per-instance state.
void py_set_primitive_emissivities(EmbreeSceneManager& s, const F32ArrayC& emissivities);
void py_set_primitive_temperatures(EmbreeSceneManager& s, const F32ArrayC& temperatures);
void py_set_primitive_sif_spectra(EmbreeSceneManager& s, const F32ArrayC& spectra, int32_t n_sif_bands);
void py_set_primitive_sif_spectra_sided(EmbreeSceneManager& s, const F32ArrayC& normal_face,
                                        const F32ArrayC& reverse_face, int32_t n_sif_bands);
void py_set_primitive_fluorescence_state_sided(EmbreeSceneManager& s, const F32ArrayC& normal_face,
                                               const F32ArrayC& reverse_face, int32_t n_sif_bands,
                                               const F32ArrayC& apar, int32_t n_apar_bands,
                                               const F32ArrayC& absorption_partition,
                                               const F32ArrayC& fluorescence_yield, int32_t matrix_set_id);
void py_set_instance_turbid_thermal_state(EmbreeSceneManager& s, const F32ArrayC& temperature_sunlit,
                                          const F32ArrayC& temperature_shaded, const F32ArrayC& sunlit_fraction,
                                          const F32ArrayC& emissivity);
void py_set_instance_sif_spectra(EmbreeSceneManager& s, const F32ArrayC& spectra, int32_t n_sif_bands);
void py_set_instance_sif_source_fields(EmbreeSceneManager& s, const F32ArrayC& spatial_spectra,
                                       const F32ArrayC& orientation_spectra, const F32ArrayC& joint_spectra,
                                       const F32ArrayC& direct_joint_spectra, const F32ArrayC& bounds_min,
                                       const F32ArrayC& bounds_max, const py::object& grid_dims, int32_t n_sif_bands,
                                       int32_t spatial_cell_stride, int32_t orientation_theta_bins,
                                       int32_t orientation_phi_bins);

// Ray queries.
py::dict py_trace_closest(const EmbreeSceneManager& s, const F32ArrayC& origins, const F32ArrayC& directions,
                          float t_min, float t_max);

}  // namespace tarn::bindings
