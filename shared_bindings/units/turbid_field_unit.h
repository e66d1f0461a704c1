#pragma once
// "transport.turbid_field" as every module offers it: builds a field, a
// thermal or a SIF source from a state of a resident domain, looks fields
// up, and reports on them. A build works on a copy of the scene's field
// store and commits it whole (the scene's commit makes and assembles what the
// backend keeps resident), so a failure leaves the scene as it was.
//
// Builds change the scene and take its use guard exclusively; reports take
// it shared, lookups as the module's lookup needs. All run with the
// interpreter lock held.
//
// The module's Offer names its scene (`Scene`), the scene its lookup takes
// (`LookupScene`, const where a lookup changes nothing), its result names
// (`names`) and its lookup:
//   lookup(LookupScene&, token, positions, normals, count, kind, selectors)
//     -> the values and depths.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <utility>

#include "common/turbid/turbid_field_lookup.h"
#include "shared_bindings/guarded_scene_methods.h"
#include "shared_bindings/turbid/turbid_field_functions.h"

namespace tarn::bindings {

template <class Offer>
struct TurbidFieldUnit {
    using Scene = typename Offer::Scene;
    using LookupScene = typename Offer::LookupScene;

    // The last fallible step, then the commit of the working store.
    static pybind11::dict commit(Scene& scene, StagedTurbidField&& staged, const char* stage) {
        scene.fail_turbid_commit_if(stage);
        scene.commit_turbid_fields(std::move(staged.stage.fields));
        return std::move(staged.result);
    }

    static pybind11::dict build(Scene& scene, pybind11::dict state, pybind11::dict channels, uint64_t budget) {
        return commit(scene, stage_turbid_field_build(scene.turbid_residency(), state, channels, budget, Offer::names),
                      "field_packaging");
    }

    static pybind11::dict build_thermal_source(Scene& scene, pybind11::dict state, FieldFloatArray wavelengths,
                                               FieldFloatArray emissivity, uint64_t budget) {
        return commit(scene,
                      stage_turbid_thermal_source_build(scene.turbid_residency(), state, wavelengths, emissivity,
                                                        budget, Offer::names),
                      "thermal_source_packaging");
    }

    static pybind11::dict build_sif_source(Scene& scene, pybind11::dict state, FieldFloatArray emission,
                                           FieldFloatArray excitation, FieldFloatArray first, FieldFloatArray second,
                                           double static_yield_override, uint64_t budget) {
        return commit(scene,
                      stage_turbid_sif_source_build(scene.turbid_residency(), state, emission, excitation, first,
                                                    second, static_yield_override, budget, Offer::names),
                      "sif_source_packaging");
    }

    static pybind11::dict lookup(LookupScene& scene, pybind11::dict token, pybind11::object positions,
                                 pybind11::object normals, std::string kind, pybind11::object owner_ids,
                                 pybind11::object medium_ids, pybind11::object resolved_alias_medium_ids) {
        const TurbidFieldLookupRun run = [&scene](const backend::TurbidFieldToken& parsed, const float* p,
                                                  const float* n, uint64_t count, backend::TurbidFieldSourceKind k,
                                                  const backend::TurbidFieldOwnerSelectors& selectors) {
            return Offer::lookup(scene, parsed, p, n, count, k, selectors);
        };
        return lookup_turbid_field_values(token, positions, normals, kind, owner_ids, medium_ids,
                                          resolved_alias_medium_ids, Offer::names, run);
    }

    static pybind11::dict debug(const Scene& scene, pybind11::dict token) {
        return turbid_field_dump(scene.turbid_residency(), token);
    }

    static pybind11::dict residency(const Scene& scene) { return turbid_field_residency(scene.turbid_residency()); }
};

// The six functions in order, named with the module's suffix; all but the
// lookup take their arguments by position only.
template <class Offer>
void bind_turbid_field_unit(pybind11::module_& m, const std::string& suffix) {
    namespace py = pybind11;
    using Unit = TurbidFieldUnit<Offer>;
    m.def(("_build_turbid_field_" + suffix).c_str(), guarded(&Unit::build), py::arg("scene"), py::arg("state_token"),
          py::arg("channels"), py::arg("memory_budget"), py::pos_only());
    m.def(("_lookup_turbid_field_" + suffix).c_str(), guarded(&Unit::lookup), py::arg("manager"), py::arg("token"),
          py::arg("positions"), py::arg("normals"), py::arg("kind"), py::arg("owner_ids") = py::none(),
          py::arg("medium_ids") = py::none(), py::arg("resolved_alias_medium_ids") = py::none());
    m.def(("_debug_turbid_field_" + suffix).c_str(), guarded(&Unit::debug), py::arg("scene"), py::arg("field_token"),
          py::pos_only());
    m.def(("_debug_turbid_field_residency_" + suffix).c_str(), guarded(&Unit::residency), py::arg("scene"),
          py::pos_only());
    m.def(("_build_turbid_thermal_source_" + suffix).c_str(), guarded(&Unit::build_thermal_source), py::arg("scene"),
          py::arg("state_token"), py::arg("wavelengths"), py::arg("emissivity"), py::arg("memory_budget"),
          py::pos_only());
    m.def(("_build_turbid_sif_source_" + suffix).c_str(), guarded(&Unit::build_sif_source), py::arg("scene"),
          py::arg("state_token"), py::arg("emission_wavelengths"), py::arg("excitation_wavelengths"),
          py::arg("forward_matrix"), py::arg("backward_matrix"), py::arg("static_yield_override"),
          py::arg("memory_budget"), py::pos_only());
}

}  // namespace tarn::bindings
