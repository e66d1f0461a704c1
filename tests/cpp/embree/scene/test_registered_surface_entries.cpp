#include "common/surfaces/registered_surface_entries.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../scene_test_fixtures.h"
#include "common/geometry/constants.h"
#include "embree/embree_scene_manager.h"

namespace {

using namespace tarn;
using tarn::surface::BackwardSurfaceSamplingVisitor;
using tarn::surface::evaluate_registered_surface;
using tarn::surface::RegisteredSurfaceAdapter;


// One band; material 0: registered diffuse transmitter (R 0.3, Rb 0.2, T 0.1),
// material 1: registered lambertian (0.5) in thermal mode tests.
struct Scene {
    embree::EmbreeSceneManager s;
    backend::RayHit hit;
    Scene() {
        s.set_num_bands(1);
        s.upload_spectral_params({0.3f, 0.2f, 0.1f, 0.5f});
        s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceDiffuseTransmitterId);
        s.add_material(MaterialType::RegisteredSurface, 3, EnergyPolicy::Reject, kSurfaceLambertianId);
        s.add_instance(test::add_square_mesh(s, 0.0f, 1.0f, 0), 0, 0, 0, 1);
        s.build();
        hit = s.trace_ray({0.1f, 0.2f, 1}, {0, 0, -1}, 0.0f, 1e30f, false);
    }
};

TEST(RegisteredSurfaceEntries, EvaluateThroughTheCompiledClosure) {
    Scene sc;
    const ClosureSceneView view = sc.s.closure_view();
    const MaterialData& tx = sc.s.materials()[0];
    const float3 up{0, 0, 1}, down{0, 0, -1};
    EXPECT_NEAR(evaluate_registered_surface(view, tx, 0, up, up, false, false, &sc.hit, nullptr, -1), 0.3f * kInvPi, 1e-7);
    EXPECT_NEAR(evaluate_registered_surface(view, tx, 0, up, up, true, false, &sc.hit, nullptr, -1), 0.2f * kInvPi, 1e-7);
    EXPECT_NEAR(evaluate_registered_surface(view, tx, 0, up, down, false, false, &sc.hit, nullptr, -1), 0.1f * kInvPi,
                1e-7);
    const float3 where{0, 0, 0};
    EXPECT_NEAR(evaluate_registered_surface(view, sc.s.materials()[1], 0, up, up, false, false, nullptr, &where, 0),
                0.5f * kInvPi, 1e-7);
    EXPECT_EQ(evaluate_registered_surface(view, sc.s.materials()[1], 0, up, up, false, false, nullptr, nullptr, 0), 0.0f);
}

TEST(RegisteredSurfaceEntries, TransmitterSamplingChoosesALobeByItsWeight) {
    Scene sc;
    const ClosureSceneView view = sc.s.closure_view();
    const float3 wo{0, 0, 1};
    float3 wi{};
    float pdf = -1.0f;
    for (const float u1 : {0.5f, 0.9f}) {
        const float u[3] = {u1, 0.3f, 0.6f};
        BackwardSurfaceSamplingVisitor v{&view, &sc.s.materials()[0], &sc.hit, nullptr, -1, false, true, &wo, u, &wi, &pdf};
        v(RegisteredSurfaceAdapter{kSurfaceDiffuseTransmitterId});
        const float p = 0.3f / (0.3f + 0.1f);
        if (u1 < p) {
            EXPECT_GT(wi.z, 0.0f);
            EXPECT_NEAR(pdf, p * wi.z * kInvPi, 1e-6);
        } else {
            EXPECT_LT(wi.z, 0.0f);
            EXPECT_NEAR(pdf, (1 - p) * -wi.z * kInvPi, 1e-6);
        }
    }
    const float u[3] = {0.5f, 0.5f, 0.5f};
    BackwardSurfaceSamplingVisitor none{&view, &sc.s.materials()[0], nullptr, nullptr, -1, false, true, &wo, u, &wi, &pdf};
    none(RegisteredSurfaceAdapter{kSurfaceDiffuseTransmitterId});
    EXPECT_EQ(pdf, 0.0f);  // neither hit nor position
}

}  // namespace
