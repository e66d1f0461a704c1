#pragma once
// The per-primitive and per-instance thermal and SIF state methods of every
// backend's scene class, registered in the host's order. Each converts its
// arrays, copies them into flat host vectors and hands them to one scene
// member, which checks them against the scene before it stores anything.
// The scene needs the setters and clearers named below, num_instances() and
// primitive_state() with `emissivities` and `temperatures`.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "common/state_fields/primitive_state.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/docs/doc_text.h"
#include "shared_bindings/docs/scene_primitive_docs.h"
#include "shared_bindings/scene/sif_source_field_shapes.h"

namespace tarn::bindings {

// The values of a one-dimensional array; `ShapeError` `message` for any
// other shape, even one of the right size. Modules word the refusal as a
// ValueError (std::invalid_argument) or a RuntimeError (std::runtime_error).
template <class ShapeError = std::invalid_argument>
std::vector<float> one_dimensional_values(const F32ArrayC& a, const char* message) {
    if (a.ndim() != 1) throw ShapeError(message);
    return flat_values(a);
}

template <class Scene, class ShapeError = std::invalid_argument>
void set_primitive_emissivities_from_array(Scene& s, const F32ArrayC& emissivities) {
    s.set_primitive_emissivities(one_dimensional_values<ShapeError>(emissivities, "emissivities must be 1D"));
}

template <class Scene, class ShapeError = std::invalid_argument>
void set_primitive_temperatures_from_array(Scene& s, const py::object& temperatures) {
    // The declared length is checked before the values are converted.
    const F32ArrayC values(declared_array(temperatures, "temperatures"));
    s.set_primitive_temperatures(one_dimensional_values<ShapeError>(values, "temperatures must be 1D"));
}

template <class Scene>
void set_primitive_sif_spectra_from_array(Scene& s, const F32ArrayC& spectra, int32_t n_sif_bands) {
    s.set_primitive_sif_spectra(flat_values(spectra), n_sif_bands);
}

template <class Scene>
void set_primitive_sif_spectra_sided_from_arrays(Scene& s, const F32ArrayC& normal_face,
                                                 const F32ArrayC& reverse_face, int32_t n_sif_bands) {
    s.set_primitive_sif_spectra_sided(flat_values(normal_face), flat_values(reverse_face), n_sif_bands);
}

template <class Scene>
void set_primitive_fluorescence_state_sided_from_arrays(Scene& s, const F32ArrayC& normal_face,
                                                        const F32ArrayC& reverse_face, int32_t n_sif_bands,
                                                        const F32ArrayC& apar, int32_t n_apar_bands,
                                                        const F32ArrayC& absorption_partition,
                                                        const F32ArrayC& fluorescence_yield, int32_t matrix_set_id) {
    s.set_primitive_fluorescence_state_sided(flat_values(normal_face), flat_values(reverse_face), n_sif_bands,
                                             flat_values(apar), n_apar_bands, flat_values(absorption_partition),
                                             flat_values(fluorescence_yield), matrix_set_id);
}

template <class Scene>
void set_instance_turbid_thermal_state_from_arrays(Scene& s, const F32ArrayC& temperature_sunlit,
                                                   const F32ArrayC& temperature_shaded,
                                                   const F32ArrayC& sunlit_fraction, const F32ArrayC& emissivity) {
    s.set_instance_turbid_thermal_state(flat_values(temperature_sunlit), flat_values(temperature_shaded),
                                        flat_values(sunlit_fraction), flat_values(emissivity));
}

template <class Scene>
void set_instance_sif_spectra_from_array(Scene& s, const F32ArrayC& spectra, int32_t n_sif_bands) {
    s.set_instance_sif_spectra(flat_values(spectra), n_sif_bands);
}

// Every array is taken in one of its two forms first (sif_source_field_shapes.h);
// grid dimensions are taken without wrapping or truncating (exact_int32_array).
template <class Scene>
void set_instance_sif_source_fields_from_arrays(Scene& s, const F32ArrayC& spatial_spectra,
                                                const F32ArrayC& orientation_spectra, const F32ArrayC& joint_spectra,
                                                const F32ArrayC& direct_joint_spectra, const F32ArrayC& bounds_min,
                                                const F32ArrayC& bounds_max, const py::object& grid_dims,
                                                int32_t n_sif_bands, int32_t spatial_cell_stride,
                                                int32_t orientation_theta_bins, int32_t orientation_phi_bins) {
    const I32ArrayC grids = exact_int32_array(grid_dims, "grid_dims");
    const InstanceSifSourceFields f =
        sif_source_fields({spatial_spectra, orientation_spectra, joint_spectra, direct_joint_spectra, bounds_min,
                           bounds_max, grids},
                          n_sif_bands, s.num_instances(), spatial_cell_stride, orientation_theta_bins,
                          orientation_phi_bins);
    s.set_instance_sif_source_fields(f, n_sif_bands);
}

// What a module adds to the help of the two setters, where its own rules
// read the published values otherwise (empty: as every module does).
struct PublishedStateNotes {
    const char* temperatures = "";
    const char* emissivities = "";
};

// Registers the sixteen state methods from set_primitive_emissivities to
// set_sif_only_mode through `def(name, method, extra...)`, which wraps each
// in the scene's use guard.
template <class Scene, class Def>
void def_primitive_state_methods(const Def& def, const PublishedStateNotes& notes = {}) {
    def("set_primitive_emissivities", &set_primitive_emissivities_from_array<Scene>, py::arg("emissivities"),
        doc_text({docs::kSetPrimitiveEmissivitiesLead, notes.emissivities, docs::kSetPrimitiveEmissivitiesArgs})
            .c_str());
    def(
        "get_primitive_emissivities", [](const Scene& s) { return to_numpy(s.primitive_state().emissivities); },
        docs::kGetPrimitiveEmissivitiesDoc);
    def("set_primitive_temperatures", &set_primitive_temperatures_from_array<Scene>, py::arg("temperatures"),
        doc_text({docs::kSetPrimitiveTemperaturesLead, notes.temperatures, docs::kSetPrimitiveTemperaturesArgs})
            .c_str());
    def("clear_primitive_temperatures", &Scene::clear_primitive_temperatures, docs::kClearPrimitiveTemperaturesDoc);
    def(
        "get_primitive_temperatures", [](const Scene& s) { return to_numpy(s.primitive_state().temperatures); },
        docs::kGetPrimitiveTemperaturesDoc);
    def("set_primitive_sif_spectra", &set_primitive_sif_spectra_from_array<Scene>, py::arg("spectra"),
        py::arg("n_sif_bands"), docs::kSetPrimitiveSifSpectraDoc);
    def("set_primitive_sif_spectra_sided", &set_primitive_sif_spectra_sided_from_arrays<Scene>,
        py::arg("normal_face"), py::arg("reverse_face"), py::arg("n_sif_bands"), docs::kSetPrimitiveSifSpectraSidedDoc);
    def("set_primitive_fluorescence_state_sided", &set_primitive_fluorescence_state_sided_from_arrays<Scene>,
        py::arg("normal_face"), py::arg("reverse_face"), py::arg("n_sif_bands"), py::arg("apar"),
        py::arg("n_apar_bands"), py::arg("absorption_partition"), py::arg("fluorescence_yield"),
        py::arg("matrix_set_id"), docs::kSetPrimitiveFluorescenceStateSidedDoc);
    def("clear_primitive_sif_spectra", &Scene::clear_primitive_sif_spectra, docs::kClearPrimitiveSifSpectraDoc);
    def("set_instance_turbid_thermal_state", &set_instance_turbid_thermal_state_from_arrays<Scene>,
        py::arg("temperature_sunlit"), py::arg("temperature_shaded"), py::arg("sunlit_fraction"),
        py::arg("emissivity"), docs::kSetInstanceTurbidThermalStateDoc);
    def("clear_instance_turbid_thermal_state", &Scene::clear_instance_turbid_thermal_state,
        docs::kClearInstanceTurbidThermalStateDoc);
    def("set_instance_sif_spectra", &set_instance_sif_spectra_from_array<Scene>, py::arg("spectra"),
        py::arg("n_sif_bands"), docs::kSetInstanceSifSpectraDoc);
    def("clear_instance_sif_spectra", &Scene::clear_instance_sif_spectra, docs::kClearInstanceSifSpectraDoc);
    def("set_instance_sif_source_fields", &set_instance_sif_source_fields_from_arrays<Scene>,
        py::arg("spatial_spectra"), py::arg("orientation_spectra"), py::arg("joint_spectra"),
        py::arg("direct_joint_spectra"), py::arg("bounds_min"), py::arg("bounds_max"), py::arg("grid_dims"),
        py::arg("n_sif_bands"), py::arg("spatial_cell_stride"), py::arg("orientation_theta_bins"),
        py::arg("orientation_phi_bins"), docs::kSetInstanceSifSourceFieldsDoc);
    def("clear_instance_sif_source_fields", &Scene::clear_instance_sif_source_fields,
        docs::kClearInstanceSifSourceFieldsDoc);
    def("set_sif_only_mode", &Scene::set_sif_only_mode, py::arg("enabled"), docs::kSetSifOnlyModeDoc);
}

}  // namespace tarn::bindings
