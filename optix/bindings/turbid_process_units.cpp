// The turbid process units of the OptiX module: the shared units over the
// scene's OptiX turbid process backend, each function
// _execute_<process>_optix(simulator, scene, domain_id, request), its
// executor "optix.cuda.<process>".
#include <pybind11/pybind11.h>

#include <cstdint>

#include "optix/bindings/optix_bindings.h"
#include "optix/bindings/optix_call_use.h"
#include "optix/processes/optix_turbid_process_backend.h"
#include "optix/scene/scene_manager.h"
#include "shared_bindings/units/turbid_process_units.h"

namespace tarn::bindings {
namespace {

namespace py = pybind11;

template <TurbidUnitRun Run>
py::dict execute(optix::Simulator& simulator, optix::SceneManager& scene, uint64_t domain_id, py::dict request) {
    const OptixCallUse<backend::SceneChange> use(simulator, &scene);
    optix::OptixTurbidProcessBackend backend(scene, &simulator);
    return Run(backend, domain_id, request, {"optix", "cuda"});
}

// The three take their arguments by position only.
template <TurbidUnitRun Run>
void def_turbid_process(py::module_& m, const char* name) {
    def_strict(m, name, &execute<Run>, py::arg("simulator"), py::arg("scene"), py::arg("domain_id"),
               py::arg("request"), py::pos_only());
}

}  // namespace

void bind_turbid_radiation(py::module_& m) {
    def_turbid_process<&run_turbid_radiation_unit>(m, "_execute_turbid_radiation_field_optix");
}

void bind_turbid_static_physiology(py::module_& m) {
    def_turbid_process<&run_turbid_static_physiology_unit>(m, "_execute_turbid_static_physiology_optix");
}

void bind_turbid_energy_balance(py::module_& m) {
    def_turbid_process<&run_turbid_energy_balance_unit>(m, "_execute_turbid_energy_balance_optix");
}

}  // namespace tarn::bindings
