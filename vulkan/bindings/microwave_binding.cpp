// run_microwave_wavefront of VulkanSceneManager: the (N, 4) ray arrays
// checked here, every array copied into the request, the scene manager's
// four floats per ray returned as an (N, 4) array. The scene is held for a
// run (the pass grows its workspace) with the interpreter lock released.
#include <cstdint>
#include <utility>

#include "shared_bindings/array_conversion.h"
#include "shared_bindings/execution/released_render.h"
#include "shared_bindings/guarded_scene_methods.h"
#include "vulkan/bindings/vulkan_bindings.h"
#include "shared_bindings/strict_integer_parameters.h"

namespace py = pybind11;

namespace tarn::bindings {
namespace {

using vulkan::VulkanSceneManager;

py::array_t<float> run_microwave_wavefront(
    VulkanSceneManager& scene, bool active_mode, int32_t max_depth, float air_temperature, float atmosphere_tau,
    int32_t soil_count, int32_t vegetation_count, int32_t trunk_count, int32_t response_table_size,
    const F32ArrayC& origins, const F32ArrayC& directions, const I32ArrayC& material_map,
    const F32ArrayC& passive_soil_table, const F32ArrayC& active_soil_table, const F32ArrayC& smooth_soil_table,
    const F32ArrayC& vegetation_parameters, const F32ArrayC& trunk_parameters, const F32ArrayC& trunk_response_table,
    const F32ArrayC& trunk_dihedral_scattering, const F32ArrayC& dihedral_ground_table, const U32ArrayC& lut_info,
    const F32ArrayC& mueller_lut, const F32ArrayC& cosine_cdf, const F32ArrayC& azimuth_cdf) {
    if (!has_shape_n_by(origins, 4) || !has_shape_n_by(directions, 4) || origins.shape(0) != directions.shape(0))
        throw py::value_error("origins and directions must have shape (N, 4)");
    vulkan::MicrowaveWavefrontRequest r;
    r.active_mode = active_mode;
    r.max_depth = max_depth;
    r.air_temperature = air_temperature;
    r.atmosphere_tau = atmosphere_tau;
    r.soil_count = soil_count;
    r.vegetation_count = vegetation_count;
    r.trunk_count = trunk_count;
    r.response_table_size = response_table_size;
    r.origins = flat_values(origins);
    r.directions = flat_values(directions);
    r.material_map = flat_values(material_map);
    r.passive_soil_table = flat_values(passive_soil_table);
    r.active_soil_table = flat_values(active_soil_table);
    r.smooth_soil_table = flat_values(smooth_soil_table);
    r.vegetation_parameters = flat_values(vegetation_parameters);
    r.trunk_parameters = flat_values(trunk_parameters);
    r.trunk_response_table = flat_values(trunk_response_table);
    r.trunk_dihedral_scattering = flat_values(trunk_dihedral_scattering);
    r.dihedral_ground_table = flat_values(dihedral_ground_table);
    r.lut_info = flat_values(lut_info);
    r.mueller_lut = flat_values(mueller_lut);
    r.cosine_cdf = flat_values(cosine_cdf);
    r.azimuth_cdf = flat_values(azimuth_cdf);
    return to_numpy(run_released([&] { return scene.run_microwave_wavefront(r); }), {origins.shape(0), 4});
}

}  // namespace

void bind_vulkan_microwave(VulkanSceneClass& cls) {
    def_strict(cls, "run_microwave_wavefront", guarded_run(&run_microwave_wavefront), py::arg("active_mode"),
               py::arg("max_depth"), py::arg("air_temperature"), py::arg("atmosphere_tau"), py::arg("soil_count"),
               py::arg("vegetation_count"), py::arg("trunk_count"), py::arg("response_table_size"), py::arg("origins"),
               py::arg("directions"), py::arg("material_map"), py::arg("passive_soil_table"),
               py::arg("active_soil_table"), py::arg("smooth_soil_table"), py::arg("vegetation_parameters"),
               py::arg("trunk_parameters"), py::arg("trunk_response_table"), py::arg("trunk_dihedral_scattering"),
               py::arg("dihedral_ground_table"), py::arg("lut_info"), py::arg("mueller_lut"), py::arg("cosine_cdf"),
               py::arg("azimuth_cdf"));
}

}  // namespace tarn::bindings
