#include "common/surfaces/registered_surface_entries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../scene_test_fixtures.h"
#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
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

// A vertex keeps each band's closure once evaluated: every band, in any order
// and for any direction pair, gives its own value, also beyond the bands it
// keeps (20 here) and for a band whose closure is invalid (band 5, R > 1).
TEST(RegisteredSurfaceEntries, AVertexGivesEachBandItsOwnValueInAnyOrder) {
    constexpr int32_t bands = 20;
    embree::EmbreeSceneManager s;
    s.set_num_bands(bands);
    std::vector<float> reflectance(bands);
    for (int32_t b = 0; b < bands; ++b) reflectance[static_cast<std::size_t>(b)] = b == 5 ? 1.5f : 0.01f * (b + 1);
    s.upload_spectral_params(reflectance);
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.add_instance(test::add_square_mesh(s, 0.0f, 1.0f, 0), 0, 0, 0, 1);
    s.build();
    const backend::RayHit hit = s.trace_ray({0.1f, 0.2f, 1}, {0, 0, -1}, 0.0f, 1e30f, false);
    const ClosureSceneView view = s.closure_view();
    surface::RegisteredSurfaceVertex vertex(view, &s.materials()[0], false, &hit, nullptr, -1);
    const float3 up{0, 0, 1}, slant = normalized(float3{0.6f, 0, 0.8f}), below{0, 0, -1};
    for (const int32_t b : {17, 2, 5, 19, 2, 0, 17, 15, 16, 5, 0}) {
        const float expected = b == 5 ? 0.0f : 0.01f * (b + 1) * kInvPi;
        EXPECT_FLOAT_EQ(vertex.evaluate(b, up, slant, false), expected) << "band " << b;
        EXPECT_FLOAT_EQ(vertex.evaluate(b, slant, up, false), expected) << "band " << b;
        EXPECT_EQ(vertex.evaluate(b, up, below, false), 0.0f);
        EXPECT_EQ(vertex.evaluate(b, up, slant, false),
                  evaluate_registered_surface(view, s.materials()[0], b, up, slant, false, false, &hit, nullptr, -1));
    }
    surface::RegisteredSurfaceVertex none(view, nullptr, false, &hit, nullptr, -1);
    EXPECT_EQ(none.evaluate(0, up, up, false), 0.0f);  // a material outside the table absorbs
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
