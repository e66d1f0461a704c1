// The debug function of the homogeneous-water LiDAR unit on the device: the
// shared request reader and answer around the kernel run.
#include <pybind11/pybind11.h>

#include <string>

#include "optix/bindings/optix_bindings.h"
#include "optix/context/optix_context.h"
#include "optix/water_lidar/homogeneous_water_lidar_device.h"
#include "shared_bindings/units/homogeneous_water_lidar_request.h"

namespace py = pybind11;

namespace tarn::bindings {

void bind_homogeneous_water_lidar_optix(py::module_& m) {
    m.def("_debug_homogeneous_water_lidar_optix",
          [](OptiXContext& context, const std::string& kernel_path, const py::dict& request) {
              const water_lidar::BathymetricLidarArtifactInputV1 input = read_homogeneous_water_lidar_request(request);
              return homogeneous_water_lidar_answer(
                  backend::execute_homogeneous_water_lidar_optix(context, kernel_path, input), "optix");
          },
          py::arg("context"), py::arg("kernel_path"), py::arg("request"), py::pos_only());
}

}  // namespace tarn::bindings
