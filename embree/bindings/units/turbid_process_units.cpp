// The turbid process units of the CPU module: the shared units over the
// scene's CPU process backend.
#include <pybind11/pybind11.h>

#include "embree/bindings/units/unit_binders.h"
#include "embree/embree_scene_manager.h"
#include "embree/processes/cpu_joint_process_backend.h"
#include "shared_bindings/units/turbid_process_units.h"

namespace tarn::bindings {

void bind_turbid_radiation(pybind11::module_& m) {
    bind_turbid_radiation_unit<embree::EmbreeSceneManager, embree::CpuJointProcessBackend, kEmbreeModule>(m);
}

void bind_turbid_static_physiology(pybind11::module_& m) {
    bind_turbid_static_physiology_unit<embree::EmbreeSceneManager, embree::CpuJointProcessBackend, kEmbreeModule>(m);
}

void bind_turbid_energy_balance(pybind11::module_& m) {
    bind_turbid_energy_balance_unit<embree::EmbreeSceneManager, embree::CpuJointProcessBackend, kEmbreeModule>(m);
}

}  // namespace tarn::bindings
