#pragma once
// How the model parameters of a SurfaceEvaluationContext are filled from an
// evaluated material closure, in one place for the evaluation entries and the
// sampler. `Closure` is any record with the closure's field names
// (reflectance_front, reflectance_back, transmittance, rpv_rho0, rpv_k,
// rpv_theta, rpv_rho_c, water_diffuse_reflectance, refractive_index,
// water_slope_variance_upwind, water_slope_variance_crosswind), so this header
// needs nothing but the values.

#include "common/device/host_device.h"
#include "common/surfaces/registered_surface_model.h"

namespace tarn::surface {

// Optical mode. Leaves the tangent direction alone: only the water model
// reads it, and the caller computes it from the hit (or keeps (1, 0)).
template <class Closure>
TARN_HOST_DEVICE void set_optical_surface_parameters(RegisteredSurfaceAdapter model, const Closure& closure,
                                    transport::SurfaceEvaluationContext& context) {
    float* p = context.parameters;
    p[0] = p[1] = p[2] = p[3] = 0.0f;
    switch (model.model_id) {
        case kSurfaceLambertianId:
            p[0] = closure.reflectance_front;
            break;
        case kSurfaceDiffuseTransmitterId:
            p[0] = closure.reflectance_front;
            p[1] = closure.reflectance_back;
            p[2] = closure.transmittance;
            break;
        case kSurfaceRpvId:
            p[0] = closure.rpv_rho0;
            p[1] = closure.rpv_k;
            p[2] = closure.rpv_theta;
            p[3] = closure.rpv_rho_c;
            break;
        case kSurfaceWaterId:
            p[0] = closure.water_diffuse_reflectance;
            p[1] = closure.refractive_index;
            p[2] = closure.water_slope_variance_upwind;
            p[3] = closure.water_slope_variance_crosswind;
            break;
        default:
            break;
    }
}

// Thermal mode: every model reflects 1 - emissivity.
TARN_HOST_DEVICE inline void set_thermal_surface_parameters(float emissivity, transport::SurfaceEvaluationContext& context) {
    context.parameters[0] = 1.0f - emissivity;
    context.parameters[1] = context.parameters[2] = context.parameters[3] = 0.0f;
    context.tangent_direction = {1.0f, 0.0f};
}

}  // namespace tarn::surface
