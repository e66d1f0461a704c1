#pragma once
// Shared by the surface model and sampler tests: contexts, directions, a
// reproducible uniform stream and an independent quadrature of f |cos|.

#include <cmath>
#include <cstdint>
#include <random>

#include "common/geometry/constants.h"
#include "common/surfaces/registered_surface_model.h"

using tarn::float2;
using tarn::float3;

namespace surface_test {

using tarn::surface::RegisteredSurfaceAdapter;
using tarn::transport::SurfaceEvaluationContext;

constexpr double kPi = tarn::kPiDouble;
using tarn::kInvPi;

constexpr RegisteredSurfaceAdapter kLambertian{tarn::kSurfaceLambertianId};
constexpr RegisteredSurfaceAdapter kTransmitter{tarn::kSurfaceDiffuseTransmitterId};
constexpr RegisteredSurfaceAdapter kRpv{tarn::kSurfaceRpvId};
constexpr RegisteredSurfaceAdapter kWater{tarn::kSurfaceWaterId};

inline float3 direction(double theta, double phi) {
    return {static_cast<float>(std::sin(theta) * std::cos(phi)), static_cast<float>(std::sin(theta) * std::sin(phi)),
            static_cast<float>(std::cos(theta))};
}

inline SurfaceEvaluationContext context(float p0, float p1, float p2, float p3, float3 wo, float3 wi = {},
                                        bool is_back_face = false, float2 tangent = {1.0f, 0.0f}) {
    SurfaceEvaluationContext c;
    c.parameters[0] = p0;
    c.parameters[1] = p1;
    c.parameters[2] = p2;
    c.parameters[3] = p3;
    c.tangent_direction = tangent;
    c.valid = true;
    c.wo = wo;
    c.wi = wi;
    c.is_back_face = is_back_face;
    return c;
}

// Uniform floats in [0, 1) from the top 24 bits of a fixed-seed generator.
class Uniforms {
public:
    explicit Uniforms(uint32_t seed) : engine_(seed) {}
    float next() { return static_cast<float>(engine_() >> 8) * 5.9604645e-08f; }

private:
    std::mt19937 engine_;
};

// Integral of f(wo, wi) |wi.z| over the whole sphere of wi by the midpoint
// rule in (wi.z, azimuth); |wi.z| dwi = |mu| dmu dphi. Independent of any
// sampler.
inline double directional_albedo(RegisteredSurfaceAdapter model, SurfaceEvaluationContext c, int mu_cells = 1024,
                                 int phi_cells = 512) {
    double sum = 0.0;
    const double dmu = 2.0 / mu_cells, dphi = 2.0 * kPi / phi_cells;
    for (int i = 0; i < mu_cells; ++i) {
        const double mu = -1.0 + (i + 0.5) * dmu;
        const double s = std::sqrt(1.0 - mu * mu);
        for (int j = 0; j < phi_cells; ++j) {
            const double phi = (j + 0.5) * dphi;
            c.wi = {static_cast<float>(s * std::cos(phi)), static_cast<float>(s * std::sin(phi)),
                    static_cast<float>(mu)};
            sum += tarn::surface::registered_surface_evaluate(model, c) * std::fabs(mu);
        }
    }
    return sum * dmu * dphi;
}

}  // namespace surface_test
