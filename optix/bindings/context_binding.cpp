// The Python class OptiXContext and the function device_info.
#include <pybind11/stl.h>

#include "optix/bindings/optix_bindings.h"
#include "optix/context/device_info.h"
#include "optix/context/optix_context.h"

namespace py = pybind11;

namespace tarn::bindings {

void bind_optix_context(py::module_& m) {
    py::class_<OptiXContext>(m, "OptiXContext")
        .def(py::init<int32_t, const std::string&>(), py::arg("device_id") = 0, py::arg("cache_location") = "")
        .def("device_name", &OptiXContext::device_name)
        .def("total_vram_mb", &OptiXContext::total_vram_mb)
        .def("free_vram_mb", &OptiXContext::free_vram_mb)
        .def("cache_enabled", &OptiXContext::cache_enabled)
        .def("cache_location", &OptiXContext::cache_location)
        .def("cache_database_sizes", &OptiXContext::cache_database_sizes);
}

void bind_optix_module_functions(py::module_& m) {
    m.def(
        "device_info",
        [](int32_t device_id) {
            const optix::DeviceInfo info = optix::read_device_info(device_id);
            py::dict out;
            out["name"] = info.name;
            out["total_vram_mb"] = info.total_vram_mb;
            out["free_vram_mb"] = info.free_vram_mb;
            out["compute_capability"] = info.compute_capability;
            return out;
        },
        py::arg("device_id") = 0);
}

void bind_optix_scene(py::module_& m) {
    m.attr("HAS_OPTIX") = true;
    bind_optix_context(m);
    bind_optix_scene_class(m);
    py::class_<optix::Simulator> simulator = bind_optix_simulator_class(m);
    bind_optix_optical(simulator);
    bind_optix_lidar_microwave(simulator);
    bind_optix_module_functions(m);
}

}  // namespace tarn::bindings
