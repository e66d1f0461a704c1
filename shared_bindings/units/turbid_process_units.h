#pragma once
// The turbid process units every module offers over its process backend:
// "process.turbid_radiation", "process.turbid_static_physiology" and
// "process.turbid_energy_balance", each _execute_<process>_<module>(scene,
// domain_id, request), which commits into the scene. Each call changes the
// scene and holds its use guard exclusively; the interpreter lock is
// released while the process stages its result (Ctrl-C honoured). The
// arguments are positional only; the domain is read by the strict integer reader. `Module`
// names the module in the function names and the results ("embree"), its
// executors "<module>.<Executors>.<process>" ("cpp" on the processor);
// `Backend` is built from the scene and the contract's domain ("turbid") for
// the call.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "common/turbid/processes/turbid_process_backend.h"
#include "shared_bindings/guarded_scene_methods.h"
#include "shared_bindings/strict_integer_parameters.h"

namespace tarn::bindings {

inline constexpr char kCppExecutors[] = "cpp";

// The module and its executors' family, as above.
struct TurbidUnitNames {
    const char* module;
    const char* executors;
};

// Each runs its process on domain `domain_id` of `backend`'s scene and
// returns the packaged result.
pybind11::dict run_turbid_radiation_unit(backend::TurbidProcessBackend& backend, uint64_t domain_id,
                                         const pybind11::dict& request, const TurbidUnitNames& names);
pybind11::dict run_turbid_static_physiology_unit(backend::TurbidProcessBackend& backend, uint64_t domain_id,
                                                 const pybind11::dict& request, const TurbidUnitNames& names);
pybind11::dict run_turbid_energy_balance_unit(backend::TurbidProcessBackend& backend, uint64_t domain_id,
                                              const pybind11::dict& request, const TurbidUnitNames& names);

using TurbidUnitRun = pybind11::dict (*)(backend::TurbidProcessBackend&, uint64_t, const pybind11::dict&,
                                         const TurbidUnitNames&);

template <class Scene, class Backend, const char* Module, const char* Executors, TurbidUnitRun Run>
pybind11::dict execute_turbid_unit(Scene& scene, uint64_t domain_id, pybind11::dict request) {
    Backend backend(scene, "turbid");
    return Run(backend, domain_id, request, {Module, Executors});
}

template <class Scene, class Backend, const char* Module, const char* Executors = kCppExecutors>
void bind_turbid_radiation_unit(pybind11::module_& m) {
    namespace py = pybind11;
    def_strict(m, ("_execute_turbid_radiation_field_" + std::string(Module)).c_str(),
               guarded(&execute_turbid_unit<Scene, Backend, Module, Executors, &run_turbid_radiation_unit>),
               py::arg("scene"), py::arg("domain_id"), py::arg("request"), py::pos_only());
}

template <class Scene, class Backend, const char* Module, const char* Executors = kCppExecutors>
void bind_turbid_static_physiology_unit(pybind11::module_& m) {
    namespace py = pybind11;
    def_strict(m, ("_execute_turbid_static_physiology_" + std::string(Module)).c_str(),
               guarded(&execute_turbid_unit<Scene, Backend, Module, Executors, &run_turbid_static_physiology_unit>),
               py::arg("scene"), py::arg("domain_id"), py::arg("request"), py::pos_only());
}

template <class Scene, class Backend, const char* Module, const char* Executors = kCppExecutors>
void bind_turbid_energy_balance_unit(pybind11::module_& m) {
    namespace py = pybind11;
    def_strict(m, ("_execute_turbid_energy_balance_" + std::string(Module)).c_str(),
               guarded(&execute_turbid_unit<Scene, Backend, Module, Executors, &run_turbid_energy_balance_unit>),
               py::arg("scene"), py::arg("domain_id"), py::arg("request"), py::pos_only());
}

}  // namespace tarn::bindings
