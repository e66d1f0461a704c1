#pragma once
// set_field_program_requirements, the same on every backend's scene class:
// the host compiler's words and identity are checked and stored whole, or
// refused with the previous record kept.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "common/contract/compiler_field_program_requirements.h"
#include "shared_bindings/docs/field_program_docs.h"

namespace tarn::bindings {

// Scene needs set_field_program_requirements(const FieldProgramRequirements&).
// `def(name, method, extra...)` registers the method on the module's scene
// class, as the module registers its other scene methods (under its guard).
template <class Scene, class Def>
void def_set_field_program_requirements(Def&& def) {
    namespace py = pybind11;
    def(
        "set_field_program_requirements",
        [](Scene& scene, const std::string& workflow, const std::string& profile, uint64_t value_types,
           uint64_t representations, uint64_t mappings, uint64_t filters, uint64_t wraps, uint64_t quantities,
           uint64_t models, uint64_t domains, bool requires_footprint, uint32_t semantic_version,
           const std::string& identity_sha256) {
            scene.set_field_program_requirements(backend::compiler_field_program_requirements(
                workflow, profile, value_types, representations, mappings, filters, wraps, quantities, models, domains,
                requires_footprint, semantic_version, identity_sha256));
        },
        py::arg("workflow"), py::arg("profile"), py::arg("value_types"), py::arg("representations"),
        py::arg("mappings"), py::arg("filters"), py::arg("wraps"), py::arg("quantities"), py::arg("models"),
        py::arg("domains"), py::arg("requires_footprint"), py::arg("semantic_version"), py::arg("identity_sha256"),
        docs::kSetFieldProgramRequirementsDoc);
}

}  // namespace tarn::bindings
