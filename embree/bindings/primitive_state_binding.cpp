/*
 * Hands per-primitive and per-instance state from NumPy arrays to the scene's setters. Each
 * wrapper flattens its arrays with flat_values and makes a single setter call, so the shape is
 * lost and the band counts travel beside the data. Only the emissivities and temperatures are
 * checked here for being one-dimensional.
 */
#include <stdexcept>

#include "embree/bindings/scene_method_wrappers.h"

namespace tarn::bindings {
namespace {

// The dimension check comes before the flattening, which would hide a wrong shape: a (200, 1)
// array is refused though it holds 200 values. A one-dimensional array of length 0 passes the
// check.
std::vector<float> one_dimensional(const F32ArrayC& a, const char* message) {
    if (a.ndim() != 1) throw std::invalid_argument(message);
    return flat_values(a);
}

}  // namespace

void py_set_primitive_emissivities(EmbreeSceneManager& s, const F32ArrayC& emissivities) {
    s.set_primitive_emissivities(one_dimensional(emissivities, "emissivities must be 1D"));
}

void py_set_primitive_temperatures(EmbreeSceneManager& s, const F32ArrayC& temperatures) {
    s.set_primitive_temperatures(one_dimensional(temperatures, "temperatures must be 1D"));
}

// Flattening drops the shape, so n_sif_bands is what tells how the values divide: 600 values with
// 3 bands make 200 groups.
void py_set_primitive_sif_spectra(EmbreeSceneManager& s, const F32ArrayC& spectra, int32_t n_sif_bands) {
    s.set_primitive_sif_spectra(flat_values(spectra), n_sif_bands);
}

// One band count serves both faces, so the two arrays have to be laid out for the same
// n_sif_bands.
void py_set_primitive_sif_spectra_sided(EmbreeSceneManager& s, const F32ArrayC& normal_face,
                                        const F32ArrayC& reverse_face, int32_t n_sif_bands) {
    s.set_primitive_sif_spectra_sided(flat_values(normal_face), flat_values(reverse_face), n_sif_bands);
}

// The face spectra and apar carry separate band counts, so the two need not match.
void py_set_primitive_fluorescence_state_sided(EmbreeSceneManager& s, const F32ArrayC& normal_face,
                                               const F32ArrayC& reverse_face, int32_t n_sif_bands,
                                               const F32ArrayC& apar, int32_t n_apar_bands,
                                               const F32ArrayC& absorption_partition,
                                               const F32ArrayC& fluorescence_yield, int32_t matrix_set_id) {
    s.set_primitive_fluorescence_state_sided(flat_values(normal_face), flat_values(reverse_face), n_sif_bands,
                                             flat_values(apar), n_apar_bands, flat_values(absorption_partition),
                                             flat_values(fluorescence_yield), matrix_set_id);
}

// These four arrays have the same type, so the compiler would not notice two of them swapped; keep
// them in the order of the setter's parameters.
void py_set_instance_turbid_thermal_state(EmbreeSceneManager& s, const F32ArrayC& temperature_sunlit,
                                          const F32ArrayC& temperature_shaded, const F32ArrayC& sunlit_fraction,
                                          const F32ArrayC& emissivity) {
    s.set_instance_turbid_thermal_state(flat_values(temperature_sunlit), flat_values(temperature_shaded),
                                        flat_values(sunlit_fraction), flat_values(emissivity));
}

void py_set_instance_sif_spectra(EmbreeSceneManager& s, const F32ArrayC& spectra, int32_t n_sif_bands) {
    s.set_instance_sif_spectra(flat_values(spectra), n_sif_bands);
}

void py_set_instance_sif_source_fields(EmbreeSceneManager& s, const F32ArrayC& spatial_spectra,
                                       const F32ArrayC& orientation_spectra, const F32ArrayC& joint_spectra,
                                       const F32ArrayC& direct_joint_spectra, const F32ArrayC& bounds_min,
                                       const F32ArrayC& bounds_max, const py::object& grid_dims, int32_t n_sif_bands,
                                       int32_t spatial_cell_stride, int32_t orientation_theta_bins,
                                       int32_t orientation_phi_bins) {
    // Filling the struct by field name ties each array to its role, where a long list of
    // like-typed arguments could be mixed up. n_sif_bands is not set in it and goes to the setter
    // separately.
    tarn::InstanceSifSourceFields f;
    f.spatial_spectra = flat_values(spatial_spectra);
    f.orientation_spectra = flat_values(orientation_spectra);
    f.joint_spectra = flat_values(joint_spectra);
    f.direct_joint_spectra = flat_values(direct_joint_spectra);
    f.bounds_min = flat_values(bounds_min);
    f.bounds_max = flat_values(bounds_max);
    f.grid_dims = flat_values(exact_int32_array(grid_dims, "grid_dims"));
    f.spatial_cell_stride = spatial_cell_stride;
    f.orientation_theta_bins = orientation_theta_bins;
    f.orientation_phi_bins = orientation_phi_bins;
    s.set_instance_sif_source_fields(f, n_sif_bands);
}

}  // namespace tarn::bindings
