// The source composition unit: the passive source contract as the CPU module
// evaluates it, for the host to compare with the other backends. It reads
// nothing of the scene, so it takes no use of the scene's guard.
#include <pybind11/pybind11.h>

#include <cstdint>

#include "embree/bindings/units/unit_binders.h"
#include "embree/embree_scene_manager.h"
#include "shared_bindings/units/passive_source_contract_answer.h"

namespace tarn::bindings {
namespace {

namespace py = pybind11;

py::dict passive_source_contract(const embree::EmbreeSceneManager& /*scene*/, int32_t mode, float reflected_solar,
                                 float thermal_exitance, float sif) {
    return passive_source_contract_answer("embree", "embree.cpp.passive_source_contract", mode, reflected_solar,
                                          thermal_exitance, sif);
}

}  // namespace

// Positional only: the host passes the five values in order, never by name.
void bind_source_composition(py::module_& m) {
    m.def("_test_passive_source_contract_embree", &passive_source_contract);
}

}  // namespace tarn::bindings
