// The debug unit of the analytic bathymetric LiDAR model: a flat request
// dictionary in (every key optional), a flat dictionary of echoes, times,
// bins and provenance out. Invalid requests are answered, not raised.
#include <pybind11/pybind11.h>

#include "embree/bindings/units/unit_binders.h"
#include "embree/homogeneous_water_lidar_executor.h"
#include "shared_bindings/units/homogeneous_water_lidar_request.h"

namespace tarn::bindings {
namespace {

namespace py = pybind11;

py::dict debug_homogeneous_water_lidar(const py::dict& request) {
    const auto r = backend::execute_homogeneous_water_lidar_embree(read_homogeneous_water_lidar_request(request));
    return homogeneous_water_lidar_answer(r, "embree");
}

}  // namespace

void bind_homogeneous_water_lidar(py::module_& m) {
    m.def("_debug_homogeneous_water_lidar_embree", &debug_homogeneous_water_lidar, py::arg("request"), py::pos_only());
}

}  // namespace tarn::bindings
