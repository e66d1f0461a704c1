/*
 * Checks that registered surface models give the same values by every route: the one-off
 * evaluate_registered_surface, a RegisteredSurfaceVertex that keeps closures between calls, and
 * the backward sampling visitor. Each test builds a small scene, traces one ray for a real hit
 * record, and passes that hit with the scene's closure view to the routes. Expected values are
 * worked out from the spectral table, as reflectance or transmittance over pi. The scene must be
 * built before the ray is traced, and it must outlive the view and the vertices made from it.
 */
#include "common/surfaces/registered_surface_entries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../scene_test_fixtures.h"
#include "common/geometry/constants.h"
#include "common/closures/registered_surface_albedo.h"
#include "common/geometry/vector_math.h"
#include "embree/embree_scene_manager.h"
#include "embree/scene_rays.h"

namespace {

using namespace tarn;
using tarn::surface::BackwardSurfaceSamplingVisitor;
using tarn::surface::evaluate_registered_surface;
using tarn::surface::RegisteredSurfaceAdapter;


// One band; material 0: registered diffuse transmitter (R 0.3, Rb 0.2, T 0.1),
// material 1: registered lambertian (0.5) in thermal mode tests.
struct Scene {
    embree::EmbreeSceneManager s;
    // A hit on the front face of the square, traced once and shared by the tests that use this
    // scene.
    backend::RayHit hit;
    Scene() {
        s.set_num_bands(1);
        s.upload_spectral_params({0.3f, 0.2f, 0.1f, 0.5f});
        // The second argument is the offset of the material's first table entry: 0 for the
        // transmitter's three values, 3 for the single lambertian one.
        s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceDiffuseTransmitterId);
        s.add_material(MaterialType::RegisteredSurface, 3, EnergyPolicy::Reject, kSurfaceLambertianId);
        s.add_instance(test::add_square_mesh(s, 0.0f, 1.0f, 0), 0, 0, 0, 1);
        s.build();
        hit = s.rays("tracing rays").trace_ray({0.1f, 0.2f, 1}, {0, 0, -1}, 0.0f, 1e30f, false);
    }
};

TEST(RegisteredSurfaceEntries, EvaluateThroughTheCompiledClosure) {
    Scene sc;
    const ClosureSceneView view = sc.s.closure_view();
    const MaterialData& tx = sc.s.materials()[0];
    const float3 up{0, 0, 1}, down{0, 0, -1};
    // Both directions above the front face read R, 0.3 / pi = 0.0955. The next call sets the
    // back-face flag and reads Rb, and the one after puts the directions on opposite sides and
    // reads T.
    EXPECT_NEAR(evaluate_registered_surface(view, tx, 0, up, up, false, false, &sc.hit, nullptr, -1), 0.3f * kInvPi, 1e-7);
    EXPECT_NEAR(evaluate_registered_surface(view, tx, 0, up, up, true, false, &sc.hit, nullptr, -1), 0.2f * kInvPi, 1e-7);
    EXPECT_NEAR(evaluate_registered_surface(view, tx, 0, up, down, false, false, &sc.hit, nullptr, -1), 0.1f * kInvPi,
                1e-7);
    // A position with an instance index can stand in for a hit record; with neither, the result is
    // exactly 0.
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
    // Every valid band has its own reflectance, 0.18 for band 17 for example, so a closure handed
    // out for the wrong band shows up as a wrong value.
    for (int32_t b = 0; b < bands; ++b) reflectance[static_cast<std::size_t>(b)] = b == 5 ? 1.5f : 0.01f * (b + 1);
    s.upload_spectral_params(reflectance);
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.add_instance(test::add_square_mesh(s, 0.0f, 1.0f, 0), 0, 0, 0, 1);
    s.build();
    const backend::RayHit hit = s.rays("tracing rays").trace_ray({0.1f, 0.2f, 1}, {0, 0, -1}, 0.0f, 1e30f, false);
    const ClosureSceneView view = s.closure_view();
    surface::RegisteredSurfaceVertex vertex(view, &s.materials()[0], false, &hit, nullptr, -1);
    const float3 up{0, 0, 1}, slant = normalized(float3{0.6f, 0, 0.8f}), below{0, 0, -1};
    // Repeated bands, some after others have come between, check both a return to a kept closure
    // and a new evaluation. Band 5 comes twice, so its invalid closure must give 0 both times.
    for (const int32_t b : {17, 2, 5, 19, 2, 0, 17, 15, 16, 5, 0}) {
        const float expected = b == 5 ? 0.0f : 0.01f * (b + 1) * kInvPi;
        EXPECT_FLOAT_EQ(vertex.evaluate(b, up, slant, false), expected) << "band " << b;
        // A lambertian value does not depend on the directions, so swapping them must change
        // nothing.
        EXPECT_FLOAT_EQ(vertex.evaluate(b, slant, up, false), expected) << "band " << b;
        // The directions lie on opposite sides and this model transmits nothing.
        EXPECT_EQ(vertex.evaluate(b, up, below, false), 0.0f);
        // Exact equality: keeping closures must not change even the last bit against the one-off
        // route.
        EXPECT_EQ(vertex.evaluate(b, up, slant, false),
                  evaluate_registered_surface(view, s.materials()[0], b, up, slant, false, false, &hit, nullptr, -1));
    }
    surface::RegisteredSurfaceVertex none(view, nullptr, false, &hit, nullptr, -1);
    EXPECT_EQ(none.evaluate(0, up, up, false), 0.0f);  // a material outside the table absorbs
}

