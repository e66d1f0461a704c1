#include "common/surfaces/registered_surface_sampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/sampling/hemisphere_sampling.h"
#include "surface_test_support.h"

using tarn::float2;
using tarn::float3;

namespace {

using namespace surface_test;
using tarn::sampling::sample_cosine_hemisphere;
using tarn::surface::registered_surface_evaluate;
using tarn::surface::sample_registered_surface;
using tarn::surface::SurfaceDirectionSample;

void expect_direction(const float3& got, const float3& want, float tolerance, const char* name) {
    EXPECT_NEAR(got.x, want.x, tolerance) << name;
    EXPECT_NEAR(got.y, want.y, tolerance) << name;
    EXPECT_NEAR(got.z, want.z, tolerance) << name;
}

struct Mean {
    double mean, standard_error;
};

// Mean and standard error of weight(sample) over n samples drawn from the model.
template <class Weight>
Mean sample_mean(RegisteredSurfaceAdapter model, const SurfaceEvaluationContext& c, int n, uint32_t seed,
                 Weight weight) {
    Uniforms u(seed);
    double sum = 0.0, sum2 = 0.0;
    for (int i = 0; i < n; ++i) {
        const float u1 = u.next(), u2 = u.next(), u3 = u.next();
        const SurfaceDirectionSample s = sample_registered_surface(model, c, u1, u2, u3);
        const double w = s.pdf > 0.0f ? weight(s) : 0.0;
        sum += w;
        sum2 += w * w;
    }
    const double mean = sum / n;
    return {mean, std::sqrt(std::fmax(sum2 / n - mean * mean, 0.0) / n)};
}

// The mean of f |cos| / pdf over 2e5 samples is the directional albedo, from
// a closed form where there is one and otherwise from the quadrature, within
// 3 standard errors (plus 1e-4 relative for the quadrature's own error, which
// is all that remains for the zero-variance lambertian and transmitter).
TEST(RegisteredSurfaceSampling, WeightsAreUnbiasedForTheDirectionalAlbedo) {
    const float3 wo = direction(0.6, 0.35);
    const float3 grazing = direction(1.3, -2.0);
    const float2 wind{0.6f, 0.8f};
    struct Case {
        const char* name;
        RegisteredSurfaceAdapter model;
        SurfaceEvaluationContext c;
        double closed_form;  // NaN: none
    };
    const double none = std::nan("");
    const Case cases[] = {
        {"lambertian", kLambertian, context(0.37f, 0, 0, 0, wo), 0.37},
        {"transmitter front", kTransmitter, context(0.4f, 0.2f, 0.3f, 0, wo), 0.7},
        {"transmitter back", kTransmitter, context(0.4f, 0.2f, 0.3f, 0, wo, {}, true), 0.5},
        {"rpv lambertian-equivalent", kRpv, context(0.3f, 1, 0, 1, wo), 0.3},
        {"rpv backscattering, bowl", kRpv, context(0.25f, 0.8f, -0.2f, 0.4f, wo), none},
        {"rpv forward, bell", kRpv, context(0.25f, 1.3f, 0.3f, 0.6f, grazing), none},
        {"water mixture", kWater, context(0.1f, 1.34f, 0.04f, 0.02f, wo, {}, false, wind), none},
        {"water specular only", kWater, context(0.0f, 1.34f, 0.04f, 0.02f, grazing, {}, false, wind), none},
    };
    for (const Case& k : cases) {
        const double albedo = directional_albedo(k.model, k.c);
        if (!std::isnan(k.closed_form)) {
            EXPECT_NEAR(albedo, k.closed_form, 1e-4 * k.closed_form) << k.name;
        }
        const Mean m = sample_mean(k.model, k.c, 200000, 7, [&](const SurfaceDirectionSample& s) {
            SurfaceEvaluationContext e = k.c;
            e.wi = s.wi;
            return registered_surface_evaluate(k.model, e) * std::fabs(s.wi.z) / s.pdf;
        });
        EXPECT_NEAR(m.mean, albedo, 3.0 * m.standard_error + 1e-4 * albedo) << k.name << " se " << m.standard_error;
    }
}

// The reported density is the density the directions are drawn with: over
// every cell of a (cos theta, azimuth) grid the mean of 1_cell |cos| / pdf is
// the cell's projected solid angle. Run for the two samplers that mix lobes.
TEST(RegisteredSurfaceSampling, DensityMatchesTheDrawnDirectionsCellByCell) {
    const float3 wo = direction(0.5, 1.0);
    struct Case {
        const char* name;
        RegisteredSurfaceAdapter model;
        SurfaceEvaluationContext c;
        float mu_low;  // lowest cosine of the grid
    };
    const Case cases[] = {
        {"water mixture", kWater, context(0.3f, 1.34f, 0.05f, 0.03f, wo, {}, false, {1.0f, 1.0f}), 0.0f},
        {"transmitter", kTransmitter, context(0.3f, 0.0f, 0.1f, 0, wo), -1.0f},
    };
    const int mu_cells = 6, phi_cells = 8, n = 200000;
    for (const Case& k : cases) {
        std::vector<double> sum(mu_cells * phi_cells, 0.0), sum2(mu_cells * phi_cells, 0.0);
        Uniforms u(11);
        for (int s = 0; s < n; ++s) {
            const float u1 = u.next(), u2 = u.next(), u3 = u.next();
            const SurfaceDirectionSample d = sample_registered_surface(k.model, k.c, u1, u2, u3);
            if (!(d.pdf > 0.0f)) continue;
            const int i = static_cast<int>((d.wi.z - k.mu_low) / (1.0f - k.mu_low) * mu_cells);
            const int j = static_cast<int>((std::atan2(d.wi.y, d.wi.x) + kPi) / (2 * kPi) * phi_cells);
            if (i < 0 || i >= mu_cells || j < 0 || j >= phi_cells) continue;
            const double w = std::fabs(d.wi.z) / d.pdf;
            sum[i * phi_cells + j] += w;
            sum2[i * phi_cells + j] += w * w;
        }
        for (int i = 0; i < mu_cells; ++i) {
            const double mu0 = k.mu_low + (1.0 - k.mu_low) * i / mu_cells;
            const double mu1 = k.mu_low + (1.0 - k.mu_low) * (i + 1) / mu_cells;
            const double projected = std::fabs(mu1 * std::fabs(mu1) - mu0 * std::fabs(mu0)) / 2 * (2 * kPi / phi_cells);
            for (int j = 0; j < phi_cells; ++j) {
                const double mean = sum[i * phi_cells + j] / n;
                const double se = std::sqrt(std::fmax(sum2[i * phi_cells + j] / n - mean * mean, 0.0) / n);
                EXPECT_NEAR(mean, projected, 4.0 * se + 1e-6) << k.name << " cell " << i << "," << j;
            }
        }
    }
}

TEST(RegisteredSurfaceSampling, BranchesAtKnownUniforms) {
    const float3 wo = direction(0.6, 0.35);
    const float3 mirror{-wo.x, -wo.y, wo.z};
    const float3 cosine = sample_cosine_hemisphere(0.3f, 0.7f);
    struct Case {
        const char* name;
        RegisteredSurfaceAdapter model;
        SurfaceEvaluationContext c;
        float u1, u2, u3;
        float3 wi;
        float pdf;
    };
    const auto transmitter = context(0.3f, 0.0f, 0.1f, 0, wo);
    const auto water_d1 = context(1.0f, 1.34f, 0.04f, 0.02f, wo);
    const Case cases[] = {
        {"lambertian cosine", kLambertian, context(0.5f, 0, 0, 0, wo), 0.3f, 0.7f, 0.9f, cosine, cosine.z * kInvPi},
        {"rpv cosine", kRpv, context(0.5f, 0.7f, 0.1f, 0.2f, wo), 0.3f, 0.7f, 0.9f, cosine, cosine.z * kInvPi},
        {"transmitter reflects, p = 0.75", kTransmitter, transmitter, 0.5f, 0.3f, 0.7f, cosine,
         0.75f * cosine.z * kInvPi},
        {"transmitter transmits", kTransmitter, transmitter, 0.8f, 0.3f, 0.7f, {cosine.x, cosine.y, -cosine.z},
         0.25f * cosine.z * kInvPi},
        {"transmitter without lobes", kTransmitter, context(0, 0, 0, 0, wo), 0.5f, 0.3f, 0.7f, {0, 0, 1}, 1.0f},
        {"water back face", kWater, context(0.1f, 1.34f, 0.04f, 0.02f, wo, {}, true), 0.5f, 0.3f, 0.7f, {0, 0, 1},
         0.0f},
        {"unknown model", RegisteredSurfaceAdapter{5u}, context(0.5f, 0, 0, 0, wo), 0.5f, 0.3f, 0.7f, {0, 0, 1}, 0.0f},
    };
    for (const Case& k : cases) {
        const SurfaceDirectionSample s = sample_registered_surface(k.model, k.c, k.u1, k.u2, k.u3);
        expect_direction(s.wi, k.wi, 1e-6f, k.name);
        EXPECT_NEAR(s.pdf, k.pdf, 1e-6f * std::fmax(1.0f, k.pdf)) << k.name;
    }

    // Water: u2 = 0 draws the flat facet, so the specular branch mirrors wo.
    // With d = 0 it is always taken; with d = 1 the diffuse weight 1 / (F0 + 1)
    // = 0.979 is clamped to 0.95.
    const SurfaceDirectionSample specular = sample_registered_surface(kWater, context(0, 1.34f, 0.04f, 0.02f, wo), 0.0f,
                                                                      0.0f, 0.3f);
    expect_direction(specular.wi, mirror, 1e-6f, "water d = 0");
    EXPECT_GT(specular.pdf, 0.0f);
    expect_direction(sample_registered_surface(kWater, water_d1, 0.949f, 0.0f, 0.3f).wi, {0, 0, 1}, 1e-6f,
                     "water diffuse below 0.95");
    expect_direction(sample_registered_surface(kWater, water_d1, 0.951f, 0.0f, 0.3f).wi, mirror, 1e-6f,
                     "water specular above 0.95");

    auto invalid = context(0.5f, 0, 0, 0, wo);
    invalid.valid = false;
    EXPECT_EQ(sample_registered_surface(kLambertian, invalid, 0.3f, 0.7f, 0.9f).pdf, 0.0f);
}

TEST(RegisteredSurfaceSampling, WaterReflectionBelowTheHorizonHasZeroDensity) {
    // A grazing wo (87 degrees) on a facet tilted 2 degrees away from it
    // reflects below the horizon. u3 = 0.5 points the slope along -x (the
    // wind axis); u2 sets its size to tan 2 degrees.
    const float var = 0.04f;
    const float3 wo = direction(87.0 * kPi / 180.0, 0.0);
    const double slope = std::tan(2.0 * kPi / 180.0);
    const float u2 = static_cast<float>(1.0 - std::exp(-slope * slope / (2.0 * var)));
    const SurfaceDirectionSample s = sample_registered_surface(kWater, context(0.0f, 1.34f, var, var, wo), 0.0f, u2, 0.5f);
    EXPECT_LT(s.wi.z, 0.0f);
    EXPECT_EQ(s.pdf, 0.0f);
}

}  // namespace
