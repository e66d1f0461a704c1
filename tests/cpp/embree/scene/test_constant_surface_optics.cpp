/*
 * Compares a precomputed table of surface optics with the evaluation of the same closures at a
 * hit. A small three-band scene holds one material per entry of a fixed list, and both tests build
 * the table from that scene's closure view. One test checks which materials the table covers. The
 * other runs two vertices over the same hit, one through a view with the table attached and one
 * through a plain view, and demands equal results. The view refers to the table by pointer, so the
 * table has to outlive the view's use.
 */
#include "common/surfaces/constant_surface_optics.h"

#include <gtest/gtest.h>

#include <vector>

#include "../scene_test_fixtures.h"
#include "common/fields/field_value.h"
#include "common/geometry/vector_math.h"
#include "common/surfaces/registered_surface_entries.h"
#include "embree/embree_scene_manager.h"
#include "embree/scene_rays.h"

namespace {

using namespace tarn;
using surface::BackwardSurfaceSamplingVisitor;
using surface::ConstantSurfaceOptics;
using surface::RegisteredSurfaceAdapter;
using surface::RegisteredSurfaceVertex;

// Three bands; per material the parameters k x 3 + band from its offset.
struct Material {
    uint32_t model;
    EnergyPolicy policy;
    // Value k of band b sits at index 3 * k + b, so band 1 of the first transmitter reads 0.8, 0.5
    // and 0.4. The length is a multiple of three that depends on the model: 3 for Lambertian, 9
    // for the transmitter, 12 for RPV and 15 for water.
    std::vector<float> parameters;
};

// Lambertian; a transmitter whose band 1 exceeds 1 and is rescaled; the same
// rejected (band 1 invalid); RPV; a transmitter whose reflectance is textured
// and one of rough water, which the table leaves out.
const Material kMaterials[] = {
    {kSurfaceLambertianId, EnergyPolicy::Reject, {0.1f, 0.4f, 0.7f}},
    {kSurfaceDiffuseTransmitterId, EnergyPolicy::Rescale, {0.3f, 0.8f, 0.2f, 0.1f, 0.5f, 0.3f, 0.2f, 0.4f, 0.1f}},
    {kSurfaceDiffuseTransmitterId, EnergyPolicy::Reject, {0.3f, 0.8f, 0.2f, 0.1f, 0.5f, 0.3f, 0.2f, 0.4f, 0.1f}},
    {kSurfaceRpvId, EnergyPolicy::Reject, {0.2f, 0.3f, 0.4f, 0.7f, 0.8f, 0.9f, -0.1f, 0.1f, 0.2f, 0.5f, 0.5f, 0.5f}},
    {kSurfaceDiffuseTransmitterId, EnergyPolicy::Reject, {0.3f, 0.3f, 0.3f, 0.2f, 0.2f, 0.2f, 0.1f, 0.1f, 0.1f}},
    {kSurfaceWaterId, EnergyPolicy::Reject,
     {0.02f, 0.02f, 0.02f, 0.01f, 0.01f, 0.01f, 0.02f, 0.02f, 0.02f, 30.0f, 30.0f, 30.0f, 1.33f, 1.33f, 1.33f}},
};
// Positions in kMaterials, which are also the scene's material indices because Scene adds the
// materials in array order. Reordering the array means changing these two constants as well.
constexpr int32_t kTextured = 4;
constexpr int32_t kWater = 5;

struct Scene {
    embree::EmbreeSceneManager s;
    Scene() {
        s.set_num_bands(3);
        s.set_thermal_mode(false, {450.0f, 550.0f, 650.0f});
        std::vector<float> table;
        for (const Material& m : kMaterials) {
            // The table's size before the insert is this material's parameter offset, which gives
            // 0, 3, 12, 21, 33 and 42 for the six entries. Inserting first would point each
            // material past its own values.
            s.add_material(MaterialType::RegisteredSurface, static_cast<int32_t>(table.size()), m.policy, m.model);
            table.insert(table.end(), m.parameters.begin(), m.parameters.end());
        }
        s.upload_spectral_params(table);
        const int32_t texture =
            s.add_texture2d(2, 2, 1, {0.1f, 0.5f, 0.2f, 0.6f}, {}, FieldMapping::WorldXy, FieldFilter::Nearest,
                            FieldWrap::Clamp, -1.0f, {1, 0, 0, 0, 1, 0}, 1, {});
        // The model of this material is the same as that of entries 1 and 2, so the texture
        // binding is what keeps it out of the table.
        s.bind_material_texture(kTextured, static_cast<int32_t>(FieldQuantity::Reflectance), texture, 0, 0.0f);
        s.add_instance(test::add_square_mesh(s, 0.0f, 1.0f, 0), 0, 0, 0, 1);
        s.build();
    }
};

TEST(ConstantSurfaceOptics, HoldsTheRegisteredSurfacesWhoseClosuresReadConstantsOnly) {
    Scene sc;
    const ClosureSceneView view = sc.s.closure_view();
    const ConstantSurfaceOptics table(view);
    for (int32_t m = 0; m < view.material_count; ++m) {
        for (const bool back : {false, true}) {
            const bool expected = m != kTextured && m != kWater;
            EXPECT_EQ(table.find(&view.materials[m], back) != nullptr, expected) << m << back;
        }
    }
    // A null material and a default-constructed table both answer with null instead of failing.
    EXPECT_EQ(table.find(nullptr, false), nullptr);
    EXPECT_EQ(ConstantSurfaceOptics().find(&view.materials[0], false), nullptr);
}

// A vertex that reads the table gives, bit for bit, what one that evaluates
// its closures at the hit gives: values of every band for pairs of
// directions on both sides, albedos, and the sampler's directions and densities.
TEST(ConstantSurfaceOptics, AVertexReadingTheTableGivesWhatItsClosuresGive) {
    Scene sc;
    const ClosureSceneView plain = sc.s.closure_view();
    const ConstantSurfaceOptics table(plain);
    // The copy differs from the plain view in the table pointer alone, so a mismatch between the
    // two vertices comes from the table.
    ClosureSceneView tabled = plain;
    tabled.constant_surfaces = &table;
    const float3 up{0, 0, 1}, slant = normalized(float3{0.6f, 0.1f, 0.8f}), low = normalized(float3{-0.2f, 0.9f, 0.1f});
    const float3 below = normalized(float3{0.3f, -0.2f, -0.9f});
    // The pairs with slant and low keep both directions above the surface, in both orders; those
    // with below put one direction on each side, so transmission is compared too.
    const float3 pairs[][2] = {{up, up}, {slant, low}, {low, slant}, {slant, below}, {below, slant}};
    for (const bool back : {false, true}) {
        // The back-face ray starts at z = -1 and goes up, the front-face ray starts at z = 1 and
        // goes down, both at the same x and y.
        const backend::RayHit hit = sc.s.rays("tracing rays").trace_ray({0.1f, 0.2f, back ? -1.0f : 1.0f},
                                                                         {0, 0, back ? 1.0f : -1.0f}, 0, 1e30f, false);
        ASSERT_EQ(hit.is_back_face, back);
        // The material is passed to the vertex explicitly, so one hit on one mesh serves every
        // material and none needs an instance of its own.
        for (int32_t m = 0; m < plain.material_count; ++m) {
            const MaterialData* material = &plain.materials[m];
            RegisteredSurfaceVertex fast(tabled, material, back, &hit, nullptr, -1);
            RegisteredSurfaceVertex slow(plain, material, back, &hit, nullptr, -1);
            // Shows that the fast vertex really reads the table where it should; without this the
            // comparisons below could pass by evaluating closures on both sides.
            EXPECT_EQ(fast.constant_side() != nullptr, m != kTextured && m != kWater);
            for (int32_t b = 0; b < 3; ++b) {
                // EXPECT_EQ compares floats exactly, so a NaN would fail even if both sides gave
                // it.
                EXPECT_EQ(fast.albedo(b), slow.albedo(b)) << m << back << b;
                for (const auto& p : pairs)
                    EXPECT_EQ(fast.evaluate(b, p[0], p[1], false), slow.evaluate(b, p[0], p[1], false));
            }
            for (const float u1 : {0.1f, 0.5f, 0.9f}) {
                const float u[3] = {u1, 0.3f, 0.7f};
                float3 wi[2];
                // Both densities start at the same impossible value, so a sampler that leaves only
                // one of them unwritten shows up as a difference.
                float pdf[2] = {-1.0f, -1.0f};
                RegisteredSurfaceVertex* vertices[2] = {&fast, &slow};
                const ClosureSceneView* views[2] = {&tabled, &plain};
                for (int k = 0; k < 2; ++k) {
                    BackwardSurfaceSamplingVisitor visit{views[k], material, &hit, nullptr, -1, back, false,
                                                         &slant, u, &wi[k], &pdf[k], vertices[k]};
                    visit(RegisteredSurfaceAdapter{material->surface_model_id});
                }
                EXPECT_EQ(pdf[0], pdf[1]) << m << back << u1;
                EXPECT_EQ(wi[0].x, wi[1].x);
                EXPECT_EQ(wi[0].y, wi[1].y);
                EXPECT_EQ(wi[0].z, wi[1].z);
            }
        }
    }
}

}  // namespace
