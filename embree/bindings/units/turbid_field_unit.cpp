// The turbid field unit: builds a field, a thermal or a SIF source from a
// state of a resident domain, looks fields up, and reports on them. A build
// works on a copy of the scene's field store and commits it whole, so a
// failure leaves the scene as it was.
//
// Builds change the scene and take its use guard exclusively; lookups and
// reports take it shared. All run with the interpreter lock held.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <utility>

#include "embree/bindings/units/unit_binders.h"
#include "embree/embree_scene_manager.h"
#include "shared_bindings/guarded_scene_methods.h"
#include "shared_bindings/turbid/turbid_field_functions.h"

namespace tarn::bindings {
namespace {

namespace py = pybind11;
using embree::EmbreeSceneManager;

constexpr TurbidFieldExecutors kNames{"embree", "embree.cpp.turbid_field", "embree.cpp.turbid_thermal_source",
                                      "embree.cpp.turbid_sif_source", "embree.cpp.turbid_field_lookup"};

// The last fallible step, then the commit of the working store.
py::dict commit(EmbreeSceneManager& scene, StagedTurbidField&& staged, const char* stage) {
    scene.fail_turbid_commit_if(stage);
    scene.commit_turbid_fields(std::move(staged.stage.fields));
    return std::move(staged.result);
}

py::dict build_turbid_field(EmbreeSceneManager& scene, py::dict state, py::dict channels, uint64_t budget) {
    return commit(scene, stage_turbid_field_build(scene.turbid_residency(), state, channels, budget, kNames),
                  "field_packaging");
}

py::dict build_turbid_thermal_source(EmbreeSceneManager& scene, py::dict state, FieldFloatArray wavelengths,
                                     FieldFloatArray emissivity, uint64_t budget) {
    return commit(scene,
                  stage_turbid_thermal_source_build(scene.turbid_residency(), state, wavelengths, emissivity, budget,
                                                    kNames),
                  "thermal_source_packaging");
}

py::dict build_turbid_sif_source(EmbreeSceneManager& scene, py::dict state, FieldFloatArray emission,
                                 FieldFloatArray excitation, FieldFloatArray first, FieldFloatArray second,
                                 double static_yield_override, uint64_t budget) {
    return commit(scene,
                  stage_turbid_sif_source_build(scene.turbid_residency(), state, emission, excitation, first, second,
                                                static_yield_override, budget, kNames),
                  "sif_source_packaging");
}

py::dict lookup_turbid_field(const EmbreeSceneManager& scene, py::dict token, py::object positions,
                             py::object normals, std::string kind, py::object owner_ids, py::object medium_ids,
                             py::object resolved_alias_medium_ids) {
    return lookup_turbid_field_values(scene.turbid_residency(), token, positions, normals, kind, owner_ids,
                                      medium_ids, resolved_alias_medium_ids, kNames);
}

py::dict debug_turbid_field(const EmbreeSceneManager& scene, py::dict token) {
    return turbid_field_dump(scene.turbid_residency(), token);
}

py::dict debug_turbid_field_residency(const EmbreeSceneManager& scene) {
    return turbid_field_residency(scene.turbid_residency());
}

}  // namespace

void bind_turbid_field(py::module_& m) {
    m.def("_build_turbid_field_embree", guarded(&build_turbid_field));
    m.def("_lookup_turbid_field_embree", guarded(&lookup_turbid_field), py::arg("manager"), py::arg("token"),
          py::arg("positions"), py::arg("normals"), py::arg("kind"), py::arg("owner_ids") = py::none(),
          py::arg("medium_ids") = py::none(), py::arg("resolved_alias_medium_ids") = py::none());
    m.def("_debug_turbid_field_embree", guarded(&debug_turbid_field));
    m.def("_debug_turbid_field_residency_embree", guarded(&debug_turbid_field_residency));
    m.def("_build_turbid_thermal_source_embree", guarded(&build_turbid_thermal_source));
    m.def("_build_turbid_sif_source_embree", guarded(&build_turbid_sif_source));
}

}  // namespace tarn::bindings
