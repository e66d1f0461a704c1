// The keys of the units every module registers with the same binder.
#include "common/module/native_model_registry.h"
#include "shared_bindings/units/unit_binders.h"

namespace tarn::bindings {

void register_shared_model_units() {
    register_native_model_binding("integrator.time_resolved_active", &bind_time_resolved_active);
    register_native_model_binding("medium.continuous_participating", &bind_continuous_participating);
    register_native_model_binding("medium.region_stack", &bind_region_stack);
    register_native_model_binding("sensor.radiometer", &bind_radiometer);
    register_native_model_binding("sensor.spectral_bands", &bind_spectral_bands);
    register_native_model_binding("surface.microwave", &bind_microwave);
}

}  // namespace tarn::bindings
