// The optical methods of VulkanSceneManager: the medium table, the two
// transport quantities evaluated from it on the host, and the simulations.
#include <pybind11/stl.h>

#include "shared_bindings/docs/scene_media_docs.h"
#include "shared_bindings/guarded_scene_methods.h"
#include "shared_bindings/scene/turbid_media_methods.h"
#include "vulkan/bindings/vulkan_bindings.h"
#include "shared_bindings/strict_integer_parameters.h"

namespace py = pybind11;

namespace tarn::bindings {

using vulkan::VulkanSceneManager;

// The methods registered directly here are wrapped in guarded, whereas the flux, forward and
// four-component simulations added through the calls at the end use guarded_run.
void bind_vulkan_optical(VulkanSceneClass& cls) {
    // Holds cls by reference and is used only within this function, so it never outlives the class
    // object.
    const auto def = [&cls](const char* name, auto method, const auto&... extra) {
        // as_method_of lets this one line take both free function templates, whose first parameter
        // is the scene, and member function pointers such as material_medium_ids.
        def_strict(cls, name, guarded(as_method_of<VulkanSceneManager>(method)), extra...);
    };
    // The argument names follow the parameter order of the instantiated template; pybind11 pairs
    // them by position, not by name.
    def("set_optical_turbid_media", &set_optical_turbid_media_from_arrays<VulkanSceneManager>,
        py::arg("leaf_area_density"), py::arg("leaf_angle_types"), py::arg("orientations"),
        py::arg("leaf_characteristic_lengths"), py::arg("material_medium_ids"), docs::kSetOpticalTurbidMediaDoc);
    def("set_homogeneous_medium", &VulkanSceneManager::set_homogeneous_medium, py::arg("medium_id"), py::arg("spectral_offset"), py::arg("temperature"),
        py::arg("extinction_majorant"), py::arg("maximum_scattering"), docs::kSetHomogeneousMediumDoc);
    def("num_optical_turbid_media", &num_optical_turbid_media<VulkanSceneManager>, docs::kNumOpticalTurbidMediaDoc);
    def("material_medium_ids", &VulkanSceneManager::material_medium_ids, docs::kMaterialMediumIdsDoc);
    def("optical_turbid_medium", &optical_turbid_medium_method<VulkanSceneManager>, py::arg("medium_id"),
        docs::kOpticalTurbidMediumDoc);
    def("sample_combined_free_path", &sample_combined_free_path_method<VulkanSceneManager>,
        py::arg("active_medium_ids"), py::arg("direction"), py::arg("distance_sample"), py::arg("selection_sample"),
        docs::kSampleCombinedFreePathDoc);
    // The two distances and the two directions are neighbours of like kind, so an exchanged pair
    // of names would go unnoticed by the compiler.
    def("conditional_hotspot_transmittance", &conditional_hotspot_transmittance_method<VulkanSceneManager>,
        py::arg("medium_id"), py::arg("optical_depth"), py::arg("initial_medium_distance"),
        py::arg("observation_distance"), py::arg("source_direction"), py::arg("observation_direction"),
        docs::kConditionalHotspotTransmittanceDoc);
    // These four add their methods to the same class object, so a Python caller sees one flat set
    // of methods.
    bind_vulkan_backward(cls);
    bind_vulkan_photon_maps(cls);
    bind_vulkan_brf(cls);
    bind_vulkan_four_component(cls);
}

}  // namespace tarn::bindings
