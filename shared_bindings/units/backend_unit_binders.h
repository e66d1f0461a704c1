#pragma once
// Binders of the units every module offers with its own functions: the body
// of each Python function is written once, the module passes the functions
// that do the work and the suffix of its function names ("cpu", "vulkan").

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "shared_bindings/process/process_function.h"
#include "shared_bindings/units/passive_source_contract_answer.h"
#include "shared_bindings/units/process_unit_forms.h"
#include "shared_bindings/units/process_unit_function.h"

namespace tarn::bindings {

// "transport.source_composition": the passive source contract as the module
// evaluates it, for the host to compare with the other backends. The scene is
// taken and not used, so no use of its guard; the host passes the five values
// in order, never by name.
template <class Scene>
void bind_source_composition_unit(pybind11::module_& m, const std::string& backend) {
    const std::string executor = backend + ".cpp.passive_source_contract";
    m.def(("_test_passive_source_contract_" + backend).c_str(),
          [backend, executor](const Scene& /*scene*/, int32_t mode, float reflected_solar, float thermal_exitance,
                              float sif) {
              return passive_source_contract_answer(backend.c_str(), executor.c_str(), mode, reflected_solar,
                                                    thermal_exitance, sif);
          });
}

// execute_energy_balance_process_<suffix>: the process publishes temperatures
// and emissivities, so the scene is held for a change; the interpreter lock
// is released while it runs.
template <class SceneRef, auto Run>
void bind_energy_balance_process_function(pybind11::module_& m, const std::string& suffix) {
    def_process_function(
        m, ("execute_energy_balance_process_" + suffix).c_str(),
        &process_unit_function<EnergyBalanceProcessForm, SceneRef, Run, UnitSceneUse::change, UnitLock::released>);
}

// "process.sif": finalize_sif_process_<suffix> (reads the scene's
// field-program contract, so holds it for reading), then
// assemble_sif_source_<suffix> and assemble_mesh_sif_source_<suffix>, which
// hold it as AssemblyUse says. Lock says whether the interpreter lock is
// released while each runs.
template <class SceneRef, auto Finalize, auto Assemble, auto AssembleMesh, UnitSceneUse AssemblyUse, UnitLock Lock>
void bind_sif_unit(pybind11::module_& m, const std::string& suffix) {
    def_process_function(m, ("finalize_sif_process_" + suffix).c_str(),
                         &process_unit_function<SifProcessForm, SceneRef, Finalize, UnitSceneUse::read, Lock>);
    def_process_function(m, ("assemble_sif_source_" + suffix).c_str(),
                         &process_unit_function<SifSourceAssemblyForm, SceneRef, Assemble, AssemblyUse, Lock>);
    def_process_function(m, ("assemble_mesh_sif_source_" + suffix).c_str(),
                         &process_unit_function<MeshSifSourceAssemblyForm, SceneRef, AssembleMesh, AssemblyUse, Lock>);
}

}  // namespace tarn::bindings
