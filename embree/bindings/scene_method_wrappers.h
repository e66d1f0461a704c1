#pragma once
// Python-facing wrappers of EmbreeSceneManager methods whose arguments need
// conversion; the class binding registers them in the host's method order.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>

#include "shared_bindings/array_conversion.h"
#include "embree/embree_scene_manager.h"

namespace tarn::bindings {

using tarn::embree::EmbreeSceneManager;

// Materials and textures.
int32_t py_add_material(EmbreeSceneManager& s, int32_t type, int32_t offset, const py::list& scalar_params,
                        int32_t energy_policy, const std::string& surface_id);
int32_t py_add_texture2d(EmbreeSceneManager& s, int32_t width, int32_t height, int32_t channels,
                         const F32ArrayC& values, const F32ArrayC& wavelengths, int32_t mapping, int32_t filter,
                         int32_t wrap, float outside_spectral_value, const py::object& world_to_texel,
                         int32_t mip_level_count, const py::object& validity);
int32_t py_add_rgb_texture2d(EmbreeSceneManager& s, int32_t width, int32_t height, const F32ArrayC& values,
                             bool decode_srgb, const F32ArrayC& model_scale, const F32ArrayC& model_data,
                             int32_t mapping, int32_t filter, int32_t wrap, float outside_spectral_value,
                             const py::object& world_to_texel, int32_t mip_level_count, const py::object& validity);

// Settings.
void py_set_sensor(EmbreeSceneManager& s, int32_t type, int32_t width, int32_t height, float ortho_w, float ortho_h,
                   const F32Array& cam_xform, float fov, int32_t projection_type, bool terrain_following);
py::dict py_sensor_config(const EmbreeSceneManager& s);
void py_set_emitter(EmbreeSceneManager& s, int32_t type, const F32Array& direction, int32_t spectral_offset);
void py_update_emitter_direction(EmbreeSceneManager& s, const F32Array& direction);
void py_upload_spectral_params(EmbreeSceneManager& s, const F32Array& values);
void py_set_thermal_mode(EmbreeSceneManager& s, bool enabled, const py::list& wavelengths);
py::tuple py_repetitive_config(const EmbreeSceneManager& s);

// Optical turbid media.
void py_set_optical_turbid_media(EmbreeSceneManager& s, const F32ArrayC& leaf_area_density,
                                 const py::object& leaf_angle_types, const py::object& orientations,
                                 const F32ArrayC& leaf_characteristic_lengths, const py::object& material_medium_ids);
py::dict py_optical_turbid_medium(const EmbreeSceneManager& s, int32_t medium_id);
py::dict py_sample_combined_free_path(const EmbreeSceneManager& s, const py::object& active_medium_ids,
                                      const F32ArrayC& direction, float distance_sample, float selection_sample);
float py_conditional_hotspot_transmittance(const EmbreeSceneManager& s, int32_t medium_id, float optical_depth,
                                           float initial_medium_distance, float observation_distance,
                                           const F32ArrayC& source_direction, const F32ArrayC& observation_direction);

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
