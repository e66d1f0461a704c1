// The debug unit of the analytic bathymetric LiDAR model on a Vulkan device:
// the context, the shader file and a flat request dictionary in (every key
// optional), a flat dictionary of echoes, times, bins and provenance out.
// Invalid requests are answered, not raised; shader and device failures
// raise. The interpreter lock stays held.
#include <pybind11/pybind11.h>

#include <string>

#include "shared_bindings/units/homogeneous_water_lidar_request.h"
#include "vulkan/passes/lidar/homogeneous_water_lidar_executor.h"
#include "vulkan/units/unit_binders.h"
#include "vulkan/device/vulkan_context.h"

namespace tarn::bindings {
namespace {

namespace py = pybind11;

py::dict debug_homogeneous_water_lidar(vulkan::VulkanContext& context, const std::string& shader_path,
                                       const py::dict& request) {
    const auto input = read_homogeneous_water_lidar_request(request);
    return homogeneous_water_lidar_answer(backend::execute_homogeneous_water_lidar_vulkan(context, shader_path, input),
                                          "vulkan");
}

}  // namespace

// Positional only: the host passes the three values in order, never by name.
void bind_homogeneous_water_lidar(py::module_& m) {
    m.def("_debug_homogeneous_water_lidar_vulkan", &debug_homogeneous_water_lidar, py::arg("context"),
          py::arg("shader_path"), py::arg("request"), py::pos_only());
}

}  // namespace tarn::bindings
