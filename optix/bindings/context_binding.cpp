// The Python class OptiXContext and the module's own functions.
#include <pybind11/stl.h>

#include <cstdint>
#include <string>

#include "optix/bindings/optix_bindings.h"
#include "optix/bindings/optix_context_docs.h"
#include "optix/context/device_info.h"
#include "optix/context/optix_context.h"
#include "optix/sampling/turbid_sampling_device.h"
#include "optix/scene/scene_manager.h"
#include "shared_bindings/execution/python_interrupts.h"
#include "shared_bindings/native_class.h"
#include "shared_bindings/strict_integer_parameters.h"
#include "shared_bindings/turbid/turbid_sampling_debug_function.h"

namespace py = pybind11;

namespace tarn::bindings {

// Registers the three class objects and returns their handles, with no OptiXContext method bound
// yet. The braces are evaluated left to right, so the context class is registered before the scene
// and the simulator. The caller keeps the returned struct and hands it to bind_optix_scene, which
// fills the same objects in.
OptixClasses make_optix_classes(py::module_& m) {
    return {native_class<OptiXContext>(m, "OptiXContext", kOptixContextDoc), make_optix_scene_class(m),
            make_optix_simulator_class(m)};
}

// Adds methods to a class object that already exists. Both constructor arguments have defaults, so
// OptiXContext() from Python asks for device 0.
void bind_optix_context(OptixContextClass& cls) {
    cls.def(py::init<int32_t, const std::string&>(), py::arg("device_id") = 0, py::arg("cache_location") = "",
             kOptixContextInitDoc)
        .def("device_name", &OptiXContext::device_name, kOptixDeviceNameDoc)
        .def("total_vram_mb", &OptiXContext::total_vram_mb, kOptixTotalVramDoc)
        .def("free_vram_mb", &OptiXContext::free_vram_mb, kOptixFreeVramDoc)
        .def("cache_enabled", &OptiXContext::cache_enabled, kOptixCacheEnabledDoc)
        .def("cache_location", &OptiXContext::cache_location, kOptixCacheLocationDoc)
        .def("cache_database_sizes", &OptiXContext::cache_database_sizes, kOptixCacheDatabaseSizesDoc);
}

void bind_optix_module_functions(py::module_& m) {
    // The scene is required but not consulted: the description carries all
    // that is sampled.
    def_strict(
        m, "_debug_turbid_samples_optix",
        [](OptiXContext& context, const optix::SceneManager&, const std::string& ptx_path, const py::dict& request,
           const std::string& quality, uint64_t seed, uint32_t sample_budget, uint64_t max_candidates) {
            // Declared first in the body, so it lives until the call returns or throws and spans
            // both the reading of the request and the device run.
            const PythonInterrupts interrupts;
            return turbid_sampling_debug(request, quality, seed, sample_budget, max_candidates,
                                         [&](const turbid::TurbidSamplingDebugRequest& parsed) {
                                             // Runs only once the shared helper has turned the
                                             // Python dict into a parsed request. The lambda
                                             // captures context and ptx_path by reference, which
                                             // holds because it is called within this same call.
                                             return backend::debug_turbid_samples_optix(context, ptx_path, parsed);
                                         });
        },
        py::arg("context"), py::arg("scene"), py::arg("ptx_path"), py::arg("request"), py::arg("quality"),
        py::arg("seed"), py::arg("sample_budget") = 0, py::arg("max_candidates") = 0);
    m.def(
        "device_info",
        [](int32_t device_id) {
            // Needs only a device number, no OptiXContext, so Python can query a device before it
            // creates a context on it.
            const optix::DeviceInfo info = optix::read_device_info(device_id);
            py::dict out;
            out["name"] = info.name;
            out["total_vram_mb"] = info.total_vram_mb;
            out["free_vram_mb"] = info.free_vram_mb;
            out["compute_capability"] = info.compute_capability;
            return out;
        },
        py::arg("device_id") = 0, kOptixDeviceInfoDoc);
}

void bind_optix_scene(py::module_& m, OptixClasses& classes) {
    m.attr("HAS_OPTIX") = true;
    place_in_module(m, classes.context);
    bind_optix_context(classes.context);
    place_in_module(m, classes.scene);
    bind_optix_scene_class(classes.scene);
    // A reference, not a copy of the handle: the class binder and the optical, LiDAR and
    // microwave, and thermal binders below all add to this one Python class.
    OptixSimulatorClass& simulator = classes.simulator;
    place_in_module(m, simulator);
    bind_optix_simulator_class(simulator);
    bind_optix_optical(simulator);
    bind_optix_lidar_microwave(simulator);
    bind_optix_thermal(simulator);
    bind_optix_module_functions(m);
}

}  // namespace tarn::bindings
