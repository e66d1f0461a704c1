// The static initialiser that registers the OptiX module's native model
// units: the host units every module binds alike, the source composition
// unit and its own units. Binding order is by key, not by the order here.
#include "common/module/native_model_registry.h"
#include "optix/bindings/optix_bindings.h"
#include "optix/scene/scene_manager.h"
#include "shared_bindings/units/backend_unit_binders.h"
#include "shared_bindings/units/unit_binders.h"

namespace {

[[maybe_unused]] const bool register_native_model_bindings = [] {
    using namespace tarn::bindings;
    register_native_model_binding("sensor.lidar_survey", [](pybind11::module_& m) { bind_lidar_survey(m, "optix"); });
    register_native_model_binding("transport.source_composition", [](pybind11::module_& m) {
        bind_source_composition_unit<tarn::optix::SceneManager>(m, "optix");
    });
    register_native_model_binding("integrator.homogeneous_water_lidar", &bind_homogeneous_water_lidar_optix);
    register_native_model_binding("process.plant", &bind_plant);
    register_native_model_binding("process.radiative_coupling", &bind_radiative_coupling);
    register_native_model_binding("process.sif", &bind_sif);
    register_native_model_binding("transport.turbid_domain", &bind_turbid_domain);
    register_native_model_binding("transport.turbid_state", &bind_turbid_state);
    register_native_model_binding("transport.turbid_field", &bind_turbid_field);
    register_native_model_binding("process.turbid_radiation", &bind_turbid_radiation);
    register_native_model_binding("process.turbid_static_physiology", &bind_turbid_static_physiology);
    register_native_model_binding("process.turbid_energy_balance", &bind_turbid_energy_balance);
    register_shared_model_units();
    return true;
}();

}  // namespace