// The albedo and the sampler take a vertex's closures instead of evaluating
// their own, with the same values: band by band for the albedo, band 0 on the
// vertex's side for the sampler, whatever band the vertex evaluated last. A
// vertex of the other side is not used.
TEST(RegisteredSurfaceEntries, AVertexSharesItsClosuresWithTheAlbedoAndTheSampler) {
    embree::EmbreeSceneManager s;
    s.set_num_bands(2);
    // Grouped by parameter, then band: R is 0.3 and 0.6, Rb is 0.2 and 0.1, T is 0.1 and 0.3.
    s.upload_spectral_params({0.3f, 0.6f, 0.2f, 0.1f, 0.1f, 0.3f});  // R, Rb, T per band
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceDiffuseTransmitterId);
    s.add_instance(test::add_square_mesh(s, 0.0f, 1.0f, 0), 0, 0, 0, 1);
    s.build();
    const ClosureSceneView view = s.closure_view();
    const MaterialData& m = s.materials()[0];
    for (const bool back : {false, true}) {
        // The back-face case starts below the square and looks up.
        backend::RayHit hit = s.rays("tracing rays").trace_ray({0.1f, 0.2f, back ? -1.0f : 1.0f},
                                                               {0, 0, back ? 1.0f : -1.0f}, 0, 1e30f, false);
        ASSERT_EQ(hit.is_back_face, back);
        surface::RegisteredSurfaceVertex vertex(view, &m, back, &hit, nullptr, -1);
        surface::RegisteredSurfaceVertex other_side(view, &m, !back, &hit, nullptr, -1);
        // Band 1 goes first, so the values cannot rely on the bands being asked for in ascending
        // order.
        for (const int32_t b : {1, 0})
            EXPECT_EQ(vertex.albedo(b), registered_surface_albedo(view, m, b, back, &hit, nullptr, -1)) << b;
        // Reflectance of the side plus transmittance in band 1: 0.6 + 0.3 = 0.9 in front, 0.1 +
        // 0.3 = 0.4 behind.
        EXPECT_FLOAT_EQ(vertex.albedo(1), back ? 0.4f : 0.9f);
        vertex.evaluate(1, {0, 0, 1}, {0, 0, 1}, false);  // the vertex's context now holds band 1
        const float3 wo = normalized(float3{0.3f, 0.1f, 0.9f});
        for (const bool own_weights : {false, true}) {
            // With lobes weighted as R / (R + T), band 0 switches at 0.3 / 0.4 = 0.75 in front and
            // 0.2 / 0.3 = 0.67 behind, while band 1 would switch at 0.67 and 0.25. So 0.7 in front
            // and 0.6 behind pick a different lobe if the sampler takes band 1 by mistake.
            for (const float u1 : {0.2f, 0.6f, 0.7f, 0.95f}) {
                const float u[3] = {u1, 0.3f, 0.7f};
                float3 wi[3];
                // Starts negative, so a visitor that writes no density fails the check for a
                // positive one below.
                float pdf[3] = {-1.0f, -1.0f, -1.0f};
                // Slot 0 has no vertex and is the reference; the other two must reproduce its
                // direction and density exactly.
                surface::RegisteredSurfaceVertex* shared[3] = {nullptr, &vertex, &other_side};
                for (int k = 0; k < 3; ++k) {
                    BackwardSurfaceSamplingVisitor v{&view, &m, &hit, nullptr, -1, back, own_weights, &wo, u,
                                                     &wi[k], &pdf[k], shared[k]};
                    v(RegisteredSurfaceAdapter{kSurfaceDiffuseTransmitterId});
                }
                for (int k = 1; k < 3; ++k) {
                    EXPECT_EQ(pdf[k], pdf[0]) << back << own_weights << u1 << k;
                    EXPECT_EQ(wi[k].x, wi[0].x);
                    EXPECT_EQ(wi[k].z, wi[0].z);
                }
                EXPECT_GT(pdf[0], 0.0f);
            }
        }
    }
}

TEST(RegisteredSurfaceEntries, TransmitterSamplingChoosesALobeByItsWeight) {
    Scene sc;
    const ClosureSceneView view = sc.s.closure_view();
    const float3 wo{0, 0, 1};
    float3 wi{};
    float pdf = -1.0f;
    // One draw on each side of the switch at p = 0.3 / 0.4 = 0.75.
    for (const float u1 : {0.5f, 0.9f}) {
        const float u[3] = {u1, 0.3f, 0.6f};
        BackwardSurfaceSamplingVisitor v{&view, &sc.s.materials()[0], &sc.hit, nullptr, -1, false, true, &wo, u, &wi, &pdf};
        v(RegisteredSurfaceAdapter{kSurfaceDiffuseTransmitterId});
        const float p = 0.3f / (0.3f + 0.1f);
        if (u1 < p) {
            EXPECT_GT(wi.z, 0.0f);
            // The density is the chance of the lobe times the cosine density within it, so it
            // carries the factor 0.75 here and 0.25 for the transmitted lobe.
            EXPECT_NEAR(pdf, p * wi.z * kInvPi, 1e-6);
        } else {
            EXPECT_LT(wi.z, 0.0f);
            EXPECT_NEAR(pdf, (1 - p) * -wi.z * kInvPi, 1e-6);
        }
    }
    const float u[3] = {0.5f, 0.5f, 0.5f};
    // The loop left a positive pdf behind, so the 0 checked below has to be written by this call.
    BackwardSurfaceSamplingVisitor none{&view, &sc.s.materials()[0], nullptr, nullptr, -1, false, true, &wo, u, &wi, &pdf};
    none(RegisteredSurfaceAdapter{kSurfaceDiffuseTransmitterId});
    EXPECT_EQ(pdf, 0.0f);  // neither hit nor position
}

}  // namespace
