#pragma once
// Binders of the OptiX module's Python surface.

#include <pybind11/pybind11.h>

#include "optix/context/optix_context.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/simulator.h"

namespace tarn::bindings {

using OptixContextClass = pybind11::class_<OptiXContext>;
using OptixSceneClass = pybind11::class_<optix::SceneManager>;
using OptixSimulatorClass = pybind11::class_<optix::Simulator>;

// The module's three classes, without their methods: made first, before the
// functions that take them (native_class.h).
struct OptixClasses {
    OptixContextClass context;
    OptixSceneClass scene;
    OptixSimulatorClass simulator;
};
OptixClasses make_optix_classes(pybind11::module_& m);
OptixSceneClass make_optix_scene_class(pybind11::module_& m);
OptixSimulatorClass make_optix_simulator_class(pybind11::module_& m);

// HAS_OPTIX, the three classes placed with their methods and the module
// functions, in the order the host finds them.
void bind_optix_scene(pybind11::module_& m, OptixClasses& classes);

// The methods of the SceneManager class.
void bind_optix_scene_class(OptixSceneClass& cls);

// The constructor and init of the Simulator class.
void bind_optix_simulator_class(OptixSimulatorClass& cls);

// The optical methods of the Simulator class.
void bind_optix_optical(pybind11::class_<optix::Simulator>& cls);

// The LiDAR and microwave methods of the Simulator class.
void bind_optix_lidar_microwave(pybind11::class_<optix::Simulator>& cls);
// The energy-balance radiation methods of the class Simulator.
void bind_optix_thermal(pybind11::class_<optix::Simulator>& cls);

// The homogeneous-water LiDAR unit's debug function.
void bind_homogeneous_water_lidar_optix(pybind11::module_& m);

// The turbid units: "transport.turbid_domain", "transport.turbid_state",
// "transport.turbid_field".
void bind_turbid_domain(pybind11::module_& m);
void bind_turbid_state(pybind11::module_& m);
void bind_turbid_field(pybind11::module_& m);
// The turbid process units: "process.turbid_radiation",
// "process.turbid_static_physiology", "process.turbid_energy_balance".
void bind_turbid_radiation(pybind11::module_& m);
void bind_turbid_static_physiology(pybind11::module_& m);
void bind_turbid_energy_balance(pybind11::module_& m);

// The process units "process.plant" and "process.sif".
void bind_plant(pybind11::module_& m);
void bind_radiative_coupling(pybind11::module_& m);  // "process.radiative_coupling"
void bind_sif(pybind11::module_& m);

// The methods of the OptiXContext class.
void bind_optix_context(OptixContextClass& cls);

// The module's own functions: device_info.
void bind_optix_module_functions(pybind11::module_& m);

}  // namespace tarn::bindings
