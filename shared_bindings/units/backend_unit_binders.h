#pragma once
// Binders of the units every module offers with its own functions: the body
// of each Python function is written once, the module passes the functions
// that do the work and the suffix of its function names ("cpu", "vulkan").

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <type_traits>

#include "shared_bindings/docs/plant_process_docs.h"
#include "shared_bindings/docs/sif_process_docs.h"
#include "shared_bindings/process/process_function.h"
#include "shared_bindings/strict_integer_parameters.h"
#include "shared_bindings/units/passive_source_contract_answer.h"
#include "shared_bindings/units/process_unit_forms.h"
#include "shared_bindings/units/process_unit_function.h"

namespace tarn::bindings {

// "transport.source_composition": the passive source contract as the module
// evaluates it, for the host to compare with the other backends. The scene is
// taken and not used, so no use of its guard; the host passes the five values
// in order, never by name; the mode is read by the strict integer reader.
template <class Scene>
void bind_source_composition_unit(pybind11::module_& m, const std::string& backend) {
    const std::string executor = backend + ".cpp.passive_source_contract";
    def_strict(m, ("_test_passive_source_contract_" + backend).c_str(),
               [backend, executor](const Scene& /*scene*/, int32_t mode, float reflected_solar, float thermal_exitance,
                                   float sif) {
                   return passive_source_contract_answer(backend.c_str(), executor.c_str(), mode, reflected_solar,
                                                         thermal_exitance, sif);
               },
               pybind11::arg("scene"), pybind11::arg("mode"), pybind11::arg("reflected_solar_value"),
               pybind11::arg("thermal_value"), pybind11::arg("sif_value"), pybind11::pos_only());
}

// A process function of a unit, taking the scene first, bound only where
// the module offers it (Run not nullptr).
template <class Form, class SceneRef, auto Run, UnitSceneUse Use, UnitLock Lock>
void def_offered_process_function(pybind11::module_& m, const std::string& name, const ProcessFunctionDoc& doc) {
    if constexpr (!std::is_null_pointer_v<decltype(Run)>) {
        def_process_function(m, name.c_str(), &process_unit_function<Form, SceneRef, Run, Use, Lock>,
                             process_function_doc(doc, kProcessSceneArgDoc));
    }
}

// "process.plant", in this order: solve_physiology_<suffix>,
// execute_photosynthesis_process_static_<suffix> and
// extract_absorbed_par_<suffix> read the scene's field-program requirements,
// so hold it for reading; execute_photosynthesis_process_dynamic_<suffix>
// and execute_energy_balance_process_<suffix> publish temperatures and
// emissivities, so hold it for a change. Each releases the interpreter lock
// while it runs. Offer names the module's scene (`Scene`) and its function
// for each (`solve_physiology`, `photosynthesis_static`, `absorbed_par`,
// `photosynthesis_dynamic`, `energy_balance`), nullptr for one it does not
// offer; a module whose reading functions make device objects on the scene
// names the reference they take as `ReadScene`.
template <class Offer, class = void>
struct PlantReadScene {
    using type = const typename Offer::Scene&;
};
template <class Offer>
struct PlantReadScene<Offer, std::void_t<typename Offer::ReadScene>> {
    using type = typename Offer::ReadScene;
};

template <class Offer>
void bind_plant_unit(pybind11::module_& m, const std::string& suffix) {
    using Read = typename PlantReadScene<Offer>::type;
    using Change = typename Offer::Scene&;
    constexpr UnitSceneUse read = UnitSceneUse::read;
    constexpr UnitSceneUse change = UnitSceneUse::change;
    constexpr UnitLock released = UnitLock::released;
    def_offered_process_function<PhysiologyForm, Read, Offer::solve_physiology, read, released>(
        m, "solve_physiology_" + suffix, kSolvePhysiologyDoc);
    def_offered_process_function<PhotosynthesisProcessForm, Read, Offer::photosynthesis_static, read, released>(
        m, "execute_photosynthesis_process_static_" + suffix, kPhotosynthesisStaticDoc);
    def_offered_process_function<AbsorbedParForm, Read, Offer::absorbed_par, read, released>(
        m, "extract_absorbed_par_" + suffix, kAbsorbedParDoc);
    def_offered_process_function<DynamicPhotosynthesisForm, Change, Offer::photosynthesis_dynamic, change, released>(
        m, "execute_photosynthesis_process_dynamic_" + suffix, kPhotosynthesisDynamicDoc);
    def_offered_process_function<EnergyBalanceProcessForm, Change, Offer::energy_balance, change, released>(
        m, "execute_energy_balance_process_" + suffix, kEnergyBalanceProcessDoc);
}

// "process.sif": finalize_sif_process_<suffix> (reads the scene's
// field-program contract, so holds it for reading), then
// assemble_sif_source_<suffix> and assemble_mesh_sif_source_<suffix>, which
// hold it as AssemblyUse says. Lock says whether the interpreter lock is
// released while each runs.
template <class SceneRef, auto Finalize, auto Assemble, auto AssembleMesh, UnitSceneUse AssemblyUse, UnitLock Lock>
void bind_sif_unit(pybind11::module_& m, const std::string& suffix) {
    def_process_function(m, ("finalize_sif_process_" + suffix).c_str(),
                         &process_unit_function<SifProcessForm, SceneRef, Finalize, UnitSceneUse::read, Lock>,
                         process_function_doc(kFinalizeSifProcessDoc, kProcessSceneArgDoc));
    def_process_function(m, ("assemble_sif_source_" + suffix).c_str(),
                         &process_unit_function<SifSourceAssemblyForm, SceneRef, Assemble, AssemblyUse, Lock>,
                         process_function_doc(kAssembleSifSourceDoc, kProcessSceneArgDoc));
    def_process_function(m, ("assemble_mesh_sif_source_" + suffix).c_str(),
                         &process_unit_function<MeshSifSourceAssemblyForm, SceneRef, AssembleMesh, AssemblyUse, Lock>,
                         process_function_doc(kAssembleMeshSifSourceDoc, kProcessSceneArgDoc));
}

}  // namespace tarn::bindings
